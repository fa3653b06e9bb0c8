// kxhost stats: the figures of each frame of each file, as text and JSON.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>
#include <limits>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <tiffio.h>

#include "host_fixtures.h"
#include "image_files.h"
#include "kxhost_runner.h"

extern char** environ;

namespace {

using kxhost::Image;

class StatsTest : public kxtest::HostTest {
protected:
    void SetUp() override
    {
        kxtest::HostTest::SetUp();
        // 1, 2, 3, 4 and two values without a number, which the figures leave out.
        Image values = Image::blank(3, 2, KXD_F32);
        const float samples[] = {
            1, 2, 3, 4, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()};
        std::copy(std::begin(samples), std::end(samples), values.elements<float>());
        kxhost::writeImage(path("values.tif"), values);
        const auto stack = kxhost::openSeriesWriter(path("stack.tif"), {KXD_U16, 4, 2, 2, true, {}});
        stack->append(kxtest::rampFrame(4, 2, 10, 0));  // all 10
        stack->append(kxtest::rampFrame(4, 2, 0, 1));   // 0 to 7
        stack->commit();
    }
};

TEST_F(StatsTest, TextGivesEachFramesFiguresAndHistogram)
{
    const kxtest::HostRun result = run("stats values.tif stack.tif --bins 4");
    ASSERT_EQ(result.status, 0) << result.output;
    for (const char* line : {"values.tif: 3 x 2 f32\n  min 1  max 4  mean 2.5  std dev 1.11803399  (2 NaN or infinite "
                             "left out)",
                             "stack.tif frame 1 of 2: 4 x 2 u16\n  min 10  max 10  mean 10  std dev 0\n",
                             "stack.tif frame 2 of 2: 4 x 2 u16\n  min 0  max 7  mean 3.5  std dev 2.29128785\n",
                             "            5.25  ######################################## 2\n"})
        EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;
}

// f64 values near their limits: the sum, the squares and the span overflow
// doubles, the figures and the bins must not (a bin of NaN was undefined).
TEST_F(StatsTest, ValuesNearTheLimitsOfDoublesKeepTheirFigures)
{
    Image extremes = Image::blank(4, 1, KXD_F64);
    const double samples[] = {1.5e308, 1.5e308, -1.5e308, -1.5e308};
    std::copy(std::begin(samples), std::end(samples), extremes.elements<double>());
    kxhost::writeImage(path("extremes.tif"), extremes);
    const kxtest::HostRun result = run("stats extremes.tif --bins 2 --json");
    ASSERT_EQ(result.status, 0) << result.output;
    const nlohmann::json frame = nlohmann::json::parse(result.output)["files"][0]["frames"][0];
    EXPECT_EQ(frame["mean"], 0.0);
    EXPECT_DOUBLE_EQ(frame["stddev"].get<double>(), 1.5e308);
    EXPECT_EQ(frame["histogram"]["counts"], nlohmann::json::parse("[2, 2]"));
}

TEST_F(StatsTest, JsonHoldsTheSameFiguresForScripts)
{
    const kxtest::HostRun result = run("stats values.tif stack.tif --json --bins 2");
    ASSERT_EQ(result.status, 0) << result.output;
    const nlohmann::json document = nlohmann::json::parse(result.output);
    ASSERT_EQ(document["files"].size(), 2U);
    const nlohmann::json& values = document["files"][0];
    EXPECT_EQ(values["path"], "values.tif");
    // The figures of the finite values; NaN and infinity only counted.
    EXPECT_EQ(values["frames"][0], nlohmann::json::parse(R"({"frame": 1, "width": 3, "height": 2, "type": "f32",
        "count": 4, "nonfinite": 2, "min": 1, "max": 4, "mean": 2.5, "stddev": 1.1180339887498949,
        "histogram": {"lower": 1, "upper": 4, "counts": [2, 2]}})"));
    const nlohmann::json& stack = document["files"][1]["frames"];
    ASSERT_EQ(stack.size(), 2U);
    EXPECT_EQ(stack[1]["frame"], 2);
    EXPECT_EQ(stack[1]["type"], "u16");
    EXPECT_EQ(stack[1]["count"], 8);
    // The key order of the text form is kept, for people reading it.
    EXPECT_LT(result.output.find("\"frame\""), result.output.find("\"histogram\""));
}

// Frames are worked out on several threads: a long stack still comes out
// frame by frame in order, and a damaged page fails only once every page
// before it has been shown.
TEST_F(StatsTest, ALongStackComesOutInOrderUpToADamagedPage)
{
    constexpr uint32_t kFrames = 60;
    const auto stack = kxhost::openSeriesWriter(path("long.tif"), {KXD_U16, 16, 8, kFrames, true, {}});
    for (uint32_t k = 0; k < kFrames; ++k) stack->append(kxtest::rampFrame(16, 8, 10 * k, 1));  // mean 10 k + 63.5
    stack->commit();
    const kxtest::HostRun json = run("stats long.tif --json");
    ASSERT_EQ(json.status, 0) << json.output;
    const nlohmann::json document = nlohmann::json::parse(json.output);
    const nlohmann::json& frames = document["files"][0]["frames"];
    ASSERT_EQ(frames.size(), kFrames);
    for (uint32_t k = 0; k < kFrames; ++k) {
        EXPECT_EQ(frames[k]["frame"], k + 1);
        EXPECT_EQ(frames[k]["mean"], 10.0 * k + 63.5) << "frame " << k + 1;
    }

    // 30 good pages of u8, then one whose strip is not deflate data.
    TIFF* tiff = TIFFOpen(path("damaged.tif").c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    for (uint32_t k = 0; k <= 30; ++k) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 16);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, k < 30 ? COMPRESSION_NONE : COMPRESSION_ADOBE_DEFLATE);
        std::vector<unsigned char> strip(k < 30 ? 64 : 40, k < 30 ? static_cast<unsigned char>(k) : 0xA5);
        TIFFWriteRawStrip(tiff, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
    const kxtest::HostRun text = run("stats damaged.tif");
    EXPECT_NE(text.status, 0);
    const std::size_t last = text.output.find("damaged.tif frame 30 of 31: 16 x 4 u8\n  min 29  max 29");
    const std::size_t failure = text.output.find("damaged.tif frame 31 of 31: strip 1 of 1 does not decode");
    EXPECT_NE(last, std::string::npos) << text.output;
    EXPECT_NE(failure, std::string::npos) << text.output;
}

}  // namespace

