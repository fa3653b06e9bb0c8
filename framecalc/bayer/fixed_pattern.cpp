/*
 * Demosaics 8- or 16-bit frames into packed 3-byte pixels, keeping the low byte of each shifted
 * channel value. The public entry points differ only in sample type, shift and stride, and all end
 * in one routine that checks the frame and picks the kernel path once. The walk computes the
 * border pixels itself on either path; the interior of a row is done by the walk on the scalar
 * path and by a row kernel from a constant table otherwise.
 */
#include "bayer/fixed_pattern.h"

#include <array>

#include "bayer/bayer_pattern.h"
#include "bayer/colour_transform.h"
#include "bayer/fixed_rows.h"
#include "bayer/mosaic_walk.h"
#include "simd/kernel_path.h"
#include "simd/path_tables.h"

namespace kx {
namespace {

template <class Sample>
using RowKernel = void (*)(const Sample*, const Sample*, const Sample*, std::size_t, uint8_t*, const LowByteTransform*);

// Indexed by [AVX2 variant][first column green][row blue].
template <class Sample, bool Avx2>
constexpr std::array<std::array<RowKernel<Sample>, 2>, 2> rowKernelsOf()
{
    using Paths = simd::PathLoops<RowKernel<Sample>>;
    // Position and template arguments must agree: entry [1][0] has to be Row<true, false>, or
    // green samples would go through the colour-site sums.
    return {{{Paths::template entry<fixed_rows::Row<false, false, Sample>, Avx2>(),
              Paths::template entry<fixed_rows::Row<false, true, Sample>, Avx2>()},
             {Paths::template entry<fixed_rows::Row<true, false, Sample>, Avx2>(),
              Paths::template entry<fixed_rows::Row<true, true, Sample>, Avx2>()}}};
}

template <class Sample>
constexpr std::array<std::array<std::array<RowKernel<Sample>, 2>, 2>, 2> kRowKernels = {rowKernelsOf<Sample, false>(),
                                                                                        rowKernelsOf<Sample, true>()};

template <class Sample>
struct ThroughRowKernels {
    // Refers into kRowKernels, which has static storage, so the reference cannot dangle.
    const std::array<std::array<RowKernel<Sample>, 2>, 2>& kernels;

    template <bool FirstIsGreen, bool RowIsBlue>
    void columns(const Sample* up, const Sample* cur, const Sample* down, std::size_t w, uint8_t* row,
                 const LowByteTransform& t) const
    {
        // The walk's flags are template arguments, so each row costs one indirect call. The
        // pointer is to the walk's local transform, alive until the kernel returns.
        kernels[FirstIsGreen][RowIsBlue](up, cur, down, w, row, &t);
    }
};

// Every fixed-pattern conversion ends here. A frame narrower or lower than 2
// samples has no pixel the rules can make: nothing is written, KXE_NO_DATA.
template <class Sample>
KxeErrorCode interpolateFixed(uint8_t* pixels, std::size_t width, std::size_t height, const Sample* samples,
                              std::size_t stride, uint16_t shift)
{
    // The walk relies on this check: with one column its edge rows would read cur[1] past the row,
    // and with one row it would read a row 1 that does not exist.
    if (pixels == nullptr || samples == nullptr || width < 2 || height < 2) return KXE_NO_DATA;
    const MosaicView<Sample> mosaic{samples, stride, width, height};
    const LowByteTransform transform{shiftBitsOf(shift)};
    const simd::KernelPath path = simd::activeKernelPath();
    if (path == simd::KernelPath::Scalar) {
        walkMosaic<Sample, EdgeLayout::RedInEvenRows>(mosaic, pixels, transform, interiorLayoutOf(kFixedPattern));
    } else {
        const ThroughRowKernels<Sample> columns{kRowKernels<Sample>[simd::variantIndex(path)]};
        walkMosaic<Sample, EdgeLayout::RedInEvenRows>(mosaic, pixels, transform, interiorLayoutOf(kFixedPattern),
                                                      columns);
    }
    return KXE_SUCCESS;
}

template <class Sample>
KxeErrorCode interpolateFixedRecord(KxdDataStruct* dst, const KxdDataStruct* src, uint16_t shift)
{
    if (dst == nullptr || src == nullptr) return KXE_NO_DATA;
    // Record rows are contiguous, so xSize is also the stride. The output size comes from src, so
    // dst->data needs room for 3 * xSize * ySize bytes.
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
    // The zero shift is also what lets the AVX2 row take its sixteen-column groups.
    return interpolateFixedRecord<uint8_t>(dst, src, 0);
}

KxeErrorCode interpolateFixedStrided(uint8_t* pixels, uint32_t width, uint32_t height, const uint16_t* samples,
                                     uint32_t stride, uint16_t shift)
{
    // With width 6 and stride 8, row 1 starts at sample 8 and samples 6 and 7 are skipped.
    return interpolateFixed(pixels, width, height, samples, stride, shift);
}

}  // namespace kx
