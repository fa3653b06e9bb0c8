// The logarithms of vector_log.h, four doubles at a time with AVX2
// intrinsics: the same operations in the same order as the scalar form, so
// every lane computes the same double, and the same guard near F32
// midpoints.
#pragma once

#include "ops/vector_log.h"
#include "simd/isa.h"

#ifdef KX_X86
#include <immintrin.h>

namespace kx::vector_log {

struct ReducedAvx2 {
    __m256d k, f, hfsq, r;
};

KX_TARGET_AVX2 inline __m256d splat(double v) { return _mm256_set1_pd(v); }

KX_TARGET_AVX2 inline ReducedAvx2 reduceAvx2(__m256d x)
{
    const __m256i bits = _mm256_castpd_si256(x);
    const __m256i shifted = _mm256_add_epi64(bits, _mm256_set1_epi64x(int64_t{0x3ff00000 - 0x3fe6a09e} << 32));
    const __m256i biased = _mm256_srli_epi64(shifted, 52);
    const __m256d k = _mm256_sub_pd(
        _mm256_castsi256_pd(_mm256_or_si256(biased, _mm256_set1_epi64x(0x4330000000000000ll))), splat(0x1p52 + 1023.0));
    const __m256i mantissa = _mm256_and_si256(shifted, _mm256_set1_epi64x(0x000fffffffffffffll));
    const __m256d m = _mm256_castsi256_pd(_mm256_add_epi64(mantissa, _mm256_set1_epi64x(int64_t{0x3fe6a09e} << 32)));
    const __m256d f = _mm256_sub_pd(m, splat(1.0));
    const __m256d hfsq = _mm256_mul_pd(_mm256_mul_pd(splat(0.5), f), f);
    const __m256d s = _mm256_div_pd(f, _mm256_add_pd(splat(2.0), f));
    const __m256d z = _mm256_mul_pd(s, s);
    const __m256d w = _mm256_mul_pd(z, z);
    const __m256d t1 = _mm256_mul_pd(
        w, _mm256_add_pd(splat(0x1.999999997fa04p-2),
                         _mm256_mul_pd(w, _mm256_add_pd(splat(0x1.c71c51d8e78afp-3),
                                                        _mm256_mul_pd(w, splat(0x1.39a09d078c69fp-3))))));
    const __m256d t2 = _mm256_mul_pd(
        z, _mm256_add_pd(
               splat(0x1.5555555555593p-1),
               _mm256_mul_pd(w, _mm256_add_pd(splat(0x1.2492494229359p-2),
                                              _mm256_mul_pd(w, _mm256_add_pd(splat(0x1.7466496cb03dep-3),
                                                                             _mm256_mul_pd(w, splat(0x1.2f112df3e5244p-3))))))));
    const __m256d r = _mm256_mul_pd(s, _mm256_add_pd(hfsq, _mm256_add_pd(t2, t1)));
    return {k, f, hfsq, r};
}

KX_TARGET_AVX2 inline __m256d lnAvx2(__m256d x)
{
    const ReducedAvx2 p = reduceAvx2(x);
    const __m256d kHi = _mm256_mul_pd(p.k, splat(0x1.62e42fee00000p-1));
    const __m256d kLo = _mm256_mul_pd(p.k, splat(0x1.a39ef35793c76p-33));
    return _mm256_sub_pd(kHi, _mm256_sub_pd(_mm256_sub_pd(p.hfsq, _mm256_add_pd(p.r, kLo)), p.f));
}

KX_TARGET_AVX2 inline __m256d log10Avx2(__m256d x)
{
    const ReducedAvx2 p = reduceAvx2(x);
    const __m256d hi =
        _mm256_and_pd(_mm256_sub_pd(p.f, p.hfsq), _mm256_castsi256_pd(_mm256_set1_epi64x(int64_t(0xffffffff00000000ull))));
    const __m256d lo = _mm256_add_pd(_mm256_sub_pd(_mm256_sub_pd(p.f, hi), p.hfsq), p.r);
    const __m256d valHi = _mm256_mul_pd(hi, splat(0x1.bcb7b15200000p-2));
    const __m256d y2 = _mm256_mul_pd(p.k, splat(0x1.34413509f6000p-2));
    __m256d valLo = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(p.k, splat(0x1.9fef311f12b36p-42)),
                                                _mm256_mul_pd(_mm256_add_pd(lo, hi), splat(0x1.b9438ca9aadd5p-36))),
                                  _mm256_mul_pd(lo, splat(0x1.bcb7b15200000p-2)));
    const __m256d sum = _mm256_add_pd(y2, valHi);
    valLo = _mm256_add_pd(valLo, _mm256_add_pd(_mm256_sub_pd(y2, sum), valHi));
    return _mm256_add_pd(valLo, sum);
}

// Lanes whose result lies within kMidpointGuard of an F32 midpoint.
KX_TARGET_AVX2 inline int nearSingleMidpointMask(__m256d r)
{
    const __m256i below = _mm256_and_si256(_mm256_castpd_si256(r), _mm256_set1_epi64x(0x1fffffff));
    const __m256i offset = _mm256_sub_epi64(below, _mm256_set1_epi64x(int64_t{1} << 28));
    constexpr int64_t guard = static_cast<int64_t>(kMidpointGuard);
    const __m256i near = _mm256_and_si256(_mm256_cmpgt_epi64(_mm256_set1_epi64x(guard + 1), offset),
                                          _mm256_cmpgt_epi64(offset, _mm256_set1_epi64x(-guard - 1)));
    return _mm256_movemask_pd(_mm256_castsi256_pd(near));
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
    const int near = nearSingleMidpointMask(r);
    if (near == 0) return stored;
    alignas(32) double values[4];
    alignas(16) float lanes[4];
    _mm256_store_pd(values, v);
    _mm_store_ps(lanes, stored);
    bool unused = false;
    for (int lane = 0; lane < 4; ++lane)
        if ((near >> lane) & 1) lanes[lane] = static_cast<float>(Log::Exact::apply(values[lane], 0, 0, unused));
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
