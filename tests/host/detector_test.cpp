// kxhost detector against the instrument simulator (arc_simulator.ini beside
// it: read-out SIM-1001 with detectors 1 and 2, read-out SIM-1002), and its
// answer when the detector asked for is missing.
#include <gtest/gtest.h>

#include "kxhost_runner.h"

namespace {

class DetectorTest : public kxtest::HostTest {};

TEST_F(DetectorTest, SettingsAreReadBackFromTheSimulator)
{
    const kxtest::HostRun result = run("detector --device 1 --channel 1 --hv on --volts 1200.7 --gain 2 "
                                       "--exposure 250.9 --average 4 --type 2 --polarity bipolar --reads 3 --variables");
    ASSERT_EQ(result.status, 0) << result.output;
    for (const char* line : {
             "detector 1 \"Simulated readout SIM-1001\", handle 0x8001, channel 1",
             "high voltage   on, 1200 V",  // doubles reach the instrument truncated toward zero
             "gain range     2 (factor 100)",
             "exposure       250 ms",
             "averaging      4 read(s)",
             "type           2, bipolar",
             "serial number  SIM-1001",
             "(instrument status 0)",
             "variable 1: Average Reads = 4 (default 1, 1 to 65000 in steps of 1, type 3)",
             "variable 2: Exposure/Integration (ms) = 250 (default 100, 1 to 65535 in steps of 1, type 5)",
         })
        EXPECT_NE(result.output.find(line), std::string::npos) << "missing: " << line << "\n" << result.output;
    EXPECT_NE(result.output.find("read 3:"), std::string::npos) << result.output;
}

TEST_F(DetectorTest, SecondDeviceIsTheSecondReadout)
{
    const kxtest::HostRun result = run("detector --device 2 --read-all 0,0,0");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("serial number  SIM-1002"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("read all: instrument status 0"), std::string::npos) << result.output;
}

struct RefusalCase {
    const char* name;
    const char* arguments;
    const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// A code the layer returns reaches the user with its number, name and meaning.
const RefusalCase kRefusals[] = {
    {"unknown_detector", "detector --device 9", "detector 9 is not configured"},
    {"type_out_of_range", "detector --type 3", "SPDSetDetType returned 10002 (detector type range"},
    {"channel_not_valid", "detector --channel 7 --hv on", "SPDSetHV returned 10001 (detector not valid"},
    {"exposure_refused", "detector --exposure 0", "SPDSetExposure returned 10000 (instrument call failed"},
};

class DetectorRefusalTest : public kxtest::HostTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(DetectorRefusalTest, NamesTheCodeAndFails)
{
    const kxtest::HostRun result = run(GetParam().arguments);
    EXPECT_EQ(result.status, 3) << result.output;
    EXPECT_NE(result.output.find(GetParam().message), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Simulator, DetectorRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
