// The logarithms of vector_log.h for F32 results, with AVX2 and FMA, in
// up to three stages that all store the F32 value the standard library's
// double logarithm rounds to: eight float lanes in float-float with a
// proven error bound (singleLogEight, below), which settle all but about
// 0.05% of the lanes; the groups of eight they leave go through double
// lanes (logOfSingles), and the few of those near an F32 rounding
// boundary, or with a value that is not positive, normal and finite,
// through the portable form. The double results differ from the portable
// form's by a few thousand double ulps at most, far less than either is
// from an F32 rounding boundary unless the guard below catches it.
//
// The double lanes: four at a time, from the F32 values widened exactly: x = 2^k m
// with m in [0.71875, 1.4375) by integer arithmetic on the bit pattern, and
// m in one of the 8 cells of vector_log_table.h, whose values are read with
// register permutes (no gathers). r = m * invc - 1 is exact: m has 24
// significant bits and invc 20, so the product has at most 44, and it lies
// in [0.5, 2], so subtracting 1 is exact too. Then
// ln(x) = k ln2 + ln(1 / invc) + r + r^2 q(r), and log10 is formed the same
// way from log10 2, log10(1 / invc), r / ln(10) and q / ln(10).
//
// The error: q's relative error is below 2^-41.8, the cell's logarithm is
// rounded to double, k times the high part of the logarithm of 2 is exact,
// and r / ln(10) adds one rounding. Outside cell 4 at k = 0 the
// result is at least 0.03 in size; in cell 4 at k = 0 it is r + r^2 q(r)
// with r exact, so the error is relative there too. A test measures the
// worst case against the library (a few thousand double ulps) and
// kMidpointGuardAvx2 is four times that at least.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "ops/vector_log.h"
#include "ops/vector_log_table.h"
#include "simd/isa.h"
#include "simd/widen_avx2.h"

#ifdef KX_X86
#include <immintrin.h>

namespace kx::vector_log {

inline constexpr int64_t kMidpointGuardAvx2 = 16384;

// A table of 8 doubles as its low and high 32-bit halves: what the 32-bit
// permute reads, two lanes per double.
struct CellHalves {
    alignas(32) uint32_t low[8];
    alignas(32) uint32_t high[8];
};

constexpr CellHalves halvesOf(const double (&table)[8])
{
    CellHalves halves{};
    for (int i = 0; i < 8; ++i) {
        const auto bits = std::bit_cast<uint64_t>(table[i]);
        halves.low[i] = static_cast<uint32_t>(bits);
        halves.high[i] = static_cast<uint32_t>(bits >> 32);
    }
    return halves;
}

inline constexpr CellHalves kInverseHalves = halvesOf(kLogCellInverse);

// What ln and log10 differ in: the cell logarithms, the logarithm of 2 in
// two parts, the tail polynomial, and the factor of r (1 / ln(10) for log10).
template <class Log>
struct LogConstants;

template <>
struct LogConstants<LnKind> {
    static constexpr CellHalves cells = halvesOf(kLogOfCell);
    static constexpr double twoHigh = kLn2High;
    static constexpr double twoLow = kLn2Low;
    static constexpr const double (&tail)[7] = kLog1pTail;
};

template <>
struct LogConstants<Log10Kind> {
    static constexpr CellHalves cells = halvesOf(kLog10OfCell);
    static constexpr double twoHigh = kLog10Of2High;
    static constexpr double twoLow = kLog10Of2Low;
    static constexpr const double (&tail)[7] = kLog10pTail;
    static constexpr double ofR = 0x1.bcb7b1526e50ep-2;
};

KX_TARGET_AVX2 inline __m256d splat(double v) { return _mm256_set1_pd(v); }

KX_TARGET_AVX2 inline __m256i splat64(unsigned long long v) { return _mm256_set1_epi64x(static_cast<long long>(v)); }

// The tables as registers: invc's low halves are all zero (20 significant bits).
struct CellRegisters {
    __m256i inverseHigh;
    __m256i logLow;
    __m256i logHigh;
};

template <class Log>
KX_TARGET_AVX2 inline CellRegisters loadCellRegisters()
{
    return {_mm256_load_si256(reinterpret_cast<const __m256i*>(kInverseHalves.high)),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(LogConstants<Log>::cells.low)),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(LogConstants<Log>::cells.high))};
}