namespace {

// Figures that never reach their reader are a failure: standard output on
// a full disk, or a pipe whose reader has gone while kxhost ignores SIGPIPE
// (as it inherits from a parent that ignores it).
TEST_F(StatsTest, FiguresThatCannotBeWrittenFail)
{
    // Standard error to the test, standard output to the full device.
    std::FILE* pipe = popen(
        ("cd '" + directory_.string() + "' && '" KXHOST_PATH "' stats stack.tif --json 2>&1 >/dev/full").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string full;
    char buffer[512];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) full.append(buffer, got);
    const int fullStatus = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(fullStatus) && WEXITSTATUS(fullStatus) == 1) << fullStatus << " " << full;
    EXPECT_EQ(full,
              "kxhost: cannot write to standard output: No space left on device: what it printed is incomplete\n");

    int closed[2];
    ASSERT_EQ(::pipe(closed), 0);
    close(closed[0]);
    const std::string errors = path("errors.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, closed[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string stack = path("stack.tif");
    const char* arguments[] = {KXHOST_PATH, "stats", stack.c_str(), nullptr};
    const auto previous = std::signal(SIGPIPE, SIG_IGN);  // an ignored signal stays ignored across exec
    pid_t child = 0;
    const int spawned = posix_spawn(&child, KXHOST_PATH, &actions, nullptr, const_cast<char**>(arguments), environ);
    std::signal(SIGPIPE, previous);
    posix_spawn_file_actions_destroy(&actions);
    close(closed[1]);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::ifstream said(errors);
    const std::string text((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_EQ(text, "kxhost: cannot write to standard output: Broken pipe: what it printed is incomplete\n");
}

}  // namespace
