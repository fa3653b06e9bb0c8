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
    const __m256i x = _mm256_sub_epi32(
        _mm256_min_epi32(_mm256_max_epi32(v, _mm256_set1_epi32(f.lo)), _mm256_set1_epi32(f.hi)),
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
        const table_rows::ChannelValues v = table_rows::channelValuesAvx2<Lane0Green>(up, cur, down, j);
        const TwoStepFormula* f = p.formulas;  // blue, green, red
        const __m256i blue = twoStepBytesOfEight(RowIsBlue ? v.own : v.other, f[0]);
        const __m256i green = twoStepBytesOfEight(v.green, f[1]);
        const __m256i red = twoStepBytesOfEight(RowIsBlue ? v.other : v.own, f[2]);
        simd::storeEightPixels(row + 3 * j, blue, green, red);
    }
};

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

// Each lane's sum is divided by its own count, green sites and colour sites
// alternating; a single sample is "divided" by 1, which leaves it as it is
// (an integer in any rounding).
template <bool Lane0Green, bool RowIsBlue, class Sample>
KX_TARGET_AVX2 inline FourPixels fourWideSamplePixels(const Sample* up, const Sample* cur, const Sample* down,
                                                       std::size_t j, const ExactChannel* c)
{
    constexpr int kGreenLanes = Lane0Green ? 0x5 : 0xA;
    const __m256d centre = loadFour(cur + j);
    const __m256d across = _mm256_add_pd(loadFour(cur + j - 1), loadFour(cur + j + 1));
    const __m256d vertical = _mm256_add_pd(loadFour(up + j), loadFour(down + j));
    const __m256d diagonal = _mm256_add_pd(_mm256_add_pd(loadFour(up + j - 1), loadFour(up + j + 1)),
                                           _mm256_add_pd(loadFour(down + j - 1), loadFour(down + j + 1)));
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

// 32-bit samples: channel values in double lanes, four columns per half.
// Four is even, so both halves keep lane 0's colour.
template <bool Lane0Green, bool RowIsBlue, class Sample>
struct WideSampleGroup {
    static constexpr std::size_t kColumns = 8;

    template <class Parameters>
    KX_TARGET_AVX2 static void write(const Sample* up, const Sample* cur, const Sample* down, std::size_t j,
                                     uint8_t* row, const Parameters& p)
    {
        const ExactChannel* c = p.exact.channels;
        const FourPixels low = fourWideSamplePixels<Lane0Green, RowIsBlue>(up, cur, down, j, c);
        const FourPixels high = fourWideSamplePixels<Lane0Green, RowIsBlue>(up, cur, down, j + 4, c);
        simd::storeEightPixels(row + 3 * j, join(low.blue, high.blue), join(low.green, high.green),
                               join(low.red, high.red));
    }
};

}  // namespace kx::exact_rows

#endif
