// Columns 1 to W-2 of one row between the edges, through channel tables. A
// run of pixels is done in two loops: the first forms the three channel
// values of every pixel with the same integer sums and quotients as the
// pixel-by-pixel walk, clamps them into their table's range and keeps them
// as indices (no table access, so the compiler vectorises it); the second
// looks the bytes up and writes the pixels. On AVX2, rows of 8- and 16-bit
// samples whose tables have formulas (channel_formula.h) compute values and
// bytes together in vector lanes, 16 or 8 pixels at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "bayer/channel_formula.h"
#include "bayer/channel_table.h"
#include "bayer/mosaic_walk.h"
#include "simd/isa.h"
#include "simd/widen_avx2.h"

#ifdef KX_X86
#include <immintrin.h>
#endif

namespace kx {

struct ChannelTables {
    ChannelTable blue;
    ChannelTable green;
    ChannelTable red;
    // The three tables as formulas (blue, green, red), or null when one of
    // them has none; the narrow ones only for 8-bit samples.
    const ChannelFormula* formulas;
    const NarrowChannelFormula* narrowFormulas;
};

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

#ifdef KX_X86
// Quotients truncated toward zero, as int32 division gives them: a negative
// sum is raised by divisor - 1 before the arithmetic shift.
KX_TARGET_AVX2 inline __m256i halfTowardZero(__m256i x)
{
    return _mm256_srai_epi32(_mm256_add_epi32(x, _mm256_srli_epi32(x, 31)), 1);
}

KX_TARGET_AVX2 inline __m256i quarterTowardZero(__m256i x)
{
    const __m256i bias = _mm256_and_si256(_mm256_srai_epi32(x, 31), _mm256_set1_epi32(3));
    return _mm256_srai_epi32(_mm256_add_epi32(x, bias), 2);
}

struct ChannelValues {
    __m256i own, green, other;
};

// The channel values of columns j to j + 7 (8- and 16-bit samples), as
// channelIndices forms them; the even lanes are green when FirstIsGreen.
template <bool FirstIsGreen, class Sample>
KX_TARGET_AVX2 inline ChannelValues channelValuesAvx2(const Sample* up, const Sample* cur, const Sample* down,
                                                      std::size_t j)
{
    constexpr int kGreenLanes = FirstIsGreen ? 0x55 : 0xAA;
    const __m256i centre = simd::widenEight(cur + j);
    const __m256i across = _mm256_add_epi32(simd::widenEight(cur + j - 1), simd::widenEight(cur + j + 1));
    const __m256i vertical = _mm256_add_epi32(simd::widenEight(up + j), simd::widenEight(down + j));
    const __m256i diagonal = _mm256_add_epi32(_mm256_add_epi32(simd::widenEight(up + j - 1), simd::widenEight(up + j + 1)),
                                              _mm256_add_epi32(simd::widenEight(down + j - 1), simd::widenEight(down + j + 1)));
    return {_mm256_blend_epi32(centre, halfTowardZero(across), kGreenLanes),
            _mm256_blend_epi32(quarterTowardZero(_mm256_add_epi32(across, vertical)), centre, kGreenLanes),
            _mm256_blend_epi32(quarterTowardZero(diagonal), halfTowardZero(vertical), kGreenLanes)};
}

// ChannelFormula::apply on eight values. x - offset cannot overflow (the
// formula's bounds), and the product is below 2^32, so the low 32 bits of
// the signed multiplication are the unsigned product.
KX_TARGET_AVX2 inline __m256i formulaOfEight(const ChannelFormula& f, __m256i v)
{
    const __m256i x = _mm256_max_epi32(_mm256_min_epi32(v, _mm256_set1_epi32(f.hi)), _mm256_set1_epi32(f.lo));
    const __m256i above = _mm256_max_epi32(_mm256_sub_epi32(x, _mm256_set1_epi32(f.offset)), _mm256_setzero_si256());
    const __m256i product = _mm256_mullo_epi32(above, _mm256_set1_epi32(static_cast<int32_t>(f.factor)));
    const __m256i scaled = _mm256_srl_epi32(product, _mm_cvtsi32_si128(static_cast<int>(f.shift)));
    return _mm256_min_epu32(scaled, _mm256_set1_epi32(255));
}

// Pixels of four bytes (blue, green, red, 0) packed to three in each half.
KX_TARGET_AVX2 inline __m256i packMask()
{
    return _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                            0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
}

// Columns j to j + 7 of 8- or 16-bit samples; lane 0 is green when
// Lane0Green.
template <bool Lane0Green, bool RowIsBlue, class Sample>
struct WideGroup {
    static constexpr std::size_t kColumns = 8;

    KX_TARGET_AVX2 static void write(const Sample* up, const Sample* cur, const Sample* down, std::size_t j,
                                     uint8_t* row, const ChannelTables& tables)
    {
        const ChannelFormula& own = tables.formulas[RowIsBlue ? 0 : 2];
        const ChannelFormula& green = tables.formulas[1];
        const ChannelFormula& other = tables.formulas[RowIsBlue ? 2 : 0];
        constexpr int ownShift = RowIsBlue ? 0 : 16;
        constexpr int otherShift = RowIsBlue ? 16 : 0;
        const ChannelValues v = channelValuesAvx2<Lane0Green>(up, cur, down, j);
        const __m256i pixels =
            _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(formulaOfEight(own, v.own), ownShift),
                                            _mm256_slli_epi32(formulaOfEight(green, v.green), 8)),
                            _mm256_slli_epi32(formulaOfEight(other, v.other), otherShift));
        const __m256i packed = _mm256_shuffle_epi8(pixels, packMask());
        // Each store writes 16 bytes for 12: the 4 beyond are written again
        // by the next store, the next group, column W-1 or the next row.
        uint8_t* at = row + 3 * j;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 12), _mm256_extracti128_si256(packed, 1));
    }
};

