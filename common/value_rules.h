// How a value becomes an element, or a 32-bit number for the instrument
// library. Every kernel and every detector call converts through these, so
// the wrap-around, truncation, saturation and NaN/infinity/2^63 rules live
// here alone.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

namespace kx {

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "double-to-float stores rely on IEEE rounding, with overflow giving an infinity");

inline constexpr double kTwoTo63 = 9223372036854775808.0;

// Truncates toward zero to 64 bits; NaN, infinities and magnitudes of 2^63 or
// more give 0. The explicit range check keeps the cast defined: a
// float-to-int cast out of range is undefined behaviour.
constexpr int64_t truncateToInt64(double r) noexcept
{
    return (r > -kTwoTo63 && r < kTwoTo63) ? static_cast<int64_t>(r) : 0;
}

// A host's number for an instrument: truncated toward zero and saturated at
// the 32-bit limits, NaN giving 0. Unlike element stores this never wraps:
// a voltage or an integration time must not reach the hardware with the
// opposite sign. The range checks come first because a float-to-int cast
// out of range is undefined behaviour; every double strictly between
// -2^31 - 1 and 2^31 truncates to a representable value.
constexpr int32_t saturateToInt32(double r) noexcept
{
    if (r != r) return 0;
    if (r >= 2147483648.0) return std::numeric_limits<int32_t>::max();
    if (r <= -2147483649.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

// The low bits of v in an integer type (two's complement, never saturating).
// Going through uint64_t makes the narrowing modular, as C++20 defines it.
template <class Int>
constexpr Int lowBits(int64_t v) noexcept
{
    static_assert(std::is_integral_v<Int>);
    return static_cast<Int>(static_cast<uint64_t>(v));
}

// Stores a result computed in double: rounded once for floating elements,
// truncated and wrapped for integer elements.
template <class Dst>
constexpr Dst storeReal(double r) noexcept
{
    if constexpr (std::is_floating_point_v<Dst>)
        return static_cast<Dst>(r);
    else
        return lowBits<Dst>(truncateToInt64(r));
}

// Stores an integer result: exact (or rounded once) for floating elements,
// low bits for integer elements.
template <class Dst>
constexpr Dst storeInteger(int64_t v) noexcept
{
    if constexpr (std::is_floating_point_v<Dst>)
        return static_cast<Dst>(v);
    else
        return lowBits<Dst>(v);
}

// Image arithmetic reads U32 elements as signed 32-bit values: hosts rely on
// the wrap (4294967295 reads as -1).
template <class Src>
using ArithmeticValue = std::conditional_t<std::is_same_v<Src, uint32_t>, int32_t, Src>;

template <class Src>
constexpr ArithmeticValue<Src> readArithmetic(Src x) noexcept
{
    return static_cast<ArithmeticValue<Src>>(x);  // modular for U32 -> I32
}

}  // namespace kx
