// One online frame through a step family, in the order every family shares.
#pragma once

#include "kx_common.h"
#include "online/online_family.h"
#include "online/online_step.h"

namespace kx::online {

// Work selection, the record checks, the pre-steps, then the element loop.
// Every refusal that the records or the memory cause comes before the first
// pre-step; the results the flags and the output type cause (8002, 8001,
// 8000) come after it.
KxeErrorCode runOnlineStep(const OnlineFrame& frame, const OnlineFamily& family) noexcept;

}  // namespace kx::online
