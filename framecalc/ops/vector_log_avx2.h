// The logarithms of vector_log.h, four doubles at a time with AVX2
// intrinsics: the same operations in the same order as the scalar form, so
// every lane computes the same double, and the same guard near F32
// midpoints.
#pragma once

#include "ops/vector_log.h"
#include "ops/vector_log_table.h"
#include "simd/isa.h"

#ifdef KX_X86
#include <immintrin.h>

namespace kx::vector_log {

KX_TARGET_AVX2 inline __m256d splat(double v) { return _mm256_set1_pd(v); }

// ln(x) for x positive, finite and normal whose significand has at most 24
// bits (every F32 value and every integer of up to 24 bits): x = 2^k z with
// z in one cell of the table, r = z * invc - 1, and
// ln(x) = k ln2 + log(1 / invc) + log1p(r). z * invc needs at most 44 bits
// and lies in [0.5, 2], so both it and r are exact; |r| < 2^-7.9, where the
// series to r^7 leaves an error below 2^-58 relative to r. For x near 1, k
// is 0 and the cell's invc is 1, so the result is log1p(r) with no
// cancellation. The cell's logarithm, rounded to double, is off by half an
// ulp of itself; in the cells next to 1 the result is at least half its
// size, and further out the result is about its size or k ln2 dominates, so
// the error stays below a few double ulps of the result, far inside
// kMidpointGuard (a test measures it).
KX_TARGET_AVX2 inline __m256d lnAvx2(__m256d x)
{
    const __m256i bits = _mm256_castpd_si256(x);
    // The offset from the first cell, with 1024 added to its exponent field
    // so that it is never negative and shifts logically.
    const __m256i fromStart = _mm256_add_epi64(
        _mm256_sub_epi64(bits, _mm256_set1_epi64x(static_cast<long long>(kLogCellStart))),
        _mm256_set1_epi64x(1024ll << 52));
    const __m256i cell = _mm256_and_si256(_mm256_srli_epi64(fromStart, 52 - kLogCellBits), _mm256_set1_epi64x(127));
    const __m256i exponentField = _mm256_and_si256(fromStart, _mm256_set1_epi64x(static_cast<long long>(0xfff0000000000000ull)));
    const __m256d z = _mm256_castsi256_pd(
        _mm256_add_epi64(_mm256_sub_epi64(bits, exponentField), _mm256_set1_epi64x(1024ll << 52)));
    // k + 1024 as a double without an int64 conversion: 2^52 + (k + 1024), less 2^52 + 1024.
    const __m256d k = _mm256_sub_pd(
        _mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(fromStart, 52), _mm256_set1_epi64x(0x4330000000000000ll))),
        splat(0x1p52 + 1024.0));
    const __m256d invc = _mm256_i64gather_pd(kLogCellInverse, cell, 8);
    const __m256d logOfCell = _mm256_i64gather_pd(kLogOfCell, cell, 8);
    const __m256d r = _mm256_sub_pd(_mm256_mul_pd(z, invc), splat(1.0));
    const __m256d r2 = _mm256_mul_pd(r, r);
    __m256d p = splat(1.0 / 7);
    p = _mm256_add_pd(splat(-1.0 / 6), _mm256_mul_pd(r, p));
    p = _mm256_add_pd(splat(1.0 / 5), _mm256_mul_pd(r, p));
    p = _mm256_add_pd(splat(-1.0 / 4), _mm256_mul_pd(r, p));
    p = _mm256_add_pd(splat(1.0 / 3), _mm256_mul_pd(r, p));
    p = _mm256_add_pd(splat(-0.5), _mm256_mul_pd(r, p));
    constexpr double ln2Hi = 0x1.62e42fee00000p-1;  // low bits zero: k * ln2Hi is exact
    constexpr double ln2Lo = 0x1.a39ef35793c76p-33;
    const __m256d hi = _mm256_add_pd(_mm256_mul_pd(k, splat(ln2Hi)), logOfCell);
    const __m256d lo = _mm256_mul_pd(k, splat(ln2Lo));
    return _mm256_add_pd(hi, _mm256_add_pd(r, _mm256_add_pd(_mm256_mul_pd(r2, p), lo)));
}