// The logarithm of four positive normal finite values that are F32 values.
template <class Log>
KX_TARGET_AVX2 inline __m256d logOfSingles(__m256d x, const CellRegisters& tables)
{
    using C = LogConstants<Log>;
    // The offset from the first cell, with 1024 added to k so that its top
    // 12 bits read as a non-negative k + 1024 and the rest as m's offset.
    const __m256i fromStart = _mm256_sub_epi64(_mm256_castpd_si256(x), splat64(kLogCellStart - (1024ull << 52)));
    const __m256d m = _mm256_castsi256_pd(
        _mm256_add_epi64(_mm256_and_si256(fromStart, splat64(0x000fffffffffffffull)), splat64(kLogCellStart)));
    // k as a double without an int64 conversion: 2^52 + (k + 1024), less 2^52 + 1024.
    const __m256d k = _mm256_sub_pd(
        _mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(fromStart, 52), splat64(0x4330000000000000ull))),
        splat(0x1p52 + 1024.0));
    // The cell is bits 49-51, the low 3 bits of the high half shifted by 17
    // (all the permute reads), copied into the low half.
    const __m256i cell = _mm256_shuffle_epi32(_mm256_srli_epi32(fromStart, kLogCellShift - 3), 0xF5);
    const __m256d invc = _mm256_castsi256_pd(
        _mm256_blend_epi32(_mm256_setzero_si256(), _mm256_permutevar8x32_epi32(tables.inverseHigh, cell), 0xAA));
    const __m256d logOfCell = _mm256_castsi256_pd(_mm256_blend_epi32(
        _mm256_permutevar8x32_epi32(tables.logLow, cell), _mm256_permutevar8x32_epi32(tables.logHigh, cell), 0xAA));
    const __m256d r = _mm256_fmsub_pd(m, invc, splat(1.0));
    __m256d q = splat(C::tail[0]);
    for (int i = 1; i < 7; ++i) q = _mm256_fmadd_pd(q, r, splat(C::tail[i]));
    const __m256d high = _mm256_fmadd_pd(k, splat(C::twoHigh), logOfCell);
    const __m256d low = _mm256_fmadd_pd(_mm256_mul_pd(r, r), q, _mm256_mul_pd(k, splat(C::twoLow)));
    if constexpr (std::is_same_v<Log, LnKind>)
        return _mm256_add_pd(high, _mm256_add_pd(r, low));
    else
        return _mm256_add_pd(high, _mm256_fmadd_pd(r, splat(C::ofR), low));  // r / ln(10): one more rounding
}

// The same logarithm of four positive normal finite doubles of any
// precision (products, say). Everything above holds but the exactness of
// r: with m of 53 bits, the fused m * invc - 1 is rounded once, an error of
// at most half an ulp of r, below 2^-58. Where the result is r + r^2 q(r)
// (cell 4 at k = 0, invc = 1) r is exact again, m - 1 by Sterbenz's lemma;
// elsewhere the result is at least 0.013, so this adds at most about two
// ulps. A test measures the worst case against the library over doubles.
template <class Log>
KX_TARGET_AVX2 inline __m256d logOfDoubles(__m256d x, const CellRegisters& tables)
{
    return logOfSingles<Log>(x, tables);
}

// Eight source elements as F32 values (exact for every source type here).
template <class Src>
KX_TARGET_AVX2 inline __m256 loadEightAsSingle(const Src* src)
{
    if constexpr (std::is_same_v<Src, float>) {
        return _mm256_loadu_ps(src);
    } else {
        return _mm256_cvtepi32_ps(simd::widenEight(src));
    }
}

