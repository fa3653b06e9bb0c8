// The first stages of an online element, eight lanes at a time: the input
// element x as int32 lanes, less the dark element, and the value as a
// double, times the gain when set. Every AVX2 loop of the online step
// starts from these.
#pragma once

#include <cstdint>

#include "online/element_lanes_avx2.h"
#include "simd/isa.h"

#ifdef KX_X86
#include <immintrin.h>

namespace kx::online::vector_loop {

// The integer stage of the element: x, or x - d wrapping in 32 bits.
template <uint32_t Width, bool Dark, class Refs>
KX_TARGET_AVX2 KX_KERNEL_BODY __m256i integerStage(const void* input, const Refs& refs, int32_t i)
{
    const __m256i x = lanes::loadInputs<Width>(input, i);
    if constexpr (Dark)
        return _mm256_sub_epi32(x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(refs.dark + i)));
    else
        return x;
}

// Only the 32-bit family without a dark frame has x of 2^31 or more.
template <uint32_t Width, bool Dark>
inline constexpr bool kUnsignedStage = Width == 4 && !Dark;

// The value as a double: the integer exactly, times the gain when set.
template <uint32_t Width, bool Dark, bool Gain, class Refs>
KX_TARGET_AVX2 KX_KERNEL_BODY lanes::Reals realStage(__m256i v, const Refs& refs, int32_t i)
{
    const lanes::Reals r = lanes::realsOf(lanes::Integers<kUnsignedStage<Width, Dark>>{v});
    if constexpr (Gain) {
        const lanes::Reals g = lanes::realsOfSingles(refs.gain + i);
        return {_mm256_mul_pd(r.low, g.low), _mm256_mul_pd(r.high, g.high)};
    } else {
        return r;
    }
}

}  // namespace kx::online::vector_loop

#endif
