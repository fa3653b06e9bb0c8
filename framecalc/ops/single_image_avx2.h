// The AVX2 forms of the single-image kernels in single_image_kernels.cpp.
// Each runs whole vector steps from the start and returns how many elements
// it did; the kernel's portable loop does the rest.
#pragma once

#include <cstdint>
#include <type_traits>

#include "ops/single_image_ops.h"
#include "simd/isa.h"

#ifdef KX_X86
#include <immintrin.h>
#endif

namespace kx::single_image {

#ifdef KX_X86
// The two conversions that carry camera frames, written out: 16-bit integers
// to their low bytes (masked to 0..255, so the saturating pack keeps them),
// and unsigned 16-bit integers to F32 (exact in int32 and in F32). Two loads
// and one store of 32 bytes per step.
template <class Src, class Dst>
inline constexpr bool kFrameConversion = (std::is_integral_v<Src> && sizeof(Src) == 2 && std::is_integral_v<Dst> &&
                                          sizeof(Dst) == 1) ||
                                         (std::is_same_v<Src, uint16_t> && std::is_same_v<Dst, float>);

template <class Src, class Dst>
requires kFrameConversion<Src, Dst> KX_TARGET_AVX2 inline int32_t convertFramesAvx2(void* dstData, const void* srcData,
                                                                                    int32_t n)
{
    const auto* src = static_cast<const unsigned char*>(srcData);
    auto* dst = static_cast<unsigned char*>(dstData);
    int32_t k = 0;
    if constexpr (sizeof(Dst) == 1) {
        const __m256i low = _mm256_set1_epi16(0xFF);
        for (; k + 32 <= n; k += 32) {
            const __m256i v0 = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * k)), low);
            const __m256i v1 =
                _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * k + 32)), low);
            // The pack interleaves 128-bit halves; the permute restores the order.
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v0, v1), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k), packed);
        }
    } else {
        for (; k + 16 <= n; k += 16) {
            const __m256i v0 = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * k)));
            const __m256i v1 =
                _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * k + 16)));
            _mm256_storeu_ps(reinterpret_cast<float*>(dst + 4 * k), _mm256_cvtepi32_ps(v0));
            _mm256_storeu_ps(reinterpret_cast<float*>(dst + 4 * k + 32), _mm256_cvtepi32_ps(v1));
        }
    }
    return k;
}

// The constant operations with their vector form beside: the same IEEE
// operation as apply, four doubles at a time.
struct AddConstantAvx2 : AddConstant {
    KX_TARGET_AVX2 static __m256d applyAvx2(__m256d v, __m256d a) { return _mm256_add_pd(v, a); }
};
struct SubtractConstantAvx2 : SubtractConstant {
    KX_TARGET_AVX2 static __m256d applyAvx2(__m256d v, __m256d a) { return _mm256_sub_pd(v, a); }
};
struct MultiplyConstantAvx2 : MultiplyConstant {
    KX_TARGET_AVX2 static __m256d applyAvx2(__m256d v, __m256d a) { return _mm256_mul_pd(v, a); }
};
struct DivideConstantAvx2 : DivideConstant {
    KX_TARGET_AVX2 static __m256d applyAvx2(__m256d v, __m256d a) { return _mm256_div_pd(v, a); }
};

// F32 -> F32 with a constant: the same double operation, sixteen elements per
// step (the compiler's own vectorisation of the widening is slower). Four
// elements per conversion, loaded and stored as halves: no lane crossing
// besides the conversions themselves.
template <class Op>
KX_TARGET_AVX2 inline int32_t constantIntoSingleAvx2(float* dst, const float* src, int32_t n, double a)
{
    const __m256d constant = _mm256_set1_pd(a);
    int32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m128 r0 = _mm256_cvtpd_ps(Op::applyAvx2(_mm256_cvtps_pd(_mm_loadu_ps(src + k)), constant));
        const __m128 r1 = _mm256_cvtpd_ps(Op::applyAvx2(_mm256_cvtps_pd(_mm_loadu_ps(src + k + 4)), constant));
        const __m128 r2 = _mm256_cvtpd_ps(Op::applyAvx2(_mm256_cvtps_pd(_mm_loadu_ps(src + k + 8)), constant));
        const __m128 r3 = _mm256_cvtpd_ps(Op::applyAvx2(_mm256_cvtps_pd(_mm_loadu_ps(src + k + 12)), constant));
        _mm_storeu_ps(dst + k, r0);
        _mm_storeu_ps(dst + k + 4, r1);
        _mm_storeu_ps(dst + k + 8, r2);
        _mm_storeu_ps(dst + k + 12, r3);
    }
    return k;
}
#else
// Without x86 there is no vector form: the kernels use the plain operations.
using AddConstantAvx2 = AddConstant;
using SubtractConstantAvx2 = SubtractConstant;
using MultiplyConstantAvx2 = MultiplyConstant;
using DivideConstantAvx2 = DivideConstant;
#endif

}  // namespace kx::single_image