// The double logarithms of eight positive normal finite F32 values, lanes
// 0-3 in `low` and 4-7 in `high`. Other lanes give meaningless values.
template <class Log>
KX_TARGET_AVX2 inline void logarithmEightAvx2(__m256 x, __m256d& low, __m256d& high)
{
    const CellRegisters tables = loadCellRegisters<Log>();
    low = logOfSingles<Log>(_mm256_cvtps_pd(_mm256_castps256_ps128(x)), tables);
    high = logOfSingles<Log>(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)), tables);
}

// Lanes (in the order 0-3 of `low`, 0-3 of `high`) whose double result
// lies within the guard of an F32 rounding midpoint. The 29 bits below F32
// precision sit in the low 32 bits of each double: gathered into eight
// lanes, near a midpoint when they are within the guard of 2^28.
KX_TARGET_AVX2 inline __m256i nearSingleMidpointEight(__m256d low, __m256d high)
{
    const __m256i below = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castpd_ps(low), _mm256_castpd_ps(high), 0x88));
    const __m256i offset =
        _mm256_and_si256(_mm256_sub_epi32(below, _mm256_set1_epi32((1 << 28) - static_cast<int>(kMidpointGuardAvx2))),
                         _mm256_set1_epi32(0x1fffffff));
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(2 * static_cast<int>(kMidpointGuardAvx2) + 1), offset);
}

// One block of groups of eight: every group's F32 results are stored; a
// group with a lane that is not a positive normal finite value, or whose
// result lies within the guard of an F32 midpoint, is listed in `listed`
// with its source values in `values`, for the caller to redo. Out of line
// and with no calls inside, so the tables and constants stay in registers
// (inlined beside the caller's library calls, it runs 8% slower).
template <class Log, class Src>
KX_NOINLINE KX_TARGET_AVX2 int32_t logarithmBlockAvx2(float* dst, const Src* src, int32_t groups, int32_t* listed,
                                                      float* values)
{
    const CellRegisters tables = loadCellRegisters<Log>();
    int32_t count = 0;
    for (int32_t group = 0; group < groups; ++group) {
        const __m256 x = loadEightAsSingle(src + 8 * group);
        const __m256i bits = _mm256_castps_si256(x);
        // Positive, normal and finite: bits - 0x00800000 below 0x7f000000,
        // unsigned; with 2^31 subtracted too, a signed comparison.
        const __m256i unusual =
            _mm256_cmpgt_epi32(_mm256_add_epi32(bits, _mm256_set1_epi32(0x7f800000)), _mm256_set1_epi32(-0x01000001));
        __m256d low, high;
        if constexpr (std::is_same_v<Src, float>) {
            low = logOfSingles<Log>(_mm256_cvtps_pd(_mm_loadu_ps(src + 8 * group)), tables);
            high = logOfSingles<Log>(_mm256_cvtps_pd(_mm_loadu_ps(src + 8 * group + 4)), tables);
        } else {
            low = logOfSingles<Log>(_mm256_cvtps_pd(_mm256_castps256_ps128(x)), tables);
            high = logOfSingles<Log>(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)), tables);
        }
        const __m256i redo = _mm256_or_si256(nearSingleMidpointEight(low, high), unusual);
        if (!_mm256_testz_si256(redo, redo)) {
            _mm256_storeu_ps(values + 8 * count, x);
            listed[count++] = group;
        }
        _mm256_storeu_ps(dst + 8 * group, _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low)));
    }
    return count;
}

