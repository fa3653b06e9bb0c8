#include <cstring>

#include "element_rules.h"
#include "online/online_step.h"

namespace kx {

// RGB24 output: the input's pixels copied byte for byte. Flags, copies,
// constants and the frame counter play no part, and the input is not turned.
KxeErrorCode runColourPath(const OnlineFrame& frame)
{
    const KxdDataStruct& input = *frame.input;
    const KxdDataStruct& output = *frame.output;
    const int32_t inputCount = elementCount(input);
    const int32_t outputCount = elementCount(output);
    if (output.data == nullptr || input.data == nullptr || inputCount < 1 || outputCount < 1) return KXE_NO_DATA;
    if (inputCount != outputCount) return KXE_COUNT_MISMATCH;
    if (input.type != KXD_RGB24) return KXE_TYPE_NOT_SUPPORTED;
    std::memmove(output.data, input.data, static_cast<std::size_t>(outputCount) * 3);
    return KXE_SUCCESS;
}

}  // namespace kx
