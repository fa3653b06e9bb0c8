// Keeps a step inside the records it was given. Run before any pre-step, so
// a refused frame leaves both the input and the output as they were.
#pragma once

#include <optional>

#include "kx_common.h"
#include "online/element_loop.h"
#include "online/element_plan.h"
#include "online/online_frame.h"
#include "online/pre_steps.h"

namespace kx::online {

// 8000 when the pre-steps are on and their frame is refused (nothing in
// preSteps), when a copy the plan reads was never made, or when a record the
// frame touches has no buffer; then 8004 when the input or a copy holds fewer
// bytes than the pre-steps and the element loop would read. What a record
// holds is its xSize * ySize elements by the count rule, times its zSize (0
// counting as 1) where the plain copy reads planes. preSteps is the frame
// the pre-steps will walk, empty when none is on.
KxeErrorCode checkFrameRecords(const OnlineFrame& frame, const OnlineFamily& family, const ElementPlan& plan,
                               const std::optional<PreStepFrame>& preSteps) noexcept;

}  // namespace kx::online