// Eight F32 lanes at once, in float-float. x = 2^k m with m in
// [0.708333, 1.416667) by integer arithmetic on the bit pattern, m in one of
// the 8 cells of vector_log_table.h (one permute per table, no gathers;
// 16 cells, which would halve r, cost two permutes and a blend each and
// measured 15% slower), r = m invc - 1 exact (fused, and the table's invc
// has few enough bits), and
//   ln x = T + r - r^2/2 + [low(ln2) k + low(logc)] + r^3 p(r),
// T = k high(ln2) + high(logc) exact (both multiples of 2^-17, sum below 2^7).
// T + (r - r^2/2) is summed by the fast two-sum into H, whose conditions
// the table's script checks; what H leaves of T + r - r^2/2 (rounded once,
// a fused operation), the bracket and r^3 p go into L. log10 multiplies H
// and the rest of L by 1 / ln(10) in two parts; r^3 p takes it from its
// coefficients. p is summed two products deep (Estrin's scheme in
// rho = r / 2), not four (Horner's).
//
// Which lanes are proven: the script bounds |H + L - log x| by
//   E = kSingleRelativeBound |H| + kSingleCubeBoundLn (or Log10) |r^3|,
// counting also the double reference's own error and the rounding of
// L -/+ E (for log10 the ln error is scaled by 1 / ln(10) < 1). So the true
// logarithm and the double one both lie in [H + (L - E), H + (L + E)] as
// computed. Rounding to nearest is monotonic: every value in there rounds
// to an F32 between fl(H + (L - E)) and fl(H + (L + E)), and where those
// two are equal the double logarithm rounds to it, which is the stored
// value. Where they differ an F32 midpoint lies within about 2E of the
// result, and the lane is left to the double lanes above. A test measures
// the error against the bound.

// The tables in registers, 8 entries each.
struct SingleTables {
    static_assert(kSingleCells == 8 || kSingleCells == 16);
    static constexpr int kHalves = kSingleCells / 8;
    __m256 halfInverse[kHalves];
    __m256 logHigh[kHalves];
    __m256 logLow[kHalves];
    // The cell logarithms halved, for log10's sums at half scale.
    __m256 halfLogHigh[kHalves];
    __m256 halfLogLow[kHalves];
};

KX_TARGET_AVX2 inline SingleTables loadSingleTables()
{
    SingleTables t;
    for (int i = 0; i < SingleTables::kHalves; ++i) {
        t.halfInverse[i] = _mm256_load_ps(kSingleCellHalfInverse + 8 * i);
        t.logHigh[i] = _mm256_load_ps(kSingleLogOfCellHigh + 8 * i);
        t.logLow[i] = _mm256_load_ps(kSingleLogOfCellLow + 8 * i);
        t.halfLogHigh[i] = _mm256_mul_ps(t.logHigh[i], _mm256_set1_ps(0.5f));
        t.halfLogLow[i] = _mm256_mul_ps(t.logLow[i], _mm256_set1_ps(0.5f));
    }
    return t;
}

// A table's value for each lane: the permute reads the cell's low 3 bits;
// with 16 cells the blend, on the sign bit of `upper`, its fourth.
KX_TARGET_AVX2 inline __m256 pickCell(const __m256 (&table)[SingleTables::kHalves], __m256i cell, __m256 upper)
{
    if constexpr (SingleTables::kHalves == 1) {
        (void)upper;
        return _mm256_permutevar8x32_ps(table[0], cell);
    } else {
        return _mm256_blendv_ps(_mm256_permutevar8x32_ps(table[0], cell),
                                _mm256_permutevar8x32_ps(table[SingleTables::kHalves - 1], cell), upper);
    }
}

