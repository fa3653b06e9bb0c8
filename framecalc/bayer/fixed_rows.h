// Columns 1 to W-2 of one row of the fixed-pattern conversions: pixel by
// pixel on the baseline, in the vector groups of fixed_rows_avx2.h on AVX2
// (8-bit samples only without a shift, as MathBayerInterpolateU8xxx has).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bayer/colour_transform.h"
#include "bayer/fixed_rows_avx2.h"
#include "bayer/mosaic_walk.h"
#include "simd/isa.h"

namespace kx::fixed_rows {

template <bool FirstIsGreen, bool RowIsBlue, class Sample>
struct Row {
    static constexpr bool kExists = true;

    KX_KERNEL_BODY static void run(const Sample* up, const Sample* cur, const Sample* down, std::size_t w, uint8_t* row,
                                   const LowByteTransform* t)
    {
        mosaic_walk::interiorColumns<FirstIsGreen, RowIsBlue>(up, cur, down, w, row, *t);
    }

#ifdef KX_X86
    KX_TARGET_AVX2 static void runAvx2(const Sample* up, const Sample* cur, const Sample* down, std::size_t w,
                                       uint8_t* row, const LowByteTransform* t)
    {
        std::size_t from = 1;
        if constexpr (sizeof(Sample) == 1) {
            if (t->shiftBits == 0)
                from = table_rows::groupsAvx2<EightBitGroup, FirstIsGreen, RowIsBlue>(up, cur, down, w, row, *t);
        } else {
            from = table_rows::groupsAvx2<LowByteGroup, FirstIsGreen, RowIsBlue>(up, cur, down, w, row, *t);
        }
        mosaic_walk::interiorColumns<FirstIsGreen, RowIsBlue>(up, cur, down, w, row, *t, from);
    }
#endif
};

}  // namespace kx::fixed_rows
