// Eight online elements at a time in AVX2 registers: the input element x of
// each family as int32 lanes, and every output type stored or added from
// integer or double lanes. Each helper performs what storeElement /
// addElement do for one element, on the same values, so a loop built from
// them writes the bits the plain loop writes.
#pragma once

#include <cstdint>
#include <type_traits>

#include "simd/isa.h"

#ifdef KX_X86
#include <immintrin.h>

namespace kx::online::lanes {

// Eight elements of a double value, elements 0-3 in `low`, 4-7 in `high`.
struct Reals {
    __m256d low;
    __m256d high;
};

// Eight integer values in int32 lanes; `Unsigned` says how the 32 bits read
// (only the 32-bit family without a dark frame has values of 2^31 or more).
template <bool Unsigned>
struct Integers {
    __m256i v;
};

// C24 grey value: floor(s / 3) for the sample sum s of 0 to 765 is
// (s * 0x5556) >> 16, since 0x5556 = (2^16 + 2) / 3 and the excess
// 2s / (3 * 2^16) stays below 1/3 for s below 2^15; checked at every sum.
constexpr bool greyByMultiplyIsExact()
{
    for (uint32_t s = 0; s <= 765; ++s)
        if ((s * 0x5556u) >> 16 != s / 3u) return false;
    return true;
}
static_assert(greyByMultiplyIsExact());

// x of elements i to i + 7 of a family whose elements are `Width` bytes.
template <uint32_t Width>
KX_TARGET_AVX2 KX_KERNEL_BODY __m256i loadInputs(const void* input, int32_t i)
{
    const auto* bytes = static_cast<const unsigned char*>(input) + static_cast<std::ptrdiff_t>(i) * Width;
    if constexpr (Width == 1) {
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)));
    } else if constexpr (Width == 2) {
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
    } else if constexpr (Width == 4) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    } else {
        static_assert(Width == 3);
        // Bytes 0-15 in the low half, 8-23 in the high half: pixels 0-3 at
        // offsets 0-11 of the low half, pixels 4-7 at offsets 4-15 of the high
        // half. The 24 bytes are read as two 16-byte loads, never beyond them.
        const __m256i raw =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 8)), 1);
        // Each pixel's three samples into the low three bytes of its lane,
        // then summed by two multiply-adds: byte pairs into 16 bits (the
        // fourth byte weighted 0), and the two halves into 32.
        constexpr char z = -1;  // a shuffle index that gives 0
        const __m256i samples = _mm256_shuffle_epi8(raw, _mm256_setr_epi8(0, 1, 2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11, z,  //
                                                                          4, 5, 6, z, 7, 8, 9, z, 10, 11, 12, z, 13, 14, 15, z));
        const __m256i pairs = _mm256_maddubs_epi16(samples, _mm256_set1_epi32(0x00010101));
        const __m256i sum = _mm256_madd_epi16(pairs, _mm256_set1_epi16(1));
        return _mm256_mulhi_epu16(sum, _mm256_set1_epi32(0x5556));
    }
}

// The 32 bits of each lane as a double, exactly.
template <bool Unsigned>
KX_TARGET_AVX2 KX_KERNEL_BODY Reals realsOf(Integers<Unsigned> x)
{
    const __m128i low = _mm256_castsi256_si128(x.v);
    const __m128i high = _mm256_extracti128_si256(x.v, 1);
    if constexpr (Unsigned) {
        // x - 2^31 as a signed value, converted exactly, plus 2^31: exact.
        const __m128i bias = _mm_set1_epi32(INT32_MIN);
        const __m256d two31 = _mm256_set1_pd(2147483648.0);
        return {_mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(low, bias)), two31),
                _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(high, bias)), two31)};
    } else {
        return {_mm256_cvtepi32_pd(low), _mm256_cvtepi32_pd(high)};
    }
}

// Eight F32 values widened exactly to double.
KX_TARGET_AVX2 KX_KERNEL_BODY Reals realsOfSingles(const float* p)
{
    return {_mm256_cvtps_pd(_mm_loadu_ps(p)), _mm256_cvtps_pd(_mm_loadu_ps(p + 4))};
}

// The 32-bit masks of two double comparisons, in element order.
KX_TARGET_AVX2 KX_KERNEL_BODY __m256i narrowMasks(__m256d low, __m256d high)
{
    const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m128i l = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(low), order));
    const __m128i h = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(high), order));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(l), h, 1);
}