// The body of singleLogEight and singleLogEightOfPair: the logarithm of
// x + low rounded to F32, with low = 0 unless Pair. `cube` receives r^3 and
// `high`, `low` the float-float pair, for the test of the bound.
//
// The pair: for a double p, x = p rounded to F32 and low = p - x rounded to
// F32 (|low| <= 2^-24 x). Everything is x's logarithm but for u = low / x,
// rounded once, added to the low sum: ln p = ln x + ln(1 + low / x) and the
// residual of p's split, less u, is a few 2^-48 (the second order term and
// the roundings of low, of u and of the sums u passes through), which the
// bound takes as one absolute term (kSinglePairBound*). Below k =
// kSinglePairLeastExponent a subnormal low may be further from p - x than
// that, so those lanes are left unproven. With low = 0 this adds an exact
// division and sum, but the operations are skipped: the single form keeps
// its tighter bound and its speed.
// Always inlined: a call per group would reload the tables and spill the
// rest, and in large units GCC's growth limits otherwise keep it out of line.
template <class Log, bool Pair>
KX_TARGET_AVX2 KX_KERNEL_BODY __m256 logEightOfSum(__m256 x, __m256 xLow, const SingleTables& t, __m256i& proven,
                                                   __m256* cube, __m256* high, __m256* low)
{
    const __m256i bits = _mm256_castps_si256(x);
    const __m256i fromStart = _mm256_sub_epi32(bits, _mm256_set1_epi32(static_cast<int>(kSingleCellStart)));
    const __m256i k = _mm256_srai_epi32(fromStart, 23);
    const __m256 m = _mm256_castsi256_ps(
        _mm256_sub_epi32(bits, _mm256_and_si256(fromStart, _mm256_set1_epi32(static_cast<int>(0xff800000u)))));
    const __m256i cell = _mm256_srli_epi32(fromStart, kSingleCellShift);
    const __m256 upper = _mm256_castsi256_ps(_mm256_slli_epi32(fromStart, 31 - kSingleCellShift - 3));
    const __m256 kf = _mm256_cvtepi32_ps(k);
    constexpr bool kLog10 = std::is_same_v<Log, Log10Kind>;
    // rho = r / 2 exact; w = rho^2 rounded, and c = rho w is r^3 / 8
    // rounded twice.
    const __m256 rho = _mm256_fmsub_ps(m, pickCell(t.halfInverse, cell, upper), _mm256_set1_ps(0.5f));
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 w = _mm256_mul_ps(rho, rho);
    // 8 p(2 rho), for log10 over ln(10), as b4 + rho (b3 + b2 rho + w (b1 + b0 rho)):
    // two products deep where the plain sum of powers is four.
    const float(&tail)[5] = kLog10 ? kSingleTail10 : kSingleTail;
    const __m256 inner = _mm256_fmadd_ps(_mm256_fmadd_ps(_mm256_set1_ps(tail[0]), rho, _mm256_set1_ps(tail[1])), w,
                                         _mm256_fmadd_ps(_mm256_set1_ps(tail[2]), rho, _mm256_set1_ps(tail[3])));
    const __m256 p = _mm256_fmadd_ps(inner, rho, _mm256_set1_ps(tail[4]));
    // H = T + (r - r^2 / 2): r - r^2 / 2 at half scale, rho - rho^2
    // rounded once (fused, and no r = 2 rho is formed), then T + that by
    // the fast two-sum. What H leaves of T + r - r^2 / 2 comes in one
    // rounding: with z = H - T (exact, the two-sum's first step), rho - z / 2
    // is exact (z / 2 is rho - rho^2 rounded to a multiple of half H's ulp:
    // within a factor 2 of rho, Sterbenz's lemma, or 0; checked over every
    // F32 value), and less rho^2, fused, it is rounded once. That replaces
    // the two-sum's error, the error of rho - rho^2 and their sum: fewer
    // operations and a shorter chain to L, with a residual below 2^-23 of H
    // either way.
    const __m256 half = _mm256_fnmadd_ps(rho, rho, rho);
    __m256 h, l;
    if constexpr (!kLog10) {
        // At full scale, the doublings fused.
        const __m256 bigT = _mm256_fmadd_ps(kf, _mm256_set1_ps(kSingleLn2High), pickCell(t.logHigh, cell, upper));
        h = _mm256_fmadd_ps(half, two, bigT);
        const __m256 unsplit = _mm256_fmadd_ps(_mm256_sub_ps(bigT, h), _mm256_set1_ps(0.5f), rho);
        const __m256 residual = _mm256_fnmadd_ps(rho, rho, unsplit);
        const __m256 lowOfCell =
            _mm256_fmadd_ps(kf, _mm256_set1_ps(kSingleLn2Low), pickCell(t.logLow, cell, upper));
        if constexpr (Pair) {
            // u before the cell's low part, as the bound counts its roundings.
            l = _mm256_fmadd_ps(residual, two, _mm256_div_ps(xLow, x));
            l = _mm256_add_ps(l, lowOfCell);
        } else {
            (void)xLow;
            l = _mm256_fmadd_ps(residual, two, lowOfCell);
        }
    } else {
        // At half scale throughout (exactly half of each sum: no term
        // comes near the subnormals), in plain sums, which leave the fused
        // units to the product with 1 / ln(10); the factor 2 joins it.
        const __m256 bigT =
            _mm256_fmadd_ps(kf, _mm256_set1_ps(kSingleLn2High / 2), pickCell(t.halfLogHigh, cell, upper));
        h = _mm256_add_ps(bigT, half);
        l = _mm256_fnmadd_ps(rho, rho, _mm256_add_ps(_mm256_sub_ps(bigT, h), rho));
        if constexpr (Pair)
            l = _mm256_fmadd_ps(_mm256_div_ps(xLow, x), _mm256_set1_ps(0.5f), l);
        else
            (void)xLow;
        l = _mm256_add_ps(l,
                          _mm256_fmadd_ps(kf, _mm256_set1_ps(kSingleLn2Low / 2), pickCell(t.halfLogLow, cell, upper)));
    }
    const __m256 c = _mm256_mul_ps(w, rho);
    if constexpr (kLog10) {
        // Everything but r^3 p times 2 / ln(10) in two parts (exact
        // doubles of 1 / ln(10)'s); the tail's coefficients carry 1 / ln(10)
        // already.
        const __m256 inverseHigh = _mm256_set1_ps(2 * kSingleInvLn10High);
        const __m256 scaled = _mm256_mul_ps(h, inverseHigh);
        const __m256 scaledLow =
            _mm256_fmadd_ps(h, _mm256_set1_ps(2 * kSingleInvLn10Low), _mm256_fmsub_ps(h, inverseHigh, scaled));
        l = _mm256_fmadd_ps(l, inverseHigh, scaledLow);
        h = scaled;
    }
    l = _mm256_fmadd_ps(c, p, l);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    constexpr float cubeBound = kLog10 ? kSingleCubeBoundLog10 : kSingleCubeBoundLn;
    const __m256 cubeTerm = _mm256_and_ps(c, magnitude);
    __m256 rest;
    if constexpr (Pair)
        rest = _mm256_fmadd_ps(cubeTerm, _mm256_set1_ps(8 * cubeBound),
                               _mm256_set1_ps(kLog10 ? kSinglePairBoundLog10 : kSinglePairBoundLn));
    else
        rest = _mm256_mul_ps(cubeTerm, _mm256_set1_ps(8 * cubeBound));
    const __m256 bound = _mm256_fmadd_ps(_mm256_and_ps(h, magnitude), _mm256_set1_ps(kSingleRelativeBound), rest);
    const __m256 below = _mm256_add_ps(h, _mm256_sub_ps(l, bound));
    const __m256 above = _mm256_add_ps(h, _mm256_add_ps(l, bound));
    // Equal bits: an integer comparison, off the floating-point units (a
    // +0 / -0 pair, which cannot arise here, would only be left unproven).
    proven = _mm256_cmpeq_epi32(_mm256_castps_si256(below), _mm256_castps_si256(above));
    if constexpr (Pair)
        proven = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(kSinglePairLeastExponent), k), proven);
    if (cube != nullptr) *cube = _mm256_mul_ps(c, _mm256_set1_ps(8.0f));
    if (high != nullptr) *high = h;
    if (low != nullptr) *low = l;
    return below;
}

