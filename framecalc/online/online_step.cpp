#include "online/online_step.h"

namespace kx {

// The online steps are not built yet.
KxeErrorCode runGeneralStep(const OnlineFrame&) { return KXE_PROCESS_NOT_SUPPORTED; }
KxeErrorCode runThirtyTwoBitStep(const OnlineFrame&) { return KXE_PROCESS_NOT_SUPPORTED; }
KxeErrorCode runEightBitStep(const OnlineFrame&, uint32_t) { return KXE_PROCESS_NOT_SUPPORTED; }
KxeErrorCode runColourPath(const OnlineFrame&) { return KXE_PROCESS_NOT_SUPPORTED; }

}  // namespace kx
