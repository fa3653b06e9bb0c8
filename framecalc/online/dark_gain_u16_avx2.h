// The element loop of the most common online work, written out for AVX2:
// 16-bit camera frames with dark and gain into an F32 output, overwriting or
// adding. Each lane performs the operations of elementValue and
// storeElement / addElement in the same order on the same values, so the
// results are those of the plain loop. Four elements per conversion, loaded
// and stored as 128-bit halves: the lane-crossing inserts of the compiler's
// own vectorisation cost more than the arithmetic.
#pragma once

#include <cstdint>

#include "simd/isa.h"

#ifdef KX_X86
#include <immintrin.h>

namespace kx::online {

template <bool Add>
KX_TARGET_AVX2 inline void darkGainFour(const uint16_t* in, const int32_t* dark, const float* gain, float* out)
{
    const __m128i x = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)));
    // x - d wraps in 32 bits: the low 32 bits that the plain loop keeps.
    const __m128i v = _mm_sub_epi32(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(dark)));
    __m256d r = _mm256_mul_pd(_mm256_cvtepi32_pd(v), _mm256_cvtps_pd(_mm_loadu_ps(gain)));
    if constexpr (Add) r = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out)), r);
    _mm_storeu_ps(out, _mm256_cvtpd_ps(r));
}

// Writes out[0, n rounded down to 8) and returns how many elements it wrote.
template <bool Add>
KX_TARGET_AVX2 inline int32_t darkGainIntoSingleAvx2(const uint16_t* in, const int32_t* dark, const float* gain,
                                                     float* out, int32_t n)
{
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        darkGainFour<Add>(in + i, dark + i, gain + i, out + i);
        darkGainFour<Add>(in + i + 4, dark + i + 4, gain + i + 4, out + i + 4);
    }
    return i;
}

}  // namespace kx::online

#endif
