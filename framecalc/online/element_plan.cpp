/*
 * Settles which loop runs over how many output elements, and with what verdict, before any element
 * data is read. A conflict is refused first; otherwise the work goes to the plain copy or to a
 * kernel picked by combination and output type. Both paths check the type before it indexes a
 * table.
 */
#include "online/element_plan.h"

#include "element_rules.h"
#include "simd/kernel_path.h"

namespace kx::online {
namespace {

// xSize * ySize * zSize by the rule of every element count: the product's
// low 32 bits read as signed, so a product whose low bits read as 0 or
// negative writes nothing.
int32_t planeElementCount(const KxdDataStruct& rec) noexcept
{
    // Sizes of 65536 x 65536 x 1 give 2^32, whose low 32 bits are 0, so that output counts as
    // empty.
    return static_cast<int32_t>(rec.xSize * rec.ySize * rec.zSize);  // u32 product wraps by definition
}

ElementPlan planPlainCopy(const OnlineFamily& family, const KxdDataStruct& output) noexcept
{
    ElementPlan plan{};
    plan.countsPlanes = true;
    if (!isNumericType(output.type)) {
        plan.verdict = KXE_TYPE_NOT_SUPPORTED;
        return plan;
    }
    const int32_t n = planeElementCount(output);
    // An empty output keeps the zeroed plan, with a null loop and no error, where planKernel
    // reports KXE_NO_DATA.
    if (n < 1) return plan;
    plan.loop = (*family.plainCopy)[output.type - 1];
    plan.n = n;
    return plan;
}

ElementPlan planKernel(const OnlineWork& work, const OnlineFamily& family, const KxdDataStruct& output) noexcept
{
    ElementPlan plan{};
    plan.needsDark = work.dark;
    plan.needsGain = work.gain;
    plan.needsFactor = work.finalStep == FinalStep::Log;
    if (!isNumericType(output.type)) {
        plan.verdict = KXE_TYPE_NOT_SUPPORTED;
        return plan;
    }
    const int32_t n = elementCount(output);
    if (n < 1) {
        plan.verdict = KXE_NO_DATA;
        return plan;
    }
    const bool avx2 = family.kernelsAvx2 != nullptr && simd::activeKernelPath() == simd::KernelPath::Avx2;
    const KernelTable& kernels = avx2 ? *family.kernelsAvx2 : *family.kernels;
    // Dark and gain together put 3 in the index's low two bits; type codes start at 1, hence the -
    // 1.
    plan.loop = kernels[combinationIndex(work.dark, work.gain, work.finalStep, work.frameMode)][output.type - 1];
    plan.n = n;
    return plan;
}

}  // namespace

ElementPlan planElementWork(const OnlineWork& work, const OnlineFamily& family, const KxdDataStruct& output) noexcept
{
    if (work.conflict) {
        ElementPlan plan{};
        plan.verdict = KXE_STEPS_CANNOT_COMBINE;
        return plan;
    }
    return work.plainCopy() ? planPlainCopy(family, output) : planKernel(work, family, output);
}

}  // namespace kx::online
