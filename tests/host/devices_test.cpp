// kxhost devices: the math layer's device, and the detector layer's devices
// from its configuration file.
#include <gtest/gtest.h>

#include "kxhost_runner.h"

namespace {

// Runs kxhost through the shared fixture and searches its combined output for fragments, each from
// the start, so extra or reordered lines do not fail these tests.
class DevicesTest : public kxtest::HostTest {};

TEST_F(DevicesTest, ListsTheMathDeviceWithItsIdentifierAndClass)
{
    const kxtest::HostRun result = run("devices");
    EXPECT_NE(result.output.find("framecalc version 3.1.1.0"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("1: \"General and Online Math\" id 0x3000000 class 6"), std::string::npos)
        << result.output;
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("sensorlink version 3.0.10.0"), std::string::npos) << result.output;
    // Only the id and class are matched, so this device's name and list position may change,
    // unlike the math device's above.
    EXPECT_NE(result.output.find("id 0x7000001 class 7"), std::string::npos) << result.output;
}

TEST_F(DevicesTest, VersionNamesKxhostAndBothLayersAsTheyReportThemselves)
{
    const kxtest::HostRun result = run("--version");
    EXPECT_EQ(result.status, 0) << result.output;
    // The kxhost entry ends in a newline, so anything after its version fails; the layer entries
    // stop after the comma, leaving the rest of the parenthesis unchecked. Column padding must
    // match exactly.
    for (const std::string& line :
         {std::string("kxhost     ") + KXHOST_PROJECT_VERSION + "\n", std::string("framecalc  3.1.1.0 (MathVerOfDLL, "),
          std::string("sensorlink 3.0.10.0 (SPDVerOfDLL, ")})
        EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;
}

}  // namespace
