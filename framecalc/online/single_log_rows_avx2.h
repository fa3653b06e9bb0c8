// The logarithm step into F32 in float lanes. The plain loop stores
// (float)log10(p) of the double product p (or rounds stored + log10(p) once
// when it adds); here p is taken as an F32 pair: for values of at most 2^24
// formed in float lanes from v, gain and factor (direct_pair_avx2.h, within
// a proven distance of p, which widens the bound below), else split from
// the double p as high = (float)p,
// low = (float)(p - high). Its logarithm the pair form of vector_log_avx2.h
// (logEightOfSum, as singleLogEightOfPair calls it) forms in
// float-float, eight lanes at a time, with a bound on its error. A lane is
// stored only where that bound proves the plain loop's bits:
//
// - overwriting: where the bound settles the rounding to F32, as the
//   single-image logarithm does;
// - adding: the bound E holds the library's log10 in [H + L - E, H + L + E]
//   (H + L the float-float result); the double sums stored + (H + L -/+ 2E)
//   then hold the library's sum between them (2E: room for the roundings
//   of forming them, each far below E), and where both round to the same
//   F32 bits, so does the library's sum, as for the double lanes
//   (sumOfEight).
//
// p of 0 gives minus infinity and a negative p the library's NaN (when it
// gives one NaN for every negative argument), as in the double lanes (for
// a pair formed in float lanes, p is 0 where the high and v are). What
// else the float lanes cannot settle (p that is NaN, infinite, beyond F32 or
// below the pair's proven range; a rounding the bound leaves open) goes to
// the double lanes of log_rows_avx2.h, and what they leave to the plain
// loop.
#pragma once

#include <cstdint>
#include <limits>

#include "online/direct_pair_avx2.h"
#include "online/element_lanes_avx2.h"
#include "online/element_stages_avx2.h"
#include "online/log_rows_avx2.h"
#include "online/work_selection.h"
#include "simd/isa.h"

#ifdef KX_X86
#include <immintrin.h>

#include "ops/vector_log_avx2.h"

namespace kx::online::vector_loop {

// The pair's bound holds for high from 2^kSinglePairLeastExponent up: the
// lanes taken are those from 2^kLeastPairExponent to the largest finite F32.
inline constexpr int kLeastPairExponent = vector_log::kSinglePairLeastExponent;
static_assert(kLeastPairExponent > -126 && kLeastPairExponent < 0);
inline constexpr uint32_t kLeastPairBits = static_cast<uint32_t>(127 + kLeastPairExponent) << 23;

// All bits set where high is in [2^kLeastPairExponent, infinity): the
// unsigned bits - least below 0x7f800000 - least, as a signed comparison
// once 2^31 is added to both sides.
KX_TARGET_AVX2 KX_KERNEL_BODY __m256i pairLanes(__m256 high)
{
    const auto offset = static_cast<int32_t>(0x80000000u - kLeastPairBits);
    const auto limit = static_cast<int32_t>(0x7f800000u - kLeastPairBits - 0x80000000u);
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(limit),
                              _mm256_add_epi32(_mm256_castps_si256(high), _mm256_set1_epi32(offset)));
}

// high = (float)p and low = (float)(p - high); p - high is exact in double.
struct SinglePair {
    __m256 high;
    __m256 low;
};

KX_TARGET_AVX2 KX_KERNEL_BODY SinglePair pairOf(__m256d pLow, __m256d pHigh)
{
    const __m128 highOfLow = _mm256_cvtpd_ps(pLow), highOfHigh = _mm256_cvtpd_ps(pHigh);
    const __m128 lowOfLow = _mm256_cvtpd_ps(_mm256_sub_pd(pLow, _mm256_cvtps_pd(highOfLow)));
    const __m128 lowOfHigh = _mm256_cvtpd_ps(_mm256_sub_pd(pHigh, _mm256_cvtps_pd(highOfHigh)));
    return {_mm256_set_m128(highOfHigh, highOfLow), _mm256_set_m128(lowOfHigh, lowOfLow)};
}

// The products of a block of groups, as the pairs and as doubles (which
// the zero test and the double lanes read). A group whose pairs were formed
// in float lanes (direct_pair_avx2.h) has no doubles here.
struct SingleLogBuffers {
    alignas(32) float high[8 * kLogBlockGroups];
    alignas(32) float low[8 * kLogBlockGroups];
    alignas(32) double products[8 * kLogBlockGroups];
    bool ordinary[kLogBlockGroups];  // every lane of the group a pair lane
    bool direct[kLogBlockGroups];    // the pairs formed in float lanes
};

