#include "online/quarter_turn_avx2.h"

#include <cstdint>
#include <cstring>

#include "simd/isa.h"
#include "simd/kernel_path.h"

#ifdef KX_X86
#include <immintrin.h>
#endif

namespace kx::online {
namespace {

// Clockwise: the turned frame has `rows` elements per row and `columns`
// rows; its element (j, rows - 1 - i) is the old element (i, j). Old rows
// [i0, i1) and columns [j0, j1) element by element.
template <std::size_t W>
void turnRegion(const unsigned char* data, std::size_t columns, std::size_t rows, unsigned char* scratch,
                std::size_t i0, std::size_t i1, std::size_t j0, std::size_t j1) noexcept
{
    for (std::size_t j = j0; j < j1; ++j) {
        unsigned char* turned = scratch + j * rows * W;
        for (std::size_t i = i0; i < i1; ++i) std::memcpy(turned + (rows - 1 - i) * W, data + (i * columns + j) * W, W);
    }
}

#if KX_HAVE_AVX2_TARGET

// A block of kRows old rows by kColumns old columns turned in registers:
// the old rows are loaded last first, so that the transposed rows, read in
// increasing column order, are the turned rows' columns rows - kRows - i0
// to rows - 1 - i0.
template <std::size_t W>
struct TurnBlockAvx2;

// 8 x 8 elements of 32 bits: the three-stage transpose of eight 256-bit rows.
template <>
struct TurnBlockAvx2<4> {
    static constexpr std::size_t kRows = 8;
    static constexpr std::size_t kColumns = 8;

    KX_TARGET_AVX2 KX_KERNEL_BODY static void turn(const unsigned char* data, std::size_t columns, std::size_t rows,
                                                   unsigned char* scratch, std::size_t i0, std::size_t j0) noexcept
    {
        __m256i a[8];
        for (std::size_t k = 0; k < 8; ++k)
            a[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + ((i0 + 7 - k) * columns + j0) * 4));
        __m256i t[8], u[8];
        for (std::size_t k = 0; k < 8; k += 2) {
            t[k] = _mm256_unpacklo_epi32(a[k], a[k + 1]);
            t[k + 1] = _mm256_unpackhi_epi32(a[k], a[k + 1]);
        }
        for (std::size_t k = 0; k < 8; k += 4) {
            u[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
            u[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
            u[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
            u[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
        }
        unsigned char* out = scratch + (j0 * rows + rows - 8 - i0) * 4;
        for (std::size_t k = 0; k < 4; ++k) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k * rows * 4),
                                _mm256_permute2x128_si256(u[k], u[k + 4], 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (k + 4) * rows * 4),
                                _mm256_permute2x128_si256(u[k], u[k + 4], 0x31));
        }
    }
};

// 8 old rows by 16 columns of 16 bits: each 128-bit half transposes its own
// 8 x 8, the low half giving turned rows j0 to j0 + 7, the high half the next 8.
template <>
struct TurnBlockAvx2<2> {
    static constexpr std::size_t kRows = 8;
    static constexpr std::size_t kColumns = 16;

    KX_TARGET_AVX2 KX_KERNEL_BODY static void turn(const unsigned char* data, std::size_t columns, std::size_t rows,
                                                   unsigned char* scratch, std::size_t i0, std::size_t j0) noexcept
    {
        __m256i a[8];
        for (std::size_t k = 0; k < 8; ++k)
            a[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + ((i0 + 7 - k) * columns + j0) * 2));
        __m256i t[8], u[8], v[8];
        for (std::size_t k = 0; k < 8; k += 2) {
            t[k] = _mm256_unpacklo_epi16(a[k], a[k + 1]);
            t[k + 1] = _mm256_unpackhi_epi16(a[k], a[k + 1]);
        }
        for (std::size_t k = 0; k < 8; k += 4) {
            u[k] = _mm256_unpacklo_epi32(t[k], t[k + 2]);
            u[k + 1] = _mm256_unpackhi_epi32(t[k], t[k + 2]);
            u[k + 2] = _mm256_unpacklo_epi32(t[k + 1], t[k + 3]);
            u[k + 3] = _mm256_unpackhi_epi32(t[k + 1], t[k + 3]);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            v[2 * k] = _mm256_unpacklo_epi64(u[k], u[k + 4]);
            v[2 * k + 1] = _mm256_unpackhi_epi64(u[k], u[k + 4]);
        }
        unsigned char* out = scratch + (j0 * rows + rows - 8 - i0) * 2;
        for (std::size_t k = 0; k < 8; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k * rows * 2), _mm256_castsi256_si128(v[k]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (k + 8) * rows * 2), _mm256_extracti128_si256(v[k], 1));
        }
    }
};

