// kxhost detector against the instrument simulator (arc_simulator.ini beside
// it: read-out SIM-1001 with detectors 1 and 2, read-out SIM-1002), and its
// answer when the detector asked for is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kxhost_runner.h"

namespace {

// Runs the detector and devices commands and checks the exit status and parts of the printed text.
// Two tests set values or pick a device and look for what the simulator reports. The parameterised
// test takes a row of kRefusals, where needed makes a copy of the layer directory and changes it
// as the row says, then runs the program with --layers pointing at the copy. In that table status
// 1 stands for a configuration file problem, 2 for refused arguments, 3 for a call the layer
// refused and 4 for an instrument library that cannot be used.
class DetectorTest : public kxtest::HostTest {};

TEST_F(DetectorTest, SettingsAreReadBackFromTheSimulator)
{
    const kxtest::HostRun result =
        run("detector --device 1 --channel 1 --hv on --volts 1200.7 --gain 2 "
            "--exposure 250.9 --average 4 --type 2 --polarity bipolar --reads 3 --variables");
    ASSERT_EQ(result.status, 0) << result.output;
    // The lines are looked for one by one, so their order is not checked and a run reports what is
    // missing in one go. Averaging and exposure appear twice, as settings and as variables 1 and
    // 2, and both places must show the value that was set: 250.9 becomes 250 in each.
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

// The rows of kRefusals fill these members by position, so a new member belongs at the end with a
// default. A null pointer means that this part of the layer directory stays as it is.
struct RefusalCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    const char* arguments;
    int status;
    const char* message;                  // part of what kxhost must say
    const char* leftOut = nullptr;        // a file of the layer directory the layers do not find
    const char* configuration = nullptr;  // sensorlink.ini's text instead of the build's
    const char* instrument = nullptr;     // libARC_Instrument.so's bytes instead of the simulator
    // Takes precedence over configuration when both are given.
    bool configurationIsADirectory = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusalCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Arguments out of range are refused before any layer call (2); what the
// layer refuses reaches the user with its number, name and meaning (3); a
// configuration file or instrument library that is not there is named.
const RefusalCase kRefusals[] = {
    {"device_zero", "detector -d 0", 2, "--device 0: device numbers run from 1 to 16"},
    {"device_beyond_table", "detector -d 17", 2, "device numbers run from 1 to 16"},
    {"channel_zero", "detector -c 0", 2, "--channel 0: detector channels count from 1"},
    {"negative_volts", "detector --volts -5", 2, "a high voltage is not negative"},
    {"volts_the_detector_cannot_set", "detector --hv on --volts 99999", 2,
     "--volts 99999: detector 1 of device 1 cannot set that voltage (it reports 0 V)"},
    {"exposure_out_of_range", "detector --exposure 0", 2, "--exposure 0: the detector takes 1 to 65535"},
    {"averaging_out_of_range", "detector --average 70000", 2, "--average 70000: the detector takes 1 to 65000"},
    {"unknown_detector", "detector --device 9", 2, "detector 9 is not configured: "},
    {"type_out_of_range", "detector --type 3", 3, "SPDSetDetType returned 10002 (detector type range"},
    {"channel_not_valid", "detector --channel 7 --hv on", 3, "SPDSetHV returned 10001 (detector not valid"},
    {"configuration_missing", "detector", 1, "/sensorlink.ini is missing", "sensorlink.ini"},
    {"configuration_missing_devices", "devices", 1, "/sensorlink.ini is missing", "sensorlink.ini"},
    {"configuration_empty", "detector", 1, "/sensorlink.ini is empty", nullptr, "\n  \n"},
    {"configuration_without_spd1", "devices", 1, "/sensorlink.ini has no [SPD1] section", nullptr,
     "[SPD2]\nName=second\n"},
    {"configuration_hides_spd1", "detector", 1, "[SPD1] has no Name= (or Name=NONE", nullptr, "[SPD1]\nName=NONE\n"},
    {"instrument_library_missing", "detector", 4, "the instrument library is missing: tried ", "libARC_Instrument.so"},
    {"instrument_library_not_a_library", "detector", 4, "/libARC_Instrument.so does not load: ", nullptr, nullptr,
     "not a shared object\n"},
    {"configuration_a_directory", "detector", 1, "/sensorlink.ini is a directory, not a file", nullptr, nullptr,
     nullptr, true},
};

class DetectorRefusalTest : public kxtest::HostTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(DetectorRefusalTest, NamesTheCauseWithItsStatus)
{
    const RefusalCase& c = GetParam();
    std::string arguments = c.arguments;
    // Rows that change nothing in the layer directory skip the copy and run without --layers.
    if (c.leftOut != nullptr || c.configuration != nullptr || c.instrument != nullptr || c.configurationIsADirectory) {
        const auto layers = kxtest::copyLayersWithout(c.leftOut != nullptr ? c.leftOut : "", directory_ / "layers");
        if (c.configuration != nullptr || c.configurationIsADirectory) {
            // The name has to be free first: create_directory fails where a file exists, and a
            // stream opened on a link would write into the link's target.
            std::filesystem::remove(layers / "sensorlink.ini");
            if (c.configurationIsADirectory)
                std::filesystem::create_directory(layers / "sensorlink.ini");
            else
                std::ofstream(layers / "sensorlink.ini") << c.configuration;
        }
        if (c.instrument != nullptr) {
            // Removed first for the same reason. The temporary stream closes at the end of its
            // statement, so the bytes are on file before the program starts.
            std::filesystem::remove(layers / "libARC_Instrument.so");
            std::ofstream(layers / "libARC_Instrument.so") << c.instrument;
        }
        // --layers is an option of the program itself and goes in front of the command name.
        arguments = "--layers " + layers.string() + " " + arguments;
    }
    const kxtest::HostRun result = run(arguments);
    EXPECT_EQ(result.status, c.status) << result.output;
    // A part of the text is enough: messages in the table start at "/sensorlink.ini" or a later
    // word, so they match wherever the layer directory lies.
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
}

// Turns the row's name into the last part of the test name, as in
// Simulator/DetectorRefusalTest.NamesTheCauseWithItsStatus/device_zero, so a single row can be
// picked with a filter.
INSTANTIATE_TEST_SUITE_P(Simulator, DetectorRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
