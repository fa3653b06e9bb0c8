// ChannelTransform::apply on four channel values at a time in double lanes,
// for any offset, gain and shift: the exact form the vector rows fall back on
// where no integer formula matches a channel.
//
// Why it gives the scalar byte. Let d = v - offset (an integer, |d| < 2^33)
// and p = d * gain rounded to double; the scalar byte is 0 for d <= 0, for
// p <= 0 and for NaN, 255 for p >= 2^63, else min(255, trunc(p) >> shift).
// The lanes compute min(255, d * scaledGain) truncated, with the offset
// subtracted in double (exact: both values are integers below 2^33), and a
// result below 0 is saturated to 0 when packed. With scaledGain = gain *
// 2^-shift:
// - gain positive and finite, scaledGain normal: rounding commutes with a
//   power-of-two scale, so d * scaledGain rounds to p * 2^-shift exactly
//   (when p overflows to infinity, d * scaledGain is still far above 255;
//   when d * scaledGain is subnormal, p < 2^-990 and both bytes are 0). For
//   p >= 0, floor(floor(p) / 2^shift) = floor(p / 2^shift), and min with the
//   integer 255 commutes with floor; p >= 2^63 gives at least 2^32, so 255.
//   For d <= 0 the product is not positive and the byte is 0, as the rule
//   for v <= offset asks.
// - gain positive but scaledGain subnormal: gain < 2^-991, so p < 1 and the
//   scalar byte is 0; so is d * scaledGain < 1.
// - gain zero, negative or NaN: every scalar byte is 0; scaledGain is set to
//   0, so every product is +-0.
// - gain +infinity: 255 for d > 0 and 0 otherwise; scaledGain is set to
//   2^1000, whose products with d >= 1 are far above 255 and with d <= 0 not
//   positive.
#pragma once

#include <cmath>

#include "bayer/colour_transform.h"
#include "simd/isa.h"

namespace kx {

// One channel of the transform as the double lanes apply it.
struct ExactChannel {
    double offset;
    double scaledGain;
};

// `bias` is added to every channel value before the lanes see it (values
// read with a bias must meet an offset with the same bias); it and the
// offset are integers below 2^32 in magnitude, so their sum is exact.
inline ExactChannel exactChannelOf(const ChannelTransform& t, unsigned shiftBits, double bias) noexcept
{
    double scaled = 0.0;
    if (t.gain > 0.0)
        scaled = std::isinf(t.gain) ? std::ldexp(1.0, 1000) : std::ldexp(t.gain, -static_cast<int>(shiftBits));
    return {static_cast<double>(t.offset) + bias, scaled};
}

// Blue, green, red.
struct ExactTransform {
    ExactChannel channels[3];
};

inline ExactTransform exactTransformOf(const SaturatingTransform& t, double bias) noexcept
{
    return {{exactChannelOf(t.blue, t.shiftBits, bias), exactChannelOf(t.green, t.shiftBits, bias),
             exactChannelOf(t.red, t.shiftBits, bias)}};
}

}  // namespace kx

#ifdef KX_X86
#include <immintrin.h>

namespace kx::simd {

// Four channel values (integers in double lanes) to their bytes in int32
// lanes; a lane below 0 stands for byte 0 (the pack saturates it).
KX_TARGET_AVX2 inline __m128i exactBytesOfFour(__m256d v, const ExactChannel& c)
{
    const __m256d product = _mm256_mul_pd(_mm256_sub_pd(v, _mm256_set1_pd(c.offset)), _mm256_set1_pd(c.scaledGain));
    return _mm256_cvttpd_epi32(_mm256_min_pd(product, _mm256_set1_pd(255.0)));
}

// Eight channel values in int32 lanes to their bytes, as exactBytesOfFour.
KX_TARGET_AVX2 inline __m256i exactBytesOfEight(__m256i v, const ExactChannel& c)
{
    const __m128i low = exactBytesOfFour(_mm256_cvtepi32_pd(_mm256_castsi256_si128(v)), c);
    const __m128i high = exactBytesOfFour(_mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)), c);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Blue, green and red bytes of eight pixels (int32 lanes, below 0 meaning
// 0, at most 255) packed as 3-byte pixels into 24 bytes at `at`. Each of the
// two stores writes 16 bytes for 12; the caller makes sure the 4 beyond are
// written again later.
KX_TARGET_AVX2 inline void storeEightPixels(uint8_t* at, __m256i blue, __m256i green, __m256i red)
{
    // Per 128-bit half: blue 0-3, green 0-3 as u16, then red 0-3 twice;
    // then bytes blue 0-3, green 0-3, red 0-3, red 0-3.
    const __m256i blueGreen = _mm256_packus_epi32(blue, green);
    const __m256i reds = _mm256_packus_epi32(red, red);
    const __m256i bytes = _mm256_packus_epi16(blueGreen, reds);
    const __m256i pixels =
        _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1,  //
                                                    0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(pixels));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 12), _mm256_extracti128_si256(pixels, 1));
}

}  // namespace kx::simd

#endif
