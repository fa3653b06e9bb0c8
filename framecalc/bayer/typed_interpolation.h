// The typed Bayer interpolation: MathBayerInterpolateU8, U16, I16, U32, I32
// and KX_PROCESS_BAYER_INTERPOLATE are this one function over the sample type.
#pragma once

#include <cstdint>

#include "bayer/bayer_process.h"
#include "kx_common.h"

namespace kx {

// Interpolates src (xSize x ySize samples read as Sample, whatever src's
// type) into as many RGB24 pixels at dst->data, through offset, gain, shift
// and saturation per channel. KXE_NO_DATA and nothing written when a record or its
// data is missing or src is narrower or lower than 2 samples; otherwise 0.
template <class Sample>
KxeErrorCode interpolateTyped(KxdDataStruct* dst, const KxdDataStruct* src, uint16_t shift,
                              const BayerParameters& parameters);

extern template KxeErrorCode interpolateTyped<uint8_t>(KxdDataStruct*, const KxdDataStruct*, uint16_t,
                                                       const BayerParameters&);
extern template KxeErrorCode interpolateTyped<uint16_t>(KxdDataStruct*, const KxdDataStruct*, uint16_t,
                                                        const BayerParameters&);
extern template KxeErrorCode interpolateTyped<int16_t>(KxdDataStruct*, const KxdDataStruct*, uint16_t,
                                                       const BayerParameters&);
extern template KxeErrorCode interpolateTyped<uint32_t>(KxdDataStruct*, const KxdDataStruct*, uint16_t,
                                                        const BayerParameters&);
extern template KxeErrorCode interpolateTyped<int32_t>(KxdDataStruct*, const KxdDataStruct*, uint16_t,
                                                       const BayerParameters&);

using TypedInterpolation = KxeErrorCode (*)(KxdDataStruct*, const KxdDataStruct*, uint16_t, const BayerParameters&);

// The interpolation for a source element type code; null for a type that
// is not a Bayer source (U8, U16, I16, U32, I32).
TypedInterpolation typedInterpolationFor(uint32_t type) noexcept;

}  // namespace kx
