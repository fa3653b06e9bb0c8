// The fixed-pattern interpolations: G R / B G everywhere, borders included,
// and the low-byte transform instead of gains, offsets and saturation.
#pragma once

#include <cstdint>

#include "kx_common.h"

namespace kx {

// MathBayerInterpolateU16Devevoze: 16-bit samples, each value shifted right
// by shift mod 32 and cut to its low 8 bits.
KxeErrorCode interpolateFixedU16(KxdDataStruct* dst, const KxdDataStruct* src, uint16_t shift);

// MathBayerInterpolateU8xxx: 8-bit samples, each value written as it is.
KxeErrorCode interpolateFixedU8(KxdDataStruct* dst, const KxdDataStruct* src);

// MathBayerInterpolate: width x height 16-bit samples whose rows start
// `stride` samples apart, into width x height packed 3-byte pixels.
KxeErrorCode interpolateFixedStrided(uint8_t* pixels, uint32_t width, uint32_t height, const uint16_t* samples,
                                     uint32_t stride, uint16_t shift);

}  // namespace kx
