// The exported Bayer functions. MathBayerSimple has a plain name; the others
// keep C++ linkage, so their exported names encode their parameter lists.
#include "api/source_view.h"
#include "bayer/fixed_pattern.h"
#include "bayer/simple_halving.h"
#include "bayer/typed_interpolation.h"
#include "framecalc.h"

using namespace kx;

static_assert(sizeof(RGBTRIPLE) == 3, "RGBTRIPLE pixels are written as packed bytes");

namespace {

// A host may hand these functions pixels over their own mosaic, as the
// processes allow. Each pixel reads the samples around its own, so where the
// pixels overlap the mosaic at all the mosaic is read from a copy; the
// halving writes pixel row i behind sample rows 2i and 2i + 1, so only a
// start other than the mosaic's needs one. Records the functions refuse
// (too small, no buffer) are passed on untouched for them to refuse.
template <class Sample, class Run>
KxeErrorCode overMosaic(KxdDataStruct* dst, KxdDataStruct* src, bool sameStartSafe, Run run)
{
    if (dst == nullptr || src == nullptr || src->xSize < 2 || src->ySize < 2) return run(dst, src);
    const uint64_t samples = uint64_t{src->xSize} * src->ySize;
    const uint64_t pixels = sameStartSafe ? uint64_t{dst->xSize} * dst->ySize : samples;
    SourceView source(*src, samples * sizeof(Sample), dst->data, pixels * 3, sameStartSafe);
    if (source.failed()) return KXE_NO_DATA;
    return run(dst, &source.record());
}

}  // namespace

extern "C" KX_API KxeErrorCode MathBayerSimple(KxdDataStruct* dst, KxdDataStruct* src, uint16_t shift)
{
    return overMosaic<uint16_t>(dst, src, true,
                                [&](KxdDataStruct* d, KxdDataStruct* s) { return halveMosaic(d, s, shift); });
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
    return overMosaic<Sample>(dst, src, false, [&](KxdDataStruct* d, KxdDataStruct* s) {
        return interpolateTyped<Sample>(d, s, shift, parameters);
    });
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
    return overMosaic<uint16_t>(dst, src, false,
                                [&](KxdDataStruct* d, KxdDataStruct* s) { return interpolateFixedU16(d, s, shift); });
}

KX_API KxeErrorCode MathBayerInterpolateU8xxx(KxdDataStruct* dst, KxdDataStruct* src)
{
    return overMosaic<uint8_t>(dst, src, false,
                               [](KxdDataStruct* d, KxdDataStruct* s) { return interpolateFixedU8(d, s); });
}

// RGBTRIPLE holds blue, green, red bytes in that order, like every RGB24 pixel.
KX_API KxeErrorCode MathBayerInterpolate(RGBTRIPLE* pixels, uint32_t width, uint32_t height, uint16_t* samples,
                                         uint32_t stride, uint32_t /*ignored*/, uint16_t shift)
{
    auto* out = reinterpret_cast<uint8_t*>(pixels);
    if (pixels == nullptr || samples == nullptr || width < 2 || height < 2)
        return interpolateFixedStrided(out, width, height, samples, stride, shift);
    // The samples the rows reach: height - 1 strides and one row's width.
    KxdDataStruct mosaic{};
    mosaic.data = samples;
    const uint64_t sampleBytes = (uint64_t{height - 1} * stride + width) * sizeof(uint16_t);
    SourceView source(mosaic, sampleBytes, pixels, uint64_t{width} * height * 3, false);
    if (source.failed()) return KXE_NO_DATA;
    return interpolateFixedStrided(out, width, height, static_cast<const uint16_t*>(source.record().data), stride,
                                   shift);
}
