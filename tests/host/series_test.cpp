// Series through kxhost correct: a multi-page TIFF in and out, the same
// bytes on any number of threads, and the warning when integer results wrap.
#include <gtest/gtest.h>

#include "host_fixtures.h"
#include "image_files.h"
#include "kxhost_runner.h"

namespace {

using kxhost::Image;

// Writes the same seven frames twice, as pages of series.tif and as frame1.tif to frame7.tif, so
// that a test can correct either form and compare the results.
class SeriesTest : public kxtest::HostTest {
protected:
    // The sides differ, so a quarter turn changes the shape, and 7 is not a multiple of 3, so sums
    // of three end in a short run.
    static constexpr uint32_t kWidth = 33, kHeight = 17, kFrames = 7;

    void SetUp() override
    {
        // Must come first: the base creates the empty directory that path() points into.
        kxtest::HostTest::SetUp();
        const auto stack = kxhost::openSeriesWriter(path("series.tif"), {KXD_U16, kWidth, kHeight, kFrames, true, {}});
        for (uint32_t k = 0; k < kFrames; ++k) {
            // Base and step both change with k, so swapped or repeated pages show up as different
            // bytes. Samples run from 300 (k = 0, i = 0) to 1566 + 13 * 560 = 8846 (k = 6), which
            // fits u16 but lies wholly above u8.
            const Image frame = kxtest::rampFrame(kWidth, kHeight, 300 + 211 * k, 7 + k);
            stack->append(frame);
            kxhost::writeImage(path("frame" + std::to_string(k + 1) + ".tif"), frame);
        }
        stack->commit();
        kxhost::writeImage(path("dark.tif"), kxtest::rampFrame(kWidth, kHeight, 100, 1));
        kxhost::writeImage(path("flat.tif"), kxtest::rampFrame(kWidth, kHeight, 2000, 3));
    }

    std::vector<Image> pages(const std::string& name) const
    {
        // The page count comes from the file itself, so the size of the returned vector shows how
        // many results were written.
        const kxhost::ImageShape shape = kxhost::readImageShape(path(name));
        std::vector<Image> result;
        for (uint32_t k = 0; k < shape.frames; ++k) result.push_back(kxhost::readFrame(path(name), k));
        return result;
    }
};

struct SeriesCase {
    const char* name;
    const char* steps;
    // Pages expected from the 7 frames: 7 without summing, 3 for sums of three (3 + 3 + 1).
    uint32_t results;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SeriesCase.
void PrintTo(const SeriesCase& c, std::ostream* os) { *os << c.name; }

class ThreadsTest : public SeriesTest, public ::testing::WithParamInterface<SeriesCase> {};

// Each thread corrects whole runs with its own instance: the stack written
// on five threads is the one written on one, and page k is the result the
// separate files give.
TEST_P(ThreadsTest, AnyThreadCountGivesTheBytesOfOne)
{
    const SeriesCase& c = GetParam();
    // The leading space matters, because the string is appended straight after the thread count.
    const std::string steps = std::string(" --dark dark.tif --flat flat.tif ") + c.steps;
    const kxtest::HostRun one = run("correct series.tif -o one.tif --threads 1" + steps);
    ASSERT_EQ(one.status, 0) << one.output;
    const kxtest::HostRun five = run("correct series.tif -o five.tif --threads 5" + steps);
    ASSERT_EQ(five.status, 0) << five.output;
    // Workers are capped by the results: five are reported for 7 results, but three for the 3
    // sums.
    EXPECT_NE(five.output.find("(one multi-page file) on " + std::to_string(std::min(5U, c.results)) + " thread(s)"),
              std::string::npos)
        << five.output;
    // The files are listed in page order, so sums of three group the same frames as in the stack.
    const kxtest::HostRun files = run("correct frame1.tif frame2.tif frame3.tif frame4.tif frame5.tif frame6.tif "
                                      "frame7.tif -o file.tif --threads 3" +
                                      steps);
    ASSERT_EQ(files.status, 0) << files.output;

    const std::vector<Image> expected = pages("one.tif");
    const std::vector<Image> threaded = pages("five.tif");
    // These sizes are asserted because the loop below indexes both vectors.
    ASSERT_EQ(expected.size(), c.results);
    ASSERT_EQ(threaded.size(), c.results);
    for (std::size_t k = 0; k < c.results; ++k) {
        // Comparing inside EXPECT_TRUE keeps a failure from printing whole pixel buffers.
        EXPECT_TRUE(threaded[k].bytes == expected[k].bytes) << "page " << k + 1 << " differs on five threads";
        // The fixed "000" prefix gives the right name only for single-digit result numbers; seven
        // frames stay below ten.
        const Image separate = kxhost::readImage(path("file-000" + std::to_string(k + 1) + ".tif"));
        EXPECT_TRUE(separate.bytes == expected[k].bytes) << "page " << k + 1 << " differs from the separate files'";
    }
}

// The name becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores, and it must be unique.
INSTANTIATE_TEST_SUITE_P(Steps, ThreadsTest,
                         ::testing::Values(SeriesCase{"each_frame_logarithm", "--log 0.5 --type f64", 7},
                                           SeriesCase{"sums_of_three_turned",
                                                      "--rotate90 --allow-reshape --sum 3 "
                                                      "--type u32",
                                                      3}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SeriesTest, WarnsOnceWithTheCountWhenIntegerResultsWrap)
{
    // Frames of 300 and more into u8: every element wraps, in each of the 7 results.
    const kxtest::HostRun result = run("correct series.tif -o bytes.tif --type u8 --threads 2");
    ASSERT_EQ(result.status, 0) << result.output;
    // 33 * 17 * 7 = 3927 elements, one total for the series rather than a count per result.
    const std::string warning = std::to_string(kWidth * kHeight * kFrames) +
                                " element(s) in 7 of 7 result(s) lay outside u8 and wrapped around";
    const std::size_t at = result.output.find(warning);
    EXPECT_NE(at, std::string::npos) << result.output;
    // Searching on from the end of the first match shows that the warning is not repeated.
    EXPECT_EQ(result.output.find("wrapped around", at + warning.size()), std::string::npos) << result.output;

    const kxtest::HostRun wide = run("correct series.tif -o words.tif --type u16");
    ASSERT_EQ(wide.status, 0) << wide.output;
    EXPECT_EQ(wide.output.find("wrapped"), std::string::npos) << wide.output;
}

// A stack given as a reference frame is not averaged: kxhost says it uses the first frame.
TEST_F(SeriesTest, AStackAsTheDarkFrameWarnsThatItsFirstFrameIsUsed)
{
    // Subtracting the brighter series frame gives negative values, which f32 holds without
    // wrapping.
    const kxtest::HostRun stacked = run("correct dark.tif --dark series.tif -o out.tif --type f32");
    ASSERT_EQ(stacked.status, 0) << stacked.output;
    EXPECT_NE(stacked.output.find("warning: dark frame series.tif holds 7 frames; only its first is used"),
              std::string::npos)
        << stacked.output;
    const kxtest::HostRun single = run("correct series.tif --dark dark.tif -o out.tif --type f32");
    ASSERT_EQ(single.status, 0) << single.output;
    // Several frames as the input are normal, so no warning of any kind may appear here.
    EXPECT_EQ(single.output.find("warning"), std::string::npos) << single.output;
}

}  // namespace
