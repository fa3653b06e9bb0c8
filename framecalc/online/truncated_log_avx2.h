// The logarithm step into integer outputs, eight lanes in single precision.
// Such an output keeps only trunc(log10 p) of p = v x g x f: the value is
// settled as soon as an estimate of log10 p is known to lie far from every
// integer but 0 (trunc does not jump at 0), so a double logarithm is more
// than the element needs. The estimate, its error and the margin:
//
// p is formed in F32 (three roundings: 2^-22.4 relative at most, 8e-8 in
// log10), split as 2^k m with m in [0.75, 1.5) by integer arithmetic on the
// bit pattern, m in one of 8 cells whose reciprocal c and log10(1 / c) are
// read with register permutes, r = m c - 1 (|r| < 0.06), and
// log10 p = k log10(2) + log10(1 / c) + log10(1 + r) with the Taylor series
// of degree 4 (its remainder is below 8e-8). |k| <= 126 and the result is
// below 39 in size, so the F32 constants and the two roundings of the sums
// add at most 1.2e-6 + 2 x 1.9e-6. That is below 6e-6 in all; a lane is
// settled when the estimate +- 2^-14 (6.1e-5) truncates alike, so the exact
// logarithm, and the double one the plain loop stores (within an ulp of it),
// truncate as the estimate does. The rest go back to the plain loop: lanes
// within the margin of an integer (about 1e-4 of a spread of products), and
// products that F32 cannot hold (subnormal, 0 or infinite in F32 where the
// double product is not).
//
// Every lane whose double product is 0, negative or NaN stores 0 (minus
// infinity and NaN truncate to 0); in F32 these are the lanes with v = 0,
// a negative product (its sign is the double product's), and a NaN (F32 gives
// NaN only from NaN factors or 0 x infinity, where the double product is NaN,
// 0 or infinite: 0 again).
#pragma once

#include <cmath>
#include <cstdint>

#include "online/element_lanes_avx2.h"
#include "simd/isa.h"

#ifdef KX_X86
#include <immintrin.h>

