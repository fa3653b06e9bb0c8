// The online frame pipeline: one call per camera frame.
#pragma once

#include <cstdint>

#include "kx_common.h"

namespace kx {

// Online flag bits.
enum OnlineFlag : uint32_t {
    kOnlineDark = 0x001,
    kOnlineGain = 0x002,
    kOnlineSum = 0x004,
    kOnlineThreshold = 0x008,
    kOnlineLog = 0x010,
    kOnlineFlipVertical = 0x020,
    kOnlineRotate90 = 0x040,
    kOnlineFlipHorizontal = 0x080,
    kOnlineClip = 0x100,
};

// What every online step receives, in the order the instance hands it over.
// The copies are null when the instance has not made them.
struct OnlineFrame {
    uint32_t flags;
    KxdDataStruct* input;  // rearranged in place by the pre-steps
    const KxdDataStruct* floatCopy;
    const KxdDataStruct* integerCopy;
    const KxdDataStruct* reciprocalCopy;
    KxdDataStruct* output;
    double constantA;
    double constantB;
    uint32_t frameCount;
    uint32_t frameCounter;  // after this call's increment: 1 for the first frame of a run
};

// Input read as unsigned 16-bit (U16, I16 and every type not routed elsewhere).
KxeErrorCode runGeneralStep(const OnlineFrame& frame);
// U32 and I32 input.
KxeErrorCode runThirtyTwoBitStep(const OnlineFrame& frame);
// U8 input (colourIndicator 0) or C24 input reduced to grey (colourIndicator 1).
KxeErrorCode runEightBitStep(const OnlineFrame& frame, uint32_t colourIndicator);
// RGB24 output: copies an RGB24 input unchanged.
KxeErrorCode runColourPath(const OnlineFrame& frame);

}  // namespace kx
