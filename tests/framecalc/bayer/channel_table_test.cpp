// The lookup table of a channel's colour transform against the transform
// itself, for every value of the 8- and 16-bit sample ranges and for the
// ends and a sweep of the 32-bit ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "bayer/channel_formula.h"
#include "bayer/channel_table.h"
#include "bayer/two_step_formula.h"

namespace {

struct Case {
    int32_t offset;
    double gain;
    unsigned shift;
};

const std::vector<Case>& cases()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    static const std::vector<Case> all = {
        {16, 1.1, 4},         {0, 1.0, 0},
        {0, 1.0, 8},          {-100, 0.37, 3},
        {70000, 1.0, 0},      {-40000, 1.3, 7},
        {5, -2.0, 0},         {5, nan, 2},
        {5, inf, 0},          {0, -0.0, 0},
        {0, 1e30, 31},        {0, 1e-3, 0},
        {2147483647, 1.0, 0}, {-2147483647 - 1, 1.0, 31},
        {3, 255.9, 1},
    };
    return all;
}

void expectTableMatches(int64_t low, int64_t high, const std::vector<int64_t>& values)
{
    std::vector<uint8_t> storage(65536);
    for (const Case& c : cases()) {
        const kx::ChannelTransform transform{c.offset, c.gain};
        kx::ChannelTable table{};
        if (!kx::buildChannelTable(transform, c.shift, low, high, storage.data(), storage.size(), table)) continue;
        EXPECT_LE(low, table.lo);
        EXPECT_LE(table.hi, high);
        for (int64_t v : values)
            ASSERT_EQ(table.byteOf(v), transform.apply(v, c.shift))
                << "v " << v << " offset " << c.offset << " gain " << c.gain << " shift " << c.shift;
    }
}

std::vector<int64_t> everyValue(int64_t low, int64_t high)
{
    std::vector<int64_t> v;
    for (int64_t x = low; x <= high; ++x) v.push_back(x);
    return v;
}

TEST(ChannelTable, GivesTheTransformOfEveryEightAndSixteenBitValue)
{
    expectTableMatches(0, 255, everyValue(0, 255));
    expectTableMatches(0, 65535, everyValue(0, 65535));
    expectTableMatches(-32768, 32767, everyValue(-32768, 32767));
}

TEST(ChannelTable, GivesTheTransformAtTheEndsAndAcrossThirtyTwoBitRanges)
{
    for (const auto& [low, high] : {std::pair<int64_t, int64_t>{0, 4294967295}, {-2147483648, 2147483647}}) {
        std::vector<int64_t> values = everyValue(low, low + 70000);
        const std::vector<int64_t> top = everyValue(high - 70000, high);
        values.insert(values.end(), top.begin(), top.end());
        std::mt19937_64 rng(7);
        std::uniform_int_distribution<int64_t> any(low, high);
        for (int k = 0; k < 200000; ++k) values.push_back(any(rng));
        expectTableMatches(low, high, values);
    }
}

TEST(ChannelTable, RefusesATransformThatChangesOverMoreValuesThanTheTableHolds)
{
    std::vector<uint8_t> storage(65536);
    kx::ChannelTable table{};
    // Unit gain, no offset: bytes 0 to 255 over values 0 to 255, then 255.
    const kx::ChannelTransform unit{0, 1.0};
    EXPECT_TRUE(kx::buildChannelTable(unit, 0, 0, 65535, storage.data(), 256, table));
    EXPECT_EQ(table.lo, 0);
    EXPECT_EQ(table.hi, 255);
    EXPECT_FALSE(kx::buildChannelTable(unit, 0, 0, 65535, storage.data(), 255, table));
    // Shift 8: the byte changes up to 65280.
    EXPECT_FALSE(kx::buildChannelTable(unit, 8, 0, 65535, storage.data(), 16384, table));
    // A gain that makes everything 0 needs one entry.
    EXPECT_TRUE(kx::buildChannelTable(kx::ChannelTransform{0, -1.0}, 0, 0, 65535, storage.data(), 1, table));
    EXPECT_EQ(table.entries[0], 0);
}

