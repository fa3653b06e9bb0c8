// The element loops of element_kernels.h written out for AVX2, eight
// elements per step, for every family, combination and output type. Each step performs elementValue and
// storeElement / addElement on the same values in the same order, so the
// results are the plain loop's bit for bit; the kernel path test compares
// them over the whole grid.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "online/element_lanes_avx2.h"
#include "online/truncated_log_avx2.h"
#include "online/work_selection.h"
#include "simd/isa.h"

#ifdef KX_X86
#include <immintrin.h>

#include "ops/double_log_avx2.h"
#include "ops/vector_log_avx2.h"

namespace kx::online {

template <bool Dark, bool Gain, FinalStep Final, FrameMode Mode, class Dst>
inline constexpr bool kHasVectorLoop = Dark || Gain || Final != FinalStep::None || Mode == FrameMode::Add;

namespace vector_loop {

// log10 of a negative argument, when the library gives the same NaN for
// each of a spread of negative arguments (as C libraries do: they compute
// one invalid operation); otherwise such lanes go back to the library.
struct NegativeLogarithm {
    bool uniform;
    double value;
};

inline const NegativeLogarithm& negativeLogarithm()
{
    static const NegativeLogarithm known = [] {
        const double arguments[] = {-1.0,
                                    -0.5,
                                    -3.0e-308,
                                    -4.9e-324,
                                    -1.0e300,
                                    -std::numeric_limits<double>::max(),
                                    -std::numeric_limits<double>::infinity()};
        const uint64_t first = std::bit_cast<uint64_t>(std::log10(arguments[0]));
        bool uniform = std::isnan(std::log10(arguments[0]));
        for (double a : arguments) uniform = uniform && std::bit_cast<uint64_t>(std::log10(a)) == first;
        return NegativeLogarithm{uniform, std::bit_cast<double>(first)};
    }();
    return known;
}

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

// Positive, normal and finite, the lanes the vector log10 takes: bit
// patterns from 0x0010... to 0x7fef..., which adding 0x7ff0... moves to
// the signed values below -0x0020... and every other pattern above them.
KX_TARGET_AVX2 KX_KERNEL_BODY __m256d ordinaryProducts(__m256d p)
{
    const __m256i moved = _mm256_add_epi64(_mm256_castpd_si256(p), _mm256_set1_epi64x(0x7ff0000000000000));
    return _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_set1_epi64x(-0x0020000000000000), moved));
}

// The logarithm of four products p = v x f, as the plain loop's log10 gives
// it wherever `settled` is set: exactly into F64, elsewhere up to the vector
// log10's error on `ordinary` lanes (below kMidpointGuardAvx2 / 4 double
// ulps; exact elsewhere). 0 gives minus infinity and a negative p that
// log10's NaN (logConstantsFor); NaN, +infinity and subnormal p (which an integer
// times two F32 factors cannot reach) are not settled.
struct LogOfFour {
    __m256d r;
    __m256d ordinary;
    __m256d settled;
};

struct LogConstants {
    vector_log::CellRegisters tables;
    __m256d negativeValue;
    __m256d negativeSettled;
};

// Into F64 the layer's own log10 (double_log.h) settles every ordinary lane
// exactly; into F32 the faster vector log10 of vector_log_avx2.h settles
// those its checks below allow. Integer outputs take truncated_log_avx2.h.
template <class Dst>
inline constexpr bool kOwnLog10 = std::is_same_v<Dst, double>;

template <class Dst>
KX_TARGET_AVX2 KX_KERNEL_BODY __m256d log10OfOrdinaryFour(__m256d p, const LogConstants& c)
{
    if constexpr (kOwnLog10<Dst>)
        return double_log::logOfFour<true>(p);
    else
        return vector_log::logOfDoubles<Log10Kind>(p, c.tables);
}

