// SPDCreate's walk over the instrument ports, binding failures, and the
// handle table behind SPDCreateEx and SPDDelete, against the recording double.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "layer_scenario.h"

using namespace sltest;

namespace {

// These tests check how SPDCreate finds a detector and which handle reaches it afterwards. A test
// loads the layer, scripts the answers of a recording instrument library through RecordingDouble,
// calls SPDCreate and compares the logged ARC_ calls or probes a handle. The layer asks for the
// version, then the port count, searches if that count is zero, and tries the ports in order until
// it has the wanted number of usable readouts. By default the double gives port 0 the reference
// 101, port 1 the reference 102 and so on, so a reference shows which port a handle leads to.
const Calls kOpenPort0 = {"ARC_Open_ReadOut(0)", "ARC_get_ReadOut_Model_CString(101)",
                          "ARC_get_ReadOut_Serial_CString(101)", "ARC_Valid_ReadOut_Enum(101)", "ARC_Det_Read(101,0)"};

// Joins call lists in the given order, so an expected log can reuse kOpenPort0 after the calls
// that come before it.
Calls concat(std::initializer_list<Calls> parts)
{
    Calls all;
    for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Tells whether a search is expected for a scripted port count. 0x10000 gives true, because its
// low 16 bits are zero, while 0xFFFF gives false.
bool lowBitsAreZero(int32_t answer) { return (answer & 0xFFFF) == 0; }

// Which reference an operation on handle reaches, seen through the double.
std::string referenceReachedBy(const Layer& layer, const RecordingDouble& arc, uint32_t handle)
{
    // Empties the log so that it holds just the probe's calls. The earlier log is lost, so a test
    // that checks the calls of SPDCreate must read them before using this helper.
    arc.clearCalls();
    int32_t count = 0;
    // SPDGetNumAvgRds serves as the probe because it makes a single instrument call, with the
    // reference as its argument.
    const KxeErrorCode result = layer.SPDGetNumAvgRds(handle, &count);
    const Calls calls = arc.calls();
    // An unknown handle must both return the error and leave the instrument alone. An error after
    // a call comes back as that call's text, and no call with another result as "unexpected".
    if (result == KXE_READOUT_NOT_OPENED && calls.empty()) return "none";
    return calls.size() == 1 ? calls[0] : "unexpected";
}

TEST(OpenDevice, OpensTheFirstUsableReadout)
{
    ScenarioDirectory directory(Instrument::Recording);
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        const RecordingDouble arc(directory);
        // Texts that fill the layer's 128-byte buffer exactly.
        const std::string longText(127, 'm');
        arc.setOutText("ARC_get_ReadOut_Model_CString", longText.c_str());
        arc.setOutText("ARC_get_ReadOut_Serial_CString", longText.c_str());
        EXPECT_EQ(layer.SPDCreate(1), KXE_SUCCESS);
        EXPECT_EQ(arc.calls(), concat({{"ARC_Ver()", "ARC_get_Num_Found_Inst_Ports()"}, kOpenPort0}));
        // Device 1 was created as 1 but is reached as 0x8001, since the stored handle has bit 15
        // set.
        EXPECT_EQ(referenceReachedBy(layer, arc, 0x8001), "ARC_get_Det_NumAvgRead(101)");
    });
}

