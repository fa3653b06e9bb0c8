// The flat-field statistics: mean and maximum of each numeric type read by
// its own width and signedness, their start values, NaN and 5020.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kx_test_support.h"
#include "online/statistics.h"

namespace {

using kxtest::recordOf;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The count comes from xSize, not from the vector, so a test can pass 0 while the record still has
// a buffer. No test expects a mean of 123.0, so a result that was never written shows up.
template <class T>
double meanOf(std::vector<T> v, uint32_t type, uint32_t xSize)
{
    KxdDataStruct rec = recordOf(v, type, xSize);
    double result = 123.0;
    EXPECT_EQ(kx::meanStatistic(rec, &result), KXE_SUCCESS);
    return result;
}

template <class T>
double maximumOf(std::vector<T> v, uint32_t type, uint32_t xSize)
{
    KxdDataStruct rec = recordOf(v, type, xSize);
    double result = 123.0;
    EXPECT_EQ(kx::maximumStatistic(rec, &result), KXE_SUCCESS);
    return result;
}

TEST(Statistics, MeanReadsEachTypeByItsWidthAndSign)
{
    EXPECT_EQ(meanOf<int16_t>({-2, 4, 1}, KXD_I16, 3), 1.0);
    EXPECT_EQ(meanOf<uint8_t>({1, 2}, KXD_U8, 2), 1.5);
    // Read as unsigned, the sum is 4294967296 and its half 2147483648; a signed read would turn
    // the first element into -1 and the mean into 0.
    EXPECT_EQ(meanOf<uint32_t>({4294967295u, 1}, KXD_U32, 2), 2147483648.0);
    // The sum is -128 + 127 - 1 = -2, and -2 / 3 gives the expected value; unsigned bytes would
    // give 510 / 3 = 170.
    EXPECT_EQ(meanOf<int8_t>({-128, 127, -1}, KXD_I8, 3), -0.6666666666666666);
    EXPECT_EQ(meanOf<float>({0.5f, 0.25f}, KXD_F32, 2), 0.375);
    EXPECT_EQ(meanOf<double>({1e300, 1e300}, KXD_F64, 2), 1e300);
    EXPECT_EQ(meanOf<int32_t>({-2147483647 - 1, 0}, KXD_I32, 2), -1073741824.0);
    // The sum 196605 does not fit in 16 bits, so adding up in the element type would wrap.
    EXPECT_EQ(meanOf<uint16_t>({65535, 65535, 65535}, KXD_U16, 3), 65535.0);
    // The running sum is rounded to double after every addition.
    EXPECT_EQ(meanOf<double>({1e16, 1.0, 1.0}, KXD_F64, 3), 1e16 / 3.0);
    EXPECT_TRUE(std::isnan(meanOf<double>({1.0, kNaN}, KXD_F64, 2)));
}

TEST(Statistics, MeanOfNoElementsDividesZeroByTheCount)
{
    EXPECT_TRUE(std::isnan(meanOf<uint16_t>({5}, KXD_U16, 0)));
    // 65536 x 32768 reads as a negative count: 0.0 / -2^31 is -0.0.
    std::vector<uint16_t> one = {5};
    // A single element backs this record, so the negative count has to end the summing before
    // anything is read.
    KxdDataStruct huge = recordOf(one, KXD_U16, 65536, 32768);
    double result = 1.0;
    EXPECT_EQ(kx::meanStatistic(huge, &result), KXE_SUCCESS);
    // -0.0 and 0.0 compare equal, so only a comparison of the bits can tell the sign.
    EXPECT_TRUE(kxtest::sameBits(result, -0.0));
}

TEST(Statistics, MaximumStartsFromTheLowestValueOfTheType)
{
    EXPECT_EQ(maximumOf<int8_t>({-5, -7}, KXD_I8, 2), -5.0);
    EXPECT_EQ(maximumOf<int8_t>({1}, KXD_I8, 0), -128.0);
    EXPECT_EQ(maximumOf<int16_t>({1}, KXD_I16, 0), -32768.0);
    EXPECT_EQ(maximumOf<int32_t>({1}, KXD_I32, 0), -2147483648.0);
    EXPECT_EQ(maximumOf<float>({1}, KXD_F32, 0), -3.4028234663852886e38);
    EXPECT_EQ(maximumOf<double>({1}, KXD_F64, 0), -1.7976931348623157e308);
    // The vector's element type does not matter here: with a count of 0 no element is read, and
    // the unsigned start value 0 comes back.
    for (uint32_t type : {KXD_U8, KXD_U16, KXD_U32}) EXPECT_EQ(maximumOf<uint32_t>({1}, type, 0), 0.0);
    EXPECT_EQ(maximumOf<uint32_t>({4294967295u, 5}, KXD_U32, 2), 4294967295.0);
    EXPECT_EQ(maximumOf<uint16_t>({0, 65535, 3}, KXD_U16, 3), 65535.0);
    // Minus infinity is not above the start value, so it never becomes the maximum.
    EXPECT_EQ(maximumOf<float>({-std::numeric_limits<float>::infinity()}, KXD_F32, 1), -3.4028234663852886e38);
}

TEST(Statistics, MaximumNaNSurvivesOnlyAsTheLastElement)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Comparisons with NaN are false, so these results need a rule that keeps the old maximum only
    // if it compares greater or equal: NaN replaces any value and is replaced by the next one.
    EXPECT_EQ(maximumOf<float>({nan, 2.0f}, KXD_F32, 2), 2.0);
    EXPECT_TRUE(std::isnan(maximumOf<float>({1.0f, nan}, KXD_F32, 2)));
    EXPECT_EQ(maximumOf<double>({5.0, kNaN, 1.0}, KXD_F64, 3), 1.0);  // the NaN replaced 5, then 1 replaced it
    EXPECT_TRUE(std::isnan(maximumOf<double>({kNaN}, KXD_F64, 1)));
}

TEST(Statistics, OtherTypesGive5020)
{
    std::vector<uint8_t> bytes(12, 9);
    for (uint32_t type : {9u, 10u, 11u, 14u, 15u, 0u}) {
        SCOPED_TRACE(type);
        KxdDataStruct rec = recordOf(bytes, type, 1);
        double mean = 7.0;
        EXPECT_EQ(kx::meanStatistic(rec, &mean), KXE_STATISTIC_TYPE);
        EXPECT_EQ(mean, 0.0);  // 0.0 divided by the count 1
        double maximum = 7.0;
        EXPECT_EQ(kx::maximumStatistic(rec, &maximum), KXE_STATISTIC_TYPE);
        // Unlike the mean, which is written even on an error, the maximum keeps the caller's
        // value.
        EXPECT_EQ(maximum, 7.0);
    }
    KxdDataStruct empty = recordOf(bytes, KXD_C24, 0);
    double mean = 7.0;
    EXPECT_EQ(kx::meanStatistic(empty, &mean), KXE_STATISTIC_TYPE);
    EXPECT_TRUE(std::isnan(mean));
}

}  // namespace
