// The logarithms of vector_log.h, eight F32 values at a time with AVX2 and
// FMA. The double results differ from the portable form's by a few thousand
// double ulps at most, far less than either is from an F32 rounding
// boundary unless the guard below catches it, so both store the F32 value
// the standard library's logarithm rounds to.
//
// The reduction runs on the F32 bit patterns, eight lanes per instruction:
// x = 2^k m with m in [0.71875, 1.4375), and m in one of the 8 cells of
// vector_log_table.h, looked up with one permute. Only the part that needs
// double precision, four lanes per instruction, is done in double:
// r = m * invc - 1 is exact (m and invc have 24 bits each, so the product
// has at most 48, and it lies in [0.5, 2], so subtracting 1 is exact too),
// and ln(x) = k ln2 + log(1 / invc) + r + r^2 q(r).
//
// The error: q's relative error is below 2^-41.8; log(1 / invc) as two F32
// values is off by 2^-48 of itself; k ln2Lo + the cell's low part is formed
// in F32 and is off by 2^-24 of its size (below 2^-26), which is below
// 2^-45 of any result outside cell 4 at k = 0, where it is exactly 0. For
// k = 0 and cell 4 the result is r + r^2 q(r) with r exact, so the error
// is relative there too. A test measures the worst case against the
// library (a few thousand double ulps) and kMidpointGuardAvx2 is four
// times that at least.
#pragma once

#include <cstdint>

#include "ops/vector_log.h"
#include "ops/vector_log_table.h"
#include "simd/isa.h"

#ifdef KX_X86
#include <immintrin.h>

namespace kx::vector_log {

inline constexpr int64_t kMidpointGuardAvx2 = 16384;

KX_TARGET_AVX2 inline __m256d splat(double v) { return _mm256_set1_pd(v); }

// Four lanes in double: m, invc and the cell's logarithm (high part and the
// low part with k ln2Lo added) widened from F32, k from int32.
KX_TARGET_AVX2 inline __m256d lnOfReduced(__m128 m, __m128 invc, __m128 logHigh, __m128 logLow, __m128i k)
{
    constexpr double ln2Hi = 0x1.62e42fee00000p-1;  // low bits zero: k * ln2Hi is exact
    const __m256d r = _mm256_fmsub_pd(_mm256_cvtps_pd(m), _mm256_cvtps_pd(invc), splat(1.0));
    __m256d q = splat(kLog1pTail[0]);
    for (int i = 1; i < 7; ++i) q = _mm256_fmadd_pd(q, r, splat(kLog1pTail[i]));
    const __m256d high = _mm256_fmadd_pd(_mm256_cvtepi32_pd(k), splat(ln2Hi), _mm256_cvtps_pd(logHigh));
    const __m256d low = _mm256_fmadd_pd(_mm256_mul_pd(r, r), q, _mm256_cvtps_pd(logLow));
    return _mm256_add_pd(high, _mm256_add_pd(r, low));
}

template <class Log>
KX_TARGET_AVX2 inline __m256d scaleForKind(__m256d ln)
{
    if constexpr (std::is_same_v<Log, LnKind>)
        return ln;
    else
        return _mm256_mul_pd(ln, splat(0x1.bcb7b1526e50ep-2));  // 1 / ln(10), one more rounding
}

// Eight source elements as F32 values (exact for every source type here).
template <class Src>
KX_TARGET_AVX2 inline __m256 loadEightAsSingle(const Src* src)
{
    if constexpr (std::is_same_v<Src, float>) {
        return _mm256_loadu_ps(src);
    } else {
        __m128i raw;
        if constexpr (sizeof(Src) == 1)
            raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src));
        else
            raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        __m256i wide;
        if constexpr (std::is_same_v<Src, uint8_t>) wide = _mm256_cvtepu8_epi32(raw);
        if constexpr (std::is_same_v<Src, int8_t>) wide = _mm256_cvtepi8_epi32(raw);
        if constexpr (std::is_same_v<Src, uint16_t>) wide = _mm256_cvtepu16_epi32(raw);
        if constexpr (std::is_same_v<Src, int16_t>) wide = _mm256_cvtepi16_epi32(raw);
        return _mm256_cvtepi32_ps(wide);
    }
}