TEST(OpenDevice, CountsOnlyReadoutsThatOpenAreValidAndReadDetectorZero)
{
    ScenarioDirectory directory(Instrument::Recording);
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        const RecordingDouble arc(directory);
        arc.setResult("ARC_get_Num_Found_Inst_Ports", 5);
        // Zero means failure here, while for ARC_Det_Read zero is success and -1 a failure. The
        // fifth answer stays unused, because the walk ends at port 3.
        arc.queueResults("ARC_Open_ReadOut", {0, 1, 1, 1, 1});  // port 0 fails to open
        // Queued answers go to calls, not to ports. Port 0 never opened, so these three belong to
        // ports 1, 2 and 3, and the two read answers below to ports 2 and 3.
        arc.queueResults("ARC_Valid_ReadOut_Enum", {0, 1, 1});  // port 1 is not valid
        arc.queueResults("ARC_Det_Read", {-1, 0});              // port 2 fails the read
        // Device 1 is found on port 3; the failed port 0 does not spoil that.
        EXPECT_EQ(layer.SPDCreate(1), KXE_SUCCESS);
        // Each port is dropped at its first failed step: port 0 gets no further calls, port 1 no
        // detector read, and port 2 is passed over after its read.
        EXPECT_EQ(arc.calls(),
                  (Calls{"ARC_Ver()", "ARC_get_Num_Found_Inst_Ports()", "ARC_Open_ReadOut(0)", "ARC_Open_ReadOut(1)",
                         "ARC_get_ReadOut_Model_CString(102)", "ARC_get_ReadOut_Serial_CString(102)",
                         "ARC_Valid_ReadOut_Enum(102)", "ARC_Open_ReadOut(2)", "ARC_get_ReadOut_Model_CString(103)",
                         "ARC_get_ReadOut_Serial_CString(103)", "ARC_Valid_ReadOut_Enum(103)", "ARC_Det_Read(103,0)",
                         "ARC_Open_ReadOut(3)", "ARC_get_ReadOut_Model_CString(104)",
                         "ARC_get_ReadOut_Serial_CString(104)", "ARC_Valid_ReadOut_Enum(104)", "ARC_Det_Read(104,0)"}));
        EXPECT_EQ(referenceReachedBy(layer, arc, 0x8001), "ARC_get_Det_NumAvgRead(104)");
    });
}

TEST(OpenDevice, DeviceNIsTheNthUsableReadout)
{
    ScenarioDirectory directory(Instrument::Recording);
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        const RecordingDouble arc(directory);
        arc.setResult("ARC_get_Num_Found_Inst_Ports", 3);
        EXPECT_EQ(layer.SPDCreate(2), KXE_SUCCESS);
        const Calls calls = arc.calls();
        EXPECT_EQ(calls.back(), "ARC_Det_Read(102,0)") << "the walk stops at the device";
        EXPECT_EQ(layer.SPDCreate(3), KXE_SUCCESS);
        EXPECT_EQ(referenceReachedBy(layer, arc, 0x8002), "ARC_get_Det_NumAvgRead(102)");
        EXPECT_EQ(referenceReachedBy(layer, arc, 0x8003), "ARC_get_Det_NumAvgRead(103)");
        // Port 0 was passed on the way to device 2, but device 1 was never created, so its handle
        // reaches nothing.
        EXPECT_EQ(referenceReachedBy(layer, arc, 0x8001), "none");
    });
}

struct WalkCase {
    const char* what;
    int32_t foundPorts;                       // ARC_get_Num_Found_Inst_Ports answers this
    // Matters only if the low 16 bits of foundPorts are zero, since otherwise no search is made.
    int32_t searchedPorts;                    // ARC_Search_For_Inst writes this
    std::initializer_list<int32_t> openings;  // answers of ARC_Open_ReadOut, port by port
    uint32_t handle;
    KxeErrorCode result;
    // Counts attempts to open, including those that fail.
    size_t portsOpened;
};

