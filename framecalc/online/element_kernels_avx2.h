// The element loops of element_kernels.h written out for AVX2, eight
// elements per step, for every family, combination and output type. Each step performs elementValue and
// storeElement / addElement on the same values in the same order, so the
// results are the plain loop's bit for bit; the kernel path test compares
// them over the whole grid.
#pragma once

#include <cstdint>
#include <type_traits>

#include "online/element_lanes_avx2.h"
#include "online/element_stages_avx2.h"
#include "online/log_rows_avx2.h"
#include "online/single_log_rows_avx2.h"
#include "online/work_selection.h"
#include "simd/isa.h"

#ifdef KX_X86
#include <immintrin.h>

namespace kx::online {

template <bool Dark, bool Gain, FinalStep Final, FrameMode Mode, class Dst>
inline constexpr bool kHasVectorLoop = Dark || Gain || Final != FinalStep::None || Mode == FrameMode::Add;

namespace vector_loop {

// Overwriting F32 with v x g where |v| <= 2^24: v is exact in F32, and the
// product of two 24-bit significands is exact in double, so rounding the
// double product to F32 and the single-precision product both round the
// same exact product once (overflow, underflow and NaN included). Adding to
// a sum rounds twice and keeps the double form.
template <uint32_t Width, bool Dark>
KX_TARGET_AVX2 KX_KERNEL_BODY bool fitsSingle(__m256i v)
{
    if constexpr (Width <= 3 && !Dark) {
        return true;  // x below 2^16
    } else if constexpr (kUnsignedStage<Width, Dark>) {
        return _mm256_testz_si256(v, _mm256_set1_epi32(static_cast<int>(0xFF000000u))) != 0;  // below 2^24
    } else {
        // v + 2^24 in [0, 2^25] as unsigned: v in [-2^24, 2^24].
        const __m256i shifted = _mm256_add_epi32(v, _mm256_set1_epi32(1 << 24));
        const __m256i limit = _mm256_set1_epi32(1 << 25);
        const __m256i over = _mm256_cmpeq_epi32(_mm256_max_epu32(shifted, limit), limit);
        return _mm256_movemask_epi8(over) == -1;
    }
}

// B tested first: above B gives B, else below A gives A; a NaN value fails
// both ordered comparisons and stays. max(a, x) is a > x ? a : x, which is
// x < a ? a : x for every pair, NaNs and signed zeros included.
KX_TARGET_AVX2 KX_KERNEL_BODY __m256d clipFour(__m256d x, __m256d a, __m256d b)
{
    return _mm256_blendv_pd(_mm256_max_pd(a, x), b, _mm256_cmp_pd(x, b, _CMP_GT_OQ));
}

// Whether a loop truncates double values into an integer output.
template <bool Gain, FinalStep Final, class Dst>
inline constexpr bool kTruncatesReals =
    !std::is_floating_point_v<Dst> && ((Gain && Final == FinalStep::None) || Final == FinalStep::Clip);

template <uint32_t Width, bool Dark, bool Gain, FinalStep Final, FrameMode Mode, class Dst, lanes::Truncation Form,
          class Refs>
KX_TARGET_AVX2 KX_KERNEL_BODY void eightElements(const void* input, Dst* out, const Refs& refs, int32_t i,
                                                 uint32_t& misses)
{
    constexpr bool kAdd = Mode == FrameMode::Add;
    const __m256i v = integerStage<Width, Dark>(input, refs, i);
    if constexpr (Final == FinalStep::None && !Gain) {
        lanes::storeIntegers<kAdd>(out + i, lanes::Integers<kUnsignedStage<Width, Dark>>{v});
    } else if constexpr (Final == FinalStep::None) {
        if constexpr (std::is_same_v<Dst, float> && !kAdd) {
            if (fitsSingle<Width, Dark>(v)) {
                _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_cvtepi32_ps(v), _mm256_loadu_ps(refs.gain + i)));
                return;
            }
        }
        lanes::storeReals<kAdd, Form>(out + i, realStage<Width, Dark, Gain>(v, refs, i), misses);
    } else if constexpr (Final == FinalStep::Threshold) {
        // A NaN value is not above A: the ordered comparison is false.
        const lanes::Reals r = realStage<Width, Dark, Gain>(v, refs, i);
        const __m256d a = _mm256_set1_pd(refs.a);
        const __m256i above =
            lanes::narrowMasks(_mm256_cmp_pd(r.low, a, _CMP_GT_OQ), _mm256_cmp_pd(r.high, a, _CMP_GT_OQ));
        lanes::storeIntegers<kAdd>(out + i, lanes::Integers<false>{_mm256_and_si256(above, _mm256_set1_epi32(1))});
    } else {
        static_assert(Final == FinalStep::Clip);
        const lanes::Reals r = realStage<Width, Dark, Gain>(v, refs, i);
        const __m256d a = _mm256_set1_pd(refs.a), b = _mm256_set1_pd(refs.b);
        lanes::storeReals<kAdd, Form>(out + i, lanes::Reals{clipFour(r.low, a, b), clipFour(r.high, a, b)}, misses);
    }
}

}  // namespace vector_loop

