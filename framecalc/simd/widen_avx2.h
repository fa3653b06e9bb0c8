// Eight integers of at most 16 bits loaded into int32 lanes, each extended
// by its sign or by zeros: every value is exact, in int32 and in F32.
#pragma once

#include <type_traits>

#include "simd/isa.h"

#ifdef KX_X86
#include <immintrin.h>

namespace kx::simd {

template <class T>
KX_TARGET_AVX2 inline __m256i widenEight(const T* p)
{
    static_assert(std::is_integral_v<T> && sizeof(T) <= 2);
    if constexpr (sizeof(T) == 1) {
        const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return std::is_signed_v<T> ? _mm256_cvtepi8_epi32(raw) : _mm256_cvtepu8_epi32(raw);
    } else {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return std::is_signed_v<T> ? _mm256_cvtepi16_epi32(raw) : _mm256_cvtepu16_epi32(raw);
    }
}

}  // namespace kx::simd

#endif