TEST(OpenDevice, EndsTheWalkAsThePortsAllow)
{
    // A failed opening changes the error. With openings {1, 0}, port 0 becomes device 1 and port 1
    // fails, so asking for device 2 gives KXE_READOUT_NOT_OPENED; had both opened, asking for one
    // too many would give KXE_NO_INSTRUMENT. Counts are read as signed 16-bit values: 0x10002 is
    // 2, and 0xFFFF is -1, which walks no port and starts no search.
    const WalkCase cases[] = {
        {"more devices asked for than found", 2, 0, {}, 3, KXE_NO_INSTRUMENT, 2},
        {"not found, and a port failed to open", 2, 0, {1, 0}, 2, KXE_READOUT_NOT_OPENED, 2},
        {"no ports, even after a search", 0, 0, {}, 1, KXE_NO_INSTRUMENT, 0},
        {"no ports until the search finds two", 0, 2, {}, 2, KXE_SUCCESS, 2},
        {"only the low 16 bits of the count count", 0x10000, 1, {}, 1, KXE_SUCCESS, 1},
        {"a count of 0x10002 is two ports", 0x10002, 0, {}, 2, KXE_SUCCESS, 2},
        {"a negative count walks no port", 0xFFFF, 0, {}, 1, KXE_NO_INSTRUMENT, 0},
        {"the searched count is cut to 16 bits too", 0, 0x10001, {}, 1, KXE_SUCCESS, 1},
    };
    for (const WalkCase& c : cases) {
        ScenarioDirectory directory(Instrument::Recording);
        inFreshProcess([&] {
            const Layer layer = loadLayer(directory);
            const RecordingDouble arc(directory);
            arc.setResult("ARC_get_Num_Found_Inst_Ports", c.foundPorts);
            arc.setOutInt("ARC_Search_For_Inst", c.searchedPorts);
            // With an empty list the double keeps its default answer, under which every port
            // opens.
            arc.queueResults("ARC_Open_ReadOut", c.openings);
            EXPECT_EQ(layer.SPDCreate(c.handle), c.result) << c.what;
            const Calls calls = arc.calls();
            const bool searched = lowBitsAreZero(c.foundPorts);
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "ARC_Search_For_Inst()"), searched ? 1 : 0) << c.what;
            // rfind with position 0 matches only at the start of the text, so this counts the
            // calls to ARC_Open_ReadOut whatever port they name.
            EXPECT_EQ(static_cast<size_t>(std::count_if(
                          calls.begin(), calls.end(),
                          [](const std::string& call) { return call.rfind("ARC_Open_ReadOut(", 0) == 0; })),
                      c.portsOpened)
                << c.what;
            const uint32_t stored = c.handle | SPD_HANDLE_OPENED_BIT;
            // The handle must work exactly when SPDCreate succeeded; a failed walk may not leave
            // one behind.
            EXPECT_EQ(referenceReachedBy(layer, arc, stored) != "none", c.result == KXE_SUCCESS) << c.what;
        });
    }
}

TEST(OpenDevice, AZeroVersionAnswerMeansNoInstrument)
{
    // Only the low 16 bits of the version count, so 0x10000 is zero too. The walk ends there,
    // before the port count is asked for.
    for (const int32_t version : {0, 0x10000}) {
        ScenarioDirectory directory(Instrument::Recording);
        inFreshProcess([&] {
            const Layer layer = loadLayer(directory);
            const RecordingDouble arc(directory);
            arc.setResult("ARC_Ver", version);
            EXPECT_EQ(layer.SPDCreate(1), KXE_NO_INSTRUMENT) << version;
            EXPECT_EQ(arc.calls(), Calls{"ARC_Ver()"}) << version;
            EXPECT_EQ(referenceReachedBy(layer, arc, 0x8001), "none");
        });
    }
}

TEST(OpenDevice, RefusesDeviceNumbersOutsideTheTableBeforeBinding)
{
    // The low byte of the handle is the device number: 0x8000 and 0x1200 both name device 0, and
    // 0x11 is past the end of the table.
    for (const uint32_t handle : {0x00u, 0x11u, 0xFFu, 0x8000u, 0x1200u}) {
        ScenarioDirectory directory(Instrument::Recording);
        inFreshProcess([&] {
            const Layer layer = loadLayer(directory);
            EXPECT_EQ(layer.SPDCreate(handle), KXE_NO_INSTRUMENT) << handle;
            // Loading the layer doesn't load the instrument library. That waits for SPDCreate,
            // which checks the device number first.
            EXPECT_FALSE(isLoaded(directory.file(kInstrumentFileName))) << "nothing bound for " << handle;
        });
    }
}

TEST(OpenDevice, WithoutTheLibraryThereIsNoInstrument)
{
    ScenarioDirectory directory(Instrument::None);
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        EXPECT_EQ(layer.SPDCreate(1), KXE_NO_INSTRUMENT);
        int32_t count = 0;
        EXPECT_EQ(layer.SPDGetNumAvgRds(0x8001, &count), KXE_READOUT_NOT_OPENED);
    });
}

