// The AVX2 groups of the exact rows: channel values formed as the walk forms
// them, then the colour transform through fitted integer formulas
// (two_step_formula.h) or in double lanes (colour_transform_avx2.h), eight
// pixels at a time, for every sample type and every transform.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "bayer/colour_transform_avx2.h"
#include "bayer/two_step_formula.h"
#include "simd/isa.h"

#ifdef KX_X86
#include <immintrin.h>

#include "bayer/table_rows_avx2.h"

namespace kx::exact_rows {

// 8- and 16-bit samples: the channel values in int32 lanes, exactly as the
// table rows form them.
template <bool Lane0Green, bool RowIsBlue, class Sample>
struct NarrowSampleGroup {
    static constexpr std::size_t kColumns = 8;

    template <class Parameters>
    KX_TARGET_AVX2 static void write(const Sample* up, const Sample* cur, const Sample* down, std::size_t j,
                                     uint8_t* row, const Parameters& p)
    {
        const table_rows::ChannelValues v = table_rows::channelValuesAvx2<Lane0Green>(up, cur, down, j);
        const ExactChannel* c = p.exact.channels;  // blue, green, red
        const __m256i blue = simd::exactBytesOfEight(RowIsBlue ? v.own : v.other, c[0]);
        const __m256i green = simd::exactBytesOfEight(v.green, c[1]);
        const __m256i red = simd::exactBytesOfEight(RowIsBlue ? v.other : v.own, c[2]);
        simd::storeEightPixels(row + 3 * j, blue, green, red);
    }
};

KX_TARGET_AVX2 inline __m256i lane(uint32_t u) { return _mm256_set1_epi32(static_cast<int32_t>(u)); }

// TwoStepFormula::apply on eight values of at most 16 bits, but for the
// saturation at 255, which the pack of storeEightPixels does (every sum is
// below 2^31, so positive). The low 32 bits of each signed product are the
// unsigned product, which stays below 2^31.
KX_TARGET_AVX2 inline __m256i twoStepBytesOfEight(__m256i v, const TwoStepFormula& f)
{
    const __m256i x =
        _mm256_sub_epi32(_mm256_min_epi32(_mm256_max_epi32(v, _mm256_set1_epi32(f.lo)), _mm256_set1_epi32(f.hi)),
                         _mm256_set1_epi32(f.lo));
    // x and fl sit in the low halves of their 32-bit lanes, zeros above: the
    // high half of the low 16 x 16-bit product is x fl >> 16, the other 0.
    const __m256i low = _mm256_mulhi_epu16(x, lane(f.fl));
    const __m256i high = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(x, lane(f.fh)), lane(f.ch)), low);
    return _mm256_srl_epi32(high, _mm_cvtsi32_si128(static_cast<int>(f.k)));
}

// 8- and 16-bit samples through three fitted formulas.
template <bool Lane0Green, bool RowIsBlue, class Sample>
struct TwoStepGroup {
    static constexpr std::size_t kColumns = 8;

    template <class Parameters>
    KX_TARGET_AVX2 static void write(const Sample* up, const Sample* cur, const Sample* down, std::size_t j,
                                     uint8_t* row, const Parameters& p)
    {
        store(table_rows::channelValuesAvx2<Lane0Green>(up, cur, down, j), row + 3 * j, p.formulas);
    }

    // f: blue, green, red.
    KX_TARGET_AVX2 static void store(const table_rows::ChannelValues& v, uint8_t* at, const TwoStepFormula* f)
    {
        const __m256i blue = twoStepBytesOfEight(RowIsBlue ? v.own : v.other, f[0]);
        const __m256i green = twoStepBytesOfEight(v.green, f[1]);
        const __m256i red = twoStepBytesOfEight(RowIsBlue ? v.other : v.own, f[2]);
        simd::storeEightPixels(at, blue, green, red);
    }
};

// Samples of at most 16 bits of one row, columns first - 1 onwards, in
// int32, and the sums of the rows above and below (the vertical pairs):
// a diagonal sum is the vertical pairs either side. Column j is at index
// j - first + 1.
template <class Sample>
struct WidenedRows {
    const int32_t* cur;
    const int32_t* vertical;
    std::size_t first;

