// kxhost demo with no arguments but a small size: with the simulator beside
// the layers every stage runs, and every result it reports exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "image_files.h"
#include "kxhost_runner.h"

namespace {

class DemoTest : public kxtest::HostTest {};

TEST_F(DemoTest, RunsEveryStageAndWritesEveryResultItReports)
{
    const kxtest::HostRun result = run("demo --width 34 --height 26 --frames 3 --reads 2");
    ASSERT_EQ(result.status, 0) << result.output;
    const std::size_t summaryStart = result.output.find("summary:");
    ASSERT_NE(summaryStart, std::string::npos) << result.output;
    const std::string summary = result.output.substr(summaryStart);
    EXPECT_NE(summary.find("every stage ran"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("skipped"), std::string::npos) << result.output;
    for (const char* stage : {"flat field minus dark", "correct and sum the series", "demosaic the corrected sum",
                              "half-size preview", "fixed-pattern interpolation", "detector: open and set up",
                              "detector: short acquisition", "detector: variables"})
        EXPECT_NE(summary.find(stage), std::string::npos) << stage << " is not in the summary\n" << result.output;

    const kxhost::Image frame = kxhost::readImage(path("demo-out/raw/frame-0001.tif"));
    EXPECT_EQ(frame.width, 34U);
    EXPECT_EQ(frame.height, 26U);
    EXPECT_EQ(frame.type, static_cast<uint32_t>(KXD_U16));
    const std::regex named(R"(demo-out/[a-z0-9/-]+\.(tif|png))");
    std::size_t files = 0;
    for (auto it = std::sregex_iterator(summary.begin(), summary.end(), named); it != std::sregex_iterator();
         ++it, ++files)
        EXPECT_TRUE(std::filesystem::exists(path(it->str()))) << it->str() << "\n" << result.output;
    EXPECT_GE(files, 8U) << result.output;
}

// Without the instrument simulator the detector stages cannot run: the demo
// says which and fails instead of passing for a whole run.
TEST_F(DemoTest, FailsWhenAStageIsSkipped)
{
    const std::filesystem::path layers = kxtest::copyLayersWithout("libARC_Instrument.so", directory_ / "layers");
    const kxtest::HostRun result =
        run("--layers " + layers.string() + " demo --width 8 --height 6 --frames 2 --reads 1");
    EXPECT_NE(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("skipped (3 of"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("stage(s) skipped"), std::string::npos) << result.output;
}

}  // namespace
