// The logarithms of double_log.h, four lanes at a time with AVX2 and FMA,
// giving the same bits as the scalar form: the same IEEE operations in the
// same order, and, where the scalar form splits operands to get an exact
// product or the exact r = z invc - 1, a fused multiply-add that reaches the
// same exact pair. Each lane's table row (invc and the two parts of its
// logarithm) is one 32-byte load, the four rows transposed in registers:
// quicker than three gathers.
#pragma once

#include <cstdint>

#include "ops/double_log.h"
#include "simd/isa.h"

#ifdef KX_X86
#include <immintrin.h>

namespace kx::double_log {

struct alignas(32) CellRow {
    double inverse;
    double logHigh;
    double logLow;
    double unused;
};

struct CellRows {
    CellRow row[kCellCount];
};

constexpr CellRows rowsOfTable()
{
    CellRows rows{};
    for (int i = 0; i < kCellCount; ++i) rows.row[i] = {kCellInverse[i], kLogOfCellHigh[i], kLogOfCellLow[i], 0.0};
    return rows;
}

inline constexpr CellRows kCellRows = rowsOfTable();

KX_TARGET_AVX2 KX_KERNEL_BODY __m256d broadcast(double v) { return _mm256_set1_pd(v); }

// The rows of the four lanes' cells, as invc, logHigh and logLow vectors.
KX_TARGET_AVX2 KX_KERNEL_BODY void loadRows(__m256i cell, __m256d& invc, __m256d& logHigh, __m256d& logLow)
{
    // The cells are below 128: the low 32 bits of each 64-bit lane (dwords 0
    // and 2 of each half) hold them, which a 32-bit build can extract too.
    const __m128i low = _mm256_castsi256_si128(cell), high = _mm256_extracti128_si256(cell, 1);
    const __m256d r0 = _mm256_load_pd(&kCellRows.row[_mm_cvtsi128_si32(low)].inverse);
    const __m256d r1 = _mm256_load_pd(&kCellRows.row[_mm_extract_epi32(low, 2)].inverse);
    const __m256d r2 = _mm256_load_pd(&kCellRows.row[_mm_cvtsi128_si32(high)].inverse);
    const __m256d r3 = _mm256_load_pd(&kCellRows.row[_mm_extract_epi32(high, 2)].inverse);
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1);  // invc0 invc1 | lo0 lo1
    const __m256d t1 = _mm256_unpackhi_pd(r0, r1);  // hi0 hi1 | 0 0
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3);
    const __m256d t3 = _mm256_unpackhi_pd(r2, r3);
    invc = _mm256_permute2f128_pd(t0, t2, 0x20);
    logHigh = _mm256_permute2f128_pd(t1, t3, 0x20);
    logLow = _mm256_permute2f128_pd(t0, t2, 0x31);
}

// ln x as hi + lo for four positive, normal, finite lanes.
KX_TARGET_AVX2 KX_KERNEL_BODY void lnPartsFour(__m256d x, __m256d& hiOut, __m256d& loOut)
{
    const __m256i ix = _mm256_castpd_si256(x);
    const __m256i offset = _mm256_sub_epi64(ix, _mm256_set1_epi64x(static_cast<long long>(kCellOffset)));
    const __m256i cell = _mm256_and_si256(_mm256_srli_epi64(offset, kCellShift), _mm256_set1_epi64x(kCellCount - 1));
    // k + 1024 is non-negative, so the logical shift reads it; as a double
    // through 2^52 + (k + 1024), less 2^52 + 1024 (exact).
    const __m256i biased = _mm256_add_epi64(offset, _mm256_set1_epi64x(1024ll << 52));
    const __m256d k = _mm256_sub_pd(
        _mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(biased, 52), _mm256_set1_epi64x(0x4330000000000000ll))),
        broadcast(0x1p52 + 1024.0));
    const __m256d z = _mm256_castsi256_pd(_mm256_sub_epi64(
        ix, _mm256_and_si256(offset, _mm256_set1_epi64x(static_cast<long long>(0xfff0000000000000ull)))));
    __m256d invc, logcHigh, logcLow;
    loadRows(cell, invc, logcHigh, logcLow);
    // r = (ph - 1) + pl exactly, ph - 1 exact (Sterbenz), then the fast
    // two-sum: |ph - 1| is a multiple of ulp(ph) >= 2 |pl| unless it is 0.
    const __m256d ph = _mm256_mul_pd(z, invc);
    const __m256d pl = _mm256_fmsub_pd(z, invc, ph);
    const __m256d a = _mm256_sub_pd(ph, broadcast(1.0));
    const __m256d rh = _mm256_add_pd(a, pl);
    const __m256d rl = _mm256_sub_pd(pl, _mm256_sub_pd(rh, a));
    const __m256d sh = _mm256_mul_pd(rh, rh);
    const __m256d sl = _mm256_fmsub_pd(rh, rh, sh);
    // combine(), operation for operation (t is exact, so fused or not).
    const __m256d t = _mm256_fmadd_pd(k, broadcast(kLn2High), logcHigh);
    const __m256d hi1 = _mm256_add_pd(t, rh);
    const __m256d e1 = _mm256_add_pd(_mm256_sub_pd(t, hi1), rh);
    const __m256d half = _mm256_mul_pd(broadcast(0.5), sh);
    const __m256d hi = _mm256_sub_pd(hi1, half);
    const __m256d e2 = _mm256_sub_pd(_mm256_sub_pd(hi1, hi), half);
    const __m256d low = _mm256_add_pd(_mm256_mul_pd(k, broadcast(kLn2Low)), logcLow);
    const __m256d fromRl = _mm256_sub_pd(rl, _mm256_mul_pd(rh, rl));
    const __m256d errors = _mm256_sub_pd(_mm256_add_pd(e1, e2), _mm256_mul_pd(broadcast(0.5), sl));
    const __m256d q2 = _mm256_add_pd(broadcast(kTail[1]), _mm256_mul_pd(broadcast(kTail[0]), rh));
    const __m256d q1 = _mm256_add_pd(broadcast(kTail[3]), _mm256_mul_pd(broadcast(kTail[2]), rh));
    const __m256d q0 = _mm256_add_pd(broadcast(kTail[5]), _mm256_mul_pd(broadcast(kTail[4]), rh));
    const __m256d p = _mm256_add_pd(q0, _mm256_mul_pd(sh, _mm256_add_pd(q1, _mm256_mul_pd(sh, q2))));
    const __m256d cubic = _mm256_mul_pd(_mm256_mul_pd(rh, sh), p);
    hiOut = hi;
    loOut = _mm256_add_pd(_mm256_add_pd(low, fromRl), _mm256_add_pd(errors, cubic));
}

template <bool Decimal>
KX_TARGET_AVX2 KX_KERNEL_BODY __m256d logOfFour(__m256d x)
{
    __m256d hi, lo;
    lnPartsFour(x, hi, lo);
    if constexpr (!Decimal) {
        return _mm256_add_pd(hi, lo);
    } else {
        // log10OfParts(): hi / ln(10) as the exact pair, plus the small terms.
        const __m256d ph = _mm256_mul_pd(hi, broadcast(kInvLn10High));
        const __m256d pl = _mm256_fmsub_pd(hi, broadcast(kInvLn10High), ph);
        const __m256d small =
            _mm256_add_pd(_mm256_mul_pd(hi, broadcast(kInvLn10Low)), _mm256_mul_pd(lo, broadcast(kInvLn10)));
        return _mm256_add_pd(ph, _mm256_add_pd(pl, small));
    }
}

}  // namespace kx::double_log

#endif
