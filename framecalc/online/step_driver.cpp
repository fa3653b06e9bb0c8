/*
 * Turns the flags and counter into a work description, and that into a plan with a verdict and an
 * element loop, which reads the input as the pre-steps left it.
 */
#include "online/step_driver.h"

#include "online/element_plan.h"
#include "online/pre_steps.h"
#include "online/record_checks.h"
#include "online/work_selection.h"

namespace kx::online {
namespace {

// A copy that is not needed is not dereferenced, so it may be null here; the loop then gets a null
// array.
template <class T>
const T* elementsOf(const KxdDataStruct* copy, bool needed) noexcept
{
    return needed ? static_cast<const T*>(copy->data) : nullptr;
}

}  // namespace

KxeErrorCode runOnlineStep(const OnlineFrame& frame, const OnlineFamily& family) noexcept
{
    const OnlineWork work = selectWork(frame.flags, frame.frameCounter);
    const ElementPlan plan = planElementWork(work, family, *frame.output);
    if (const KxeErrorCode refused = checkFrameRecords(frame, work, family, plan); refused != KXE_SUCCESS)
        return refused;

    const KxdDataStruct& input = *frame.input;
    TurnScratch scratch;
    // Reserved before any flip, so a failed reservation leaves the elements unmoved; a flip alone
    // reserves nothing.
    if (work.quarterTurn && !scratch.reserve(turnScratchBytes(input, family.inputWidth))) return KXE_NO_DATA;
    runPreSteps(input, work.flip, work.quarterTurn, family.inputWidth, scratch.data());

    // A null loop under a success verdict returns success with no element computed.
    if (plan.verdict != KXE_SUCCESS || plan.loop == nullptr) return plan.verdict;
    const ElementRefs refs{elementsOf<int32_t>(frame.integerCopy, plan.needsDark),
                           elementsOf<float>(frame.reciprocalCopy, plan.needsGain),
                           elementsOf<float>(frame.floatCopy, plan.needsFactor), frame.constantA, frame.constantB};
    plan.loop(ElementArgs{input.data, frame.output->data, plan.n, refs});
    return KXE_SUCCESS;
}

}  // namespace kx::online