struct SingleLogConstants {
    vector_log::SingleTables tables;
    __m256 negativeValue;     // the library's log10 of a negative argument, rounded to F32
    __m256i negativeSettled;  // all bits set when that value is known
};

KX_TARGET_AVX2 inline SingleLogConstants singleLogConstants()
{
    const NegativeLogarithm& negative = negativeLogarithm();
    return {vector_log::loadSingleTables(), _mm256_set1_ps(static_cast<float>(negative.value)),
            _mm256_set1_epi32(negative.uniform ? -1 : 0)};
}

// What one group's float lanes give: the F32 results (overwriting), or the
// float-float result and its bound (adding), with the lanes each settles.
struct SingleLogOfEight {
    __m256 result;  // overwriting: the rounded logarithm
    __m256 high;    // adding: H, L and E
    __m256 low;
    __m256 bound;
    __m256i settled;  // lanes whose logarithm (or, adding, whose H, L, E) holds
};

// Pair lanes only where `lanes` is set (the others compute the logarithm
// of 1, which every form takes without trouble). Direct: pairs formed in
// float lanes, whose bound gains kDirectPairExtraLog10; overwriting, the
// rounding is then settled here from the pair form's H, L and bound, as
// logEightOfSum settles it, with the wider bound.
template <FrameMode Mode, bool Unusual, bool Direct = false>
KX_TARGET_AVX2 KX_KERNEL_BODY SingleLogOfEight singleLogOfEight(__m256 x, __m256 xLow, __m256i lanes,
                                                                const SingleLogConstants& c)
{
    if constexpr (Unusual) {
        x = _mm256_blendv_ps(_mm256_set1_ps(1.0f), x, _mm256_castsi256_ps(lanes));
        xLow = _mm256_and_ps(xLow, _mm256_castsi256_ps(lanes));
    }
    SingleLogOfEight r{};
    __m256i proven;
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    constexpr float kPairBound = vector_log::kSinglePairBoundLog10 + (Direct ? kDirectPairExtraLog10 : 0.0f);
    static_assert(!Direct || kPairBound - kDirectPairExtraLog10 == vector_log::kSinglePairBoundLog10,
                  "the wider bound is exact in F32");
    if constexpr (Mode == FrameMode::Overwrite && !Direct) {
        // singleLogEightOfPair, with its proven lanes as they come.
        r.result = vector_log::logEightOfSum<Log10Kind, true>(x, xLow, c.tables, proven, nullptr, nullptr, nullptr);
        r.settled = _mm256_and_si256(proven, lanes);
    } else if constexpr (Mode == FrameMode::Overwrite) {
        // The pair form's own ends, with the wider bound: where they round
        // to the same F32, so does the library's logarithm of p.
        __m256 cube, h, l;
        (void)vector_log::logEightOfSum<Log10Kind, true>(x, xLow, c.tables, proven, &cube, &h, &l);
        const __m256 rest = _mm256_fmadd_ps(_mm256_and_ps(cube, magnitude),
                                            _mm256_set1_ps(vector_log::kSingleCubeBoundLog10), _mm256_set1_ps(kPairBound));
        const __m256 bound =
            _mm256_fmadd_ps(_mm256_and_ps(h, magnitude), _mm256_set1_ps(vector_log::kSingleRelativeBound), rest);
        r.result = _mm256_add_ps(h, _mm256_sub_ps(l, bound));
        const __m256 above = _mm256_add_ps(h, _mm256_add_ps(l, bound));
        // The pair form proves nothing below 2^kSinglePairLeastExponent;
        // the direct pairs start far above it.
        static_assert(kDirectLeastExponent > vector_log::kSinglePairLeastExponent);
        r.settled = _mm256_and_si256(
            _mm256_cmpeq_epi32(_mm256_castps_si256(r.result), _mm256_castps_si256(above)), lanes);
    } else {
        // The bound of logEightOfSum for the pair: relative in H, in r^3, and
        // absolute for the split of p. `proven` speaks of the rounding of
        // the logarithm alone, which a sum does not store.
        __m256 cube;
        (void)vector_log::logEightOfSum<Log10Kind, true>(x, xLow, c.tables, proven, &cube, &r.high, &r.low);
        const __m256 rest = _mm256_fmadd_ps(_mm256_and_ps(cube, magnitude),
                                            _mm256_set1_ps(vector_log::kSingleCubeBoundLog10), _mm256_set1_ps(kPairBound));
        r.bound =
            _mm256_fmadd_ps(_mm256_and_ps(r.high, magnitude), _mm256_set1_ps(vector_log::kSingleRelativeBound), rest);
        r.settled = lanes;
    }
    return r;
}