// 16 old rows by 32 columns of bytes: each 128-bit half transposes its own
// 16 x 16 in four stages.
template <>
struct TurnBlockAvx2<1> {
    static constexpr std::size_t kRows = 16;
    static constexpr std::size_t kColumns = 32;

    KX_TARGET_AVX2 KX_KERNEL_BODY static void turn(const unsigned char* data, std::size_t columns, std::size_t rows,
                                                   unsigned char* scratch, std::size_t i0, std::size_t j0) noexcept
    {
        // Four stages that each interleave registers k and k + 8 (at 1, 2, 4
        // and 8 bytes) leave column c in register c with the rows in
        // bit-reversed order, so the rows are loaded in that order.
        constexpr std::size_t kBitReversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
        __m256i a[16], b[16];
        for (std::size_t k = 0; k < 16; ++k)
            a[k] =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + (i0 + 15 - kBitReversed[k]) * columns + j0));
        for (std::size_t k = 0; k < 8; ++k) {
            b[2 * k] = _mm256_unpacklo_epi8(a[k], a[k + 8]);
            b[2 * k + 1] = _mm256_unpackhi_epi8(a[k], a[k + 8]);
        }
        for (std::size_t k = 0; k < 8; ++k) {
            a[2 * k] = _mm256_unpacklo_epi16(b[k], b[k + 8]);
            a[2 * k + 1] = _mm256_unpackhi_epi16(b[k], b[k + 8]);
        }
        for (std::size_t k = 0; k < 8; ++k) {
            b[2 * k] = _mm256_unpacklo_epi32(a[k], a[k + 8]);
            b[2 * k + 1] = _mm256_unpackhi_epi32(a[k], a[k + 8]);
        }
        for (std::size_t k = 0; k < 8; ++k) {
            a[2 * k] = _mm256_unpacklo_epi64(b[k], b[k + 8]);
            a[2 * k + 1] = _mm256_unpackhi_epi64(b[k], b[k + 8]);
        }
        unsigned char* out = scratch + j0 * rows + rows - 16 - i0;
        for (std::size_t k = 0; k < 16; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k * rows), _mm256_castsi256_si128(a[k]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (k + 16) * rows), _mm256_extracti128_si256(a[k], 1));
        }
    }
};

// Bands of old columns whose segments of an old row are two cache lines,
// walked top to bottom in strips of old rows whose turned segments are one
// cache line: each line of the turned frame is written whole by one strip,
// each line of the frame read once, and a strip touches few pages (a band
// across a whole strip of a 4096-wide frame touched one page per turned
// row, thousands, and missed the TLB on every line). The rows and columns
// left over at the ends go element by element.
template <std::size_t W>
KX_TARGET_AVX2 void quarterTurnTiled(const unsigned char* data, std::size_t columns, std::size_t rows,
                                     unsigned char* scratch) noexcept
{
    using Block = TurnBlockAvx2<W>;
    constexpr std::size_t kStrip = 64 / W > Block::kRows ? 64 / W : Block::kRows;
    constexpr std::size_t kBand = 128 / W > Block::kColumns ? 128 / W : Block::kColumns;
    static_assert(kStrip % Block::kRows == 0 && kBand % Block::kColumns == 0);
    const std::size_t fullRows = rows - rows % kStrip;
    const std::size_t fullColumns = columns - columns % Block::kColumns;
    for (std::size_t band = 0; band < fullColumns; band += kBand) {
        const std::size_t bandEnd = band + kBand < fullColumns ? band + kBand : fullColumns;
        for (std::size_t i0 = 0; i0 < fullRows; i0 += kStrip)
            for (std::size_t j0 = band; j0 < bandEnd; j0 += Block::kColumns)
                for (std::size_t b = 0; b < kStrip; b += Block::kRows)
                    Block::turn(data, columns, rows, scratch, i0 + b, j0);
    }
    turnRegion<W>(data, columns, rows, scratch, 0, fullRows, fullColumns, columns);
    turnRegion<W>(data, columns, rows, scratch, fullRows, rows, 0, columns);
}

#endif

}  // namespace

bool quarterTurnIntoAvx2(const unsigned char* data, std::size_t columns, std::size_t rows, std::size_t width,
                         unsigned char* scratch) noexcept
{
#if KX_HAVE_AVX2_TARGET
    if (simd::activeKernelPath() != simd::KernelPath::Avx2) return false;
    switch (width) {
    case 1: quarterTurnTiled<1>(data, columns, rows, scratch); return true;
    case 2: quarterTurnTiled<2>(data, columns, rows, scratch); return true;
    case 4: quarterTurnTiled<4>(data, columns, rows, scratch); return true;
    default: return false;
    }
#else
    (void)data, (void)columns, (void)rows, (void)width, (void)scratch;
    return false;
#endif
}

}  // namespace kx::online