// A file of the instrument library's name that the loader refuses: no
// instrument, and no crash.
TEST(OpenDevice, ALibraryThatDoesNotLoadIsNoInstrument)
{
    // The truncated library's text is split after "\x7f" because a hex escape takes every hex
    // digit that follows, and the E of ELF is one.
    const struct {
        const char* what;
        const char* contents;  // null: a directory of that name
    } cases[] = {
        {"a text file", "not a library\n"},
        {"an empty file", ""},
        {"a truncated library", "\x7f"
                                "ELF\x02\x01\x01"},
        {"a directory", nullptr},
    };
    for (const auto& c : cases) {
        ScenarioDirectory directory(Instrument::None);
        if (c.contents != nullptr)
            directory.writeFile(kInstrumentFileName, c.contents);
        else
            std::filesystem::create_directory(directory.file(kInstrumentFileName));
        inFreshProcess([&] {
            const Layer layer = loadLayer(directory);
            EXPECT_EQ(layer.SPDCreate(1), KXE_NO_INSTRUMENT) << c.what;
            int32_t count = 0;
            EXPECT_EQ(layer.SPDGetNumAvgRds(0x8001, &count), KXE_READOUT_NOT_OPENED) << c.what;
        });
    }
}

TEST(OpenDevice, NeverLoadsALibraryFromTheCurrentDirectory)
{
    ScenarioDirectory directory(Instrument::None);
    // A usable library in the current directory, so SPDCreate would succeed if the loader searched
    // there. The layer's own directory has none.
    ScenarioDirectory planted(Instrument::Recording);
    inFreshProcess([&] {
        ASSERT_TRUE(changeDirectory(planted.path()));
        const Layer layer = loadLayer(directory);
        EXPECT_EQ(layer.SPDCreate(1), KXE_NO_INSTRUMENT);
        EXPECT_FALSE(isLoaded(planted.file(kInstrumentFileName)));
    });
}

TEST(OpenDevice, ALibraryWithoutARequiredNameIsNotUsed)
{
    ScenarioDirectory directory(Instrument::RecordingMissingRequired);
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        const RecordingDouble arc(directory);
        EXPECT_EQ(layer.SPDCreate(1), KXE_NO_INSTRUMENT);
        // One missing required name rules out the whole library, so not even ARC_Ver is called.
        EXPECT_EQ(arc.calls(), Calls{});
        EXPECT_EQ(referenceReachedBy(layer, arc, 0x8001), "none");
    });
}

TEST(OpenDevice, OptionalNamesMayBeMissing)
{
    ScenarioDirectory directory(Instrument::RecordingWithoutOptional);
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        const RecordingDouble arc(directory);
        EXPECT_EQ(layer.SPDCreate(1), KXE_SUCCESS);
        EXPECT_EQ(referenceReachedBy(layer, arc, 0x8001), "ARC_get_Det_NumAvgRead(101)");
    });
}

TEST(Handles, AreStoredWithBit15Set)
{
    ScenarioDirectory directory(Instrument::Recording);
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        const RecordingDouble arc(directory);
        // The low byte 1 selects the device and the upper bits stay in the key, so 0x0201 is
        // stored as 0x8201. The value passed to SPDCreate does not work as a handle itself.
        ASSERT_EQ(layer.SPDCreate(0x0201), KXE_SUCCESS);
        EXPECT_EQ(referenceReachedBy(layer, arc, 0x0201), "none");
        EXPECT_EQ(referenceReachedBy(layer, arc, 0x8201), "ARC_get_Det_NumAvgRead(101)");
        EXPECT_EQ(referenceReachedBy(layer, arc, 0), "none");
    });
}

TEST(Handles, ALaterCreateForTheSameDeviceReplacesTheKey)
{
    ScenarioDirectory directory(Instrument::Recording);
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        const RecordingDouble arc(directory);
        ASSERT_EQ(layer.SPDCreate(0x0001), KXE_SUCCESS);
        // 0x0001 and 0x0101 both name device 1 and share one table entry. The second call
        // overwrites the key 0x8001 with 0x8101, so the older handle stops working.
        ASSERT_EQ(layer.SPDCreate(0x0101), KXE_SUCCESS);
        EXPECT_EQ(referenceReachedBy(layer, arc, 0x8001), "none");
        EXPECT_EQ(referenceReachedBy(layer, arc, 0x8101), "ARC_get_Det_NumAvgRead(101)");
    });
}