// stored + r for eight stored elements and r = H + L on `pairs`, in F32
// arithmetic. With stored + H = s + e exactly (two-sum), t = e + L rounded
// and E' = 2E + 2^-45 |s|, the ends s + (t - E') and s + (t + E') hold
// stored + the library's log10 between them: E' covers E and the roundings
// of t, of t -/+ E' and of E' itself (each below 2^-48 |s| + 2^-45 |H|,
// and E is at least 2^-36 |H|). Rounding is monotonic, so where the two
// ends round to the same F32, the double sum the plain loop forms, between
// the same ends, rounds to it too (an end that is not a double lies far
// from every F32 rounding boundary: it is an F32 value plus one far below
// its ulp). Stored infinities are left to the double lanes.
struct SingleSum {
    __m256 sum;
    __m256i settled;  // lanes whose sum is the plain loop's
};

KX_TARGET_AVX2 KX_KERNEL_BODY SingleSum singleSumOfEight(__m256 stored, const SingleLogOfEight& log)
{
    const __m256 s = _mm256_add_ps(stored, log.high);
    const __m256 back = _mm256_sub_ps(s, stored);
    const __m256 e = _mm256_add_ps(_mm256_sub_ps(stored, _mm256_sub_ps(s, back)), _mm256_sub_ps(log.high, back));
    const __m256 t = _mm256_add_ps(e, log.low);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 room =
        _mm256_fmadd_ps(_mm256_and_ps(s, magnitude), _mm256_set1_ps(0x1p-45f), _mm256_add_ps(log.bound, log.bound));
    const __m256 from = _mm256_add_ps(s, _mm256_sub_ps(t, room));
    const __m256 to = _mm256_add_ps(s, _mm256_add_ps(t, room));
    const __m256i finite = _mm256_cmpgt_epi32(
        _mm256_set1_epi32(0x7f800000), _mm256_and_si256(_mm256_castps_si256(stored), _mm256_castps_si256(magnitude)));
    const __m256i agree = _mm256_cmpeq_epi32(_mm256_castps_si256(from), _mm256_castps_si256(to));
    return {from, _mm256_and_si256(_mm256_and_si256(agree, finite), log.settled)};
}

