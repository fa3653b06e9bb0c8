#!/usr/bin/python3
"""Prints framecalc/ops/vector_log_table.h: the cells, reciprocals and
logarithms of the AVX2 logarithm's range reduction and the polynomial for
log1p on the reduced range, for the double lanes and for the float-float
lanes with their error bound, all computed with 60-digit arithmetic (mpmath).
With --double, prints framecalc/ops/double_log_table.h instead: the same
for the layer's own double-precision logarithm (double_log.h).

    /usr/bin/python3 scripts/vector_log_table.py > framecalc/ops/vector_log_table.h
    /usr/bin/python3 scripts/vector_log_table.py --double > framecalc/ops/double_log_table.h
"""
import os
import struct
import sys

import mpmath as mp

mp.mp.dps = 60

CELL_START = 0x3F380000  # 0.71875: cell 4 then runs from 0.96875 to 1.0625, around 1
CELL_BITS = 20           # 8 cells of 2^20 bit patterns each
DEGREE = 6               # of q in log1p(r) = r + r^2 q(r)
INVERSE_BITS = 20        # so that m (24 bits) times invc is exact, and invc's low 32 bits are zero


def from_bits(bits):
    return mp.mpf(struct.unpack('<f', struct.pack('<I', bits))[0])


def round_to_bits(x, bits):
    mantissa, exponent = mp.frexp(mp.mpf(x))
    return float(mp.nint(mantissa * 2**bits) / 2**bits * mp.mpf(2)**exponent)


