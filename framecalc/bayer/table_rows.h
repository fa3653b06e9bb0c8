// Columns 1 to W-2 of one row between the edges, through channel tables. A
// run of pixels is done in two loops: the first forms the three channel
// values of every pixel with the same integer sums and quotients as the
// pixel-by-pixel walk, clamps them into their table's range and keeps them
// as indices (no table access, so the compiler vectorises it); the second
// looks the bytes up and writes the pixels.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "bayer/channel_table.h"
#include "bayer/mosaic_walk.h"
#include "simd/isa.h"

#ifdef KX_X86
#include <immintrin.h>
#endif

namespace kx {

struct ChannelTables {
    ChannelTable blue;
    ChannelTable green;
    ChannelTable red;
};

namespace table_rows {

// Pixels per run: the index arrays live on the stack. Even, so that every
// run starts at an odd column.
inline constexpr std::size_t kRun = 256;

template <class S>
KX_KERNEL_BODY uint16_t indexIn(S v, S lo, S hi) noexcept
{
    return static_cast<uint16_t>((v < lo ? lo : (v > hi ? hi : v)) - lo);
}

// Index 0 is column j0, an odd column; FirstIsGreen says whether it is green.
template <bool FirstIsGreen, class Sample>
KX_KERNEL_BODY void channelIndices(const Sample* up, const Sample* cur, const Sample* down, std::size_t j0,
                                   std::size_t count, const ChannelTable& own, const ChannelTable& green,
                                   const ChannelTable& other, uint16_t* ownIndex, uint16_t* greenIndex,
                                   uint16_t* otherIndex) noexcept
{
    using S = mosaic_walk::Sum<Sample>;
    // Table ranges lie inside the sample range, so they fit S.
    const S ownLo = static_cast<S>(own.lo), ownHi = static_cast<S>(own.hi);
    const S greenLo = static_cast<S>(green.lo), greenHi = static_cast<S>(green.hi);
    const S otherLo = static_cast<S>(other.lo), otherHi = static_cast<S>(other.hi);
    const Sample* upRun = up + j0;
    const Sample* curRun = cur + j0;
    const Sample* downRun = down + j0;
    for (std::size_t j = 0; j < count; ++j) {
        const S centre = curRun[j];
        const S across = S(curRun[j - 1]) + S(curRun[j + 1]);
        const S vertical = S(upRun[j]) + S(downRun[j]);
        const S diagonal = S(upRun[j - 1]) + S(upRun[j + 1]) + S(downRun[j - 1]) + S(downRun[j + 1]);
        const bool isGreen = ((j & 1) == 0) == FirstIsGreen;
        // The walk's colour site: own = centre, green = cross / 4, other =
        // diagonal / 4; its green site: own = across / 2, green = centre,
        // other = vertical / 2. The cross sum is across + vertical.
        const S ownValue = isGreen ? across / 2 : centre;
        const S greenValue = isGreen ? centre : (across + vertical) / 4;
        const S otherValue = isGreen ? vertical / 2 : diagonal / 4;
        ownIndex[j] = indexIn(ownValue, ownLo, ownHi);
        greenIndex[j] = indexIn(greenValue, greenLo, greenHi);
        otherIndex[j] = indexIn(otherValue, otherLo, otherHi);
    }
}

#ifdef KX_X86
// Eight samples widened to 32-bit lanes.
template <class Sample>
KX_TARGET_AVX2 inline __m256i loadEight(const Sample* p)
{
    if constexpr (std::is_same_v<Sample, uint8_t>)
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    else if constexpr (std::is_same_v<Sample, uint16_t>)
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    else
        return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Quotients truncated toward zero, as int32 division gives them: a negative
// sum is raised by divisor - 1 before the arithmetic shift.
KX_TARGET_AVX2 inline __m256i halfTowardZero(__m256i x)
{
    return _mm256_srai_epi32(_mm256_add_epi32(x, _mm256_srli_epi32(x, 31)), 1);
}

KX_TARGET_AVX2 inline __m256i quarterTowardZero(__m256i x)
{
    const __m256i bias = _mm256_and_si256(_mm256_srai_epi32(x, 31), _mm256_set1_epi32(3));
    return _mm256_srai_epi32(_mm256_add_epi32(x, bias), 2);
}

KX_TARGET_AVX2 inline void storeIndices(uint16_t* to, __m256i v, __m256i lo, __m256i hi)
{
    const __m256i index = _mm256_sub_epi32(_mm256_max_epi32(_mm256_min_epi32(v, hi), lo), lo);
    // Indices are 0 to 65535, so the unsigned saturating pack keeps them.
    const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(index), _mm256_extracti128_si256(index, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), packed);
}

// channelIndices for samples of 8 and 16 bits, eight columns at a time.
template <bool FirstIsGreen, class Sample>
KX_TARGET_AVX2 inline void channelIndicesAvx2(const Sample* up, const Sample* cur, const Sample* down, std::size_t j0,
                                              std::size_t count, const ChannelTable& own, const ChannelTable& green,
                                              const ChannelTable& other, uint16_t* ownIndex, uint16_t* greenIndex,
                                              uint16_t* otherIndex)
{
    // Lanes of green columns: the even lanes when column j0 is green.
    constexpr int kGreenLanes = FirstIsGreen ? 0x55 : 0xAA;
    const __m256i ownLo = _mm256_set1_epi32(static_cast<int32_t>(own.lo));
    const __m256i ownHi = _mm256_set1_epi32(static_cast<int32_t>(own.hi));
    const __m256i greenLo = _mm256_set1_epi32(static_cast<int32_t>(green.lo));
    const __m256i greenHi = _mm256_set1_epi32(static_cast<int32_t>(green.hi));
    const __m256i otherLo = _mm256_set1_epi32(static_cast<int32_t>(other.lo));
    const __m256i otherHi = _mm256_set1_epi32(static_cast<int32_t>(other.hi));
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const std::size_t j = j0 + k;
        const __m256i centre = loadEight(cur + j);
        const __m256i across = _mm256_add_epi32(loadEight(cur + j - 1), loadEight(cur + j + 1));
        const __m256i vertical = _mm256_add_epi32(loadEight(up + j), loadEight(down + j));
        const __m256i diagonal = _mm256_add_epi32(_mm256_add_epi32(loadEight(up + j - 1), loadEight(up + j + 1)),
                                                  _mm256_add_epi32(loadEight(down + j - 1), loadEight(down + j + 1)));
        const __m256i ownValue = _mm256_blend_epi32(centre, halfTowardZero(across), kGreenLanes);
        const __m256i greenValue =
            _mm256_blend_epi32(quarterTowardZero(_mm256_add_epi32(across, vertical)), centre, kGreenLanes);
        const __m256i otherValue = _mm256_blend_epi32(quarterTowardZero(diagonal), halfTowardZero(vertical), kGreenLanes);
        storeIndices(ownIndex + k, ownValue, ownLo, ownHi);
        storeIndices(greenIndex + k, greenValue, greenLo, greenHi);
        storeIndices(otherIndex + k, otherValue, otherLo, otherHi);
    }
    // k is a multiple of 8, so the rest starts at a column of j0's parity.
    channelIndices<FirstIsGreen>(up, cur, down, j0 + k, count - k, own, green, other, ownIndex + k, greenIndex + k,
                                 otherIndex + k);
}
#endif

template <bool FirstIsGreen, bool RowIsBlue, class Sample>
struct Row {
    static constexpr bool kExists = true;