// The low 32 bits of truncateToInt64(r) for four doubles, 0 for NaN,
// infinities and magnitudes of 2^63 or more. t = trunc(r) is an integer
// below 2^63, so its ulp is at most 2^11: hi = floor(t / 2^32) is exact
// (the division is a power of two), and t - hi * 2^32 is an exact multiple
// of t's ulp in [0, 2^32), so it is the exact residue, and the low 32 bits of
// the truncated value. Removing 2^31 from it is exact and lands in int32.
KX_TARGET_AVX2 KX_KERNEL_BODY __m128i lowWordOfTruncated(__m256d r)
{
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), r);
    const __m256d inRange = _mm256_cmp_pd(magnitude, _mm256_set1_pd(9223372036854775808.0), _CMP_LT_OQ);
    const __m256d t = _mm256_round_pd(r, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d hi = _mm256_floor_pd(_mm256_mul_pd(t, _mm256_set1_pd(0x1p-32)));
    const __m256d residue = _mm256_sub_pd(t, _mm256_mul_pd(hi, _mm256_set1_pd(0x1p32)));
    const __m128i word = _mm_xor_si128(_mm256_cvttpd_epi32(_mm256_sub_pd(residue, _mm256_set1_pd(2147483648.0))),
                                       _mm_set1_epi32(INT32_MIN));
    const __m128i keep = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(_mm256_castpd_si256(inRange), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    return _mm_and_si128(word, keep);
}

// The low words of four doubles below 2^51 in magnitude: t = trunc(r) is an
// integer, t + 1.5 * 2^52 is exact (an integer below 2^53 with the exponent
// of 2^52), and its low mantissa bits hold t in two's complement.
KX_TARGET_AVX2 KX_KERNEL_BODY __m256i lowWordsBelow51(__m256d r)
{
    const __m256d t = _mm256_round_pd(r, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    return _mm256_castpd_si256(_mm256_add_pd(t, _mm256_set1_pd(0x1.8p52)));
}

// Which form of the truncation a loop tries first. Both give the same
// words; Narrow is shorter while the values stay below 2^31, Wide while
// many lie beyond it (where Narrow's fallback branch would miss often).
enum class Truncation : uint8_t { Narrow, Wide };

// Lanes below 2^51 take the short form; NaN, infinities and magnitudes of
// 2^63 or more store 0, so they are zeroed first. Only magnitudes from 2^51
// to 2^63 need the full residue.
KX_TARGET_AVX2 KX_KERNEL_BODY __m256i lowWordsOfTruncatedWide(const Reals& r)
{
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d lowMagnitude = _mm256_andnot_pd(sign, r.low), highMagnitude = _mm256_andnot_pd(sign, r.high);
    const __m256d two51 = _mm256_set1_pd(0x1p51), two63 = _mm256_set1_pd(9223372036854775808.0);
    const __m256d lowShort = _mm256_cmp_pd(lowMagnitude, two51, _CMP_LT_OQ);
    const __m256d highShort = _mm256_cmp_pd(highMagnitude, two51, _CMP_LT_OQ);
    const __m256d lowZero = _mm256_cmp_pd(lowMagnitude, two63, _CMP_NLT_UQ);
    const __m256d highZero = _mm256_cmp_pd(highMagnitude, two63, _CMP_NLT_UQ);
    const __m256d handled = _mm256_and_pd(_mm256_or_pd(lowShort, lowZero), _mm256_or_pd(highShort, highZero));
    if (_mm256_movemask_pd(handled) == 0xF) {
        const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
        const __m256i low = _mm256_permutevar8x32_epi32(lowWordsBelow51(_mm256_and_pd(r.low, lowShort)), order);
        const __m256i high = _mm256_permutevar8x32_epi32(lowWordsBelow51(_mm256_and_pd(r.high, highShort)), order);
        return _mm256_permute2x128_si256(low, high, 0x20);
    }
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lowWordOfTruncated(r.low)), lowWordOfTruncated(r.high), 1);
}

// The low words of truncateToInt64 of eight doubles; `misses` counts the
// groups where the Narrow form had to fall back.
template <Truncation Form>
KX_TARGET_AVX2 KX_KERNEL_BODY __m256i lowWordsOfTruncated(const Reals& r, uint32_t& misses)
{
    if constexpr (Form == Truncation::Narrow) {
        // The truncating conversion to int32 gives the truncated value itself
        // wherever that fits in int32, and -2^31 for every value that does
        // not (NaN included): lanes without -2^31 are done.
        const __m256i words =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(r.low)), _mm256_cvttpd_epi32(r.high), 1);
        const __m256i outside = _mm256_cmpeq_epi32(words, _mm256_set1_epi32(INT32_MIN));
        if (_mm256_testz_si256(outside, outside)) return words;
        ++misses;
    }
    return lowWordsOfTruncatedWide(r);
}