// The logarithm of eight positive normal finite F32 values rounded to F32
// (other lanes give meaningless values); `unproven` has all bits set in the
// lanes whose rounding the bound does not settle. `cube`, `high` and `low`
// are for the test of the bound (logEightOfSum).
template <class Log>
KX_TARGET_AVX2 KX_KERNEL_BODY __m256 singleLogEight(__m256 x, const SingleTables& t, __m256& unproven,
                                                    __m256* cube = nullptr, __m256* high = nullptr,
                                                    __m256* low = nullptr)
{
    __m256i proven;
    const __m256 result = logEightOfSum<Log, false>(x, _mm256_setzero_ps(), t, proven, cube, high, low);
    unproven = _mm256_castsi256_ps(_mm256_xor_si256(proven, _mm256_set1_epi32(-1)));
    return result;
}

// The logarithm of eight positive doubles p given as high = p rounded to F32
// (positive, normal and finite) and low = p - high (exact in double)
// rounded to F32, rounded to F32: in the lanes not `unproven`, exactly the
// library's double logarithm of p rounded to F32, as singleLogEight is for
// F32 values (logEightOfSum has the bound).
template <class Log>
KX_TARGET_AVX2 KX_KERNEL_BODY __m256 singleLogEightOfPair(__m256 high, __m256 low, const SingleTables& t,
                                                          __m256& unproven)
{
    __m256i proven;
    const __m256 result = logEightOfSum<Log, true>(high, low, t, proven, nullptr, nullptr, nullptr);
    unproven = _mm256_castsi256_ps(_mm256_xor_si256(proven, _mm256_set1_epi32(-1)));
    return result;
}

