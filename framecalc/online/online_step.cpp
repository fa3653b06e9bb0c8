#include "online/online_step.h"

#include "online/online_family.h"
#include "online/step_driver.h"

namespace kx {

KxeErrorCode runGeneralStep(const OnlineFrame& frame) { return online::runOnlineStep(frame, online::generalFamily()); }

KxeErrorCode runThirtyTwoBitStep(const OnlineFrame& frame)
{
    return online::runOnlineStep(frame, online::thirtyTwoBitFamily(frame.input->type));
}

// The indicator, not the input's declared type, says whether an element is
// one byte or three samples; MathProcessData sets it from the type.
KxeErrorCode runEightBitStep(const OnlineFrame& frame, uint32_t colourIndicator)
{
    return online::runOnlineStep(frame, colourIndicator != 0 ? online::greyColourFamily() : online::greyByteFamily());
}

}  // namespace kx