    KX_KERNEL_BODY static void run(const Sample* up, const Sample* cur, const Sample* down, std::size_t w,
                                   uint8_t* row, const ChannelTables* tables)
    {
        columns<false>(up, cur, down, w, row, tables);
    }

#ifdef KX_X86
    KX_TARGET_AVX2 static void runAvx2(const Sample* up, const Sample* cur, const Sample* down, std::size_t w,
                                       uint8_t* row, const ChannelTables* tables)
    {
        columns<true>(up, cur, down, w, row, tables);
    }
#endif

    template <bool Avx2>
    KX_KERNEL_BODY static void columns(const Sample* up, const Sample* cur, const Sample* down, std::size_t w,
                                       uint8_t* row, const ChannelTables* tables)
    {
        const ChannelTable& own = RowIsBlue ? tables->blue : tables->red;
        const ChannelTable& other = RowIsBlue ? tables->red : tables->blue;
        // Blue is byte 0 of a pixel, red byte 2.
        constexpr unsigned ownShift = RowIsBlue ? 0 : 16;
        constexpr unsigned otherShift = RowIsBlue ? 16 : 0;
        const uint8_t* ownBytes = own.entries;
        const uint8_t* greenBytes = tables->green.entries;
        const uint8_t* otherBytes = other.entries;
        uint16_t ownIndex[kRun];
        uint16_t greenIndex[kRun];
        uint16_t otherIndex[kRun];
        for (std::size_t j0 = 1; j0 + 1 < w; j0 += kRun) {
            const std::size_t count = w - 1 - j0 < kRun ? w - 1 - j0 : kRun;
#ifdef KX_X86
            if constexpr (Avx2 && sizeof(Sample) <= 2)
                channelIndicesAvx2<FirstIsGreen>(up, cur, down, j0, count, own, tables->green, other, ownIndex,
                                                 greenIndex, otherIndex);
            else
#endif
                channelIndices<FirstIsGreen>(up, cur, down, j0, count, own, tables->green, other, ownIndex,
                                             greenIndex, otherIndex);
            uint8_t* pixel = row + 3 * j0;
            if constexpr (std::endian::native == std::endian::little) {
                // Four bytes per pixel: the fourth lands on the next pixel's
                // blue byte, written after this one (column W-1 is written
                // after the interior), so every byte ends up right.
                for (std::size_t k = 0; k < count; ++k) {
                    const uint32_t value = uint32_t{ownBytes[ownIndex[k]]} << ownShift |
                                           uint32_t{greenBytes[greenIndex[k]]} << 8 |
                                           uint32_t{otherBytes[otherIndex[k]]} << otherShift;
                    std::memcpy(pixel + 3 * k, &value, 4);
                }
            } else {
                for (std::size_t k = 0; k < count; ++k) {
                    pixel[3 * k + ownShift / 8] = ownBytes[ownIndex[k]];
                    pixel[3 * k + 1] = greenBytes[greenIndex[k]];
                    pixel[3 * k + otherShift / 8] = otherBytes[otherIndex[k]];
                }
            }
        }
    }
};

}  // namespace table_rows
}  // namespace kx