// An integer output's eight stored elements, zero-extended into int32 lanes.
template <class Dst>
KX_TARGET_AVX2 KX_KERNEL_BODY __m256i loadStoredIntegers(const Dst* out)
{
    if constexpr (sizeof(Dst) == 1)
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)));
    else if constexpr (sizeof(Dst) == 2)
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out)));
    else
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out));
}

// The low 8, 16 or 32 bits of each lane: what lowBits keeps, signed or not.
template <class Dst>
KX_TARGET_AVX2 KX_KERNEL_BODY void storeLowBits(Dst* out, __m256i words)
{
    if constexpr (sizeof(Dst) == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), words);
    } else {
        // Masked first, so the saturating packs keep every value as it is.
        const __m256i mask = _mm256_set1_epi32(sizeof(Dst) == 1 ? 0xFF : 0xFFFF);
        const __m256i kept = _mm256_and_si256(words, mask);
        const __m128i halves = _mm_packus_epi32(_mm256_castsi256_si128(kept), _mm256_extracti128_si256(kept, 1));
        if constexpr (sizeof(Dst) == 2)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), halves);
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(halves, halves));
    }
}

// Integer outputs: the low bits of v, or of stored + v (the low bits of a
// sum depend only on the low bits of its terms).
template <bool Add, class Dst>
KX_TARGET_AVX2 KX_KERNEL_BODY void putWords(Dst* out, __m256i words)
{
    if constexpr (Add) words = _mm256_add_epi32(loadStoredIntegers(out), words);
    storeLowBits(out, words);
}

// stored + v as addElement forms it: a stored NaN meets 0 in place of v,
// so it is the sum's NaN even where v is a NaN too.
KX_TARGET_AVX2 KX_KERNEL_BODY __m256d sumKeepingStoredNaN(__m256d stored, __m256d v)
{
    return _mm256_add_pd(stored, _mm256_andnot_pd(_mm256_cmp_pd(stored, stored, _CMP_UNORD_Q), v));
}

// Floating outputs of a double value: rounded once, or stored + v rounded
// once (the stored element first, as the plain loop adds).
template <bool Add, class Dst>
KX_TARGET_AVX2 KX_KERNEL_BODY void putReals(Dst* out, Reals r)
{
    if constexpr (std::is_same_v<Dst, float>) {
        if constexpr (Add) {
            const Reals stored = realsOfSingles(out);
            r = {sumKeepingStoredNaN(stored.low, r.low), sumKeepingStoredNaN(stored.high, r.high)};
        }
        _mm_storeu_ps(out, _mm256_cvtpd_ps(r.low));
        _mm_storeu_ps(out + 4, _mm256_cvtpd_ps(r.high));
    } else {
        if constexpr (Add) {
            r = {sumKeepingStoredNaN(_mm256_loadu_pd(out), r.low),
                 sumKeepingStoredNaN(_mm256_loadu_pd(out + 4), r.high)};
        }
        _mm256_storeu_pd(out, r.low);
        _mm256_storeu_pd(out + 4, r.high);
    }
}

// A double value into any output type.
template <bool Add, Truncation Form = Truncation::Narrow, class Dst>
KX_TARGET_AVX2 KX_KERNEL_BODY void storeReals(Dst* out, const Reals& r, uint32_t& misses)
{
    if constexpr (std::is_floating_point_v<Dst>)
        putReals<Add>(out, r);
    else
        putWords<Add>(out, lowWordsOfTruncated<Form>(r, misses));
}

// An integer value into any output type. Into F32 a signed int32 converts
// with one rounding as the int64 conversion does; an unsigned one goes
// through its exact double, then one rounding.
template <bool Add, class Dst, bool Unsigned>
KX_TARGET_AVX2 KX_KERNEL_BODY void storeIntegers(Dst* out, Integers<Unsigned> x)
{
    if constexpr (!std::is_floating_point_v<Dst>) {
        putWords<Add>(out, x.v);
    } else if constexpr (std::is_same_v<Dst, float> && !Add && !Unsigned) {
        _mm256_storeu_ps(out, _mm256_cvtepi32_ps(x.v));
    } else {
        putReals<Add>(out, realsOf(x));
    }
}

}  // namespace kx::online::lanes

#endif