    KX_TARGET_AVX2 __m256i at(const int32_t* row, std::size_t j) const
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + (j + 1 - first)));
    }

    // As table_rows::channelValuesAvx2 forms them, from the same sums.
    template <bool Lane0Green>
    KX_TARGET_AVX2 table_rows::ChannelValues valuesAt(std::size_t j) const
    {
        constexpr int kGreenLanes = Lane0Green ? 0x55 : 0xAA;
        const __m256i centre = at(cur, j);
        const __m256i across = _mm256_add_epi32(at(cur, j - 1), at(cur, j + 1));
        const __m256i pair = at(vertical, j);
        const __m256i diagonal = _mm256_add_epi32(at(vertical, j - 1), at(vertical, j + 1));
        return {
            _mm256_blend_epi32(centre, table_rows::halfOf<Sample>(across), kGreenLanes),
            _mm256_blend_epi32(table_rows::quarterOf<Sample>(_mm256_add_epi32(across, pair)), centre, kGreenLanes),
            _mm256_blend_epi32(table_rows::quarterOf<Sample>(diagonal), table_rows::halfOf<Sample>(pair), kGreenLanes)};
    }
};

// Samples first to first + count - 1 of a row in int32, or of two rows as
// their sums (below 2^18 in magnitude).
template <class Sample>
KX_TARGET_AVX2 inline void widenRow(const Sample* samples, std::size_t first, std::size_t count, int32_t* out)
{
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), simd::widenEight(samples + first + k));
    for (; k < count; ++k) out[k] = samples[first + k];
}

template <class Sample>
KX_TARGET_AVX2 inline void widenRowPair(const Sample* a, const Sample* b, std::size_t first, std::size_t count,
                                        int32_t* out)
{
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                            _mm256_add_epi32(simd::widenEight(a + first + k), simd::widenEight(b + first + k)));
    for (; k < count; ++k) out[k] = int32_t{a[first + k]} + int32_t{b[first + k]};
}

// Columns 1 to W-2 of a row of 8- or 16-bit samples through the two-step
// formulas, as groupsAvx2 runs TwoStepGroup, but with the row and the
// vertical pairs widened once per chunk of columns. Returns the first
// column not written. Measured on I16 rows about 5% faster than the
// groups, on U16 rows (whose quotients are single shifts) a little slower.
template <bool FirstIsGreen, bool RowIsBlue, class Sample, class Parameters>
KX_TARGET_AVX2 inline std::size_t twoStepRowAvx2(const Sample* up, const Sample* cur, const Sample* down, std::size_t w,
                                                 uint8_t* row, const Parameters& p)
{
    constexpr std::size_t kChunk = 256;  // columns, a whole number of groups
    alignas(32) int32_t widened[2][kChunk + 2];
    std::size_t j = 1;
    while (j + 8 < w) {
        const std::size_t n = (w - 1 - j) / 8 * 8 < kChunk ? (w - 1 - j) / 8 * 8 : kChunk;
        widenRow(cur, j - 1, n + 2, widened[0]);
        widenRowPair(up, down, j - 1, n + 2, widened[1]);
        const WidenedRows<Sample> rows{widened[0], widened[1], j};
        for (std::size_t g = j; g < j + n; g += 8)
            TwoStepGroup<FirstIsGreen, RowIsBlue, Sample>::store(rows.template valuesAt<FirstIsGreen>(g), row + 3 * g,
                                                                 p.formulas);
        j += n;
    }
    if (j + 1 < w && w - 2 >= 8) {
        const std::size_t last = w - 1 - 8;
        if (last % 2 == 1)
            TwoStepGroup<FirstIsGreen, RowIsBlue, Sample>::write(up, cur, down, last, row, p);
        else
            TwoStepGroup<!FirstIsGreen, RowIsBlue, Sample>::write(up, cur, down, last, row, p);
        j = w - 1;
    }
    return j;
}