// Writes out[0, n rounded down to 8) and returns how many elements that is;
// the caller's plain loop writes the rest. redo(first, count) runs the plain
// loop over elements the logarithm could not settle.
template <uint32_t Width, bool Dark, bool Gain, FinalStep Final, FrameMode Mode, class Dst, class Refs, class Redo>
KX_TARGET_AVX2 KX_KERNEL_BODY int32_t vectorElementLoop(const void* input, void* output, int32_t n, const Refs& refs,
                                                        Redo redo)
{
    static_assert(kHasVectorLoop<Dark, Gain, Final, Mode, Dst>);
    Dst* const out = static_cast<Dst*>(output);
    const int32_t whole = n - n % 8;
    if constexpr (Final == FinalStep::Log) {
        // Blocks of 128 groups keep the list of unsettled groups small.
        constexpr int32_t kGroups = vector_loop::kLogBlockGroups;
        int32_t listed[kGroups];
        for (int32_t first = 0; first < whole; first += 8 * kGroups) {
            const int32_t groups = (whole - first) / 8 < kGroups ? (whole - first) / 8 : kGroups;
            int32_t count = 0;
            const int32_t after = first + 8 * groups;
            const int32_t nextGroups = (whole - after) / 8 < kGroups ? (whole - after) / 8 : kGroups;
            if constexpr (std::is_same_v<Dst, float>)
                count = vector_loop::singleLogBlock<Width, Dark, Gain, Mode>(input, out, refs, first, groups,
                                                                             nextGroups, listed);
            else if constexpr (std::is_same_v<Dst, double>)
                count = vector_loop::logBlock<Width, Dark, Gain, Mode>(input, out, refs, first, groups, nextGroups,
                                                                       listed);
            else
                count = vector_loop::truncatedLogBlock<Width, Dark, Gain, Mode>(input, out, refs, first, groups, listed);
            for (int32_t k = 0; k < count; ++k) redo(listed[k], 8);
        }
    } else if constexpr (vector_loop::kTruncatesReals<Gain, Final, Dst>) {
        // Blocks of 64 groups: when more than an eighth of a block's groups
        // needed the wide truncation, the next 8 blocks start with it. The
        // choice moves only the time; both forms give the same words.
        constexpr int32_t kBlock = 8 * 64;
        uint32_t wideBlocks = 0;
        for (int32_t first = 0; first < whole; first += kBlock) {
            const int32_t end = whole - first < kBlock ? whole : first + kBlock;
            uint32_t misses = 0;
            if (wideBlocks > 0) {
                --wideBlocks;
                for (int32_t i = first; i < end; i += 8)
                    vector_loop::eightElements<Width, Dark, Gain, Final, Mode, Dst, lanes::Truncation::Wide>(
                        input, out, refs, i, misses);
            } else {
                for (int32_t i = first; i < end; i += 8)
                    vector_loop::eightElements<Width, Dark, Gain, Final, Mode, Dst, lanes::Truncation::Narrow>(
                        input, out, refs, i, misses);
                if (misses > kBlock / 64) wideBlocks = 8;
            }
        }
    } else {
        uint32_t unused = 0;
        for (int32_t i = 0; i < whole; i += 8)
            vector_loop::eightElements<Width, Dark, Gain, Final, Mode, Dst, lanes::Truncation::Narrow>(input, out, refs,
                                                                                                       i, unused);
    }
    return whole;
}

}  // namespace kx::online

#endif