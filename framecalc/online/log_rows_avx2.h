// The logarithm step's AVX2 blocks into F64 and F32 (double lanes) and
// into integer outputs (truncated_log_avx2.h): the products of a block
// first, then their logarithms, each stored only where it is known to be
// the plain loop's; the rest are listed for the plain loop.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "online/element_lanes_avx2.h"
#include "online/element_stages_avx2.h"
#include "online/truncated_log_avx2.h"
#include "online/work_selection.h"
#include "simd/isa.h"

#ifdef KX_X86
#include <immintrin.h>

#include "ops/double_log_avx2.h"
#include "ops/vector_log_avx2.h"

namespace kx::online::vector_loop {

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

// The next block after a block of `groups` groups from element `first`.
template <uint32_t Width, bool Dark, bool Gain, class Refs>
KX_TARGET_AVX2 KX_KERNEL_BODY NextBlock nextBlockAfter(const void* input, const Refs& refs, int32_t first,
                                                       int32_t groups, int32_t nextGroups)
{
    NextBlock next{nullptr, nullptr, nullptr, nullptr, Width, nextGroups};
    if (nextGroups > 0) {
        const int32_t start = first + 8 * groups;
        next.input = static_cast<const unsigned char*>(input) + std::ptrdiff_t{start} * Width;
        if constexpr (Dark) next.dark = refs.dark + start;
        if constexpr (Gain) next.gain = refs.gain + start;
        next.factor = refs.factor + start;
    }
    return next;
}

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

// Stores a group's logarithms where every lane is settled and returns
// whether it did; `ready` says the logarithms themselves are settled.
template <FrameMode Mode, class Dst>
KX_TARGET_AVX2 KX_KERNEL_BODY bool storeSettled(Dst* out, const LogOfFour& low, const LogOfFour& high, bool ready)
{
    static_assert(std::is_floating_point_v<Dst>);
    constexpr bool kAdd = Mode == FrameMode::Add;
    if constexpr (std::is_same_v<Dst, float> && kAdd) {
        // The sum is what is rounded: stored + r, the stored element first.
        const SumOfEight sum = sumOfEight(out, low, high);
        if (!(ready && sum.settled)) return false;
        _mm256_storeu_ps(out, sum.sum);
        return true;
    } else {
        if constexpr (std::is_same_v<Dst, float>) {
            // Minus infinity and NaN have no bits below F32 precision.
            const __m256i closeToMidpoint = vector_log::nearSingleMidpointEight(low.r, high.r);
            ready = ready && _mm256_testz_si256(closeToMidpoint, closeToMidpoint);
        }
        if (!ready) return false;
        uint32_t unused = 0;
        lanes::storeReals<kAdd>(out, lanes::Reals{low.r, high.r}, unused);
        return true;
    }
}

// One group of eight products of any kind in double lanes, stored where
// settled; returns whether it was.
template <FrameMode Mode, class Dst>
KX_TARGET_AVX2 KX_KERNEL_BODY bool unusualGroup(const double* products, Dst* out, const LogConstants& constants)
{
    const __m256d pLow = _mm256_load_pd(products), pHigh = _mm256_load_pd(products + 4);
    const LogOfFour low = logOfUnusualFour<Dst>(pLow, ordinaryProducts(pLow), constants);
    const LogOfFour high = logOfUnusualFour<Dst>(pHigh, ordinaryProducts(pHigh), constants);
    return storeSettled<Mode>(out, low, high, _mm256_movemask_pd(_mm256_and_pd(low.settled, high.settled)) == 0xF);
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
    int32_t count = 0;
    for (int32_t group = 0; group < groups; ++group) {
        const int32_t i = first + 8 * group;
        fetchAhead(next, group);
        bool stored = false;
        if (!Mixed && ordinaryGroups[group]) {
            const __m256d every = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
            const LogOfFour low{log10OfOrdinaryFour<Dst>(_mm256_load_pd(products + 8 * group), constants), every,
                                every};
            const LogOfFour high{log10OfOrdinaryFour<Dst>(_mm256_load_pd(products + 8 * group + 4), constants), every,
                                 every};
            stored = storeSettled<Mode>(out + i, low, high, true);
        } else {
            stored = unusualGroup<Mode>(products + 8 * group, out + i, constants);
        }
        if (!stored) listed[count++] = i;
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
    const NextBlock next = nextBlockAfter<Width, Dark, Gain>(input, refs, first, groups, nextGroups);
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
KX_NOINLINE KX_TARGET_AVX2 int32_t truncatedLogBlock(const void* input, Dst* out, const Refs& frameRefs, int32_t first,
                                                     int32_t groups, int32_t* listed)
{
    // A local copy: stores through Dst* (a char type for I8/U8) could
    // otherwise alias the caller's record and reload its pointers each group.
    const Refs refs = frameRefs;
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

}  // namespace kx::online::vector_loop

#endif
