/*
 * Checks how doubles are converted to each stored type and how stored integers are read back.
 * Integer destinations go through two steps, truncation toward zero and then wrapping to the
 * destination's width, while floating destinations round and keep infinity and NaN. The expected
 * values sit at the edges where these steps differ.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kx_test_support.h"
#include "value_rules.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ValueRules, TruncateTowardZeroWithOutOfRangeGivingZero)
{
    const struct {
        double in;
        int64_t out;
    } cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {2.9, 2},
        {-2.9, -2},
        {-0.99, 0},
        {9223372036854774784.0, 9223372036854774784},  // largest double below 2^63
        {-9223372036854774784.0, -9223372036854774784},
        {9223372036854775808.0, 0},   // 2^63
        {-9223372036854775808.0, 0},  // -2^63 is also "magnitude 2^63"
        {1e20, 0},
        {-1e20, 0},
        {kInf, 0},
        {-kInf, 0},
        {kNaN, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(kx::truncateToInt64(c.in), c.out) << c.in;
}

// Every destination type at the wrap, truncation and NaN boundaries.
TEST(ValueRules, StoreRealIntoEveryIntegerType)
{
    // 300.7 is cut to 300, and 300 - 256 = 44.
    EXPECT_EQ(kx::storeReal<uint8_t>(300.7), 44);
    EXPECT_EQ(kx::storeReal<uint8_t>(-1.5), 255);
    EXPECT_EQ(kx::storeReal<int8_t>(128.0), -128);
    // -129.9 is cut to -129, and -129 + 256 = 127.
    EXPECT_EQ(kx::storeReal<int8_t>(-129.9), 127);
    EXPECT_EQ(kx::storeReal<int16_t>(40000.0), -25536);
    EXPECT_EQ(kx::storeReal<uint16_t>(-1.0), 65535);
    EXPECT_EQ(kx::storeReal<uint16_t>(65536.5), 0);
    EXPECT_EQ(kx::storeReal<int32_t>(3e9), -1294967296);
    EXPECT_EQ(kx::storeReal<uint32_t>(-1.0), 4294967295u);
    EXPECT_EQ(kx::storeReal<uint32_t>(4294967296.0 + 7.0), 7u);
    // Values that truncation turns into 0 must store 0 in each type, not a wrapped remainder.
    for (double bad : {kNaN, kInf, -kInf, 1e20, -9223372036854775808.0}) {
        EXPECT_EQ(kx::storeReal<int8_t>(bad), 0);
        EXPECT_EQ(kx::storeReal<uint8_t>(bad), 0);
        EXPECT_EQ(kx::storeReal<int16_t>(bad), 0);
        EXPECT_EQ(kx::storeReal<uint16_t>(bad), 0);
        EXPECT_EQ(kx::storeReal<int32_t>(bad), 0);
        EXPECT_EQ(kx::storeReal<uint32_t>(bad), 0u);
    }
}

TEST(ValueRules, StoreRealIntoFloatingTypesRoundsOnce)
{
    EXPECT_EQ(kx::storeReal<float>(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(kx::storeReal<float>(-1e300), -std::numeric_limits<float>::infinity());
    // 2^24 + 1 lies halfway between two floats and rounds to the even one.
    EXPECT_EQ(kx::storeReal<float>(16777217.0), 16777216.0f);
    EXPECT_TRUE(std::isnan(kx::storeReal<float>(kNaN)));
    // Compared by bits because == treats -0.0 and 0.0 as equal.
    EXPECT_TRUE(kxtest::sameBits(kx::storeReal<double>(-0.0), -0.0));
}

TEST(ValueRules, UnsignedThirtyTwoBitReadsAsSigned)
{
    EXPECT_EQ(kx::readArithmetic<uint32_t>(4294967295u), -1);
    EXPECT_EQ(kx::readArithmetic<uint32_t>(2147483648u), INT32_MIN);
    // Sixteen-bit values keep their unsigned reading; only the 32-bit type turns negative.
    EXPECT_EQ(kx::readArithmetic<uint16_t>(65535), 65535);
}

}  // namespace