SINGLE_CELL_BITS = int(os.environ.get('KX_CELL_BITS', '20'))
SINGLE_CELLS = 1 << (23 - SINGLE_CELL_BITS)
# The cell around 1 starts 2/3 of a cell below it: bit patterns below 1 are
# twice as dense, so r = m - 1 spans about +-0.042 there, not -0.031 to 0.0625.
SINGLE_START = 0x3F800000 - (SINGLE_CELLS // 2) * (1 << SINGLE_CELL_BITS) - ((2 << SINGLE_CELL_BITS) + 1) // 3
SINGLE_DEGREE = int(os.environ.get('KX_DEGREE', '4'))          # of p in log1p(r) = r - r^2/2 + r^3 p(r)
SINGLE_QUANTUM = mp.mpf(2)**-17  # k ln2_high and log(1 / invc)_high are multiples: below 2^7, their sum is exact
EPS = mp.mpf(2)**-24       # the unit roundoff of F32
# What the bound's constants are multiplied by (see single_table).
MARGIN = 1 + mp.mpf(2)**-6
# The least k the pair form proves: from there high >= 0.708 2^k >= 2^-102,
# so a subnormal low's rounding (2^-150) stays below 2^-48 high.
PAIR_LEAST_EXPONENT = -101


def round_single(x):
    return round_to_bits(x, 24)


def round_up_to_bits(x, bits):
    mantissa, exponent = mp.frexp(mp.mpf(x))
    return float(mp.ceil(mantissa * 2**bits) / 2**bits * mp.mpf(2)**exponent)


def single_table():
    """The float-float logarithm's tables and its error bound, as C++ text."""
    ln2 = mp.log(2)
    ln2_high = mp.nint(ln2 / SINGLE_QUANTUM) * SINGLE_QUANTUM
    ln2_low = mp.mpf(round_single(ln2 - ln2_high))
    inverse, high, low = [], [], []
    r_min, r_max = mp.mpf(0), mp.mpf(0)
    center = None
    cell_ranges = []
    for cell in range(SINGLE_CELLS):
        first = from_bits(SINGLE_START + (cell << SINGLE_CELL_BITS))
        last = from_bits(SINGLE_START + ((cell + 1) << SINGLE_CELL_BITS) - 1)
        if first <= 1 <= last:
            center = cell
            invc = mp.mpf(1)
        else:
            # The most bits that keep r = m invc - 1 exact in F32: r is a
            # multiple of ulp(m) ulp(invc) and must stay below 2^24 of them.
            ulp_m = mp.mpf(2)**-24 if last < 1 else mp.mpf(2)**-23
            invc = None
            for bits in range(24, 0, -1):
                candidate = mp.mpf(round_to_bits(2 / (first + last), bits))
                _, exponent = mp.frexp(candidate)
                ulp_c = mp.mpf(2)**(exponent - bits)
                widest = max(abs(first * candidate - 1), abs(last * candidate - 1))
                if widest / (ulp_m * ulp_c) < 2**24:
                    invc = candidate
                    break
        logc = -mp.log(invc)
        logc_high = mp.nint(logc / SINGLE_QUANTUM) * SINGLE_QUANTUM
        logc_low = mp.mpf(round_single(logc - logc_high))
        inverse.append(invc)
        high.append(logc_high)
        low.append(logc_low)
        cell_min, cell_max = first * invc - 1, last * invc - 1
        cell_ranges.append((first, last, cell_min, cell_max))
        r_min, r_max = min(r_min, cell_min), max(r_max, cell_max)
    r_abs = max(-r_min, r_max)
    # The two fast two-sums: r - r^2 / 2 needs |r| >= r^2 / 2 (|r| < 2), and
    # T + (r - r^2 / 2) needs |T| >= |r| + r^2 / 2 where T is not 0, which
    # these give. At k = 0, T = log(1 / invc)_high.
    for cell, (first, last, cell_min, cell_max) in enumerate(cell_ranges):
        if cell != center:
            widest = max(-cell_min, cell_max)
            assert abs(high[cell]) - widest > widest * widest, cell
    assert ln2_high - max(abs(h) for h in high) > 2 * r_abs, 'k != 0 leaves |T| >= |r|'

    def p(r):
        return mp.mpf(1) / 3 if r == 0 else (mp.log1p(r) - r + r * r / 2) / r**3

    # The tail is evaluated in rho = r / 2 as 8 p(2 rho), c = rho^3 taking
    # the place of r^3 / 8; for log10 with 1 / ln(10) in its coefficients.
    # The ln coefficients are p's rounded to F32 and scaled by powers of 2;
    # log10's are rounded after the division.
    assert SINGLE_DEGREE == 4, 'the code evaluates a tail of degree 4'
    poly, _ = mp.chebyfit(p, [r_min, r_max], SINGLE_DEGREE + 1, error=True)
    scales = [8 * mp.mpf(2)**(SINGLE_DEGREE - i) for i in range(SINGLE_DEGREE + 1)]
    coefficients = [mp.mpf(round_single(c)) for c in poly]
    tail = [c * f for c, f in zip(coefficients, scales)]
    inv_ln10 = 1 / mp.log(10)
    tail10 = [mp.mpf(round_single(c * f * inv_ln10)) for c, f in zip(poly, scales)]

    def estrin(b, rho):
        """The tail as the code sums it, and the sum of the magnitudes its
        roundings scale: the last fused sum, and those inside, which rho
        multiplies (w = rho^2 rounded is one more)."""
        w = rho * rho
        low, high = b[2] * rho + b[3], b[0] * rho + b[1]
        inner = high * w + low
        value = inner * rho + b[4]
        scaled = abs(rho) * (abs(inner) + abs(low) + abs(w * high) * 2)
        return value, abs(value) + scaled

    poly_error, poly_error10, p_max, sum_rounding = mp.mpf(0), mp.mpf(0), mp.mpf(0), mp.mpf(0)
    for i in range(0, 4001):
        r = r_min + (r_max - r_min) * i / 4000
        value, magnitude = estrin(tail, r / 2)
        value10, magnitude10 = estrin(tail10, r / 2)
        poly_error = max(poly_error, abs(value / (8 * p(r)) - 1))
        poly_error10 = max(poly_error10, abs(value10 / (8 * p(r) * inv_ln10) - 1))
        sum_rounding = max(sum_rounding, magnitude / abs(value), magnitude10 / abs(value10))
        p_max = max(p_max, abs(p(r)))
    # The grid's largest, with a margin: the ratio varies slowly with r.
    sum_rounding = sum_rounding * (1 + mp.mpf(2)**-10)

    # The error bound, as eps_rel |H| + eps_cube |r^3| (see vector_log_avx2.h).
    # The cube term: rho^2 and rho^3 rounded once each, the tail's roundings
    # (sum_rounding, about 1.1), its own error, and the roundings of sums
    # that hold r^3 p: the fused r^3 p + low and low -/+ bound. For log10
    # the rest of the low sum is multiplied by 1 / ln(10) before r^3 p
    # joins it, whose coefficients hold that factor.
    inv_ln10_high = mp.mpf(round_single(inv_ln10))
    inv_ln10_low = mp.mpf(round_single(inv_ln10 - inv_ln10_high))
    inv_ln10_rel = abs(inv_ln10 - inv_ln10_high) / inv_ln10
    eps_cube_ln = p_max * (poly_error + (2 + sum_rounding) * EPS + 2 * EPS)
    eps_cube_log10 = inv_ln10 * p_max * (poly_error10 + (2 + sum_rounding) * EPS + 2 * EPS)
    # The rest, relative to the result. The low sum starts from what H
    # leaves of T + r - r^2 / 2 (rounded once, below 2^-22 of the result;
    # the terms of that size are counted generously below), then adds
    # t = k low(ln2) + low(logc) (fused, exact at k = 0), then r^3 p. The roundings of sums with t in them (that of t,
    # + t, the fused + r^3 p, log10's low * (1 / ln(10)) + ..., low -/+
    # bound) are each at most eps |t| <= eps (|k| low(ln2) + max |low(logc)|)
    # beside the terms counted elsewhere; for log10, low is multiplied by the
    # high part of 1 / ln(10) alone. Also log(1 / invc) and ln2 rounded to
    # high + low. Over k = 0 outside the middle cell (in it t is 0 and every
    # term is relative), and every other k.
    logc_error = max(abs(-mp.log(inverse[c]) - high[c] - low[c]) for c in range(SINGLE_CELLS))
    ln2_error = abs(ln2 - ln2_high - ln2_low)
    worst_rel = mp.mpf(0)
    log_m_min = min(min(abs(mp.log(first)), abs(mp.log(last)))
                    for c, (first, last, _, _) in enumerate(cell_ranges) if c != center)
    log_m_max = max(max(abs(mp.log(first)), abs(mp.log(last))) for first, last, _, _ in cell_ranges)
    low_max = max(abs(x) for x in low)
    for k in range(-126, 129):
        smallest = log_m_min if k == 0 else abs(k) * ln2 - log_m_max
        roundings = 4 if k == 0 else 5
        absolute = (logc_error + abs(k) * ln2_error +
                    (roundings * EPS + inv_ln10_rel) * (low_max + abs(k) * abs(ln2_low)))
        worst_rel = max(worst_rel, absolute / smallest)
    # Then the roundings of terms below 2^-22 of the result, log10's
    # 1 / ln(10) in two parts, and the reference's own error (one double
    # ulp: it is the double logarithm rounded to F32).
    # (One more of the first kind for the pair form below, which shares it.)
    eps_rel = (worst_rel + 9 * EPS * 2**-22 + abs(inv_ln10 - inv_ln10_high - inv_ln10_low) / inv_ln10 +
               mp.mpf(2)**-52)
    # The code multiplies the computed |H| and |rho^3| (for |r^3| / 8), not
    # the result's and r's: |result| <= |H| (1 + 2^-8), as |L| <= r^2 / 3 |H|
    # where H is about r and below 2^-8.8 |H| elsewhere (r^3 p and t over
    # the least |log m| outside the middle cell); rho^3 is rounded twice;
    # and the bound's own product and fused sum round. MARGIN covers all of
    # it (1 + 2^-7 would), and the constants are rounded up to 8
    # significant bits.
    eps_rel_bound = round_up_to_bits(eps_rel * MARGIN, 8)
    eps_cube_ln_bound = round_up_to_bits(eps_cube_ln * MARGIN, 8)
    eps_cube_log10_bound = round_up_to_bits(eps_cube_log10 * MARGIN, 8)

    # The pair form: x = high + low for a double p, high = p rounded to F32,
    # low = p - high rounded to F32, so |low| <= 2^-24 high. Its logarithm
    # is that of high, with u = low / high (one correctly rounded division)
    # added to the low sum. Absolute errors, in ln, beside those above:
    #   p - (high + low), the rounding of low: at most 2^-24 |low| <= 2^-48
    #     high where low is normal; at most 2^-150 where it is subnormal,
    #     which is below 2^-48 high only from high >= 2^-102: lanes with
    #     k < PAIR_LEAST_EXPONENT are left unproven. In ln, over
    #     min(p, high + low) >= high (1 - 2^-23);
    #   ln(1 + v) - v for v = low / high: v^2 / 2 <= 2^-49;
    #   u - v, its rounding: eps |v| <= 2^-48, or 2^-150 if subnormal;
    #   the roundings that now hold u: its own addition to the low sum,
    #     then + t, the fused + r^3 p, low -/+ bound (4 eps |u|), and for
    #     log10 low * (1 / ln(10)) + ... and the high part of 1 / ln(10)
    #     alone (eps |u| + inv_ln10_rel |u|);
    # u's own addition rounds the sum before it too, the two-sums' errors
    # (below 2^-22 of the result): once more eps 2^-22 relative.
    u_max = EPS
    pair_ln = (2**-48 * (1 + 2**-23) / (1 - 2**-23) + u_max**2 / 2 + EPS * u_max + mp.mpf(2)**-150 +
               4 * EPS * u_max)
    pair_log10 = inv_ln10 * (pair_ln + EPS * u_max + inv_ln10_rel * u_max)
    pair_ln_bound = round_up_to_bits(pair_ln * MARGIN, 8)
    pair_log10_bound = round_up_to_bits(pair_log10 * MARGIN, 8)

    def single(v):
        if v == 0:
            return '0.0f'
        mantissa, exponent = float(v).hex().split('p')
        return mantissa.rstrip('0').rstrip('.') + 'p' + exponent + 'f'

    def singles(values):
        return ',\n'.join('    ' + single(v) for v in values)

    return f'''
// The float-float logarithm of eight F32 lanes: m in [{float(from_bits(SINGLE_START)):.6f}, {float(2 * from_bits(SINGLE_START)):.6f})
// in one of {SINGLE_CELLS} cells of 2^{SINGLE_CELL_BITS} bit patterns; cell {center} runs from {float(cell_ranges[center][0]):.6f} to {float(cell_ranges[center][1]):.6f},
// around 1, and its invc is exactly 1. Elsewhere invc is the reciprocal of the cell's
// centre rounded to the most bits that keep r = m invc - 1 exact in F32.
// log(1 / invc) is split into a multiple of 2^-17 (as k ln2_high is, so
// that their sum below 2^7 is exact) and the rest rounded to F32.
// r lies in [{float(r_min):.6f}, {float(r_max):.6f}], where log1p(r) = r - r^2/2 + r^3 p(r)
// with p of degree {SINGLE_DEGREE} (F32 coefficients) has a relative error in p of
// 2^{float(mp.log(poly_error, 2)):.1f} (2^{float(mp.log(poly_error10, 2)):.1f} for log10's). The result's error is below
// kSingleRelativeBound |result| + kSingleCubeBound* |r^3|, their computed
// values (2^{float(mp.log(eps_rel, 2)):.2f}, and 2^{float(mp.log(eps_cube_ln, 2)):.2f} for ln, 2^{float(mp.log(eps_cube_log10, 2)):.2f} for log10) with a
// margin of 2^-6 for the computed |H| and |r^3| they multiply, rounded up.
inline constexpr unsigned kSingleCellStart = 0x{SINGLE_START:08x}u;
inline constexpr int kSingleCellShift = {SINGLE_CELL_BITS};
inline constexpr int kSingleCells = {SINGLE_CELLS};

inline constexpr float kSingleLn2High = {single(ln2_high)};
inline constexpr float kSingleLn2Low = {single(ln2_low)};
inline constexpr float kSingleInvLn10High = {single(inv_ln10_high)};
inline constexpr float kSingleInvLn10Low = {single(inv_ln10_low)};
inline constexpr float kSingleRelativeBound = {single(eps_rel_bound)};
inline constexpr float kSingleCubeBoundLn = {single(eps_cube_ln_bound)};
inline constexpr float kSingleCubeBoundLog10 = {single(eps_cube_log10_bound)};

// The pair form, x = high + low for a double p (high = p rounded to F32,
// low = p - high rounded to F32): the bound gains an absolute term for the
// split's residual and low's part (2^{float(mp.log(pair_ln, 2)):.2f} for ln,
// 2^{float(mp.log(pair_log10, 2)):.2f} for log10, with the same margin, rounded up), and holds
// from k = {PAIR_LEAST_EXPONENT}, where a subnormal low is still within 2^-48 of p - high.
inline constexpr float kSinglePairBoundLn = {single(pair_ln_bound)};
inline constexpr float kSinglePairBoundLog10 = {single(pair_log10_bound)};
inline constexpr int kSinglePairLeastExponent = {PAIR_LEAST_EXPONENT};

// invc / 2: the fused m invc / 2 - 1 / 2 gives r / 2 exactly.
alignas(32) inline constexpr float kSingleCellHalfInverse[{SINGLE_CELLS}] = {{
{singles([c / 2 for c in inverse])},
}};

alignas(32) inline constexpr float kSingleLogOfCellHigh[{SINGLE_CELLS}] = {{
{singles(high)},
}};

alignas(32) inline constexpr float kSingleLogOfCellLow[{SINGLE_CELLS}] = {{
{singles(low)},
}};

// 8 p(2 rho) in rho = r / 2, highest power first, for r^3 p = rho^3 (8 p):
// for ln, and for log10 divided by ln(10).
inline constexpr float kSingleTail[{SINGLE_DEGREE + 1}] = {{
{singles(tail)},
}};

inline constexpr float kSingleTail10[{SINGLE_DEGREE + 1}] = {{
{singles(tail10)},
}};
'''


def main():
    inverse, log_of_cell, log10_of_cell = [], [], []
    r_min, r_max = mp.mpf(0), mp.mpf(0)
    for cell in range(8):
        low = from_bits(CELL_START + (cell << CELL_BITS))
        high = from_bits(CELL_START + ((cell + 1) << CELL_BITS))
        invc = 1.0 if cell == 4 else round_to_bits(2 / (low + high), INVERSE_BITS)
        inverse.append(invc)
        log_of_cell.append(float(-mp.log(mp.mpf(invc))))
        log10_of_cell.append(float(-mp.log10(mp.mpf(invc))))
        r_min = min(r_min, low * invc - 1)
        r_max = max(r_max, high * invc - 1)

    def q(r):
        return mp.mpf(-0.5) if r == 0 else (mp.log1p(r) - r) / (r * r)

    poly, _ = mp.chebyfit(q, [r_min, r_max], DEGREE + 1, error=True)
    coefficients = [float(c) for c in poly]
    coefficients10 = [float(c / mp.log(10)) for c in poly]
    worst = mp.mpf(0)
    for i in range(1, 20000):
        r = r_min + (r_max - r_min) * i / 20000
        if r == 0:
            continue
        approx = r + r * r * mp.polyval([mp.mpf(c) for c in coefficients], r)
        worst = max(worst, abs(approx / mp.log1p(r) - 1))

    def doubles(values):
        return ',\n'.join('    ' + (v.hex() if v != 0 else '0.0') for v in values)

    start_bits = struct.unpack('<Q', struct.pack('<d', float(from_bits(CELL_START))))[0]
    tail10 = ',\n'.join('    ' + c.hex() for c in coefficients10)
    tail = ',\n'.join('    ' + c.hex() for c in coefficients)

    print(f'''// Generated by scripts/vector_log_table.py; do not edit.
// clang-format off
//
// The AVX2 logarithm's range reduction: the reduced argument m in
// [0.71875, 1.4375) falls in one of 8 cells of 2^{CELL_BITS} F32 bit patterns
// (the same cells in the F64 patterns of F32 values); cell 4 runs from
// 0.96875 to 1.0625. Each cell has invc, the reciprocal of its centre
// rounded to {INVERSE_BITS} significant bits (exactly 1 for cell 4), and log(1 / invc)
// and log10(1 / invc) rounded to double (0 for cell 4). r = m * invc - 1 then lies in
// [{float(r_min):.6f}, {float(r_max):.6f}], where log1p(r) = r + r^2 q(r) with q of degree {DEGREE}
// (Chebyshev interpolation) has a relative error below 2^{float(mp.log(worst, 2)):.1f}.
#pragma once

namespace kx::vector_log {{

// 0.71875, where cell 0 starts, as F64 bits.
inline constexpr unsigned long long kLogCellStart = 0x{start_bits:016x}ull;
inline constexpr int kLogCellShift = {CELL_BITS};

alignas(32) inline constexpr double kLogCellInverse[8] = {{
{doubles(inverse)},
}};

alignas(32) inline constexpr double kLogOfCell[8] = {{
{doubles(log_of_cell)},
}};

alignas(32) inline constexpr double kLog10OfCell[8] = {{
{doubles(log10_of_cell)},
}};

// q(r), highest power first.
inline constexpr double kLog1pTail[{DEGREE + 1}] = {{
{tail},
}};

// q(r) / ln(10), for log10(1 + r) = r / ln(10) + r^2 q(r) / ln(10).
inline constexpr double kLog10pTail[{DEGREE + 1}] = {{
{tail10},
}};
{single_table()}
}}  // namespace kx::vector_log''')


DOUBLE_OFFSET = 0x3FE6100000000000  # cells of 2^45 F64 bit patterns, 1.0 in the middle of cell 79
DOUBLE_CELL_BITS = 45
DOUBLE_CELLS = 128
DOUBLE_DEGREE = 5        # of p in log1p(r) = r - r^2/2 + r^3 p(r)
DOUBLE_INVERSE_BITS = 21  # z (split 26 + 27 bits) times invc is exact in two products
HIGH_QUANTUM = mp.mpf(2)**-42  # k ln2_high and log(1 / invc)_high are multiples: their sum is exact


def double_from_bits(bits):
    return mp.mpf(struct.unpack('<d', struct.pack('<Q', bits))[0])


def double_table():
    inverse, high, low = [], [], []
    r_min, r_max = mp.mpf(0), mp.mpf(0)
    one_cell = None
    ln2_high = float(mp.nint(mp.log(2) / HIGH_QUANTUM) * HIGH_QUANTUM)
    ln2_low = float(mp.log(2) - ln2_high)
    for cell in range(DOUBLE_CELLS):
        start = double_from_bits(DOUBLE_OFFSET + (cell << DOUBLE_CELL_BITS))
        end = double_from_bits(DOUBLE_OFFSET + ((cell + 1) << DOUBLE_CELL_BITS))
        if start <= 1 < end:
            one_cell = cell
        invc = 1.0 if start <= 1 < end else round_to_bits(2 / (start + end), DOUBLE_INVERSE_BITS)
        logc = -mp.log(mp.mpf(invc))
        logc_high = float(mp.nint(logc / HIGH_QUANTUM) * HIGH_QUANTUM)
        inverse.append(invc)
        high.append(logc_high)
        low.append(float(logc - logc_high))
        cell_min, cell_max = start * invc - 1, end * invc - 1
        r_min, r_max = min(r_min, cell_min), max(r_max, cell_max)
        # hi = t + r is split by the fast two-sum, which needs |t| >= |r|
        # wherever t is not 0: at k = 0 t is log(1 / invc), elsewhere at
        # least log 2 less the largest cell logarithm; the second two-sum,
        # (t + r) - r^2 / 2, needs |t + r| >= r^2 / 2.
        if cell != one_cell:
            largest = max(abs(cell_min), abs(cell_max))
            assert abs(logc_high) - largest > largest * largest, cell  # then also |t + r| >= r^2 / 2
    assert float(mp.log(2)) - max(abs(h) for h in high) > 2 * max(-r_min, r_max), 'k != 0 leaves |t| >= |r|'

    def p(r):
        return mp.mpf(1) / 3 if r == 0 else (mp.log1p(r) - r + r * r / 2) / r**3

    poly, _ = mp.chebyfit(p, [r_min, r_max], DOUBLE_DEGREE + 1, error=True)
    coefficients = [float(c) for c in poly]
    worst = mp.mpf(0)
    for i in range(1, 20000):
        r = r_min + (r_max - r_min) * i / 20000
        worst = max(worst, abs(mp.polyval([mp.mpf(c) for c in coefficients], r) / p(r) - 1))
    inv_ln10 = mp.mpf(1) / mp.log(10)
    inv_ln10_high = round_to_bits(inv_ln10, 26)
    inv_ln10_low = float(inv_ln10 - inv_ln10_high)

    def doubles(values):
        return ',\n'.join('    ' + (v.hex() if v != 0 else '0.0') for v in values)

    print(f'''// Generated by scripts/vector_log_table.py --double; do not edit.
// clang-format off
//
// The double logarithm's range reduction: x = 2^k z with z's F64 bit
// pattern in [0x{DOUBLE_OFFSET:016x}, twice that value), in one of {DOUBLE_CELLS} cells of
// 2^{DOUBLE_CELL_BITS} bit patterns; 1.0 lies in the middle of cell {one_cell}, whose invc is exactly
// 1. Elsewhere invc is the reciprocal of the cell's centre rounded to {DOUBLE_INVERSE_BITS}
// significant bits. log(1 / invc) is split into a high part, a multiple of
// 2^-42 (as k ln2_high is, so that their sum is exact), and a low part.
// r = z invc - 1 then lies in [{float(r_min):.6f}, {float(r_max):.6f}], where
// log1p(r) = r - r^2/2 + r^3 p(r) with p of degree {DOUBLE_DEGREE} (Chebyshev
// interpolation) has a relative error in p below 2^{float(mp.log(worst, 2)):.1f}.
#pragma once

namespace kx::double_log {{

inline constexpr unsigned long long kCellOffset = 0x{DOUBLE_OFFSET:016x}ull;
inline constexpr int kCellShift = {DOUBLE_CELL_BITS};
inline constexpr int kCellCount = {DOUBLE_CELLS};

inline constexpr double kLn2High = {ln2_high.hex()};
inline constexpr double kLn2Low = {ln2_low.hex()};

// 1 / ln(10) as a 26-bit high part and the rest, and rounded once.
inline constexpr double kInvLn10High = {inv_ln10_high.hex()};
inline constexpr double kInvLn10Low = {inv_ln10_low.hex()};
inline constexpr double kInvLn10 = {float(inv_ln10).hex()};

alignas(64) inline constexpr double kCellInverse[{DOUBLE_CELLS}] = {{
{doubles(inverse)},
}};

alignas(64) inline constexpr double kLogOfCellHigh[{DOUBLE_CELLS}] = {{
{doubles(high)},
}};

alignas(64) inline constexpr double kLogOfCellLow[{DOUBLE_CELLS}] = {{
{doubles(low)},
}};

// p(r), highest power first.
inline constexpr double kTail[{DOUBLE_DEGREE + 1}] = {{
{doubles(coefficients)},
}};

}}  // namespace kx::double_log''')


if __name__ == '__main__':
    if sys.argv[1:] == ['--double']:
        double_table()
    else:
        main()
