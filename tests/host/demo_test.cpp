// kxhost demo with no arguments but a small size: it writes the synthetic
// series, and every result it reports exists; what it skips it names.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "image_files.h"
#include "kxhost_runner.h"

namespace {

class DemoTest : public kxtest::HostTest {};

TEST_F(DemoTest, WritesTheSeriesAndEveryResultItReports)
{
    const kxtest::HostRun result = run("demo --width 34 --height 26 --frames 3 --reads 2");
    ASSERT_EQ(result.status, 0) << result.output;
    ASSERT_NE(result.output.find("summary:"), std::string::npos) << result.output;

    for (const char* name : {"demo-out/dark.tif", "demo-out/flat.tif", "demo-out/raw/frame-0003.tif"})
        EXPECT_TRUE(std::filesystem::exists(path(name))) << name;
    const kxhost::Image frame = kxhost::readTiff(path("demo-out/raw/frame-0001.tif"));
    EXPECT_EQ(frame.width, 34U);
    EXPECT_EQ(frame.height, 26U);
    EXPECT_EQ(frame.type, static_cast<uint32_t>(KXD_U16));

    // Every file the summary names was written.
    const std::regex named(R"(demo-out/[a-z0-9/-]+\.(tif|png))");
    const std::string summary = result.output.substr(result.output.find("summary:"));
    const std::string done = summary.substr(0, summary.find("skipped:"));
    for (auto it = std::sregex_iterator(done.begin(), done.end(), named); it != std::sregex_iterator(); ++it)
        EXPECT_TRUE(std::filesystem::exists(path(it->str()))) << it->str() << "\n" << result.output;
    // Every stage it skips comes with the reason, after the stage name.
    const std::size_t skipped = summary.find("skipped:");
    if (skipped != std::string::npos) {
        std::istringstream lines(summary.substr(skipped + 9));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t gap = line.find("  ", 2);
            EXPECT_TRUE(gap != std::string::npos && line.find_first_not_of(' ', gap) != std::string::npos)
                << "no reason in: " << line;
        }
    }
}

}  // namespace
