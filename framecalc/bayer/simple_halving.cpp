/*
 * Shrinks a mosaic to half its width and height, one pixel per tile, averaging the tile's two
 * greens. All checks come before the first write; then the AVX2 helper, where available, does the
 * leading columns of a row and the scalar loop continues from the column it returns.
 */
#include "bayer/simple_halving.h"

#include <cstddef>

#include "bayer/colour_transform.h"
#include "bayer/simple_halving_avx2.h"
#include "simd/kernel_path.h"

namespace kx {

KxeErrorCode halveMosaic(KxdDataStruct* dst, const KxdDataStruct* src, uint16_t shift)
{
    if (dst == nullptr || src == nullptr || dst->data == nullptr || src->data == nullptr) return KXE_NO_DATA;
    if (src->xSize < 2 || src->ySize < 2) return KXE_NO_DATA;
    // Sizes compared in 64 bits: 2W and 2H do not fit 32.
    const int64_t w = dst->xSize;
    const int64_t h = dst->ySize;
    // For h = 3 the source needs 4 rows: with 4 or 5, rows is 2; with 6, it is 3.
    if (int64_t{src->xSize} < 2 * w || int64_t{src->ySize} < 2 * h - 2) return KXE_COUNT_MISMATCH;
    // Rows 0 to H-2 always; row H-1 too when the source has rows 2H-2 and 2H-1.
    const int64_t rows = int64_t{src->ySize} >= 2 * h ? h : h - 1;

    const auto* samples = static_cast<const uint16_t*>(src->data);
    const std::size_t stride = src->xSize;
    auto* out = static_cast<uint8_t*>(dst->data);
    const LowByteTransform transform{shiftBitsOf(shift)};
    [[maybe_unused]] const bool avx2 = simd::activeKernelPath() == simd::KernelPath::Avx2;
    const auto width = static_cast<std::size_t>(w);
    for (int64_t i = 0; i < rows; ++i) {
        const uint16_t* top = samples + static_cast<std::size_t>(2 * i) * stride;
        const uint16_t* bottom = top + stride;
        uint8_t* row = out + static_cast<std::size_t>(i * w) * 3;
        std::size_t j = 0;
#ifdef KX_X86
        // Compared with rows, not h: if row H-1 is skipped, the group's 4 extra bytes must not
        // spill into it.
        if (avx2) j = simd::halveRowAvx2(top, bottom, width, row, transform.shiftBits, i + 1 == rows);
#endif
        for (; j < width; ++j) {
            const std::size_t c = 2 * j;
            // Top 100, 40 over bottom 20, 103 with shift 2: green is 203 / 2 = 101, and the bytes
            // are 5, 25, 10.
            transform.put(row + 3 * j, bottom[c], (int32_t{top[c]} + int32_t{bottom[c + 1]}) / 2, top[c + 1]);
        }
    }
    return KXE_SUCCESS;
}

}  // namespace kx
