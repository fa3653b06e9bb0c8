// Logarithms of single-precision values, rounded to F32, in a form the
// compiler vectorises. The value is computed in double by the classic
// reduction x = 2^k * m, m in [sqrt(2)/2, sqrt(2)), and a short polynomial in
// s = f / (2 + f), f = m - 1 (error below one double ulp), and then rounded
// once to F32.
//
// Why this equals std::log / std::log10 rounded to F32: two doubles that are
// each within a few ulps of the true logarithm round to different F32 values
// only if an F32 rounding boundary (a midpoint between two F32 values) lies
// between them, and then both lie within a few ulps of that midpoint. Every
// result that close to a midpoint (its 29 bits below F32 precision within
// kMidpointGuard of 2^28) is recomputed with the standard library, so the
// stored F32 is the one the plain loop stores. A test compares the two over
// the positive F32 values.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "ops/single_image_ops.h"
#include "simd/isa.h"

namespace kx {

// Sources whose every value is an F32 value, so the comparison over F32
// inputs covers them.
template <class Src>
inline constexpr bool kLogExactSource =
    std::is_same_v<Src, float> || std::is_same_v<Src, uint8_t> || std::is_same_v<Src, int8_t> ||
    std::is_same_v<Src, uint16_t> || std::is_same_v<Src, int16_t>;

namespace vector_log {

// ln 2 and log10 2 in two parts each; the high parts' low bits are zero,
// so k times them is exact for any exponent k of a double.
inline constexpr double kLn2High = 0x1.62e42fee00000p-1;
inline constexpr double kLn2Low = 0x1.a39ef35793c76p-33;
inline constexpr double kLog10Of2High = 0x1.34413509f6000p-2;
inline constexpr double kLog10Of2Low = 0x1.9fef311f12b36p-42;

// x = 2^k * m, f = m - 1, and the pieces of log(1 + f) shared by ln and log10.
struct Reduced {
    double k;
    double f;
    double hfsq;  // f * f / 2
    double r;     // log(1 + f) - f + hfsq
};

// x positive, finite and normal (every F32 value is a normal double).
KX_KERNEL_BODY Reduced reduce(double x) noexcept
{
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    // Adding this moves mantissas at or above sqrt(2) into the next binade,
    // so that m lands in [sqrt(2)/2, sqrt(2)).
    const uint64_t shifted = bits + (uint64_t{0x3ff00000 - 0x3fe6a09e} << 32);
    const uint64_t biased = shifted >> 52;
    // k as a double without an int64 conversion: 2^52 + biased, exactly, less 2^52 + 1023.
    const double k = std::bit_cast<double>(biased | 0x4330000000000000ull) - (0x1p52 + 1023.0);
    const double m = std::bit_cast<double>((shifted & 0x000fffffffffffffull) + (uint64_t{0x3fe6a09e} << 32));
    const double f = m - 1.0;
    const double hfsq = 0.5 * f * f;
    const double s = f / (2.0 + f);
    const double z = s * s;
    const double w = z * z;
    const double t1 = w * (0x1.999999997fa04p-2 + w * (0x1.c71c51d8e78afp-3 + w * 0x1.39a09d078c69fp-3));
    const double t2 =
        z * (0x1.5555555555593p-1 + w * (0x1.2492494229359p-2 + w * (0x1.7466496cb03dep-3 + w * 0x1.2f112df3e5244p-3)));
    return {k, f, hfsq, s * (hfsq + (t2 + t1))};
}

KX_KERNEL_BODY double ln(double x) noexcept
{
    const Reduced p = reduce(x);
    return p.k * kLn2High - ((p.hfsq - (p.r + p.k * kLn2Low)) - p.f);
}

KX_KERNEL_BODY double log10(double x) noexcept
{
    const Reduced p = reduce(x);
    constexpr double invLn10Hi = 0x1.bcb7b15200000p-2;
    constexpr double invLn10Lo = 0x1.b9438ca9aadd5p-36;
    // f - hfsq split so that hi has 32 significant bits and hi * invLn10Hi is exact.
    const double hi = std::bit_cast<double>(std::bit_cast<uint64_t>(p.f - p.hfsq) & 0xffffffff00000000ull);
    const double lo = (p.f - hi) - p.hfsq + p.r;
    const double valHi = hi * invLn10Hi;
    const double y2 = p.k * kLog10Of2High;
    double valLo = p.k * kLog10Of2Low + (lo + hi) * invLn10Lo + lo * invLn10Hi;
    const double sum = y2 + valHi;
    valLo += (y2 - sum) + valHi;
    return valLo + sum;
}

// Results whose bits below F32 precision lie this close to the midpoint
// pattern go to the standard library. The reduction's error is below 2
// ulps, the library's below 1, so 1024 leaves a wide margin.
inline constexpr uint64_t kMidpointGuard = 1024;

KX_KERNEL_BODY bool nearSingleMidpoint(double r) noexcept
{
    const uint64_t below = std::bit_cast<uint64_t>(r) & 0x1fffffffull;
    return below - ((uint64_t{1} << 28) - kMidpointGuard) <= 2 * kMidpointGuard;
}

}  // namespace vector_log

struct LnKind {
    KX_KERNEL_BODY static double fast(double x) noexcept { return vector_log::ln(x); }
    using Exact = single_image::LnIntoSingle;
};

struct Log10Kind {
    KX_KERNEL_BODY static double fast(double x) noexcept { return vector_log::log10(x); }
    using Exact = single_image::Log10IntoSingle;
};

// dst[k] = log(src[k]) rounded to F32, 0 for a value not above 0; returns
// whether such a value was met. Works in blocks held in local arrays, so dst
// may be src.
template <class Log, class Src>
KX_KERNEL_BODY bool logarithmIntoSingle(float* dst, const Src* src, int32_t n) noexcept
{
    constexpr int32_t kBlock = 256;
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    double value[kBlock];
    float result[kBlock];
    unsigned failed = 0;
    for (int32_t start = 0; start < n; start += kBlock) {
        const int32_t count = n - start < kBlock ? n - start : kBlock;
        for (int32_t k = 0; k < count; ++k) value[k] = static_cast<double>(src[start + k]);
        unsigned nearMidpoint = 0;
        for (int32_t k = 0; k < count; ++k) {
            const double v = value[k];
            const bool inDomain = v > 0.0;  // false for NaN too
            const bool finite = v < kInfinity;
            failed |= inDomain ? 0u : 1u;
            const double r = Log::fast(inDomain && finite ? v : 1.0);
            nearMidpoint |= vector_log::nearSingleMidpoint(r) ? 1u : 0u;
            result[k] = static_cast<float>(inDomain ? (finite ? r : kInfinity) : 0.0);
        }
        if (nearMidpoint != 0) {
            bool unused = false;
            for (int32_t k = 0; k < count; ++k) {
                const double v = value[k];
                if (v > 0.0 && v < kInfinity && vector_log::nearSingleMidpoint(Log::fast(v)))
                    result[k] = static_cast<float>(Log::Exact::apply(v, 0.0, 0.0, unused));
            }
        }
        for (int32_t k = 0; k < count; ++k) dst[start + k] = result[k];
    }
    return failed != 0;
}

}  // namespace kx
