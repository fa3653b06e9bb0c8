#include "online/online_frame.h"

#include "online/element_loop.h"
#include "online/element_plan.h"
#include "online/pre_steps.h"
#include "online/record_checks.h"
#include "online/work_selection.h"
#include "ops/single_image.h"

namespace kx::online {
namespace {

// The one place the input type picks a family: U8 is one grey byte, C24
// three samples reduced to grey, U32 and I32 a 32-bit word, and every other
// type is read as unsigned 16-bit.
const OnlineFamily& familyOf(uint32_t inputType) noexcept
{
    switch (inputType) {
    case KXD_U8: return greyByteFamily();
    case KXD_C24: return greyColourFamily();
    case KXD_U32: return unsignedThirtyTwoBitFamily();
    case KXD_I32: return signedThirtyTwoBitFamily();
    default: return generalFamily();
    }
}

template <class T>
const T* elementsOf(const KxdDataStruct* copy, bool needed) noexcept
{
    return needed ? static_cast<const T*>(copy->data) : nullptr;
}

KxeErrorCode runFamilyStep(const OnlineFrame& frame, const OnlineFamily& family) noexcept
{
    const OnlineWork work = selectWork(frame.flags, frame.frameCounter);
    const ElementPlan plan = planElementWork(work, family, *frame.output);
    const KxdDataStruct& input = *frame.input;
    // Sized once: the checks, the scratch and the pre-steps all use this frame.
    const std::optional<PreStepFrame> preSteps =
        work.anyPreStep() ? preStepFrameOf(input, family.inputWidth) : PreStepFrame{};
    if (const KxeErrorCode refused = checkFrameRecords(frame, family, plan, preSteps); refused != KXE_SUCCESS)
        return refused;

    TurnScratch scratch;
    if (work.quarterTurn && !scratch.reserve(quarterTurnScratchBytes(*preSteps))) return KXE_NO_DATA;
    runPreSteps(input.data, *preSteps, work.flip, work.quarterTurn, scratch.data());

    if (plan.verdict != KXE_SUCCESS || plan.loop == nullptr) return plan.verdict;
    const ElementRefs refs{elementsOf<int32_t>(frame.integerCopy, plan.needsDark),
                           elementsOf<float>(frame.reciprocalCopy, plan.needsGain),
                           elementsOf<float>(frame.floatCopy, plan.needsFactor), frame.constantA, frame.constantB};
    plan.loop(ElementArgs{input.data, frame.output->data, plan.n, refs});
    return KXE_SUCCESS;
}

}  // namespace

KxeErrorCode runOnlineFrame(const OnlineFrame& frame) noexcept
{
    // Flags, copies, constants and the frame counter play no part in the
    // colour copy, and the input is not turned.
    if (frame.output->type == KXD_RGB24) return runColourCopy(*frame.output, *frame.input);
    return runFamilyStep(frame, familyOf(frame.input->type));
}

}  // namespace kx::online