// log10(x) = ln(x) / ln(10): one more rounding, a double ulp or two.
KX_TARGET_AVX2 inline __m256d log10Avx2(__m256d x)
{
    return _mm256_mul_pd(lnAvx2(x), splat(0x1.bcb7b1526e50ep-2));
}

// Lanes whose result lies within kMidpointGuard of an F32 midpoint.
KX_TARGET_AVX2 inline int nearSingleMidpointMask(__m256d r)
{
    const __m256i below = _mm256_and_si256(_mm256_castpd_si256(r), _mm256_set1_epi64x(0x1fffffff));
    const __m256i offset = _mm256_sub_epi64(below, _mm256_set1_epi64x(int64_t{1} << 28));
    constexpr int64_t guard = static_cast<int64_t>(kMidpointGuard);
    // Not named "near": Windows headers define that as a macro.
    const __m256i within = _mm256_and_si256(_mm256_cmpgt_epi64(_mm256_set1_epi64x(guard + 1), offset),
                                            _mm256_cmpgt_epi64(offset, _mm256_set1_epi64x(-guard - 1)));
    return _mm256_movemask_pd(_mm256_castsi256_pd(within));
}

template <class Log>
KX_TARGET_AVX2 inline __m256d logAvx2(__m256d x)
{
    if constexpr (std::is_same_v<Log, LnKind>)
        return lnAvx2(x);
    else
        return log10Avx2(x);
}

template <class Src>
KX_TARGET_AVX2 inline __m256d loadFourAsDouble(const Src* src)
{
    if constexpr (std::is_same_v<Src, float>) {
        return _mm256_cvtps_pd(_mm_loadu_ps(src));
    } else {
        // 8- and 16-bit integers, widened to 32 bits; every value is exact.
        return _mm256_cvtepi32_pd(_mm_setr_epi32(src[0], src[1], src[2], src[3]));
    }
}

// Four lanes of logarithmIntoSingle: the F32 results, with lanes near a
// midpoint taken from the standard library; `outside` collects lanes not
// above 0.
template <class Log>
KX_TARGET_AVX2 inline __m128 logFourLanes(__m256d v, int& outside)
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d infinity = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    const __m256d inDomain = _mm256_cmp_pd(v, zero, _CMP_GT_OQ);  // false for NaN too
    const __m256d finite = _mm256_cmp_pd(v, infinity, _CMP_LT_OQ);
    outside |= _mm256_movemask_pd(inDomain) ^ 0xF;
    const __m256d r = logAvx2<Log>(_mm256_blendv_pd(_mm256_set1_pd(1.0), v, _mm256_and_pd(inDomain, finite)));
    const __m128 stored = _mm256_cvtpd_ps(_mm256_blendv_pd(zero, _mm256_blendv_pd(infinity, r, finite), inDomain));
    const int closeToMidpoint = nearSingleMidpointMask(r);
    if (closeToMidpoint == 0) return stored;
    alignas(32) double values[4];
    alignas(16) float lanes[4];
    _mm256_store_pd(values, v);
    _mm_store_ps(lanes, stored);
    bool unused = false;
    for (int lane = 0; lane < 4; ++lane)
        if ((closeToMidpoint >> lane) & 1)
            lanes[lane] = static_cast<float>(Log::Exact::apply(values[lane], 0, 0, unused));
    return _mm_load_ps(lanes);
}

// logarithmIntoSingle, eight elements at a time in two independent halves
// (the division and the polynomial are long chains); dst may be src.
template <class Log, class Src>
KX_TARGET_AVX2 inline bool logarithmIntoSingleAvx2(float* dst, const Src* src, int32_t n)
{
    int outside = 0;
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256d low = loadFourAsDouble(src + k);
        const __m256d high = loadFourAsDouble(src + k + 4);
        const __m128 lowResult = logFourLanes<Log>(low, outside);
        const __m128 highResult = logFourLanes<Log>(high, outside);
        _mm_storeu_ps(dst + k, lowResult);
        _mm_storeu_ps(dst + k + 4, highResult);
    }
    const bool tailFailed = logarithmIntoSingle<Log>(dst + k, src + k, n - k);
    return outside != 0 || tailFailed;
}

}  // namespace kx::vector_log

#endif
