// Columns 1 to W-2 of one row between the edges, through channel tables. A
// run of pixels is done in two loops: the first forms the three channel
// values of every pixel with the same integer sums and quotients as the
// pixel-by-pixel walk, clamps them into their table's range and keeps them
// as indices (no table access, so the compiler vectorises it); the second
// looks the bytes up and writes the pixels. The AVX2 variant hands what it
// can to the vector groups of table_rows_avx2.h.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "bayer/channel_tables.h"
#include "bayer/mosaic_walk.h"
#include "bayer/table_rows_avx2.h"
#include "simd/isa.h"

namespace kx {
namespace table_rows {

// Pixels per run: the index arrays live on the stack. Even, so that every
// run starts at an odd column.
inline constexpr std::size_t kRun = 256;

template <class S>
KX_KERNEL_BODY uint16_t indexIn(S v, S lo, S hi) noexcept
{
    return static_cast<uint16_t>((v < lo ? lo : (v > hi ? hi : v)) - lo);
}

// Index 0 is column j0, an odd column; FirstIsGreen says whether it is green.
template <bool FirstIsGreen, class Sample>
KX_KERNEL_BODY void channelIndices(const Sample* up, const Sample* cur, const Sample* down, std::size_t j0,
                                   std::size_t count, const ChannelTable& own, const ChannelTable& green,
                                   const ChannelTable& other, uint16_t* ownIndex, uint16_t* greenIndex,
                                   uint16_t* otherIndex) noexcept
{
    using S = mosaic_walk::Sum<Sample>;
    // Table ranges lie inside the sample range, so they fit S.
    const S ownLo = static_cast<S>(own.lo), ownHi = static_cast<S>(own.hi);
    const S greenLo = static_cast<S>(green.lo), greenHi = static_cast<S>(green.hi);
    const S otherLo = static_cast<S>(other.lo), otherHi = static_cast<S>(other.hi);
    for (std::size_t j = 0; j < count; ++j) {
        const std::size_t c = j0 + j;  // at least 1
        const S centre = cur[c];
        const S across = S(cur[c - 1]) + S(cur[c + 1]);
        const S vertical = S(up[c]) + S(down[c]);
        const S diagonal = S(up[c - 1]) + S(up[c + 1]) + S(down[c - 1]) + S(down[c + 1]);
        const bool isGreen = ((j & 1) == 0) == FirstIsGreen;
        // The walk's colour site: own = centre, green = cross / 4, other =
        // diagonal / 4; its green site: own = across / 2, green = centre,
        // other = vertical / 2. The cross sum is across + vertical.
        const S ownValue = isGreen ? across / 2 : centre;
        const S greenValue = isGreen ? centre : (across + vertical) / 4;
        const S otherValue = isGreen ? vertical / 2 : diagonal / 4;
        ownIndex[j] = indexIn(ownValue, ownLo, ownHi);
        greenIndex[j] = indexIn(greenValue, greenLo, greenHi);
        otherIndex[j] = indexIn(otherValue, otherLo, otherHi);
    }
}

template <bool FirstIsGreen, bool RowIsBlue, class Sample>
struct Row {
    static constexpr bool kExists = true;

    KX_KERNEL_BODY static void run(const Sample* up, const Sample* cur, const Sample* down, std::size_t w, uint8_t* row,
                                   const ChannelTables* tables)
    {
        columnsFrom(1, up, cur, down, w, row, tables);
    }

#ifdef KX_X86
    // Eight pixels at a time through the formulas where the tables have
    // them, the rest as on the baseline.
    KX_TARGET_AVX2 static void runAvx2(const Sample* up, const Sample* cur, const Sample* down, std::size_t w,
                                       uint8_t* row, const ChannelTables* tables)
    {
        std::size_t from = 1;
        if constexpr (std::is_same_v<Sample, uint8_t>) {
            if (tables->narrowFormulas != nullptr)
                from = groupsAvx2<NarrowGroup, FirstIsGreen, RowIsBlue>(up, cur, down, w, row, *tables);
        } else if constexpr (sizeof(Sample) <= 2) {
            if (tables->formulas != nullptr)
                from = groupsAvx2<WideGroup, FirstIsGreen, RowIsBlue>(up, cur, down, w, row, *tables);
        }
        columnsFrom(from, up, cur, down, w, row, tables);
    }
#endif

    // Columns `first` (odd) to W-2.
    KX_KERNEL_BODY static void columnsFrom(std::size_t first, const Sample* up, const Sample* cur, const Sample* down,
                                           std::size_t w, uint8_t* row, const ChannelTables* tables)
    {
        const ChannelTable& own = RowIsBlue ? tables->blue : tables->red;
        const ChannelTable& other = RowIsBlue ? tables->red : tables->blue;
        // Blue is byte 0 of a pixel, red byte 2.
        constexpr unsigned ownShift = RowIsBlue ? 0 : 16;
        constexpr unsigned otherShift = RowIsBlue ? 16 : 0;
        const uint8_t* ownBytes = own.entries;
        const uint8_t* greenBytes = tables->green.entries;
        const uint8_t* otherBytes = other.entries;
        uint16_t ownIndex[kRun];
        uint16_t greenIndex[kRun];
        uint16_t otherIndex[kRun];
        for (std::size_t j0 = first; j0 + 1 < w; j0 += kRun) {
            const std::size_t count = w - 1 - j0 < kRun ? w - 1 - j0 : kRun;
            channelIndices<FirstIsGreen>(up, cur, down, j0, count, own, tables->green, other, ownIndex, greenIndex,
                                         otherIndex);
            uint8_t* pixel = row + 3 * j0;
            if constexpr (std::endian::native == std::endian::little) {
                // Four bytes per pixel: the fourth lands on the next pixel's
                // blue byte, written after this one (column W-1 is written
                // after the interior), so every byte ends up right.
                for (std::size_t k = 0; k < count; ++k) {
                    const uint32_t value = uint32_t{ownBytes[ownIndex[k]]} << ownShift |
                                           uint32_t{greenBytes[greenIndex[k]]} << 8 |
                                           uint32_t{otherBytes[otherIndex[k]]} << otherShift;
                    std::memcpy(pixel + 3 * k, &value, 4);
                }
            } else {
                for (std::size_t k = 0; k < count; ++k) {
                    pixel[3 * k + ownShift / 8] = ownBytes[ownIndex[k]];
                    pixel[3 * k + 1] = greenBytes[greenIndex[k]];
                    pixel[3 * k + otherShift / 8] = otherBytes[otherIndex[k]];
                }
            }
        }
    }
};

}  // namespace table_rows
}  // namespace kx