// Four 32-bit samples as doubles. U32 samples are biased by -2^31 (the sign
// bit flipped, then read as signed), which keeps the conversion to one
// instruction; the quotients and the offsets account for the bias.
template <class Sample>
KX_TARGET_AVX2 inline __m256d loadFour(const Sample* p)
{
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if constexpr (std::is_signed_v<Sample>)
        return _mm256_cvtepi32_pd(raw);
    else
        return _mm256_cvtepi32_pd(_mm_xor_si128(raw, _mm_set1_epi32(INT32_MIN)));
}

// One sample as loadFour gives it.
template <class Sample>
inline double asLoaded(Sample s)
{
    return std::is_signed_v<Sample> ? static_cast<double>(s) : static_cast<double>(s) - 2147483648.0;
}

// sum / divisor as the walk's integer division gives it. Every sum of at
// most four 32-bit samples is an integer below 2^34, exact in double, and
// so is its product with 1, 1/2 or 1/4. I32 sums round toward zero, as the
// division does. Biased U32 sums are S - n 2^31 for a true sum S >= 0 of n
// samples: floor((S - n 2^31) / n) = floor(S / n) - 2^31, and floor(S / n)
// is the true quotient, so rounding down keeps the bias of a single sample.
template <class Sample>
KX_TARGET_AVX2 inline __m256d quotient(__m256d sum, __m256d reciprocal)
{
    constexpr int kMode = (std::is_signed_v<Sample> ? _MM_FROUND_TO_ZERO : _MM_FROUND_TO_NEG_INF) | _MM_FROUND_NO_EXC;
    return _mm256_round_pd(_mm256_mul_pd(sum, reciprocal), kMode);
}

struct FourPixels {
    __m128i blue, green, red;
};

KX_TARGET_AVX2 inline __m256i join(__m128i low, __m128i high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Where a 32-bit group reads its samples: straight from the rows, or from
// rows already converted to doubles (biased as loadFour biases them), the
// rows above and below as their sums, the vertical pairs: a diagonal sum is
// the vertical pairs either side (sums of integers below 2^53, exact in any
// order).
template <class Sample>
struct SampleRows {
    const Sample* up;
    const Sample* cur;
    const Sample* down;

    KX_TARGET_AVX2 __m256d curAt(std::size_t j) const { return loadFour(cur + j); }
    KX_TARGET_AVX2 __m256d verticalAt(std::size_t j) const
    {
        return _mm256_add_pd(loadFour(up + j), loadFour(down + j));
    }
};

// Doubles of columns first - 1 onwards: column j is at index j - first + 1.
struct ConvertedRows {
    const double* cur;
    const double* vertical;
    std::size_t first;

    KX_TARGET_AVX2 __m256d curAt(std::size_t j) const { return _mm256_loadu_pd(cur + (j + 1 - first)); }
    KX_TARGET_AVX2 __m256d verticalAt(std::size_t j) const { return _mm256_loadu_pd(vertical + (j + 1 - first)); }
};

// Each lane's sum is divided by its own count, green sites and colour sites
// alternating; a single sample is "divided" by 1, which leaves it as it is
// (an integer in any rounding).
template <bool Lane0Green, bool RowIsBlue, class Sample, class Rows>
KX_TARGET_AVX2 inline FourPixels fourWideSamplePixels(const Rows& rows, std::size_t j, const ExactChannel* c)
{
    constexpr int kGreenLanes = Lane0Green ? 0x5 : 0xA;
    const __m256d centre = rows.curAt(j);
    const __m256d across = _mm256_add_pd(rows.curAt(j - 1), rows.curAt(j + 1));
    const __m256d vertical = rows.verticalAt(j);
    const __m256d diagonal = _mm256_add_pd(rows.verticalAt(j - 1), rows.verticalAt(j + 1));
    auto perSite = [](double colourSite, double greenSite) {
        return Lane0Green ? std::array<double, 4>{greenSite, colourSite, greenSite, colourSite}
                          : std::array<double, 4>{colourSite, greenSite, colourSite, greenSite};
    };
    static constexpr auto kOwn = perSite(1.0, 0.5), kGreen = perSite(0.25, 1.0), kOther = perSite(0.25, 0.5);
    const __m256d own = quotient<Sample>(_mm256_blend_pd(centre, across, kGreenLanes), _mm256_loadu_pd(kOwn.data()));
    const __m256d green = quotient<Sample>(_mm256_blend_pd(_mm256_add_pd(across, vertical), centre, kGreenLanes),
                                           _mm256_loadu_pd(kGreen.data()));
    const __m256d other =
        quotient<Sample>(_mm256_blend_pd(diagonal, vertical, kGreenLanes), _mm256_loadu_pd(kOther.data()));
    return {simd::exactBytesOfFour(RowIsBlue ? own : other, c[0]), simd::exactBytesOfFour(green, c[1]),
            simd::exactBytesOfFour(RowIsBlue ? other : own, c[2])};
}

// Eight columns of 32-bit samples, four per half. Four is even, so both
// halves keep lane 0's colour.
template <bool Lane0Green, bool RowIsBlue, class Sample, class Rows>
KX_TARGET_AVX2 inline void writeEightWide(const Rows& rows, std::size_t j, uint8_t* row, const ExactChannel* c)
{
    const FourPixels low = fourWideSamplePixels<Lane0Green, RowIsBlue, Sample>(rows, j, c);
    const FourPixels high = fourWideSamplePixels<Lane0Green, RowIsBlue, Sample>(rows, j + 4, c);
    simd::storeEightPixels(row + 3 * j, join(low.blue, high.blue), join(low.green, high.green),
                           join(low.red, high.red));
}

// Samples first to first + count - 1 of a row as loadFour reads them, or
// of two rows as their sums.
template <class Sample>
KX_TARGET_AVX2 inline void convertRow(const Sample* samples, std::size_t first, std::size_t count, double* out)
{
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) _mm256_storeu_pd(out + k, loadFour(samples + first + k));
    for (; k < count; ++k) out[k] = asLoaded(samples[first + k]);
}