namespace kx::online::truncated_log {

// The 8 cells of m: [0.75, 1) in steps of 1/16, [1, 1.5) in steps of 1/8
// (the bit patterns from 0.75 in steps of 2^20); c is the reciprocal of the
// cell's centre rounded to F32, and log10(1 / c) is formed from that c, so
// any rounding of c only moves r.
struct CellTables {
    __m256 inverse;
    __m256 logOfInverse;
};

struct CellValues {
    alignas(32) float inverse[8];
    alignas(32) float logOfInverse[8];
};

inline const CellValues& cellValues()
{
    static const CellValues values = [] {
        constexpr double kCentres[8] = {0.78125, 0.84375, 0.90625, 0.96875, 1.0625, 1.1875, 1.3125, 1.4375};
        CellValues v{};
        for (int i = 0; i < 8; ++i) {
            v.inverse[i] = static_cast<float>(1.0 / kCentres[i]);
            v.logOfInverse[i] = static_cast<float>(-std::log10(static_cast<double>(v.inverse[i])));
        }
        return v;
    }();
    return values;
}

KX_TARGET_AVX2 inline CellTables loadCellTables()
{
    const CellValues& v = cellValues();
    return {_mm256_load_ps(v.inverse), _mm256_load_ps(v.logOfInverse)};
}

// Eight F32 values from the integer stage, close to the exact ones (one
// rounding): signed lanes convert directly; unsigned lanes (2^31 and above)
// as their two 16-bit halves, each exact, joined by one fused rounding.
template <bool Unsigned>
KX_TARGET_AVX2 KX_KERNEL_BODY __m256 singlesOf(__m256i v)
{
    if constexpr (Unsigned) {
        const __m256 high = _mm256_cvtepi32_ps(_mm256_srli_epi32(v, 16));
        const __m256 low = _mm256_cvtepi32_ps(_mm256_and_si256(v, _mm256_set1_epi32(0xFFFF)));
        return _mm256_fmadd_ps(high, _mm256_set1_ps(65536.0f), low);
    } else {
        return _mm256_cvtepi32_ps(v);
    }
}

// The estimate of log10 p for eight positive normal finite F32 p (other
// lanes give meaningless values).
KX_TARGET_AVX2 KX_KERNEL_BODY __m256 estimateLog10(__m256 p, const CellTables& tables)
{
    const __m256i fromStart = _mm256_sub_epi32(_mm256_castps_si256(p), _mm256_set1_epi32(0x3F400000));  // 0.75f
    const __m256i k = _mm256_srai_epi32(fromStart, 23);
    const __m256 m = _mm256_castsi256_ps(_mm256_sub_epi32(_mm256_castps_si256(p), _mm256_slli_epi32(k, 23)));
    // The permute reads the low 3 bits of each index: the cell.
    const __m256i cell = _mm256_srli_epi32(fromStart, 20);
    const __m256 c = _mm256_permutevar8x32_ps(tables.inverse, cell);
    const __m256 logOfC = _mm256_permutevar8x32_ps(tables.logOfInverse, cell);
    const __m256 r = _mm256_fmsub_ps(m, c, _mm256_set1_ps(1.0f));
    constexpr double kInvLn10 = 0.43429448190325182765;
    __m256 q = _mm256_set1_ps(static_cast<float>(-kInvLn10 / 4));
    q = _mm256_fmadd_ps(q, r, _mm256_set1_ps(static_cast<float>(kInvLn10 / 3)));
    q = _mm256_fmadd_ps(q, r, _mm256_set1_ps(static_cast<float>(-kInvLn10 / 2)));
    q = _mm256_fmadd_ps(q, r, _mm256_set1_ps(static_cast<float>(kInvLn10)));
    const __m256 whole = _mm256_fmadd_ps(_mm256_cvtepi32_ps(k), _mm256_set1_ps(0.30102999566398119521f), logOfC);
    return _mm256_fmadd_ps(q, r, whole);
}

// The words one group of eight stores (or adds), and whether every lane is
// settled; `v` is the integer stage, gain and factor the group's copies.
struct Words {
    __m256i words;
    bool settled;
};

template <bool Unsigned, bool Gain>
KX_TARGET_AVX2 KX_KERNEL_BODY Words wordsOfEight(__m256i v, const float* gain, const float* factor,
                                                 const CellTables& tables)
{
    __m256 p = singlesOf<Unsigned>(v);
    if constexpr (Gain) p = _mm256_mul_ps(p, _mm256_loadu_ps(gain));
    p = _mm256_mul_ps(p, _mm256_loadu_ps(factor));
    const __m256i bits = _mm256_castps_si256(p);
    // Positive, normal and finite: bits - 0x00800000 below 0x7f000000,
    // unsigned; with 2^31 subtracted too, a signed comparison.
    const __m256i unusual =
        _mm256_cmpgt_epi32(_mm256_add_epi32(bits, _mm256_set1_epi32(0x7f800000)), _mm256_set1_epi32(-0x01000001));
    // Stores 0: v = 0, the sign bit set, or NaN.
    const __m256i nothing =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi32(v, _mm256_setzero_si256()), _mm256_srai_epi32(bits, 31)),
                        _mm256_castps_si256(_mm256_cmp_ps(p, p, _CMP_UNORD_Q)));
    const __m256 estimate = estimateLog10(p, tables);
    const __m256 margin = _mm256_set1_ps(0x1p-14f);
    const __m256i below = _mm256_cvttps_epi32(_mm256_sub_ps(estimate, margin));
    const __m256i above = _mm256_cvttps_epi32(_mm256_add_ps(estimate, margin));
    const __m256i apart = _mm256_andnot_si256(_mm256_cmpeq_epi32(below, above), _mm256_set1_epi32(-1));
    // Unsettled: an unusual lane that is not a 0 lane, or an ordinary lane
    // whose margin holds an integer.
    const __m256i open = _mm256_andnot_si256(nothing, _mm256_or_si256(unusual, apart));
    return {_mm256_andnot_si256(nothing, above), _mm256_testz_si256(open, open) != 0};
}

}  // namespace kx::online::truncated_log

#endif