TEST(Handles, CreateExRekeysTheFirstEntryAndKeepsItsReadout)
{
    ScenarioDirectory directory(Instrument::Recording);
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        const RecordingDouble arc(directory);
        arc.setResult("ARC_get_Num_Found_Inst_Ports", 2);
        // Before device 1 is opened the first entry holds no readout.
        EXPECT_EQ(layer.SPDCreateEx(0x1234, 99), KXE_SUCCESS);
        EXPECT_EQ(referenceReachedBy(layer, arc, 0x1234), "none");
        ASSERT_EQ(layer.SPDCreate(2), KXE_SUCCESS);
        EXPECT_EQ(referenceReachedBy(layer, arc, 0x1234), "none") << "device 2 lives in the second entry";
        ASSERT_EQ(layer.SPDCreate(1), KXE_SUCCESS);
        // Needed again because SPDCreate(1) has just replaced the key 0x1234 with 0x8001.
        EXPECT_EQ(layer.SPDCreateEx(0x1234, 0), KXE_SUCCESS);
        EXPECT_EQ(referenceReachedBy(layer, arc, 0x1234), "ARC_get_Det_NumAvgRead(101)");
        EXPECT_EQ(referenceReachedBy(layer, arc, 0x8001), "none");
        EXPECT_EQ(referenceReachedBy(layer, arc, 0x8002), "ARC_get_Det_NumAvgRead(102)");
    });
}

TEST(Handles, DeleteForgetsTheHandleAndLeavesTheReadoutOpen)
{
    ScenarioDirectory directory(Instrument::Recording);
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        const RecordingDouble arc(directory);
        arc.setResult("ARC_get_Num_Found_Inst_Ports", 2);
        ASSERT_EQ(layer.SPDCreate(1), KXE_SUCCESS);
        ASSERT_EQ(layer.SPDCreate(2), KXE_SUCCESS);
        // Drops the calls made while opening, so the check below sees only what the two deletes
        // cause.
        arc.clearCalls();
        EXPECT_EQ(layer.SPDDelete(0x8001), KXE_SUCCESS);
        EXPECT_EQ(layer.SPDDelete(0x4444), KXE_SUCCESS) << "an unknown handle changes nothing";
        EXPECT_EQ(arc.calls(), Calls{}) << "deleting reaches no instrument";
        EXPECT_EQ(referenceReachedBy(layer, arc, 0x8001), "none");
        EXPECT_EQ(referenceReachedBy(layer, arc, 0), "none") << "a deleted key matches no handle";
        EXPECT_EQ(referenceReachedBy(layer, arc, 0x8002), "ARC_get_Det_NumAvgRead(102)");
        // The open readout can be keyed again.
        EXPECT_EQ(layer.SPDCreateEx(0x77, 0), KXE_SUCCESS);
        // The entry kept reference 101 through the delete, so a new key reaches the same readout
        // without another SPDCreate.
        EXPECT_EQ(referenceReachedBy(layer, arc, 0x77), "ARC_get_Det_NumAvgRead(101)");
    });
}

TEST(Version, IsThreeZeroTenZero)
{
    ScenarioDirectory directory(Instrument::None);
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        // Starting from 9 shows that all four parts are written, including the two that are zero.
        // The call needs no instrument library and accepts a first argument that names no device.
        uint32_t v[4] = {9, 9, 9, 9};
        EXPECT_EQ(layer.SPDVerOfDLL(0xFFFFFFFF, &v[0], &v[1], &v[2], &v[3]), KXE_SUCCESS);
        EXPECT_EQ(std::vector<uint32_t>(v, v + 4), (std::vector<uint32_t>{3, 0, 10, 0}));
    });
}

}  // namespace
