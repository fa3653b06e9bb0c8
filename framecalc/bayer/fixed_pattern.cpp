#include "bayer/fixed_pattern.h"

#include "bayer/bayer_pattern.h"
#include "bayer/colour_transform.h"
#include "bayer/mosaic_walk.h"

namespace kx {
namespace {

// Every fixed-pattern conversion ends here. A frame narrower or lower than 2
// samples has no pixel the rules can make: nothing is written, KXE_NO_DATA.
template <class Sample>
KxeErrorCode interpolateFixed(uint8_t* pixels, std::size_t width, std::size_t height, const Sample* samples,
                              std::size_t stride, uint16_t shift)
{
    if (pixels == nullptr || samples == nullptr || width < 2 || height < 2) return KXE_NO_DATA;
    const MosaicView<Sample> mosaic{samples, stride, width, height};
    walkMosaic<Sample, EdgeLayout::RedInEvenRows>(mosaic, pixels, LowByteTransform{shiftBitsOf(shift)},
                                                  interiorLayoutOf(kFixedPattern));
    return KXE_SUCCESS;
}

template <class Sample>
KxeErrorCode interpolateFixedRecord(KxdDataStruct* dst, const KxdDataStruct* src, uint16_t shift)
{
    if (dst == nullptr || src == nullptr) return KXE_NO_DATA;
    return interpolateFixed(static_cast<uint8_t*>(dst->data), src->xSize, src->ySize,
                            static_cast<const Sample*>(src->data), src->xSize, shift);
}

}  // namespace

KxeErrorCode interpolateFixedU16(KxdDataStruct* dst, const KxdDataStruct* src, uint16_t shift)
{
    return interpolateFixedRecord<uint16_t>(dst, src, shift);
}

// 8-bit values need no shift and never exceed 255, so the low byte is the value.
KxeErrorCode interpolateFixedU8(KxdDataStruct* dst, const KxdDataStruct* src)
{
    return interpolateFixedRecord<uint8_t>(dst, src, 0);
}

KxeErrorCode interpolateFixedStrided(uint8_t* pixels, uint32_t width, uint32_t height, const uint16_t* samples,
                                     uint32_t stride, uint16_t shift)
{
    return interpolateFixed(pixels, width, height, samples, stride, shift);
}

}  // namespace kx