// The layer's own log10 gives one NaN for every negative argument; into F32
// the library's, as negativeLogarithm() found it.
template <class Dst>
KX_TARGET_AVX2 inline LogConstants logConstantsFor()
{
    if constexpr (std::is_same_v<Dst, float>) {
        const NegativeLogarithm& negative = negativeLogarithm();
        return {vector_log::loadCellRegisters<Log10Kind>(), _mm256_set1_pd(negative.value),
                _mm256_castsi256_pd(_mm256_set1_epi64x(negative.uniform ? -1 : 0))};
    } else {
        return {vector_log::loadCellRegisters<Log10Kind>(),
                _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(double_log::kInvalidBits))),
                _mm256_castsi256_pd(_mm256_set1_epi64x(-1))};
    }
}

template <class Dst>
KX_TARGET_AVX2 KX_KERNEL_BODY LogOfFour logOfUnusualFour(__m256d p, __m256d ordinary, const LogConstants& c)
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d isZero = _mm256_cmp_pd(p, zero, _CMP_EQ_OQ);
    const __m256d negative = _mm256_cmp_pd(p, zero, _CMP_LT_OQ);
    const __m256d fast = log10OfOrdinaryFour<Dst>(_mm256_blendv_pd(_mm256_set1_pd(1.0), p, ordinary), c);
    __m256d r = _mm256_blendv_pd(fast, _mm256_set1_pd(-std::numeric_limits<double>::infinity()), isZero);
    r = _mm256_blendv_pd(r, c.negativeValue, negative);
    const __m256d settled = _mm256_or_pd(_mm256_or_pd(ordinary, isZero), _mm256_and_pd(negative, c.negativeSettled));
    return {r, ordinary, settled};
}

// Into a sum: the library's log10 r' lies within 2^14 ulps of r (2^-38 |r|)
// on ordinary lanes and is r elsewhere. With m = 2^-37 |r| (ordinary lanes;
// 0 elsewhere) the rounded r - m and r + m still hold r' between them, the
// double sum stored + x never decreases as x grows, nor does its rounding to
// F32: where the two ends give the same F32 bits, so does the library's sum,
// and those bits are what is stored. A stored NaN meets 0 in place of r (as
// lanes::sumKeepingStoredNaN), so both ends are that NaN.
struct SumOfEight {
    __m256 sum;
    bool settled;
};

KX_TARGET_AVX2 KX_KERNEL_BODY void sumEnds(__m256d stored, __m256d r, __m256d ordinary, __m128& low, __m128& high)
{
    const __m256d v = _mm256_andnot_pd(_mm256_cmp_pd(stored, stored, _CMP_UNORD_Q), r);
    const __m256d m =
        _mm256_and_pd(ordinary, _mm256_mul_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), v), _mm256_set1_pd(0x1p-37)));
    low = _mm256_cvtpd_ps(_mm256_add_pd(stored, _mm256_sub_pd(v, m)));
    high = _mm256_cvtpd_ps(_mm256_add_pd(stored, _mm256_add_pd(v, m)));
}

KX_TARGET_AVX2 KX_KERNEL_BODY SumOfEight sumOfEight(const float* out, const LogOfFour& low, const LogOfFour& high)
{
    const lanes::Reals stored = lanes::realsOfSingles(out);
    __m128 lowFrom, lowTo, highFrom, highTo;
    sumEnds(stored.low, low.r, low.ordinary, lowFrom, lowTo);
    sumEnds(stored.high, high.r, high.ordinary, highFrom, highTo);
    const __m256i from = _mm256_castps_si256(_mm256_set_m128(highFrom, lowFrom));
    const __m256i to = _mm256_castps_si256(_mm256_set_m128(highTo, lowTo));
    return {_mm256_castsi256_ps(from), _mm256_movemask_epi8(_mm256_cmpeq_epi32(from, to)) == -1};
}

// Groups of eight per block of the logarithm loops.
inline constexpr int32_t kLogBlockGroups = 128;

