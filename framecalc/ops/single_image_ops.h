// The per-element functions of the single-image operations. Each takes the
// source value exactly as read and constants A and B, and returns the result
// in double; domain failures only raise a flag.
#pragma once

#include <cmath>

#include "ops/double_log.h"

namespace kx::single_image {

struct Clamp {
    // A wins for v < A and for a NaN v or A; a NaN B clamps nothing from above.
    static double apply(double v, double a, double b, bool&) noexcept
    {
        if (v < a || std::isnan(v) || std::isnan(a)) return a;
        if (v > b) return b;
        return v;
    }
};

struct Band {
    // Written as "not v >= B" so that a NaN B sets no upper bound.
    static double apply(double v, double a, double b, bool&) noexcept { return (a < v && !(v >= b)) ? 1.0 : 0.0; }
};

struct AddConstant {
    static double apply(double v, double a, double, bool&) noexcept { return v + a; }
};

struct SubtractConstant {
    static double apply(double v, double a, double, bool&) noexcept { return v - a; }
};

struct MultiplyConstant {
    static double apply(double v, double a, double, bool&) noexcept { return v * a; }
};

struct DivideConstant {
    static double apply(double v, double a, double, bool&) noexcept { return v / a; }
};

// Division by a zero or NaN constant: every element becomes 0, no error.
struct Zero {
    static double apply(double, double, double, bool&) noexcept { return 0.0; }
};

// Logarithms and square root of a value not above 0 (NaN included) store 0
// and make the operation report 8003.
template <double (*Function)(double)>
struct PositiveDomain {
    static double apply(double v, double, double, bool& failed) noexcept
    {
        if (!(v > 0.0)) {
            failed = true;
            return 0.0;
        }
        return Function(v);
    }
};

inline double log10Of(double v) noexcept { return double_log::log10(v); }
inline double lnOf(double v) noexcept { return double_log::ln(v); }
inline double libraryLog10Of(double v) noexcept { return std::log10(v); }
inline double libraryLnOf(double v) noexcept { return std::log(v); }
inline double sqrtOf(double v) noexcept { return std::sqrt(v); }

// The logarithms are the layer's own (double_log.h), the same bits on every
// path and CPU, but into F32, where the results have always been the C
// library's logarithm rounded to F32 and stay so.
using Log10 = PositiveDomain<log10Of>;
using Ln = PositiveDomain<lnOf>;
using Log10IntoSingle = PositiveDomain<libraryLog10Of>;
using LnIntoSingle = PositiveDomain<libraryLnOf>;
using Sqrt = PositiveDomain<sqrtOf>;

template <class Op, class Dst>
struct ForDestination {
    using type = Op;
};
template <>
struct ForDestination<Log10, float> {
    using type = Log10IntoSingle;
};
template <>
struct ForDestination<Ln, float> {
    using type = LnIntoSingle;
};

struct Reciprocal {
    // 1/0 and 1/NaN store 0 without an error.
    static double apply(double v, double, double, bool&) noexcept
    {
        if (v == 0.0 || std::isnan(v)) return 0.0;
        return 1.0 / v;
    }
};

struct Convert {
    static double apply(double v, double, double, bool&) noexcept { return v; }
};

}  // namespace kx::single_image