// All bits set in the lanes of eight F32 values that are positive, normal
// and finite: bits - 0x00800000 below 0x7f000000, unsigned; with 2^31
// added too, a signed comparison.
KX_TARGET_AVX2 inline __m256i usualSingles(__m256 x)
{
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(-0x01000000),
                              _mm256_add_epi32(_mm256_castps_si256(x), _mm256_set1_epi32(0x7f800000)));
}

// Lists a group, with its source values, unless every lane is settled.
KX_TARGET_AVX2 inline void listUnsettled(int32_t group, __m256 x, __m256i settled, int32_t* listed, float* values,
                                         int32_t& count)
{
    // Stored always and kept by the count: no second branch to mispredict
    // once a pair of groups has failed the shared test.
    _mm256_storeu_ps(values + 8 * count, x);
    listed[count] = group;
    count += _mm256_testc_si256(settled, _mm256_set1_epi32(-1)) ? 0 : 1;
}

// One block of groups of eight through singleLogEight: every group's
// results are stored; a group with a lane that is not a positive normal
// finite value or whose rounding is unproven is listed, as in
// logarithmBlockAvx2, with its source values.
//
// Where the destination is apart from the source (Apart), the loop has no
// branch: each pair of groups leaves the lanes it settled as 16 bits, and a
// scan after it lists the groups with a lane unsettled, reading their
// sources again. A branch in the loop waits for the whole chain of the
// logarithm, so each mispredicted one throws away the groups begun after
// it, whose loads then wait again (4% faster near 1 at 1024 x 1024, where
// 2% of the groups are listed; the same at sizes the caches hold). In
// place, two groups a turn share one branch, as nearly all pass it.
template <class Log, class Src, bool Apart = false>
KX_NOINLINE KX_TARGET_AVX2 int32_t singleLogBlockAvx2(float* dst, const Src* src, int32_t groups, int32_t* listed,
                                                      float* values)
{
    constexpr int32_t kMostPairs = 64;
    const SingleTables tables = loadSingleTables();
    const __m256i ones = _mm256_set1_epi32(-1);
    [[maybe_unused]] uint16_t settledLanes[kMostPairs];  // groups is at most 2 kMostPairs
    int32_t count = 0;
    int32_t group = 0;
    for (; group + 2 <= groups; group += 2) {
        const __m256 x0 = loadEightAsSingle(src + 8 * group);
        const __m256 x1 = loadEightAsSingle(src + 8 * group + 8);
        __m256i proven0, proven1;
        const __m256 zero = _mm256_setzero_ps();
        const __m256 result0 = logEightOfSum<Log, false>(x0, zero, tables, proven0, nullptr, nullptr, nullptr);
        const __m256 result1 = logEightOfSum<Log, false>(x1, zero, tables, proven1, nullptr, nullptr, nullptr);
        const __m256i settled0 = _mm256_and_si256(proven0, usualSingles(x0));
        const __m256i settled1 = _mm256_and_si256(proven1, usualSingles(x1));
        if constexpr (Apart) {
            settledLanes[group / 2] =
                static_cast<uint16_t>(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(settled0))) |
                                      (static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(settled1))) << 8));
        } else if (!_mm256_testc_si256(_mm256_and_si256(settled0, settled1), ones)) {
            listUnsettled(group, x0, settled0, listed, values, count);
            listUnsettled(group + 1, x1, settled1, listed, values, count);
        }
        _mm256_storeu_ps(dst + 8 * group, result0);
        _mm256_storeu_ps(dst + 8 * group + 8, result1);
    }
    if constexpr (Apart) {
        for (int32_t pair = 0; pair < group / 2; ++pair) {
            if (settledLanes[pair] == 0xffff) continue;
            for (int32_t second = 0; second < 2; ++second) {
                if (((settledLanes[pair] >> (8 * second)) & 0xff) == 0xff) continue;
                _mm256_storeu_ps(values + 8 * count, loadEightAsSingle(src + 8 * (2 * pair + second)));
                listed[count++] = 2 * pair + second;
            }
        }
    }
    if (group < groups) {
        const __m256 x = loadEightAsSingle(src + 8 * group);
        __m256i proven;
        const __m256 result =
            logEightOfSum<Log, false>(x, _mm256_setzero_ps(), tables, proven, nullptr, nullptr, nullptr);
        listUnsettled(group, x, _mm256_and_si256(proven, usualSingles(x)), listed, values, count);
        _mm256_storeu_ps(dst + 8 * group, result);
    }
    return count;
}