// The next block's frames, fetched while the logarithms of this one run:
// the first pass reads them, and with the second pass reading nothing from
// memory the hardware would otherwise leave the bus idle meanwhile.
struct NextBlock {
    const unsigned char* input;
    const int32_t* dark;  // null when unused, as are the others
    const float* gain;
    const float* factor;
    uint32_t width;  // bytes per input element
    int32_t groups;  // 0: no next block
};

// Group g of the block fetches the lines of the next block's group g (the
// even groups: a line holds two groups of 4-byte elements).
KX_TARGET_AVX2 KX_KERNEL_BODY void fetchAhead(const NextBlock& next, int32_t group)
{
    if (group >= next.groups || (group & 1) != 0) return;
    const std::ptrdiff_t at = std::ptrdiff_t{8} * group;
    _mm_prefetch(reinterpret_cast<const char*>(next.input + at * next.width), _MM_HINT_T0);
    if (next.dark != nullptr) _mm_prefetch(reinterpret_cast<const char*>(next.dark + at), _MM_HINT_T0);
    if (next.gain != nullptr) _mm_prefetch(reinterpret_cast<const char*>(next.gain + at), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(next.factor + at), _MM_HINT_T0);
}

// The logarithms of a block's products into F32 or F64: each settled group
// is stored; a group with an unsettled lane is listed and left untouched,
// for the plain loop to write. Mixed: every group takes the form that
// handles unusual products, with no branch to mispredict where they are
// common (a dark frame above much of the input); otherwise groups of
// ordinary products take the shorter form.
template <bool Mixed, FrameMode Mode, class Dst>
KX_TARGET_AVX2 KX_KERNEL_BODY int32_t logPass(const double* products, const bool* ordinaryGroups, Dst* out,
                                              int32_t first, int32_t groups, int32_t* listed,
                                              const LogConstants& constants, const NextBlock& next)
{
    static_assert(std::is_floating_point_v<Dst>);
    constexpr bool kAdd = Mode == FrameMode::Add;
    int32_t count = 0;
    for (int32_t group = 0; group < groups; ++group) {
        const int32_t i = first + 8 * group;
        fetchAhead(next, group);
        const __m256d pLow = _mm256_load_pd(products + 8 * group), pHigh = _mm256_load_pd(products + 8 * group + 4);
        LogOfFour low, high;
        bool ready = true;
        if (!Mixed && ordinaryGroups[group]) {
            const __m256d every = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
            low = {log10OfOrdinaryFour<Dst>(pLow, constants), every, every};
            high = {log10OfOrdinaryFour<Dst>(pHigh, constants), every, every};
        } else {
            const __m256d ordinaryLow = ordinaryProducts(pLow), ordinaryHigh = ordinaryProducts(pHigh);
            low = logOfUnusualFour<Dst>(pLow, ordinaryLow, constants);
            high = logOfUnusualFour<Dst>(pHigh, ordinaryHigh, constants);
            ready = _mm256_movemask_pd(_mm256_and_pd(low.settled, high.settled)) == 0xF;
        }
        if constexpr (std::is_same_v<Dst, float> && kAdd) {
            // The sum is what is rounded: stored + r, the stored element first.
            const SumOfEight sum = sumOfEight(out + i, low, high);
            if (!(ready && sum.settled)) {
                listed[count++] = i;
                continue;
            }
            _mm256_storeu_ps(out + i, sum.sum);
            continue;
        } else if constexpr (std::is_same_v<Dst, float>) {
            // Minus infinity and NaN have no bits below F32 precision.
            const __m256i closeToMidpoint = vector_log::nearSingleMidpointEight(low.r, high.r);
            ready = ready && _mm256_testz_si256(closeToMidpoint, closeToMidpoint);
        }
        if (!ready) {
            listed[count++] = i;
            continue;
        }
        uint32_t unused = 0;
        lanes::storeReals<kAdd>(out + i, lanes::Reals{low.r, high.r}, unused);
    }
    return count;
}

