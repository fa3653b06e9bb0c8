// MathBayerSimple's rows on AVX2: eight tiles at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bayer/colour_transform_avx2.h"
#include "simd/isa.h"

#ifdef KX_X86
#include <immintrin.h>

namespace kx::simd {

// Pixels 0 to n-1 of a row from its two source rows, for the n that whole
// groups cover; returns n. Each group's last store writes 4 bytes past its
// 24, so a group runs only where 4 bytes follow that are written later: on
// every row but the last one written (`lastRow`), the next row's first
// pixel; on the last one, the row's own remaining pixels.
KX_TARGET_AVX2 inline std::size_t halveRowAvx2(const uint16_t* top, const uint16_t* bottom, std::size_t w,
                                               uint8_t* pixels, unsigned shiftBits, bool lastRow)
{
    // Shifts merged with the ones that take the samples out of their lanes:
    // (x & 0xFFFF) >> s keeps bits s to 15, which the mask of blue takes;
    // x >> 16 >> s = x >> (16 + s); and the two greens' sum (below 2^17)
    // halved and shifted is sum >> (1 + s). Counts of 32 or more give 0,
    // as the shifted values are then 0.
    const __m128i blueCount = _mm_cvtsi32_si128(static_cast<int>(shiftBits));
    const __m128i redCount = _mm_cvtsi32_si128(static_cast<int>(16 + shiftBits));
    const __m128i greenCount = _mm_cvtsi32_si128(static_cast<int>(1 + shiftBits));
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i low8 = _mm256_set1_epi32(0xFF);
    const __m256i blueMask = _mm256_set1_epi32(static_cast<int>(0xFFu & (0xFFFFu >> shiftBits)));
    const std::size_t end = lastRow ? (w >= 10 ? w - 2 : 0) : w;
    std::size_t j = 0;
    for (; j + 8 <= end; j += 8) {
        // 32-bit lane k holds the tile's two samples of a row: 2k low, 2k+1 high.
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + 2 * j));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + 2 * j));
        const __m256i blue = _mm256_and_si256(_mm256_srl_epi32(b, blueCount), blueMask);
        const __m256i red = _mm256_and_si256(_mm256_srl_epi32(t, redCount), low8);
        // Both samples below 2^16: the sum fits, and is never negative.
        const __m256i sum = _mm256_add_epi32(_mm256_and_si256(t, low16), _mm256_srli_epi32(b, 16));
        const __m256i green = _mm256_and_si256(_mm256_srl_epi32(sum, greenCount), low8);
        storeEightPixels(pixels + 3 * j, blue, green, red);
    }
    return j;
}

}  // namespace kx::simd

#endif