// NarrowChannelFormula::apply on sixteen values of at most 8 bits.
KX_TARGET_AVX2 inline __m256i narrowFormulaOfSixteen(const NarrowChannelFormula& f, __m256i x)
{
    // Both saturating steps never saturate but at 0: x + plus stays below
    // 2^16 (the formula's bounds), and the subtraction stops at 0 as max(..., 0).
    const __m256i above = _mm256_subs_epu16(_mm256_adds_epu16(x, _mm256_set1_epi16(static_cast<int16_t>(f.plus))),
                                            _mm256_set1_epi16(static_cast<int16_t>(f.minus)));
    const __m256i high = _mm256_mulhi_epu16(_mm256_sll_epi16(above, _mm_cvtsi32_si128(static_cast<int>(f.preShift))),
                                            _mm256_set1_epi16(static_cast<int16_t>(f.factor)));
    const __m256i scaled = _mm256_srl_epi16(high, _mm_cvtsi32_si128(static_cast<int>(f.postShift)));
    return _mm256_min_epu16(scaled, _mm256_set1_epi16(255));
}

KX_TARGET_AVX2 inline __m256i loadSixteen(const uint8_t* p)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Columns j to j + 15 of 8-bit samples in 16-bit lanes: sums of four
// samples are at most 1020, and non-negative, so the shifts are the
// quotients. Lane 0 is green when Lane0Green.
template <bool Lane0Green, bool RowIsBlue, class Sample>
struct NarrowGroup {
    static constexpr std::size_t kColumns = 16;

    KX_TARGET_AVX2 static void write(const uint8_t* up, const uint8_t* cur, const uint8_t* down, std::size_t j,
                                     uint8_t* row, const ChannelTables& tables)
    {
        constexpr int kGreenLanes = Lane0Green ? 0x55 : 0xAA;  // per 128-bit half, whose 8 lanes keep the parity
        const __m256i centre = loadSixteen(cur + j);
        const __m256i across = _mm256_add_epi16(loadSixteen(cur + j - 1), loadSixteen(cur + j + 1));
        const __m256i vertical = _mm256_add_epi16(loadSixteen(up + j), loadSixteen(down + j));
        const __m256i diagonal = _mm256_add_epi16(_mm256_add_epi16(loadSixteen(up + j - 1), loadSixteen(up + j + 1)),
                                                  _mm256_add_epi16(loadSixteen(down + j - 1), loadSixteen(down + j + 1)));
        const __m256i ownValue = _mm256_blend_epi16(centre, _mm256_srli_epi16(across, 1), kGreenLanes);
        const __m256i greenValue =
            _mm256_blend_epi16(_mm256_srli_epi16(_mm256_add_epi16(across, vertical), 2), centre, kGreenLanes);
        const __m256i otherValue =
            _mm256_blend_epi16(_mm256_srli_epi16(diagonal, 2), _mm256_srli_epi16(vertical, 1), kGreenLanes);
        const __m256i b = narrowFormulaOfSixteen(tables.narrowFormulas[0], RowIsBlue ? ownValue : otherValue);
        const __m256i g = narrowFormulaOfSixteen(tables.narrowFormulas[1], greenValue);
        const __m256i r = narrowFormulaOfSixteen(tables.narrowFormulas[2], RowIsBlue ? otherValue : ownValue);
        const __m256i blueGreen = _mm256_or_si256(b, _mm256_slli_epi16(g, 8));
        // Pixels 0-3 and 8-11, then 4-7 and 12-15, as (blue, green, red, 0).
        const __m256i first = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(blueGreen, r), packMask());
        const __m256i second = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(blueGreen, r), packMask());
        // In increasing address order, as in WideGroup.
        uint8_t* at = row + 3 * j;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(first));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 12), _mm256_castsi256_si128(second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 24), _mm256_extracti128_si256(first, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 36), _mm256_extracti128_si256(second, 1));
    }
};

// Columns 1 to W-2 in groups; when columns are left that make no whole
// group, one more group ends at column W-2, overlapping the one before it
// and writing the same bytes again. Returns the first column not written.
template <template <bool, bool, class> class Group, bool FirstIsGreen, bool RowIsBlue, class Sample>
KX_TARGET_AVX2 inline std::size_t groupsAvx2(const Sample* up, const Sample* cur, const Sample* down, std::size_t w,
                                             uint8_t* row, const ChannelTables& tables)
{
    constexpr std::size_t n = Group<true, RowIsBlue, Sample>::kColumns;
    std::size_t j = 1;
    for (; j + n < w; j += n) Group<FirstIsGreen, RowIsBlue, Sample>::write(up, cur, down, j, row, tables);
    if (j + 1 < w && w - 2 >= n) {
        const std::size_t last = w - 1 - n;
        // Column 1 is green when FirstIsGreen, so are the odd columns.
        if (last % 2 == 1)
            Group<FirstIsGreen, RowIsBlue, Sample>::write(up, cur, down, last, row, tables);
        else
            Group<!FirstIsGreen, RowIsBlue, Sample>::write(up, cur, down, last, row, tables);
        j = w - 1;
    }
    return j;
}
#endif

template <bool FirstIsGreen, bool RowIsBlue, class Sample>
struct Row {
    static constexpr bool kExists = true;

    KX_KERNEL_BODY static void run(const Sample* up, const Sample* cur, const Sample* down, std::size_t w,
                                   uint8_t* row, const ChannelTables* tables)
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
