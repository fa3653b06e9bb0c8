// The product p = v x g x f of the logarithm step formed straight in float
// lanes as a pair H + L close to the double p the plain loop forms, for
// integer values |v| <= 2^24 (exact in F32): the double product, its
// conversions and its split cost about as much as the logarithm after it.
//
// Without a gain: H = fl(v f) and L = v f - H (fused, exact), so H + L is
// v f exactly, which is the double p (48 significant bits), and the pair is
// bit for bit the one split from p.
//
// With a gain: the plain loop rounds v g (exact in double) and then p =
// v g f to double once. Here v g = h1 + l1 exactly (fused), h1 f = a + b
// exactly (fused), c = fl(l1 f), s = fl(b + c), and H + L = a + s exactly
// (the fast two-sum: |s| <= 2^-23 |a|). So |p - (H + L)| is at most the
// rounding of s (2^-24 |s| <= 2^-47 |a|, plus), of c (2^-24 |c| <= 2^-48
// |a|, plus; 2^-150 where c is subnormal, far below) and of p itself
// (2^-53 |p|): below 3.04 x 2^-48 |H| in all. The pair logarithm's bound
// already holds a residual of 2^-48 |H|; the rest, 2.04 x 2^-48 in ln and
// 0.89 x 2^-48 in log10, is kDirectPairExtraLog10 (2^-48), which the rows
// add to the bound. The test of this file measures the residual against
// its limit.
//
// Every step is exact only away from F32's range ends: the lanes the pair
// is used for have h1 and H from 2^kDirectLeastExponent to the largest
// finite F32. A positive lane outside that gets a NaN high, which no later
// stage settles (the double lanes take it); negative lanes keep their sign,
// which is the double p's. A high of 0 means p is 0 where v is 0 (an
// infinite or NaN gain or factor gives a NaN high), and elsewhere a gain or
// factor of 0 or F32's underflow, which the rows leave to the double lanes.
#pragma once

#include <cstdint>

#include "simd/isa.h"

#ifdef KX_X86
#include <immintrin.h>

namespace kx::online::vector_loop {

inline constexpr int kDirectLeastExponent = -90;
inline constexpr float kDirectPairExtraLog10 = 0x1p-48f;

// All bits set where x is in [2^Least, the largest finite F32]: the
// unsigned bits - least below 0x7f800000 - least, as a signed comparison
// once 2^31 is added to both sides.
template <int Least>
KX_TARGET_AVX2 KX_KERNEL_BODY __m256i singlesFrom(__m256 x)
{
    static_assert(Least > -126 && Least < 0);
    constexpr uint32_t kLeastBits = static_cast<uint32_t>(127 + Least) << 23;
    const auto offset = static_cast<int32_t>(0x80000000u - kLeastBits);
    const auto limit = static_cast<int32_t>(0x7f800000u - kLeastBits - 0x80000000u);
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(limit),
                              _mm256_add_epi32(_mm256_castps_si256(x), _mm256_set1_epi32(offset)));
}

// All bits set in every lane when each |v| <= 2^24 (v + 2^24 in [0, 2^25]
// as unsigned).
KX_TARGET_AVX2 KX_KERNEL_BODY bool exactInSingle(__m256i v)
{
    const __m256i shifted = _mm256_add_epi32(v, _mm256_set1_epi32(1 << 24));
    const __m256i limit = _mm256_set1_epi32(1 << 25);
    const __m256i over = _mm256_cmpeq_epi32(_mm256_max_epu32(shifted, limit), limit);
    return _mm256_movemask_epi8(over) == -1;
}

struct DirectPair {
    __m256 high;
    __m256 low;
    __m256i usable;  // lanes whose pair is within the residual above
};

// v's lanes must be exact in F32 (|v| <= 2^24); gain is null without a gain.
template <bool Gain>
KX_TARGET_AVX2 KX_KERNEL_BODY DirectPair directPairOf(__m256i v, const float* gain, const float* factor)
{
    const __m256 x = _mm256_cvtepi32_ps(v);
    const __m256 f = _mm256_loadu_ps(factor);
    DirectPair pair;
    if constexpr (Gain) {
        const __m256 g = _mm256_loadu_ps(gain);
        const __m256 h1 = _mm256_mul_ps(x, g);
        const __m256 l1 = _mm256_fmsub_ps(x, g, h1);
        const __m256 a = _mm256_mul_ps(h1, f);
        const __m256 b = _mm256_fmsub_ps(h1, f, a);
        const __m256 s = _mm256_add_ps(b, _mm256_mul_ps(l1, f));
        pair.high = _mm256_add_ps(a, s);
        pair.low = _mm256_sub_ps(s, _mm256_sub_ps(pair.high, a));
        pair.usable = _mm256_and_si256(singlesFrom<kDirectLeastExponent>(h1),
                                       singlesFrom<kDirectLeastExponent>(pair.high));
    } else {
        pair.high = _mm256_mul_ps(x, f);
        pair.low = _mm256_fmsub_ps(x, f, pair.high);
        pair.usable = singlesFrom<kDirectLeastExponent>(pair.high);
    }
    // Positive lanes the pair does not serve: a NaN high.
    const __m256 positive = _mm256_cmp_ps(pair.high, _mm256_setzero_ps(), _CMP_GT_OQ);
    const __m256 unserved = _mm256_andnot_ps(_mm256_castsi256_ps(pair.usable), positive);
    pair.high = _mm256_blendv_ps(pair.high, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fc00000)), unserved);
    return pair;
}

}  // namespace kx::online::vector_loop

#endif