// One block of groups of eight with the logarithm into F32 or F64, in two
// passes: the products into a buffer that stays in the first-level cache,
// then the logarithms. Each loop is short enough for the processor to
// overlap many groups' long chains of dependent operations, which one loop
// doing both could not. Out of line with no calls inside, so the tables
// stay in registers.
template <uint32_t Width, bool Dark, bool Gain, FrameMode Mode, class Dst, class Refs>
KX_NOINLINE KX_TARGET_AVX2 int32_t logBlock(const void* input, Dst* out, const Refs& refs, int32_t first,
                                            int32_t groups, int32_t nextGroups, int32_t* listed)
{
    NextBlock next{nullptr, nullptr, nullptr, nullptr, Width, nextGroups};
    if (nextGroups > 0) {
        const int32_t start = first + 8 * groups;
        next.input = static_cast<const unsigned char*>(input) + std::ptrdiff_t{start} * Width;
        if constexpr (Dark) next.dark = refs.dark + start;
        if constexpr (Gain) next.gain = refs.gain + start;
        next.factor = refs.factor + start;
    }
    alignas(32) double products[8 * kLogBlockGroups];
    bool ordinaryGroups[kLogBlockGroups];  // every product of the group ordinary
    int32_t unusualGroups = 0;
    for (int32_t group = 0; group < groups; ++group) {
        const int32_t i = first + 8 * group;
        const __m256i v = integerStage<Width, Dark>(input, refs, i);
        const lanes::Reals value = realStage<Width, Dark, Gain>(v, refs, i);
        const lanes::Reals f = lanes::realsOfSingles(refs.factor + i);
        const __m256d pLow = _mm256_mul_pd(value.low, f.low), pHigh = _mm256_mul_pd(value.high, f.high);
        _mm256_store_pd(products + 8 * group, pLow);
        _mm256_store_pd(products + 8 * group + 4, pHigh);
        const bool ordinary = _mm256_movemask_pd(_mm256_and_pd(ordinaryProducts(pLow), ordinaryProducts(pHigh))) == 0xF;
        ordinaryGroups[group] = ordinary;
        unusualGroups += ordinary ? 0 : 1;
    }
    const LogConstants constants = logConstantsFor<Dst>();
    // More than one group in eight unusual: the branch would miss often.
    if (unusualGroups * 8 > groups)
        return logPass<true, Mode>(products, ordinaryGroups, out, first, groups, listed, constants, next);
    return logPass<false, Mode>(products, ordinaryGroups, out, first, groups, listed, constants, next);
}

// The same block into integer outputs, which keep only the truncated
// logarithm: single-precision lanes settle it (truncated_log_avx2.h).
template <uint32_t Width, bool Dark, bool Gain, FrameMode Mode, class Dst, class Refs>
KX_NOINLINE KX_TARGET_AVX2 int32_t truncatedLogBlock(const void* input, Dst* out, const Refs& refs, int32_t first,
                                                     int32_t groups, int32_t* listed)
{
    const truncated_log::CellTables tables = truncated_log::loadCellTables();
    int32_t count = 0;
    for (int32_t group = 0; group < groups; ++group) {
        const int32_t i = first + 8 * group;
        const __m256i v = integerStage<Width, Dark>(input, refs, i);
        const truncated_log::Words w = truncated_log::wordsOfEight<kUnsignedStage<Width, Dark>, Gain>(
            v, Gain ? refs.gain + i : nullptr, refs.factor + i, tables);
        if (!w.settled) {
            listed[count++] = i;
            continue;
        }
        lanes::putWords<Mode == FrameMode::Add>(out + i, w.words);
    }
    return count;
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
            if constexpr (std::is_floating_point_v<Dst>)
            {
                const int32_t after = first + 8 * groups;
                const int32_t nextGroups = (whole - after) / 8 < kGroups ? (whole - after) / 8 : kGroups;
                count = vector_loop::logBlock<Width, Dark, Gain, Mode>(input, out, refs, first, groups, nextGroups,
                                                                       listed);
            }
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
