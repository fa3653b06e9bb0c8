// The exported Bayer functions. MathBayerSimple has a plain name; the others
// keep C++ linkage, so their exported names encode their parameter lists.
#include "bayer/fixed_pattern.h"
#include "bayer/simple_halving.h"
#include "bayer/typed_interpolation.h"
#include "framecalc.h"

using namespace kx;

static_assert(sizeof(RGBTRIPLE) == 3, "RGBTRIPLE pixels are written as packed bytes");

extern "C" KX_API KxeErrorCode MathBayerSimple(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift)
{
    return halveMosaic(dst, src, shift);
}

namespace {

// The reserved argument is accepted and ignored.
template <class Sample>
KxeErrorCode interpolateExported(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift, double redGain,
                                 double greenGain, double blueGain, int32_t redOffset, int32_t greenOffset,
                                 int32_t blueOffset, int16_t reserved, uint16_t pattern)
{
    const BayerParameters parameters{redGain,     greenGain,  blueGain, redOffset,
                                     greenOffset, blueOffset, reserved, pattern};
    return interpolateTyped<Sample>(dst, src, shift, parameters);
}

}  // namespace

KX_API KxeErrorCode MathBayerInterpolateU8(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift, double redGain,
                                           double greenGain, double blueGain, int32_t redOffset, int32_t greenOffset,
                                           int32_t blueOffset, int16_t reserved, uint16_t pattern)
{
    return interpolateExported<uint8_t>(dst, src, shift, redGain, greenGain, blueGain, redOffset, greenOffset,
                                        blueOffset, reserved, pattern);
}

KX_API KxeErrorCode MathBayerInterpolateU16(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift, double redGain,
                                            double greenGain, double blueGain, int32_t redOffset, int32_t greenOffset,
                                            int32_t blueOffset, int16_t reserved, uint16_t pattern)
{
    return interpolateExported<uint16_t>(dst, src, shift, redGain, greenGain, blueGain, redOffset, greenOffset,
                                         blueOffset, reserved, pattern);
}

KX_API KxeErrorCode MathBayerInterpolateU32(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift, double redGain,
                                            double greenGain, double blueGain, int32_t redOffset, int32_t greenOffset,
                                            int32_t blueOffset, int16_t reserved, uint16_t pattern)
{
    return interpolateExported<uint32_t>(dst, src, shift, redGain, greenGain, blueGain, redOffset, greenOffset,
                                         blueOffset, reserved, pattern);
}

KX_API KxeErrorCode MathBayerInterpolateI16(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift, double redGain,
                                            double greenGain, double blueGain, int32_t redOffset, int32_t greenOffset,
                                            int32_t blueOffset, int16_t reserved, uint16_t pattern)
{
    return interpolateExported<int16_t>(dst, src, shift, redGain, greenGain, blueGain, redOffset, greenOffset,
                                        blueOffset, reserved, pattern);
}

KX_API KxeErrorCode MathBayerInterpolateI32(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift, double redGain,
                                            double greenGain, double blueGain, int32_t redOffset, int32_t greenOffset,
                                            int32_t blueOffset, int16_t reserved, uint16_t pattern)
{
    return interpolateExported<int32_t>(dst, src, shift, redGain, greenGain, blueGain, redOffset, greenOffset,
                                        blueOffset, reserved, pattern);
}

KX_API KxeErrorCode MathBayerInterpolateU16Devevoze(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift)
{
    return interpolateFixedU16(dst, src, shift);
}

KX_API KxeErrorCode MathBayerInterpolateU8xxx(KxdDataStruct* dst, KxdDataStruct* src)
{
    return interpolateFixedU8(dst, src);
}

// RGBTRIPLE holds blue, green, red bytes in that order, like every RGB24 pixel.
KX_API KxeErrorCode MathBayerInterpolate(RGBTRIPLE* pixels, uint32_t width, uint32_t height, uint16_t* samples,
                                         uint32_t stride, uint32_t /*ignored*/, uint16_t shift)
{
    return interpolateFixedStrided(reinterpret_cast<uint8_t*>(pixels), width, height, samples, stride, shift);
}
