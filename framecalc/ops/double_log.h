// The layer's own logarithms in double: ln and log10 of any double, within
// one ulp of the exact logarithm and correctly rounded but for a tiny
// fraction of arguments (vector_log_exhaustive measures both against
// 113-bit quad precision). The scalar and the AVX2 form (double_log_avx2.h)
// give the same bits for every argument on every CPU, which the C library's
// log10 cannot promise: each step is either one IEEE operation, done alike
// by both, or an error-free transformation whose exact result both reach by
// different means (Dekker's splitting here, a fused multiply-add there).
//
// The reduction (table in double_log_table.h): x = 2^k z, z in cell i with
// reciprocal invc and log(1 / invc) = logc_high + logc_low, and
//   ln x = k ln2 + log(1 / invc) + log1p(r),  r = z invc - 1 (exact: rh + rl),
//   log1p(r) = r - r^2 / 2 + r^3 p(r).
// The large parts are summed without error: k ln2_high + logc_high exactly
// (both multiples of 2^-42 below 2^10), then + rh and - rh^2 / 2 by fast
// two-sums (the table generator checks their order of magnitude). What is
// left (the two-sum errors, the low parts, rl (1 - rh), the low half of
// rh^2 / 2, r^3 p(r)) is below 2^-24 and summed in double, an error near
// 2^-76: against a result of at least 2^-9 in size (or r itself around 1,
// where logc is 0 and r exact) that is a few thousandths of an ulp.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

#include "ops/double_log_table.h"
#include "simd/isa.h"

namespace kx::double_log {

// The result before its final rounding: hi + lo, |lo| far below ulp(hi).
struct Parts {
    double hi;
    double lo;
};

// The NaN of the logarithm of a negative number (what x86's invalid
// operation gives, as the C libraries there do).
inline constexpr uint64_t kInvalidBits = 0xfff8000000000000ull;

// Clearing the low 27 bits of a double leaves its top 26 significant bits;
// the rest is the exact difference, of at most 27 bits.
KX_KERNEL_BODY double high26(double v) noexcept
{
    return std::bit_cast<double>(std::bit_cast<uint64_t>(v) & ~((uint64_t{1} << 27) - 1));
}

// The polynomial p(r) in plain multiplications and additions (both forms
// do exactly these), in Estrin's order with r2 = r^2 rounded: a short chain
// of dependent operations, for the vector form's sake.
KX_KERNEL_BODY double tail(double r, double r2) noexcept
{
    const double q2 = kTail[1] + kTail[0] * r;
    const double q1 = kTail[3] + kTail[2] * r;
    const double q0 = kTail[5] + kTail[4] * r;
    return q0 + r2 * (q1 + r2 * q2);
}

// hi + lo from the reduced argument: k, the cell, r = rh + rl and
// rh^2 = sh + sl. The AVX2 form performs the same operations in this order.
KX_KERNEL_BODY Parts combine(double k, int cell, double rh, double rl, double sh, double sl) noexcept
{
    const double t = k * kLn2High + kLogOfCellHigh[cell];  // exact
    const double hi1 = t + rh;
    const double e1 = (t - hi1) + rh;
    const double half = 0.5 * sh;
    const double hi = hi1 - half;
    const double e2 = (hi1 - hi) - half;
    // The small terms summed as a tree, again for short chains.
    const double low = k * kLn2Low + kLogOfCellLow[cell];
    const double fromRl = rl - rh * rl;
    const double errors = (e1 + e2) - 0.5 * sl;
    const double cubic = (rh * sh) * tail(rh, sh);
    return {hi, (low + fromRl) + (errors + cubic)};
}

// ln x as hi + lo, for x positive, normal and finite; `scale` is added to
// the exponent (a subnormal argument arrives multiplied by 2^52).
KX_KERNEL_BODY Parts lnParts(double x, int scale) noexcept
{
    const uint64_t ix = std::bit_cast<uint64_t>(x);
    const uint64_t offset = ix - kCellOffset;
    const auto cell = static_cast<int>((offset >> kCellShift) % kCellCount);
    const double k = static_cast<double>((static_cast<int64_t>(offset) >> 52) + scale);
    const uint64_t iz = ix - (offset & 0xfff0000000000000ull);
    const double z = std::bit_cast<double>(iz);
    const double invc = kCellInverse[cell];
    // r = z invc - 1 = a + b exactly: z's 26-bit and 27-bit halves times the
    // 21-bit invc are exact, and a's subtraction is exact (Sterbenz: the
    // product lies in [0.99, 1.01]). The two-sum gives the one pair
    // rh = RN(r), rl = r - rh that the fused form gives too.
    const double zh = high26(z);
    const double a = zh * invc - 1.0;
    const double b = (z - zh) * invc;
    const double rh = a + b;
    const double bv = rh - a;
    const double rl = (a - (rh - bv)) + (b - bv);
    // rh^2 = sh + sl exactly (Dekker's product of Veltkamp's halves).
    const double split = 134217729.0 * rh;
    const double h = split - (split - rh);
    const double l = rh - h;
    const double sh = rh * rh;
    const double sl = (((h * h - sh) + h * l) + l * h) + l * l;
    return combine(k, cell, rh, rl, sh, sl);
}

// log10 x from ln x = hi + lo: hi / ln(10) exactly as ph + pl (hi's 26-bit
// and 27-bit halves times the 26-bit high part of 1 / ln(10), then a fast
// two-sum: the pair a fused product gives), plus the small terms.
KX_KERNEL_BODY double log10OfParts(Parts p) noexcept
{
    const double hh = high26(p.hi);
    const double p1 = hh * kInvLn10High;
    const double p2 = (p.hi - hh) * kInvLn10High;
    const double ph = p1 + p2;
    const double pl = p2 - (ph - p1);
    return ph + (pl + (p.hi * kInvLn10Low + p.lo * kInvLn10));
}

// Positive, normal and finite: what lnParts takes as it is.
KX_KERNEL_BODY bool ordinaryArgument(double x) noexcept
{
    return x >= 0x1p-1022 && x <= std::numeric_limits<double>::max();  // false for NaN
}

// Every other argument: NaN stays (quieted), 0 of either sign gives minus
// infinity, a negative one the invalid NaN, +infinity itself, and a
// subnormal one the logarithm of its 2^52 multiple, less 52 ln 2.
template <bool Decimal>
inline double unusualArgument(double x) noexcept
{
    if (x != x) return x + x;
    if (x == 0.0) return -std::numeric_limits<double>::infinity();
    if (x < 0.0) return std::bit_cast<double>(kInvalidBits);
    if (x > 1.0) return x;
    const Parts p = lnParts(x * 0x1p52, -52);
    return Decimal ? log10OfParts(p) : p.hi + p.lo;
}

KX_KERNEL_BODY double ln(double x) noexcept
{
    if (!ordinaryArgument(x)) return unusualArgument<false>(x);
    const Parts p = lnParts(x, 0);
    return p.hi + p.lo;
}

KX_KERNEL_BODY double log10(double x) noexcept
{
    if (!ordinaryArgument(x)) return unusualArgument<true>(x);
    return log10OfParts(lnParts(x, 0));
}

}  // namespace kx::double_log
