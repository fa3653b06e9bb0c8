// Columns 1 to W-2 of one row between the edges, for any transform: pixel by
// pixel through the scalar transform on the baseline, in the exact vector
// groups of exact_rows_avx2.h on AVX2 (the columns no whole group covers,
// in rows narrower than a group, pixel by pixel).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "bayer/colour_transform.h"
#include "bayer/colour_transform_avx2.h"
#include "bayer/exact_rows_avx2.h"
#include "bayer/mosaic_walk.h"
#include "bayer/two_step_formula.h"
#include "simd/isa.h"

namespace kx::exact_rows {

// The exact transform, and the fitted formulas of the three channels
// (blue, green, red) where all three have one: the rows then use those.
struct Parameters {
    SaturatingTransform transform;
    ExactTransform exact;
    const TwoStepFormula* formulas;
};

template <bool FirstIsGreen, bool RowIsBlue, class Sample>
struct Row {
    static constexpr bool kExists = true;

    KX_KERNEL_BODY static void run(const Sample* up, const Sample* cur, const Sample* down, std::size_t w, uint8_t* row,
                                   const Parameters* p)
    {
        mosaic_walk::interiorColumns<FirstIsGreen, RowIsBlue>(up, cur, down, w, row, p->transform);
    }

#ifdef KX_X86
    KX_TARGET_AVX2 static void runAvx2(const Sample* up, const Sample* cur, const Sample* down, std::size_t w,
                                       uint8_t* row, const Parameters* p)
    {
        std::size_t from;
        if constexpr (sizeof(Sample) <= 2) {
            if (p->formulas != nullptr && std::is_signed_v<Sample>)
                from = twoStepRowAvx2<FirstIsGreen, RowIsBlue>(up, cur, down, w, row, *p);
            else if (p->formulas != nullptr)
                from = table_rows::groupsAvx2<TwoStepGroup, FirstIsGreen, RowIsBlue>(up, cur, down, w, row, *p);
            else
                from = table_rows::groupsAvx2<NarrowSampleGroup, FirstIsGreen, RowIsBlue>(up, cur, down, w, row, *p);
        } else
            from = wideSampleRowAvx2<FirstIsGreen, RowIsBlue>(up, cur, down, w, row, *p);
        mosaic_walk::interiorColumns<FirstIsGreen, RowIsBlue>(up, cur, down, w, row, p->transform, from);
    }
#endif
};

}  // namespace kx::exact_rows