// The double logarithms of eight positive normal finite F32 values, lanes
// 0-3 in `low` and 4-7 in `high`. Other lanes give meaningless values.
template <class Log>
KX_TARGET_AVX2 inline void logarithmEightAvx2(__m256 x, __m256d& low, __m256d& high)
{
    const __m256 inverseTable = _mm256_load_ps(kLogCellInverse);
    const __m256 highTable = _mm256_load_ps(kLogOfCellHigh);
    const __m256 lowTable = _mm256_load_ps(kLogOfCellLow);
    const __m256i bits = _mm256_castps_si256(x);
    // The offset from the first cell: its exponent field is k (signed),
    // its top mantissa bits the cell.
    const __m256i fromStart = _mm256_sub_epi32(bits, _mm256_set1_epi32(static_cast<int>(kLogCellStart)));
    const __m256i k = _mm256_srai_epi32(fromStart, 23);
    const __m256 m = _mm256_castsi256_ps(_mm256_sub_epi32(bits, _mm256_slli_epi32(k, 23)));
    const __m256i cell = _mm256_srli_epi32(fromStart, kLogCellShift);  // the permute reads its low 3 bits
    const __m256 invc = _mm256_permutevar8x32_ps(inverseTable, cell);
    const __m256 logHigh = _mm256_permutevar8x32_ps(highTable, cell);
    // k ln2Lo + the cell's low part in F32: see the error note above.
    const __m256 logLow = _mm256_fmadd_ps(_mm256_cvtepi32_ps(k), _mm256_set1_ps(0x1.a39ef4p-33f),
                                          _mm256_permutevar8x32_ps(lowTable, cell));
    low = scaleForKind<Log>(lnOfReduced(_mm256_castps256_ps128(m), _mm256_castps256_ps128(invc),
                                        _mm256_castps256_ps128(logHigh), _mm256_castps256_ps128(logLow),
                                        _mm256_castsi256_si128(k)));
    high = scaleForKind<Log>(lnOfReduced(_mm256_extractf128_ps(m, 1), _mm256_extractf128_ps(invc, 1),
                                         _mm256_extractf128_ps(logHigh, 1), _mm256_extractf128_ps(logLow, 1),
                                         _mm256_extracti128_si256(k, 1)));
}

// One block of groups of eight: every group's F32 results are stored; a
// group with a lane that is not a positive normal finite value, or whose
// result lies within the guard of an F32 midpoint, is listed in `listed`
// with its source values in `values`, for the caller to redo. No calls in
// here, so the constants stay in registers.
template <class Log, class Src>
KX_TARGET_AVX2 inline int32_t logarithmBlockAvx2(float* dst, const Src* src, int32_t groups, int32_t* listed,
                                                 float* values)
{
    int32_t count = 0;
    for (int32_t group = 0; group < groups; ++group) {
        const __m256 x = loadEightAsSingle(src + 8 * group);
        const __m256i bits = _mm256_castps_si256(x);
        // Positive, normal and finite: bits - 0x00800000 below 0x7f000000, unsigned.
        const __m256i fromNormal = _mm256_sub_epi32(bits, _mm256_set1_epi32(0x00800000));
        const __m256i usual =
            _mm256_cmpeq_epi32(_mm256_min_epu32(fromNormal, _mm256_set1_epi32(0x7effffff)), fromNormal);
        __m256d low, high;
        logarithmEightAvx2<Log>(x, low, high);
        // The 29 bits below F32 precision sit in the low 32 bits of each
        // double: gathered into eight lanes, near a midpoint when they are
        // within the guard of 2^28.
        const __m256i below = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castpd_ps(low), _mm256_castpd_ps(high), 0x88));
        const __m256i offset = _mm256_and_si256(
            _mm256_sub_epi32(below, _mm256_set1_epi32((1 << 28) - static_cast<int>(kMidpointGuardAvx2))),
            _mm256_set1_epi32(0x1fffffff));
        const __m256i closeToMidpoint =
            _mm256_cmpgt_epi32(_mm256_set1_epi32(2 * static_cast<int>(kMidpointGuardAvx2) + 1), offset);
        const int redo = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(closeToMidpoint,
                                                                                _mm256_xor_si256(usual, _mm256_set1_epi32(-1)))));
        if (redo != 0) {
            _mm256_storeu_ps(values + 8 * count, x);
            listed[count++] = group;
        }
        _mm256_storeu_ps(dst + 8 * group, _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low)));
    }
    return count;
}

// logarithmIntoSingle with the groups above; listed groups and the last
// n % 8 elements go through the portable form, which stores the same F32
// values and reports values not above 0. dst may be src: the listed
// groups' sources are kept aside before their results are stored.
template <class Log, class Src>
KX_TARGET_AVX2 inline bool logarithmIntoSingleAvx2(float* dst, const Src* src, int32_t n)
{
    constexpr int32_t kGroups = 128;
    int32_t listed[kGroups];
    alignas(32) float values[8 * kGroups];
    bool failed = false;
    int32_t start = 0;
    for (; n - start >= 8; start += 8 * kGroups) {
        const int32_t groups = (n - start) / 8 < kGroups ? (n - start) / 8 : kGroups;
        const int32_t count = logarithmBlockAvx2<Log>(dst + start, src + start, groups, listed, values);
        for (int32_t i = 0; i < count; ++i)
            failed |= logarithmIntoSingle<Log>(dst + start + 8 * listed[i], values + 8 * i, 8);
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
