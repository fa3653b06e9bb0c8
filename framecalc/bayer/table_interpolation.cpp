#include "bayer/table_interpolation.h"

#include <array>
#include <limits>
#include <type_traits>

#include "bayer/channel_formula.h"
#include "bayer/channel_table.h"
#include "bayer/table_rows.h"
#include "simd/path_tables.h"

namespace kx {
namespace {

// Entries per channel table: 3 x 16 KiB on the stack. A unit gain needs
// 256 << shift entries, so shifts up to 6 always fit.
constexpr std::size_t kTableCapacity = 16384;

template <class Sample>
using RowKernel = void (*)(const Sample*, const Sample*, const Sample*, std::size_t, uint8_t*, const ChannelTables*);

// Indexed by [AVX2 variant][first column green][row blue].
template <class Sample>
using RowTable = std::array<std::array<std::array<RowKernel<Sample>, 2>, 2>, 2>;

template <class Sample, bool Avx2>
constexpr std::array<std::array<RowKernel<Sample>, 2>, 2> rowKernelsOf()
{
    using Paths = simd::PathLoops<RowKernel<Sample>>;
    return {{{Paths::template entry<table_rows::Row<false, false, Sample>, Avx2>(),
              Paths::template entry<table_rows::Row<false, true, Sample>, Avx2>()},
             {Paths::template entry<table_rows::Row<true, false, Sample>, Avx2>(),
              Paths::template entry<table_rows::Row<true, true, Sample>, Avx2>()}}};
}

template <class Sample>
constexpr RowTable<Sample> kRowKernels = {rowKernelsOf<Sample, false>(), rowKernelsOf<Sample, true>()};

// The walk's interior columns, handed to one row kernel per row.
template <class Sample>
struct ThroughTables {
    const std::array<std::array<RowKernel<Sample>, 2>, 2>& kernels;
    const ChannelTables& tables;

    template <bool FirstIsGreen, bool RowIsBlue, class Transform>
    void columns(const Sample* up, const Sample* cur, const Sample* down, std::size_t w, uint8_t* row,
                 const Transform&) const
    {
        kernels[FirstIsGreen][RowIsBlue](up, cur, down, w, row, &tables);
    }
};

// The colour transform of the edges, through the same tables.
struct TableTransform {
    const ChannelTables* tables;

    void put(uint8_t* pixel, int64_t b, int64_t g, int64_t r) const noexcept
    {
        pixel[0] = tables->blue.byteOf(b);
        pixel[1] = tables->green.byteOf(g);
        pixel[2] = tables->red.byteOf(r);
    }
};

}  // namespace

template <class Sample>
bool interpolateThroughTables(const MosaicView<Sample>& mosaic, uint8_t* out, const SaturatingTransform& transform,
                              InteriorLayout interior, simd::KernelPath path)
{
    // Every interpolated value lies in the sample type's range: it is a
    // sample or a quotient of a sum of samples by their count.
    constexpr int64_t lowest = std::numeric_limits<Sample>::min();
    constexpr int64_t highest = std::numeric_limits<Sample>::max();
    uint8_t storage[3][kTableCapacity];
    ChannelTables tables{};
    const unsigned shift = transform.shiftBits;
    if (!buildChannelTable(transform.blue, shift, lowest, highest, storage[0], kTableCapacity, tables.blue) ||
        !buildChannelTable(transform.green, shift, lowest, highest, storage[1], kTableCapacity, tables.green) ||
        !buildChannelTable(transform.red, shift, lowest, highest, storage[2], kTableCapacity, tables.red))
        return false;
    // The AVX2 rows of 8- and 16-bit samples compute the bytes where the
    // tables are formulas (8-bit samples in lanes of 16 bits).
    ChannelFormula formulas[3];
    NarrowChannelFormula narrowFormulas[3];
    if (path == simd::KernelPath::Avx2 && std::is_same_v<Sample, uint8_t> &&
        fitNarrowChannelFormula(tables.blue, transform.blue.offset, transform.blue.gain, shift, narrowFormulas[0]) &&
        fitNarrowChannelFormula(tables.green, transform.green.offset, transform.green.gain, shift, narrowFormulas[1]) &&
        fitNarrowChannelFormula(tables.red, transform.red.offset, transform.red.gain, shift, narrowFormulas[2]))
        tables.narrowFormulas = narrowFormulas;
    if (path == simd::KernelPath::Avx2 && sizeof(Sample) == 2 &&
        fitChannelFormula(tables.blue, transform.blue.offset, transform.blue.gain, shift, formulas[0]) &&
        fitChannelFormula(tables.green, transform.green.offset, transform.green.gain, shift, formulas[1]) &&
        fitChannelFormula(tables.red, transform.red.offset, transform.red.gain, shift, formulas[2]))
        tables.formulas = formulas;
    // On AVX2 the exact rows beat lookups in the tables: without formulas
    // they take the frame.
    if (path == simd::KernelPath::Avx2 && tables.formulas == nullptr && tables.narrowFormulas == nullptr) return false;
    const ThroughTables<Sample> columns{kRowKernels<Sample>[simd::variantIndex(path)], tables};
    walkMosaic<Sample, EdgeLayout::BlueInEvenRows>(mosaic, out, TableTransform{&tables}, interior, columns);
    return true;
}

template bool interpolateThroughTables<uint8_t>(const MosaicView<uint8_t>&, uint8_t*, const SaturatingTransform&,
                                                InteriorLayout, simd::KernelPath);
template bool interpolateThroughTables<uint16_t>(const MosaicView<uint16_t>&, uint8_t*, const SaturatingTransform&,
                                                 InteriorLayout, simd::KernelPath);
template bool interpolateThroughTables<int16_t>(const MosaicView<int16_t>&, uint8_t*, const SaturatingTransform&,
                                                InteriorLayout, simd::KernelPath);
template bool interpolateThroughTables<uint32_t>(const MosaicView<uint32_t>&, uint8_t*, const SaturatingTransform&,
                                                 InteriorLayout, simd::KernelPath);
template bool interpolateThroughTables<int32_t>(const MosaicView<int32_t>&, uint8_t*, const SaturatingTransform&,
                                                InteriorLayout, simd::KernelPath);

}  // namespace kx
