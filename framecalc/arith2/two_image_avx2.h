// The AVX2 forms of the two-image kernels in two_image_kernels.cpp. Each runs
// whole vector steps from the start and returns how many elements it did;
// the kernel's portable loop does the rest.
#pragma once

#include <cstdint>
#include <type_traits>

#include "simd/isa.h"

#ifdef KX_X86
#include <immintrin.h>

#include "simd/widen_avx2.h"

namespace kx::two_image {

// Sums (or differences) of two integers of at most 16 bits into F32, sixteen
// per step: the exact int32 result converted once, as the portable loop
// does. The compiler's own widening of both operands takes more shuffles
// than the two zero- or sign-extending loads.
template <bool Add, class A, class B>
KX_TARGET_AVX2 inline int32_t narrowSumsIntoSingleAvx2(float* dst, const A* a, const B* b, int32_t n)
{
    int32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m256i x0 = simd::widenEight(a + k), x1 = simd::widenEight(a + k + 8);
        const __m256i y0 = simd::widenEight(b + k), y1 = simd::widenEight(b + k + 8);
        const __m256i r0 = Add ? _mm256_add_epi32(x0, y0) : _mm256_sub_epi32(x0, y0);
        const __m256i r1 = Add ? _mm256_add_epi32(x1, y1) : _mm256_sub_epi32(x1, y1);
        _mm256_storeu_ps(dst + k, _mm256_cvtepi32_ps(r0));
        _mm256_storeu_ps(dst + k + 8, _mm256_cvtepi32_ps(r1));
    }
    return k;
}

// F32 / F32 into F32, eight quotients per step, a zero or NaN divisor giving
// 0 and setting zeroDivisor; the compiler does not vectorise the select
// around a division by itself.
KX_TARGET_AVX2 inline int32_t singleQuotientsAvx2(float* dst, const float* a, const float* b, int32_t n,
                                                  bool& zeroDivisor)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 zeroLanes = zero;  // collected as a vector: no mask moves in the loop
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 y = _mm256_loadu_ps(b + k);
        // Equal-to-zero OR unordered, as two classic predicates: valgrind
        // evaluates the combined _CMP_EQ_UQ wrongly for NaN lanes.
        const __m256 zeroOrNaN = _mm256_or_ps(_mm256_cmp_ps(y, zero, _CMP_EQ_OQ), _mm256_cmp_ps(y, y, _CMP_UNORD_Q));
        zeroLanes = _mm256_or_ps(zeroLanes, zeroOrNaN);
        const __m256 quotient = _mm256_div_ps(_mm256_loadu_ps(a + k), _mm256_blendv_ps(y, one, zeroOrNaN));
        _mm256_storeu_ps(dst + k, _mm256_andnot_ps(zeroOrNaN, quotient));
    }
    zeroDivisor = _mm256_movemask_ps(zeroLanes) != 0;
    return k;
}

}  // namespace kx::two_image

#endif
