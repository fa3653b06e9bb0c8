/*
 * Turns a mosaic of raw samples into 3-byte colour pixels by handing the row interiors to kernels
 * picked at run time. The entry point first prepares one parameter block: the scalar transform,
 * its double-lane form and, for narrow samples, integer formulas if all three channels fit. It
 * then picks the kernel set for the requested path and passes the mosaic walk an adapter, which
 * calls the kernel matching each row's colour layout. The parameter block and formulas live on the
 * entry point's stack and are only pointed to, so they must outlast the walk.
 */
#include "bayer/exact_interpolation.h"

#include <array>
#include <limits>
#include <type_traits>

#include "bayer/channel_table.h"
#include "bayer/exact_rows.h"
#include "bayer/two_step_formula.h"
#include "simd/path_tables.h"

namespace kx {
namespace {

template <class Sample>
using RowKernel = void (*)(const Sample*, const Sample*, const Sample*, std::size_t, uint8_t*,
                           const exact_rows::Parameters*);

// Indexed by [AVX2 variant][first column green][row blue].
template <class Sample, bool Avx2>
constexpr std::array<std::array<RowKernel<Sample>, 2>, 2> rowKernelsOf()
{
    using Paths = simd::PathLoops<RowKernel<Sample>>;
    // The order must match the indexing in columns(), where false is 0 and true is 1: [1][0] is a
    // row whose first column is green and which is not blue.
    return {{{Paths::template entry<exact_rows::Row<false, false, Sample>, Avx2>(),
              Paths::template entry<exact_rows::Row<false, true, Sample>, Avx2>()},
             {Paths::template entry<exact_rows::Row<true, false, Sample>, Avx2>(),
              Paths::template entry<exact_rows::Row<true, true, Sample>, Avx2>()}}};
}

template <class Sample>
constexpr std::array<std::array<std::array<RowKernel<Sample>, 2>, 2>, 2> kRowKernels = {rowKernelsOf<Sample, false>(),
                                                                                        rowKernelsOf<Sample, true>()};

template <class Sample>
struct ThroughExactRows {
    const std::array<std::array<RowKernel<Sample>, 2>, 2>& kernels;
    const exact_rows::Parameters& parameters;

    // The transform argument is ignored because the kernels read the same one from the parameters.
    template <bool FirstIsGreen, bool RowIsBlue, class Transform>
    void columns(const Sample* up, const Sample* cur, const Sample* down, std::size_t w, uint8_t* row,
                 const Transform&) const
    {
        kernels[FirstIsGreen][RowIsBlue](up, cur, down, w, row, &parameters);
    }
};

}  // namespace

template <class Sample>
void interpolateExactly(const MosaicView<Sample>& mosaic, uint8_t* out, const SaturatingTransform& transform,
                        InteriorLayout interior, simd::KernelPath path)
{
    // The 32-bit rows read U32 samples biased by -2^31 (exact_rows_avx2.h).
    const double bias = std::is_same_v<Sample, uint32_t> ? -2147483648.0 : 0.0;
    // Null formulas send narrow samples to the double lanes on AVX2; the baseline rows never read
    // this pointer.
    exact_rows::Parameters parameters{transform, exactTransformOf(transform, bias), nullptr};
    // Samples of at most 16 bits take integer formulas where all three
    // channels have one: they are faster than the double lanes.
    TwoStepFormula formulas[3];
    if constexpr (sizeof(Sample) <= 2) {
        // Channel values are samples or averages of two or four, rounded to an integer, so they
        // never leave the sample type's range, and runs over that range cover them all.
        constexpr int64_t lowest = std::numeric_limits<Sample>::min();
        constexpr int64_t highest = std::numeric_limits<Sample>::max();
        const ChannelTransform* channels[3] = {&transform.blue, &transform.green, &transform.red};
        bool fitted = true;
        for (int c = 0; c < 3 && fitted; ++c) {
            ChannelRuns runs;
            channelRunsOf(*channels[c], transform.shiftBits, lowest, highest, runs);
            fitted = fitTwoStepFormula(runs, channels[c]->gain, transform.shiftBits, formulas[c]);
        }
        // Set only when all three fit, since the rows test just this pointer and then read three
        // formulas.
        if (fitted) parameters.formulas = formulas;
    }
    const ThroughExactRows<Sample> columns{kRowKernels<Sample>[simd::variantIndex(path)], parameters};
    walkMosaic<Sample, EdgeLayout::BlueInEvenRows>(mosaic, out, transform, interior, columns);
}

// The template body is visible only here, so another sample type needs its own instantiation to
// link.
template void interpolateExactly<uint8_t>(const MosaicView<uint8_t>&, uint8_t*, const SaturatingTransform&,
                                          InteriorLayout, simd::KernelPath);
template void interpolateExactly<uint16_t>(const MosaicView<uint16_t>&, uint8_t*, const SaturatingTransform&,
                                           InteriorLayout, simd::KernelPath);
template void interpolateExactly<int16_t>(const MosaicView<int16_t>&, uint8_t*, const SaturatingTransform&,
                                          InteriorLayout, simd::KernelPath);
template void interpolateExactly<uint32_t>(const MosaicView<uint32_t>&, uint8_t*, const SaturatingTransform&,
                                           InteriorLayout, simd::KernelPath);
template void interpolateExactly<int32_t>(const MosaicView<int32_t>&, uint8_t*, const SaturatingTransform&,
                                          InteriorLayout, simd::KernelPath);

}  // namespace kx
