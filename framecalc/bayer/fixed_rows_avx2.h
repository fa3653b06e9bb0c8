// The AVX2 groups of the fixed-pattern rows: channel values formed as the
// walk forms them, shifted and cut to their low byte in vector lanes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bayer/colour_transform.h"
#include "bayer/colour_transform_avx2.h"
#include "simd/isa.h"

#ifdef KX_X86
#include <immintrin.h>

#include "bayer/table_rows_avx2.h"

namespace kx::fixed_rows {

// 16-bit samples, eight columns. Their sums are non-negative, so the
// logical shift is the walk's shift, and the mask leaves the low byte.
template <bool Lane0Green, bool RowIsBlue, class Sample>
struct LowByteGroup {
    static constexpr std::size_t kColumns = 8;

    KX_TARGET_AVX2 static void write(const Sample* up, const Sample* cur, const Sample* down, std::size_t j,
                                     uint8_t* row, const LowByteTransform& t)
    {
        const table_rows::ChannelValues v = table_rows::channelValuesAvx2<Lane0Green>(up, cur, down, j);
        const __m128i count = _mm_cvtsi32_si128(static_cast<int>(t.shiftBits));
        const __m256i low = _mm256_set1_epi32(0xFF);
        const __m256i own = _mm256_and_si256(_mm256_srl_epi32(v.own, count), low);
        const __m256i green = _mm256_and_si256(_mm256_srl_epi32(v.green, count), low);
        const __m256i other = _mm256_and_si256(_mm256_srl_epi32(v.other, count), low);
        simd::storeEightPixels(row + 3 * j, RowIsBlue ? own : other, green, RowIsBlue ? other : own);
    }
};

// 8-bit samples, sixteen columns: every value is at most 255 and is its
// own byte (MathBayerInterpolateU8xxx has no shift).
template <bool Lane0Green, bool RowIsBlue, class Sample>
struct EightBitGroup {
    static constexpr std::size_t kColumns = 16;

    KX_TARGET_AVX2 static void write(const uint8_t* up, const uint8_t* cur, const uint8_t* down, std::size_t j,
                                     uint8_t* row, const LowByteTransform&)
    {
        const table_rows::ChannelValues v = table_rows::narrowChannelValuesAvx2<Lane0Green>(up, cur, down, j);
        table_rows::storeSixteenPixels(row + 3 * j, RowIsBlue ? v.own : v.other, v.green, RowIsBlue ? v.other : v.own);
    }
};

}  // namespace kx::fixed_rows

#endif