// One group through the float lanes: stored when settled, else left as it
// is for the double lanes. Unusual: lanes that are not pair lanes may be 0
// (minus infinity), negative (the library's NaN) or left over. A stored NaN
// stays the sum's NaN, quieted, as stored + 0 in double leaves it.
// Direct: pairs formed in float lanes, which keep no doubles; where some
// high is 0, the group's integer values are read again from the frames
// (its first element i).
template <bool Unusual, FrameMode Mode, bool Direct, uint32_t Width, bool Dark, class Refs>
KX_TARGET_AVX2 KX_KERNEL_BODY bool singleLogGroup(const SingleLogBuffers& b, int32_t group, float* out,
                                                  const SingleLogConstants& c, const void* input, const Refs& refs,
                                                  int32_t i)
{
    const __m256 x = _mm256_load_ps(b.high + 8 * group), xLow = _mm256_load_ps(b.low + 8 * group);
    const __m256i ones = _mm256_set1_epi32(-1);
    __m256i pairs = ones, zero = _mm256_setzero_si256(), negative = _mm256_setzero_si256();
    if constexpr (Unusual) {
        pairs = pairLanes(x);
        // p is 0 exactly, in double: high is 0 also for p below F32's range.
        // Tested only where some high is 0: negative products are the
        // common unusual lanes.
        const __m256 highZero = _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_EQ_OQ);
        if (!_mm256_testz_ps(highZero, highZero)) {
            if constexpr (Direct) {
                // A high of 0 with v = 0: p is 0 exactly (an infinite or NaN
                // gain or factor gives a NaN high). With v != 0 it is F32's
                // underflow, which the double lanes take.
                zero = _mm256_and_si256(_mm256_castps_si256(highZero),
                                        _mm256_cmpeq_epi32(integerStage<Width, Dark>(input, refs, i),
                                                           _mm256_setzero_si256()));
            } else {
                const __m256d z = _mm256_setzero_pd();
                zero = lanes::narrowMasks(_mm256_cmp_pd(_mm256_load_pd(b.products + 8 * group), z, _CMP_EQ_OQ),
                                          _mm256_cmp_pd(_mm256_load_pd(b.products + 8 * group + 4), z, _CMP_EQ_OQ));
            }
        }
        // high < 0 only where p < 0 (a p too small for F32 rounds to -0).
        negative =
            _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_LT_OQ)), c.negativeSettled);
    }
    const SingleLogOfEight log = singleLogOfEight<Mode, Unusual, Direct>(x, xLow, pairs, c);
    __m256 r;
    __m256i settled;
    if constexpr (Mode == FrameMode::Overwrite) {
        r = log.result;
        settled = log.settled;
    } else {
        const __m256 stored = _mm256_loadu_ps(out);
        const SingleSum sum = singleSumOfEight(stored, log);
        r = sum.sum;
        settled = sum.settled;
        if constexpr (Unusual) {
            // Minus infinity and the NaN are the sums of a finite stored element.
            const __m256i finite =
                _mm256_cmpgt_epi32(_mm256_set1_epi32(0x7f800000),
                                   _mm256_and_si256(_mm256_castps_si256(stored), _mm256_set1_epi32(0x7fffffff)));
            zero = _mm256_and_si256(zero, finite);
            negative = _mm256_and_si256(negative, finite);
        }
        const __m256 storedNaN = _mm256_cmp_ps(stored, stored, _CMP_UNORD_Q);
        r = _mm256_blendv_ps(r, _mm256_or_ps(stored, _mm256_castsi256_ps(_mm256_set1_epi32(0x00400000))), storedNaN);
        settled = _mm256_or_si256(settled, _mm256_castps_si256(storedNaN));
    }
    if constexpr (Unusual) {
        r = _mm256_blendv_ps(r, _mm256_set1_ps(-std::numeric_limits<float>::infinity()), _mm256_castsi256_ps(zero));
        r = _mm256_blendv_ps(r, c.negativeValue, _mm256_castsi256_ps(negative));
        settled = _mm256_or_si256(settled, _mm256_or_si256(zero, negative));
    }
    if (!_mm256_testc_si256(settled, ones)) return false;
    _mm256_storeu_ps(out, r);
    return true;
}

// Whether a family's blocks form their pairs in float lanes: values of at
// most 2^24 (always below 2^16 without a dark frame, checked group by group
// with one). Not the 32-bit family: its values may reach 2^32, and where
// they stay below 2^24 the check and the second form cost it more than
// the pairs save (8% more time on frames the caches hold).
template <uint32_t Width, bool Dark>
inline constexpr bool kDirectPairs = Width <= 3;

template <uint32_t Width, bool Dark>
inline constexpr bool kEveryGroupDirect = kDirectPairs<Width, Dark> && !Dark;

// The float lanes over a block's groups; the groups they leave are listed
// (by group) in `left`. Mixed: every group takes the unusual form.
template <uint32_t Width, bool Dark, bool Mixed, FrameMode Mode, bool Direct, bool EveryDirect, class Refs>
KX_TARGET_AVX2 KX_KERNEL_BODY int32_t singleLogPass(const SingleLogBuffers& b, const void* input, const Refs& refs,
                                                    float* out, int32_t first, int32_t groups, int32_t* left,
                                                    const NextBlock& next)
{
    const SingleLogConstants c = singleLogConstants();
    int32_t count = 0;
    for (int32_t group = 0; group < groups; ++group) {
        fetchAhead(next, group);
        const int32_t i = first + 8 * group;
        float* const at = out + i;
        const bool unusual = Mixed || !b.ordinary[group];
        bool stored = false;
        if (Direct && (EveryDirect || b.direct[group]))
            stored = unusual ? singleLogGroup<true, Mode, true, Width, Dark>(b, group, at, c, input, refs, i)
                             : singleLogGroup<false, Mode, true, Width, Dark>(b, group, at, c, input, refs, i);
        else
            stored = unusual ? singleLogGroup<true, Mode, false, Width, Dark>(b, group, at, c, input, refs, i)
                             : singleLogGroup<false, Mode, false, Width, Dark>(b, group, at, c, input, refs, i);
        // Kept always and counted only when needed: no second branch.
        left[count] = group;
        count += stored ? 0 : 1;
    }
    return count;
}