// logarithmIntoSingle in three stages: the float-float groups above; the
// groups they list again in double lanes (logarithmBlockAvx2); the groups
// those list, and the last n % 8 elements, through the portable form, which
// stores the same F32 values and reports values not above 0. dst may be
// src: listed groups' sources are kept aside before their results are
// stored.
template <class Log, class Src>
KX_TARGET_AVX2 inline bool logarithmIntoSingleAvx2(float* dst, const Src* src, int32_t n)
{
    constexpr int32_t kGroups = 128;
    int32_t listed[kGroups];
    int32_t relisted[kGroups];
    alignas(32) float values[8 * kGroups];
    alignas(32) float revalues[8 * kGroups];
    alignas(32) float redone[8 * kGroups];
    static_assert(kGroups <= 128, "singleLogBlockAvx2 keeps 64 pairs of settled lanes");
    bool failed = false;
    // Apart when the destination's bytes and the source's do not meet.
    const auto dstAt = reinterpret_cast<std::uintptr_t>(dst);
    const auto srcAt = reinterpret_cast<std::uintptr_t>(src);
    const bool apart = dstAt + sizeof(float) * static_cast<std::size_t>(n) <= srcAt ||
                       srcAt + sizeof(Src) * static_cast<std::size_t>(n) <= dstAt;
    int32_t start = 0;
    for (; n - start >= 8; start += 8 * kGroups) {
        const int32_t groups = (n - start) / 8 < kGroups ? (n - start) / 8 : kGroups;
        const int32_t count =
            apart ? singleLogBlockAvx2<Log, Src, true>(dst + start, src + start, groups, listed, values)
                  : singleLogBlockAvx2<Log, Src, false>(dst + start, src + start, groups, listed, values);
        if (count > 0) {
            const int32_t recount = logarithmBlockAvx2<Log>(redone, values, count, relisted, revalues);
            for (int32_t i = 0; i < count; ++i)
                for (int32_t lane = 0; lane < 8; ++lane) dst[start + 8 * listed[i] + lane] = redone[8 * i + lane];
            for (int32_t i = 0; i < recount; ++i)
                failed |= logarithmIntoSingle<Log>(dst + start + 8 * listed[relisted[i]], revalues + 8 * i, 8);
        }
        if (groups < kGroups) {
            start += 8 * groups;
            break;
        }
    }
    if (start < n) failed |= logarithmIntoSingle<Log>(dst + start, src + start, n - start);
    return failed;
}

}  // namespace kx::vector_log

#endif