// Where a formula is found for a table, it gives the transform's byte at
// every value of the type, clamped ends included; the common gains find one.
TEST(ChannelFormula, WhenFoundGivesTheTransformOfEveryEightAndSixteenBitValue)
{
    std::vector<uint8_t> storage(65536);
    int found = 0;
    for (const auto& [low, high] : {std::pair<int32_t, int32_t>{0, 255}, {0, 65535}, {-32768, 32767}})
        for (const Case& c : cases()) {
            const kx::ChannelTransform transform{c.offset, c.gain};
            kx::ChannelTable table{};
            if (!kx::buildChannelTable(transform, c.shift, low, high, storage.data(), storage.size(), table)) continue;
            kx::ChannelFormula formula{};
            if (!kx::fitChannelFormula(table, c.offset, c.gain, c.shift, formula)) continue;
            ++found;
            for (int32_t v = low; v <= high; ++v)
                ASSERT_EQ(formula.apply(v), transform.apply(v, c.shift))
                    << "v " << v << " offset " << c.offset << " gain " << c.gain << " shift " << c.shift;
        }
    EXPECT_GT(found, 20);
    int narrowFound = 0;
    for (const Case& c : cases()) {
        const kx::ChannelTransform transform{c.offset, c.gain};
        kx::ChannelTable eightBit{};
        if (!kx::buildChannelTable(transform, c.shift, 0, 255, storage.data(), storage.size(), eightBit)) continue;
        kx::NarrowChannelFormula narrow{};
        if (!kx::fitNarrowChannelFormula(eightBit, c.offset, c.gain, c.shift, narrow)) continue;
        ++narrowFound;
        for (int32_t v = 0; v <= 255; ++v)
            ASSERT_EQ(narrow.apply(v), transform.apply(v, c.shift))
                << "v " << v << " offset " << c.offset << " gain " << c.gain << " shift " << c.shift;
    }
    EXPECT_GT(narrowFound, 8);
    kx::ChannelTable table{};
    kx::ChannelFormula formula{};
    const kx::ChannelTransform usual{16, 1.1};
    ASSERT_TRUE(kx::buildChannelTable(usual, 4, 0, 65535, storage.data(), storage.size(), table));
    EXPECT_TRUE(kx::fitChannelFormula(table, 16, 1.1, 4, formula));
}

// Where a two-step formula is found, it gives the transform's byte at every
// value of the 8- and 16-bit ranges; it is found for the usual transforms
// and most others, but not for every gain.
TEST(TwoStepFormula, WhenFoundGivesTheTransformOfEveryEightAndSixteenBitValue)
{
    std::vector<Case> all = cases();
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> exponent(-12.0, 12.0);
    std::uniform_int_distribution<int32_t> offset(-70000, 70000);
    for (int k = 0; k < 300; ++k)
        all.push_back({k % 4 == 0 ? 0 : offset(rng), std::exp2(exponent(rng)), static_cast<unsigned>(rng() % 32)});
    int found = 0, tried = 0;
    for (const auto& [low, high] : {std::pair<int32_t, int32_t>{0, 255}, {0, 65535}, {-32768, 32767}})
        for (const Case& c : all) {
            const kx::ChannelTransform transform{c.offset, c.gain};
            kx::ChannelRuns runs;
            kx::channelRunsOf(transform, c.shift, low, high, runs);
            kx::TwoStepFormula formula{};
            ++tried;
            if (!kx::fitTwoStepFormula(runs, c.gain, c.shift, formula)) continue;
            ++found;
            for (int32_t v = low; v <= high; ++v)
                ASSERT_EQ(formula.apply(v), transform.apply(v, c.shift))
                    << "v " << v << " offset " << c.offset << " gain " << c.gain << " shift " << c.shift;
        }
    EXPECT_GT(found, tried * 99 / 100);
    // Decimal gains whose products round onto integers at some values and
    // not at others follow no line: the exact rows take these.
    kx::ChannelRuns runs;
    kx::channelRunsOf(kx::ChannelTransform{-30507, 0.205}, 6, 0, 65535, runs);
    kx::TwoStepFormula formula{};
    EXPECT_FALSE(kx::fitTwoStepFormula(runs, 0.205, 6, formula));
}

}  // namespace
