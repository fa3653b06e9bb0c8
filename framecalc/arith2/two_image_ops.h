// The four element operations of two-image arithmetic, each in two forms: on
// doubles for floating destinations and on values already converted to an
// integer destination type, in that type's width and signedness.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "value_rules.h"

namespace kx::two_image {

// An operand value as an integer destination type: integers keep their low
// bits, floats are truncated to 64 bits first (NaN, infinities and 2^63 or
// more give 0). Src is the value type already read (U32 arrives as I32).
template <class Dst, class Src>
constexpr Dst toIntegerDestination(Src x) noexcept
{
    static_assert(std::is_integral_v<Dst>);
    if constexpr (std::is_floating_point_v<Src>)
        return lowBits<Dst>(truncateToInt64(static_cast<double>(x)));
    else
        return lowBits<Dst>(static_cast<int64_t>(x));
}

// Every integer destination is at most 32 bits wide, so integer results are
// computed in uint32_t and stored as their low bits. uint32_t arithmetic is
// not promoted to int, so it wraps where signed or promoted arithmetic could
// overflow (uint16_t * uint16_t would multiply as int).
static_assert(sizeof(unsigned int) == sizeof(uint32_t), "uint32_t must not promote to int");

struct Add {
    static double real(double a, double b, bool&) noexcept { return a + b; }

    template <class Dst>
    static Dst integer(Dst a, Dst b, bool&) noexcept
    {
        return lowBits<Dst>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    }
};

struct Subtract {
    static double real(double a, double b, bool&) noexcept { return a - b; }

    template <class Dst>
    static Dst integer(Dst a, Dst b, bool&) noexcept
    {
        return lowBits<Dst>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
    }
};

struct Multiply {
    static double real(double a, double b, bool&) noexcept { return a * b; }

    template <class Dst>
    static Dst integer(Dst a, Dst b, bool&) noexcept
    {
        return lowBits<Dst>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
    }
};

// A zero divisor gives the element 0 and sets zeroDivisor; the loop goes on.
// The quotient is then taken with a divisor of 1 and discarded, so the
// division itself never sees a zero (undefined for integers).
struct Divide {
    static double real(double a, double b, bool& zeroDivisor) noexcept
    {
        const bool zero = b == 0.0 || std::isnan(b);  // -0.0 == 0.0 as well
        zeroDivisor |= zero;
        const double quotient = a / (zero ? 1.0 : b);
        return zero ? 0.0 : quotient;
    }

    template <class Dst>
    static Dst integer(Dst a, Dst b, bool& zeroDivisor) noexcept
    {
        const bool zero = b == 0;
        zeroDivisor |= zero;
        const Dst divisor = zero ? Dst{1} : b;
        Dst quotient;
        if constexpr (std::is_signed_v<Dst>) {
            // Dividing by -1 is negation done in uint32_t: the most negative
            // value then wraps to itself, where a / -1 would be undefined.
            quotient = divisor == Dst{-1} ? lowBits<Dst>(0u - static_cast<uint32_t>(a)) : static_cast<Dst>(a / divisor);
        } else {
            quotient = static_cast<Dst>(a / divisor);  // both non-negative, even when promoted to int
        }
        return zero ? Dst{0} : quotient;
    }
};

}  // namespace kx::two_image
