// Every (operand 0, operand 1, destination, operation) combination against a
// small scalar model of the rules, on generated inputs rich in edge values.
// The model works differently from the library on purpose: integers in 64
// bits with masks, floats through std::trunc.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "arith2/two_image.h"
#include "framecalc.h"
#include "kx_test_support.h"
#include "typed_elements.h"

namespace {

using arith2test::TypedElements;

struct TypeInfo {
    uint32_t code;
    bool isFloat;
    bool isSigned;
    int bits;
};

constexpr TypeInfo kTypes[] = {
    {KXD_I8, false, true, 8},  {KXD_I16, false, true, 16}, {KXD_I32, false, true, 32},  {KXD_F32, true, true, 32},
    {KXD_F64, true, true, 64}, {KXD_U8, false, false, 8},  {KXD_U16, false, false, 16}, {KXD_U32, false, false, 32},
};

// An operand element as read: U32 counts as signed 32-bit.
struct Value {
    // For a float operand integer is 0 and goes unused. For an integer operand both fields hold
    // the same number, exactly, as 32 bits fit in a double.
    bool isFloat;
    double real;
    int64_t integer;
};

Value readOperand(const TypeInfo& t, double stored)
{
    if (t.isFloat) return {true, stored, 0};
    int64_t v = static_cast<int64_t>(stored);
    // 3000000000 becomes -1294967296. This shows in floating destinations; integer ones keep only
    // low bits, which the subtraction of 2^32 leaves alone.
    if (t.code == KXD_U32 && v >= 2147483648LL) v -= 4294967296LL;
    return {false, static_cast<double>(v), v};
}

// The case of 64 is separate because shifting a 64-bit value by 64 is undefined.
uint64_t maskOf(int bits) { return bits == 64 ? ~0ull : (1ull << bits) - 1; }

// Conversion to an integer destination, as low bits of a 64-bit pattern.
uint64_t toDestinationBits(const Value& v, int bits)
{
    int64_t whole = v.integer;
    if (v.isFloat) {
        // Casting a NaN, an infinity or a magnitude of 2^63 and more to int64_t is undefined or
        // out of range, so these are given 0 before the cast.
        const bool representable = std::isfinite(v.real) && std::fabs(v.real) < 9223372036854775808.0;
        whole = representable ? static_cast<int64_t>(std::trunc(v.real)) : 0;
    }
    // The conversion to unsigned works modulo 2^64, so negatives keep their two's complement bits:
    // -2.5 truncates to -2 and leaves 254 in 8 bits.
    return static_cast<uint64_t>(whole) & maskOf(bits);
}

// Flipping the sign bit and subtracting it again extends it upwards. For width 8, 252 ^ 128 = 124
// and 124 - 128 = -4. The bits above width must already be clear.
int64_t signExtend(uint64_t bits, int width)
{
    const uint64_t sign = 1ull << (width - 1);
    return static_cast<int64_t>((bits ^ sign) - sign);
}

struct Expected {
    double value;  // the element as elementAt reads it back
    bool zeroDivisor;
};

// Works in double throughout and narrows once at the end, so a single-precision result is rounded
// only after the operation.
Expected modelFloat(int32_t process, const Value& a, const Value& b, bool single)
{
    double r = 0.0;
    bool zero = false;
    switch (process) {
    case KX_PROCESS_ADD: r = a.real + b.real; break;
    case KX_PROCESS_SUBTRACT: r = a.real - b.real; break;
    case KX_PROCESS_DIVIDE:
        // Tested before any narrowing: 1e-310 is a valid divisor even for F32, while -0.0 compares
        // equal to 0.0 and counts as zero. An infinite divisor is ordinary.
        zero = b.real == 0.0 || std::isnan(b.real);
        r = zero ? 0.0 : a.real / b.real;
        break;
    default: r = a.real * b.real; break;
    }
    return {single ? static_cast<double>(static_cast<float>(r)) : r, zero};
}

// Converts both operands to the destination width before the operation. Add, subtract and multiply
// can then ignore signs, because the low bits of the unsigned result are the same either way: 3 -
// 7 wraps to 2^64 - 4, and the mask leaves 252 for 8 bits.
Expected modelInteger(int32_t process, const Value& a, const Value& b, const TypeInfo& dst)
{
    const uint64_t mask = maskOf(dst.bits);
    const uint64_t ca = toDestinationBits(a, dst.bits);
    const uint64_t cb = toDestinationBits(b, dst.bits);
    uint64_t r = 0;
    bool zero = false;
    switch (process) {
    case KX_PROCESS_ADD: r = ca + cb; break;
    case KX_PROCESS_SUBTRACT: r = ca - cb; break;
    case KX_PROCESS_DIVIDE:
        // The converted divisor decides, so 256 or 0.5 is a zero divisor for an 8-bit destination.
        // Division also needs the sign back, unlike the other operations: the bits 249 over 2 give
        // 124 unsigned but -3 as -7 / 2.
        zero = cb == 0;
        if (zero)
            r = 0;
        else if (dst.isSigned)  // 64 bits hold the quotient of the most negative value by -1
            r = static_cast<uint64_t>(signExtend(ca, dst.bits) / signExtend(cb, dst.bits));
        else
            r = ca / cb;
        break;
    default: r = ca * cb; break;
    }
    r &= mask;
    const double value = dst.isSigned ? static_cast<double>(signExtend(r, dst.bits)) : static_cast<double>(r);
    return {value, zero};
}

// Inputs that reach the edges: extremes, small numbers, multiples of 256 and
// 65536 (divisors whose low bits vanish), and for floats fractions, NaN,
// infinities, signed zeros and magnitudes around 2^31, 2^32 and 2^63.
double generate(const TypeInfo& t, std::mt19937_64& rng)
{
    // One draw supplies both choices: the low three bits pick the kind of value, and the bits from
    // the eighth up pick the value itself.
    const uint64_t r = rng();
    const int pick = static_cast<int>(r % 8);
    const uint64_t bits = r >> 8;
    if (t.isFloat) {
        static const double specials[] = {
            0.0,          -0.0,         0.5,           -0.99,        1.0,  -1.0,    256.,
            65536.0,      2147483648.0, -2147483649.0, 4294967296.0, 1e20, -9.3e18, 9223372036854775808.0,
            std::nan(""), INFINITY,     -INFINITY,     1e-310,       3e38, 7.75};
        switch (pick) {
        case 0:
        case 1: return specials[bits % std::size(specials)];
        case 2:
        // Eighths from -125 to 125, which float holds exactly.
        case 3: return static_cast<double>(static_cast<int64_t>(bits % 2001) - 1000) / 8.0;
        case 4: return static_cast<double>(static_cast<int64_t>(bits % 600001) - 300000) * 1000.5;
        default: {
            // Random finite bit patterns; F32 keeps what float holds.
            if (t.code == KXD_F32) {
                uint32_t fbits = static_cast<uint32_t>(bits);
                float f;
                std::memcpy(&f, &fbits, sizeof f);
                return std::isfinite(f) ? static_cast<double>(f) : 1.5;
            }
            double d;
            // Takes r rather than bits, whose top eight bits are 0 after the shift and would rule
            // out negative and large doubles.
            std::memcpy(&d, &r, sizeof d);
            return std::isfinite(d) ? d : -2.25;
        }
        }
    }
    const double lowest = t.isSigned ? -std::ldexp(1.0, t.bits - 1) : 0.0;
    const double range = std::ldexp(1.0, t.bits);
    switch (pick) {
    case 0: return lowest;
    // The largest value of the type: -128 + 256 - 1 = 127 for I8.
    case 1: return lowest + range - 1;
    // Small values make 0 and, for signed types, -1 frequent divisors.
    case 2: return t.isSigned ? static_cast<double>(static_cast<int64_t>(bits % 7) - 3) : static_cast<double>(bits % 4);
    case 3: {
        const double multiple = static_cast<double>((bits % 5) * (t.bits > 16 ? 65536 : 256));
        // A multiple outside the type becomes 0, so 8-bit types get 0 here in every case.
        return multiple < lowest + range ? multiple : 0.0;
    }
    default: return lowest + static_cast<double>(bits % static_cast<uint64_t>(range));
    }
}

// Any NaN matches any other, whatever its sign or payload; everything else must agree in each bit,
// including the sign of a zero.
bool sameElement(double actual, double expected)
{
    return (std::isnan(actual) && std::isnan(expected)) || kxtest::sameBits(actual, expected);
}

TEST(TwoImageModel, EveryTypeCombinationMatchesTheRules)
{
    // Equal counts, different shapes.
    constexpr uint32_t kX = 35, kY = 3, kN = kX * kY;
    // A fixed seed repeats the same inputs in each run, so a failing combination can be
    // reproduced.
    std::mt19937_64 rng(20240604);
    // Steps through the process codes as consecutive numbers from add to multiply: 4 operations
    // times 8 * 8 * 8 types make 2048 combinations.
    for (int32_t process = KX_PROCESS_ADD; process <= KX_PROCESS_MULTIPLY; ++process)
        for (const TypeInfo& ta : kTypes)
            for (const TypeInfo& tb : kTypes)
                for (const TypeInfo& td : kTypes) {
                    std::vector<double> av(kN), bv(kN);
                    for (uint32_t k = 0; k < kN; ++k) {
                        av[k] = generate(ta, rng);
                        bv[k] = generate(tb, rng);
                    }
                    TypedElements a(ta.code, av);
                    TypedElements b(tb.code, bv);
                    // Operand 0 is 3 wide and 35 high, the destination 35 by 3; elements pair up
                    // by their position in the buffer, not by row and column.
                    a.record().xSize = kY;
                    a.record().ySize = kX;
                    TypedElements dst(td.code, kN, kX, kY);

                    bool anyZeroDivisor = false;
                    std::vector<Expected> expected(kN);
                    for (uint32_t k = 0; k < kN; ++k) {
                        // Reads the stored element back instead of using av and bv, because
                        // storing may round: 1e-310 becomes 0 in an F32 operand and is then a zero
                        // divisor.
                        const Value x = readOperand(ta, a.at(k));
                        const Value y = readOperand(tb, b.at(k));
                        expected[k] = td.isFloat ? modelFloat(process, x, y, td.code == KXD_F32)
                                                 : modelInteger(process, x, y, td);
                        // One zero divisor anywhere changes the code for the whole call, yet all
                        // elements are still compared below.
                        anyZeroDivisor |= expected[k].zeroDivisor;
                    }

                    const std::string combination = "process " + std::to_string(process) + ", types " +
                                                    std::to_string(ta.code) + ", " + std::to_string(tb.code) +
                                                    " into " + std::to_string(td.code);
                    ASSERT_EQ(kx::runTwoImage(process, dst.record(), a.record(), b.record()),
                              anyZeroDivisor ? KXE_DOMAIN : KXE_SUCCESS)
                        << combination;
                    for (uint32_t k = 0; k < kN; ++k)
                        ASSERT_TRUE(sameElement(dst.at(k), expected[k].value))
                            << combination << ", element " << k << ": " << a.at(k) << ", " << b.at(k) << " gave "
                            << dst.at(k) << ", expected " << expected[k].value;
                }
}

}  // namespace
