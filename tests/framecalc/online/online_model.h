// A scalar model of one online element, written from the rules with plain
// arithmetic (no library code but the logarithm): the kernels are checked
// against it. The logarithm step's log10 is the C library's into F32 and
// the layer's own (tested on its own against quad precision) elsewhere.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "framecalc.h"
#include "ops/double_log.h"

namespace model {

struct Refs {
    int32_t d;
    float g;
    float f;
    double a;
    double b;
};

// The element value before it is stored: an integer or a double.
struct Value {
    bool real;
    double r;
    int64_t i;
    double asReal() const { return real ? r : static_cast<double>(i); }
};

// x - d brought into -2^31 .. 2^31 - 1 by adding or removing 2^32.
inline int64_t wrapToInt32(int64_t v)
{
    const int64_t m = int64_t{1} << 32;
    v %= m;
    if (v < 0) v += m;
    return v >= (m / 2) ? v - m : v;
}

template <class Dst>
double log10Of(double p)
{
    if constexpr (std::is_same_v<Dst, float>)
        return std::log10(p);
    else
        return kx::double_log::log10(p);
}

template <class Dst = float>
Value elementValue(uint32_t flags, uint32_t x, const Refs& refs)
{
    Value v{false, 0.0, int64_t{x}};
    if (flags & KX_ONLINE_DARK) v.i = wrapToInt32(int64_t{x} - refs.d);
    if (flags & KX_ONLINE_GAIN) v = {true, v.asReal() * double{refs.g}, 0};
    if (flags & KX_ONLINE_LOG)
        v = {true, log10Of<Dst>(v.asReal() * double{refs.f}), 0};
    else if (flags & KX_ONLINE_THRESHOLD)
        v = {false, 0.0, v.asReal() > refs.a ? 1 : 0};
    else if (flags & KX_ONLINE_CLIP) {
        const double r = v.asReal();
        v = {true, r > refs.b ? refs.b : (r < refs.a ? refs.a : r), 0};
    }
    return v;
}

inline int64_t truncated(double r)
{
    if (!std::isfinite(r) || std::fabs(r) >= 9223372036854775808.0) return 0;
    return static_cast<int64_t>(std::trunc(r));
}

// The low bits of `bits` as an integer of Dst's width, sign restored for signed types.
template <class Dst>
Dst lowBitsOf(uint64_t bits)
{
    constexpr int width = 8 * sizeof(Dst);
    const uint64_t mask = (uint64_t{1} << width) - 1;  // width is at most 32
    const uint64_t low = bits & mask;
    if constexpr (std::is_signed_v<Dst>) {
        const int64_t half = int64_t{1} << (width - 1);
        const int64_t value = static_cast<int64_t>(low);
        return static_cast<Dst>(value >= half ? value - 2 * half : value);
    } else {
        return static_cast<Dst>(low);
    }
}

template <class Dst>
Dst store(const Value& v)
{
    if constexpr (std::is_floating_point_v<Dst>)
        return static_cast<Dst>(v.asReal());
    else
        return lowBitsOf<Dst>(static_cast<uint64_t>(v.real ? truncated(v.r) : v.i));
}

template <class Dst>
Dst add(Dst old, const Value& v)
{
    if constexpr (std::is_floating_point_v<Dst>) {
        // A stored NaN stays the sum's NaN (the sum of two NaNs keeps the first).
        const double stored = static_cast<double>(old);
        return static_cast<Dst>(std::isnan(stored) ? stored : stored + v.asReal());
    } else {
        const int64_t term = v.real ? truncated(v.r) : v.i;
        return lowBitsOf<Dst>(static_cast<uint64_t>(static_cast<int64_t>(old)) + static_cast<uint64_t>(term));
    }
}

// The C24 grey value as the rule states it, in floating point.
inline uint32_t greyOf(uint8_t s0, uint8_t s1, uint8_t s2)
{
    return static_cast<uint32_t>((static_cast<double>(s0) + s1 + s2 + 0.5) * (1.0 / 3.0));
}

}  // namespace model