// The double products of eight elements, as the plain loop forms them.
template <uint32_t Width, bool Dark, bool Gain, class Refs>
KX_TARGET_AVX2 KX_KERNEL_BODY lanes::Reals doubleProducts(const void* input, const Refs& refs, int32_t i)
{
    const __m256i v = integerStage<Width, Dark>(input, refs, i);
    const lanes::Reals value = realStage<Width, Dark, Gain>(v, refs, i);
    const lanes::Reals f = lanes::realsOfSingles(refs.factor + i);
    return {_mm256_mul_pd(value.low, f.low), _mm256_mul_pd(value.high, f.high)};
}

// One block of groups of eight with the logarithm into F32: the products
// and their pairs first, then the float lanes, then the double lanes for
// the groups those leave; returns the groups left to the plain loop (by
// first element) in `listed`.
template <uint32_t Width, bool Dark, bool Gain, FrameMode Mode, class Refs>
KX_NOINLINE KX_TARGET_AVX2 int32_t singleLogBlock(const void* input, float* out, const Refs& refs, int32_t first,
                                                  int32_t groups, int32_t nextGroups, int32_t* listed)
{
    constexpr bool kDirect = kDirectPairs<Width, Dark>;
    constexpr bool kEveryDirect = kEveryGroupDirect<Width, Dark>;
    const NextBlock next = nextBlockAfter<Width, Dark, Gain>(input, refs, first, groups, nextGroups);
    SingleLogBuffers b;
    const __m256i ones = _mm256_set1_epi32(-1);
    int32_t unusualGroups = 0;
    for (int32_t group = 0; group < groups; ++group) {
        const int32_t i = first + 8 * group;
        const __m256i v = integerStage<Width, Dark>(input, refs, i);
        bool ordinary = false;
        bool direct = false;
        if constexpr (kDirect) direct = kEveryDirect || exactInSingle(v);
        if (direct) {
            const DirectPair pair = directPairOf<Gain>(v, Gain ? refs.gain + i : nullptr, refs.factor + i);
            _mm256_store_ps(b.high + 8 * group, pair.high);
            _mm256_store_ps(b.low + 8 * group, pair.low);
            ordinary = _mm256_testc_si256(pair.usable, ones) != 0;
        } else {
            const lanes::Reals value = realStage<Width, Dark, Gain>(v, refs, i);
            const lanes::Reals f = lanes::realsOfSingles(refs.factor + i);
            const __m256d pLow = _mm256_mul_pd(value.low, f.low), pHigh = _mm256_mul_pd(value.high, f.high);
            _mm256_store_pd(b.products + 8 * group, pLow);
            _mm256_store_pd(b.products + 8 * group + 4, pHigh);
            const SinglePair pair = pairOf(pLow, pHigh);
            _mm256_store_ps(b.high + 8 * group, pair.high);
            _mm256_store_ps(b.low + 8 * group, pair.low);
            ordinary = _mm256_testc_si256(pairLanes(pair.high), ones) != 0;
        }
        b.direct[group] = direct;
        b.ordinary[group] = ordinary;
        unusualGroups += ordinary ? 0 : 1;
    }
    int32_t left[kLogBlockGroups];
    // More than one group in eight unusual: the branch would miss often.
    const int32_t leftCount = unusualGroups * 8 > groups
                                  ? singleLogPass<Width, Dark, true, Mode, kDirect, kEveryDirect>(b, input, refs, out,
                                                                                                  first, groups, left, next)
                                  : singleLogPass<Width, Dark, false, Mode, kDirect, kEveryDirect>(b, input, refs, out,
                                                                                                   first, groups, left, next);
    int32_t count = 0;
    if (leftCount > 0) {
        const LogConstants constants = logConstantsFor<float>();
        alignas(32) double products[8];
        for (int32_t k = 0; k < leftCount; ++k) {
            const int32_t i = first + 8 * left[k];
            const double* p = b.products + 8 * left[k];
            if (b.direct[left[k]]) {
                // Formed again as doubles: the float lanes kept none.
                const lanes::Reals r = doubleProducts<Width, Dark, Gain>(input, refs, i);
                _mm256_store_pd(products, r.low);
                _mm256_store_pd(products + 4, r.high);
                p = products;
            }
            if (!unusualGroup<Mode>(p, out + i, constants)) listed[count++] = i;
        }
    }
    return count;
}

}  // namespace kx::online::vector_loop

#endif
