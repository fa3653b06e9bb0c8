// The AVX2 row groups of the table rows: rows of 8- and 16-bit samples whose
// tables have formulas (channel_formula.h) compute values and bytes together
// in vector lanes, 16 or 8 pixels at a time, with the same integer sums and
// quotients as the pixel-by-pixel walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "bayer/channel_tables.h"
#include "simd/isa.h"

#ifdef KX_X86
#include <immintrin.h>

#include "simd/widen_avx2.h"

namespace kx::table_rows {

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

// Sums of unsigned samples are never negative: the shift alone is the quotient.
template <class Sample>
KX_TARGET_AVX2 inline __m256i halfOf(__m256i x)
{
    if constexpr (std::is_signed_v<Sample>)
        return halfTowardZero(x);
    else
        return _mm256_srli_epi32(x, 1);
}

template <class Sample>
KX_TARGET_AVX2 inline __m256i quarterOf(__m256i x)
{
    if constexpr (std::is_signed_v<Sample>)
        return quarterTowardZero(x);
    else
        return _mm256_srli_epi32(x, 2);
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
    const __m256i diagonal =
        _mm256_add_epi32(_mm256_add_epi32(simd::widenEight(up + j - 1), simd::widenEight(up + j + 1)),
                         _mm256_add_epi32(simd::widenEight(down + j - 1), simd::widenEight(down + j + 1)));
    return {_mm256_blend_epi32(centre, halfOf<Sample>(across), kGreenLanes),
            _mm256_blend_epi32(quarterOf<Sample>(_mm256_add_epi32(across, vertical)), centre, kGreenLanes),
            _mm256_blend_epi32(quarterOf<Sample>(diagonal), halfOf<Sample>(vertical), kGreenLanes)};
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
        const __m256i pixels = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(formulaOfEight(own, v.own), ownShift),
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

// The channel values of columns j to j + 15 of 8-bit samples in 16-bit
// lanes: sums of four samples are at most 1020, and non-negative, so the
// shifts are the quotients. Lane 0 is green when Lane0Green.
template <bool Lane0Green>
KX_TARGET_AVX2 inline ChannelValues narrowChannelValuesAvx2(const uint8_t* up, const uint8_t* cur, const uint8_t* down,
                                                            std::size_t j)
{
    constexpr int kGreenLanes = Lane0Green ? 0x55 : 0xAA;  // per 128-bit half, whose 8 lanes keep the parity
    const __m256i centre = loadSixteen(cur + j);
    const __m256i across = _mm256_add_epi16(loadSixteen(cur + j - 1), loadSixteen(cur + j + 1));
    const __m256i vertical = _mm256_add_epi16(loadSixteen(up + j), loadSixteen(down + j));
    const __m256i diagonal = _mm256_add_epi16(_mm256_add_epi16(loadSixteen(up + j - 1), loadSixteen(up + j + 1)),
                                              _mm256_add_epi16(loadSixteen(down + j - 1), loadSixteen(down + j + 1)));
    return {_mm256_blend_epi16(centre, _mm256_srli_epi16(across, 1), kGreenLanes),
            _mm256_blend_epi16(_mm256_srli_epi16(_mm256_add_epi16(across, vertical), 2), centre, kGreenLanes),
            _mm256_blend_epi16(_mm256_srli_epi16(diagonal, 2), _mm256_srli_epi16(vertical, 1), kGreenLanes)};
}

// Blue, green and red bytes of sixteen pixels in 16-bit lanes (each at most
// 255) as 3-byte pixels at `at`, in increasing address order; the last of
// the four stores writes 4 bytes beyond the 48, which the caller makes sure
// are written again later.
KX_TARGET_AVX2 inline void storeSixteenPixels(uint8_t* at, __m256i b, __m256i g, __m256i r)
{
    const __m256i blueGreen = _mm256_or_si256(b, _mm256_slli_epi16(g, 8));
    // Pixels 0-3 and 8-11, then 4-7 and 12-15, as (blue, green, red, 0).
    const __m256i first = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(blueGreen, r), packMask());
    const __m256i second = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(blueGreen, r), packMask());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(first));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 12), _mm256_castsi256_si128(second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 24), _mm256_extracti128_si256(first, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 36), _mm256_extracti128_si256(second, 1));
}

// Columns j to j + 15 of 8-bit samples through the narrow formulas.
template <bool Lane0Green, bool RowIsBlue, class Sample>
struct NarrowGroup {
    static constexpr std::size_t kColumns = 16;

    KX_TARGET_AVX2 static void write(const uint8_t* up, const uint8_t* cur, const uint8_t* down, std::size_t j,
                                     uint8_t* row, const ChannelTables& tables)
    {
        const ChannelValues v = narrowChannelValuesAvx2<Lane0Green>(up, cur, down, j);
        const __m256i b = narrowFormulaOfSixteen(tables.narrowFormulas[0], RowIsBlue ? v.own : v.other);
        const __m256i g = narrowFormulaOfSixteen(tables.narrowFormulas[1], v.green);
        const __m256i r = narrowFormulaOfSixteen(tables.narrowFormulas[2], RowIsBlue ? v.other : v.own);
        storeSixteenPixels(row + 3 * j, b, g, r);
    }
};

// Columns 1 to W-2 in groups; when columns are left that make no whole
// group, one more group ends at column W-2, overlapping the one before it
// and writing the same bytes again. Returns the first column not written.
template <template <bool, bool, class> class Group, bool FirstIsGreen, bool RowIsBlue, class Sample, class Parameters>
KX_TARGET_AVX2 inline std::size_t groupsAvx2(const Sample* up, const Sample* cur, const Sample* down, std::size_t w,
                                             uint8_t* row, const Parameters& tables)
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

}  // namespace kx::table_rows

#endif