template <class Sample>
KX_TARGET_AVX2 inline void convertRowPair(const Sample* a, const Sample* b, std::size_t first, std::size_t count,
                                          double* out)
{
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4)
        _mm256_storeu_pd(out + k, _mm256_add_pd(loadFour(a + first + k), loadFour(b + first + k)));
    for (; k < count; ++k) out[k] = asLoaded(a[first + k]) + asLoaded(b[first + k]);
}

// Columns 1 to W-2 of a row of 32-bit samples in whole groups, as
// groupsAvx2 runs them, but with the row and the vertical pairs of the rows
// around it converted to doubles once per chunk of columns instead of once
// for each of the nine neighbours that read a sample. Returns the first
// column not written.
template <bool FirstIsGreen, bool RowIsBlue, class Sample, class Parameters>
KX_TARGET_AVX2 inline std::size_t wideSampleRowAvx2(const Sample* up, const Sample* cur, const Sample* down,
                                                    std::size_t w, uint8_t* row, const Parameters& p)
{
    constexpr std::size_t kChunk = 256;  // columns, a whole number of groups
    double converted[2][kChunk + 2];
    std::size_t j = 1;
    while (j + 8 < w) {
        // Whole groups from j while they end before column W-1; their
        // neighbours are columns j - 1 to j + n.
        const std::size_t n = (w - 1 - j) / 8 * 8 < kChunk ? (w - 1 - j) / 8 * 8 : kChunk;
        convertRow(cur, j - 1, n + 2, converted[0]);
        convertRowPair(up, down, j - 1, n + 2, converted[1]);
        const ConvertedRows rows{converted[0], converted[1], j};
        for (std::size_t g = j; g < j + n; g += 8)
            writeEightWide<FirstIsGreen, RowIsBlue, Sample>(rows, g, row, p.exact.channels);
        j += n;
    }
    // The columns left that make no whole group: one more group ending at
    // column W-2, read from the rows themselves.
    if (j + 1 < w && w - 2 >= 8) {
        const std::size_t last = w - 1 - 8;
        const SampleRows<Sample> rows{up, cur, down};
        if (last % 2 == 1)
            writeEightWide<FirstIsGreen, RowIsBlue, Sample>(rows, last, row, p.exact.channels);
        else
            writeEightWide<!FirstIsGreen, RowIsBlue, Sample>(rows, last, row, p.exact.channels);
        j = w - 1;
    }
    return j;
}

}  // namespace kx::exact_rows

#endif
