// GetDeviceCount and GetDeviceID over configuration fixtures beside a copy
// of the layer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "layer_scenario.h"

using namespace sltest;

namespace fs = std::filesystem;

namespace {

// These tests check what GetDeviceCount and GetDeviceID report for different contents of
// sensorlink.ini. Each scenario writes the file into a ScenarioDirectory, loads the layer from
// there inside inFreshProcess, and then asks for the count and for single devices. The two answers
// follow different rules: the count walks the sections from SPD1 to the first gap, while a device
// query looks at its own section and needs a usable Name. Outputs are filled with marker values
// before each query, so a test can tell a value that was written from one left alone.
constexpr char kUntouched = '#';

struct DeviceAnswer {
    KxeErrorCode result;
    std::string name;  // as written, or kept at the untouched bytes
    uint32_t id;
    uint32_t deviceClass;
};

// Wraps one GetDeviceID call and keeps its outputs for comparison. The name buffer starts without
// a zero byte, so finding one afterwards shows that the layer wrote a string, even an empty one.
// Without a zero the text "(untouched)" stands in, which also avoids reading past the buffer.
DeviceAnswer askDevice(const Layer& layer, uint32_t device)
{
    char name[300];
    std::memset(name, kUntouched, sizeof(name));
    // Neither marker is a value the tests expect from a successful query, so an unwritten id or
    // class shows up in the comparison.
    uint32_t id = 0xAAAA;
    uint32_t deviceClass = 0xBBBB;
    const KxeErrorCode result = layer.GetDeviceID(name, &id, &deviceClass, device);
    const void* zero = std::memchr(name, '\0', sizeof(name));
    return {result, zero != nullptr ? std::string(name) : std::string("(untouched)"), id, deviceClass};
}

// Uses EXPECT because gtest's ASSERT macros can't return from a function with a result. If the
// call fails without writing, the caller gets 0xFFFF, which matches no expected count.
uint32_t countDevices(const Layer& layer)
{
    uint32_t count = 0xFFFF;
    EXPECT_EQ(layer.GetDeviceCount(&count), KXE_SUCCESS);
    return count;
}

TEST(DeviceDiscovery, CountsSectionsUpToTheFirstMissingOne)
{
    ScenarioDirectory directory(Instrument::None, "[SPD1]\nName=A\n[SPD2]\nName=B\n[SPD4]\nName=D\n");
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        EXPECT_EQ(countDevices(layer), 2u);
        // The count stops at the gap, but device 4 is still configured.
        const DeviceAnswer four = askDevice(layer, 4);
        EXPECT_EQ(four.result, KXE_SUCCESS);
        EXPECT_EQ(four.name, "D");
        EXPECT_EQ(four.id, SPD_DEVICE_ID_BASE | 4u);
        const DeviceAnswer three = askDevice(layer, 3);
        EXPECT_EQ(three.result, KXE_NO_SUCH_DEVICE);
        // A failed lookup still writes the id, as 0. Only the name and the class keep their old
        // contents.
        EXPECT_EQ(three.id, 0u);
    });
}

TEST(DeviceDiscovery, NamesAConfiguredDevice)
{
    // Section and key names match in any letter case, and a pair of double quotes around the value
    // is dropped.
    ScenarioDirectory directory(Instrument::None, "[spd1]\nNAME = First\n[SPD2]\nName=\"Second one\"\n");
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        EXPECT_EQ(countDevices(layer), 2u);
        const DeviceAnswer first = askDevice(layer, 1);
        EXPECT_EQ(first.result, KXE_SUCCESS);
        EXPECT_EQ(first.name, "First");
        const DeviceAnswer second = askDevice(layer, 2);
        EXPECT_EQ(second.result, KXE_SUCCESS);
        EXPECT_EQ(second.name, "Second one");
        EXPECT_EQ(second.id, SPD_DEVICE_ID_BASE | 2u);
        EXPECT_EQ(second.deviceClass, static_cast<uint32_t>(SPD_DEVICE_CLASS));
    });
}

TEST(DeviceDiscovery, AnEmptySectionIsNoDevice)
{
    // A section holding only a comment counts as missing. The count therefore ends at SPD1 with 0,
    // although SPD2 is complete.
    ScenarioDirectory directory(Instrument::None, "[SPD1]\n; only a comment\n[SPD2]\nName=B\n");
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        EXPECT_EQ(countDevices(layer), 0u);
        const DeviceAnswer one = askDevice(layer, 1);
        EXPECT_EQ(one.result, KXE_NO_SUCH_DEVICE);
        EXPECT_EQ(one.id, 0u);
        EXPECT_EQ(one.deviceClass, 0xBBBBu) << "the class is written only on success";
        EXPECT_EQ(one.name, "(untouched)") << "the name is written only on success";
    });
}

// One Name line placed under [SPD1], with the answer expected for device 1. The name is
// "(untouched)" where the layer must leave the buffer alone.
struct NameCase {
    const char* what;
    const char* nameLine;
    KxeErrorCode result;
    std::string name;
};

TEST(DeviceDiscovery, ReadsTheNameKey)
{
    // Quotes are removed before the comparison with NONE, so the quoted form also means no device.
    // An empty value differs from a missing key: it succeeds and writes an empty string.
    const NameCase cases[] = {
        {"NONE means no device", "Name=NONE", KXE_NO_SUCH_DEVICE, "(untouched)"},
        {"the NONE comparison is case-sensitive", "Name=None", KXE_SUCCESS, "None"},
        {"a missing Name key", "Label=x", KXE_NO_SUCH_DEVICE, "(untouched)"},
        {"an empty name is a name", "Name=", KXE_SUCCESS, ""},
        {"a quoted NONE is NONE", "Name=\"NONE\"", KXE_NO_SUCH_DEVICE, "(untouched)"},
    };
    for (const NameCase& c : cases) {
        ScenarioDirectory directory(Instrument::None, std::string("[SPD1]\n") + c.nameLine + "\n");
        inFreshProcess([&] {
            const DeviceAnswer answer = askDevice(loadLayer(directory), 1);
            EXPECT_EQ(answer.result, c.result) << c.what;
            EXPECT_EQ(answer.name, c.name) << c.what;
            // The | binds tighter than ?:, so this expects the base combined with 1 on success and
            // plain 0 on failure.
            EXPECT_EQ(answer.id, c.result == KXE_SUCCESS ? SPD_DEVICE_ID_BASE | 1u : 0u) << c.what;
        });
    }
}

// sensorlink.ini as users write it, one case per way of writing it: the
// count and device 1's answer.
struct WrittenCase {
    const char* what;
    // The complete file contents, byte for byte, including any byte order mark and line ends.
    std::string text;
    uint32_t count;
    KxeErrorCode result;
    std::string name;
};

std::string hugeConfiguration()
{
    // Thousands of other sections and long comments before the detectors:
    // nothing of the file may be cut off.
    std::string text = "; " + std::string(1 << 20, 'c') + "\n";
    // Each filler section has its own Name, so a reader that ignored section borders would answer
    // "x" instead of "Far down".
    for (int k = 0; k < 20000; ++k) text += "[Other" + std::to_string(k) + "]\nName=x\n";
    return text + "[SPD1]\nName=Far down\n";
}

TEST(DeviceDiscovery, ReadsTheFileAsUsersWriteIt)
{
    // In the repeated-section case the count is 1 but device 1 is not found. Any entry, here
    // Label=x, makes the section count, while the lookup needs a Name in the first [SPD1] and
    // doesn't merge the second one into it.
    const WrittenCase cases[] = {
        {"CR LF line ends and a UTF-8 byte order mark", "\xEF\xBB\xBF[SPD1]\r\nName=Windows\r\n[SPD2]\r\nName=B\r\n", 2,
         KXE_SUCCESS, "Windows"},
        {"tabs around names and values", "\t[ SPD1 ]\t\n\tName\t=\tTabbed camera\t\n", 1, KXE_SUCCESS, "Tabbed camera"},
        {"a ';' after a value is part of it", "[SPD1]\nName=Camera ; lab 3\n", 1, KXE_SUCCESS, "Camera ; lab 3"},
        {"single quotes are dropped too", "[SPD1]\nName='Quoted camera'\n", 1, KXE_SUCCESS, "Quoted camera"},
        {"an unmatched quote is kept", "[SPD1]\nName=\"Half quoted\n", 1, KXE_SUCCESS, "\"Half quoted"},
        {"the first of two sections of a name", "[SPD1]\nName=First\n[SPD1]\nName=Second\n", 1, KXE_SUCCESS, "First"},
        {"a repeated section adds no Name", "[SPD1]\nLabel=x\n[SPD1]\nName=Second\n", 1, KXE_NO_SUCH_DEVICE,
         "(untouched)"},
        {"the first of two Name keys", "[SPD1]\nName=First\nNAME=Second\n", 1, KXE_SUCCESS, "First"},
        {"spaces inside a name are kept, around it dropped", "[SPD1]\nName =   Beamline  camera 2  \n", 1, KXE_SUCCESS,
         "Beamline  camera 2"},
        {"a huge file", hugeConfiguration(), 1, KXE_SUCCESS, "Far down"},
    };
    for (const WrittenCase& c : cases) {
        ScenarioDirectory directory(Instrument::None, c.text);
        inFreshProcess([&] {
            const Layer layer = loadLayer(directory);
            EXPECT_EQ(countDevices(layer), c.count) << c.what;
            const DeviceAnswer answer = askDevice(layer, 1);
            EXPECT_EQ(answer.result, c.result) << c.what;
            EXPECT_EQ(answer.name, c.name) << c.what;
        });
    }
}

// In place of the file, something that is not one: no devices, and the
// call returns (a FIFO would block it, a device never end).
TEST(DeviceDiscovery, AConfigurationThatIsNoFileHasNoDevices)
{
    enum class Kind { Directory, Fifo, EndlessDevice, Unreadable };
    const struct {
        const char* what;
        Kind kind;
    } cases[] = {
        {"a directory", Kind::Directory},
#ifndef _WIN32
        {"a FIFO", Kind::Fifo},
        {"a link to /dev/zero", Kind::EndlessDevice},
        {"a file without read permission", Kind::Unreadable},
#endif
    };
    for (const auto& c : cases) {
        ScenarioDirectory directory(Instrument::None);
        const std::string ini = directory.file("sensorlink.ini");
        // The name must be free before a directory, FIFO or link can be created under it.
        directory.removeFile("sensorlink.ini");
        switch (c.kind) {
        case Kind::Directory:
            fs::create_directory(ini);
            directory.writeFile("sensorlink.ini/SPD1", "[SPD1]\nName=inside\n");
            break;
#ifndef _WIN32
        case Kind::Fifo: ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0); break;
        case Kind::EndlessDevice: fs::create_symlink("/dev/zero", ini); break;
        case Kind::Unreadable:
            // Inside the switch, continue applies to the surrounding for loop, so the whole case
            // is skipped before any process is started.
            if (geteuid() == 0) continue;  // root reads it anyway
            // The contents have to be written before the next line removes the permissions, write
            // access included.
            directory.writeFile("sensorlink.ini", kTwoDevices);
            fs::permissions(ini, fs::perms::none);
            break;
#endif
        default: break;
        }
        inFreshProcess([&] {
#ifndef _WIN32
            alarm(30);  // a call that never returns fails the case instead of hanging the suite
#endif
            const Layer layer = loadLayer(directory);
            EXPECT_EQ(countDevices(layer), 0u) << c.what;
            EXPECT_EQ(askDevice(layer, 1).result, KXE_NO_SUCH_DEVICE) << c.what;
        });
    }
}

TEST(DeviceDiscovery, CutsALongNameTo254Characters)
{
    // Longer than the limit: 254 characters plus the terminating zero fill bytes 0 to 254, so byte
    // 255 is the first that must keep its marker. The test calls GetDeviceID directly because
    // askDevice returns only the text before the zero.
    const std::string longName(300, 'n');
    ScenarioDirectory directory(Instrument::None, "[SPD1]\nName=" + longName + "\n");
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        char name[300];
        std::memset(name, kUntouched, sizeof(name));
        uint32_t id = 0;
        uint32_t deviceClass = 0;
        ASSERT_EQ(layer.GetDeviceID(name, &id, &deviceClass, 1), KXE_SUCCESS);
        EXPECT_EQ(std::string(name), longName.substr(0, 254));
        EXPECT_EQ(name[255], kUntouched) << "the host's buffer holds 255 bytes";
    });
}

TEST(DeviceDiscovery, WritesNothingWithoutANameBuffer)
{
    ScenarioDirectory directory(Instrument::None);
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        uint32_t id = 0xAAAA;
        uint32_t deviceClass = 0xBBBB;
        // A null name buffer is refused before any output is written. The id keeps 0xAAAA here,
        // whereas an unknown device sets it to 0.
        EXPECT_EQ(layer.GetDeviceID(nullptr, &id, &deviceClass, 1), KXE_NO_NAME_BUFFER);
        EXPECT_EQ(id, 0xAAAAu);
        EXPECT_EQ(deviceClass, 0xBBBBu);
    });
}

TEST(DeviceDiscovery, WithoutAConfigurationThereAreNoDevices)
{
    ScenarioDirectory directory(Instrument::None);
    directory.removeFile("sensorlink.ini");
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        EXPECT_EQ(countDevices(layer), 0u);
        EXPECT_EQ(askDevice(layer, 1).result, KXE_NO_SUCH_DEVICE);
    });
}

TEST(DeviceDiscovery, ReadsTheFileBesideTheLayerNotTheCurrentDirectory)
{
    ScenarioDirectory directory(Instrument::None, "[SPD1]\nName=Beside the layer\n");
    // Differs from the other file in both count and name, so reading the wrong one fails both
    // checks.
    ScenarioDirectory elsewhere(Instrument::None, "[SPD1]\nName=Elsewhere\n[SPD2]\nName=x\n");
    inFreshProcess([&] {
        ASSERT_TRUE(changeDirectory(elsewhere.path()));
        const Layer layer = loadLayer(directory);
        EXPECT_EQ(countDevices(layer), 1u);
        EXPECT_EQ(askDevice(layer, 1).name, "Beside the layer");
    });
}

// Windows editors save "Unicode" files as UTF-16LE with a byte order mark;
// old Mac tools end lines with a lone CR.
TEST(DeviceDiscovery, ReadsAUtf16FileAndLinesEndingInALoneCR)
{
    // Mixes CR LF, lone CR and LF in one file. Section 3 is named NONE, so it adds to the count of
    // 3 but is no device when asked for.
    const std::string text = "[SPD1]\r\nName=First\r\n[SPD2]\rName=Second\r[SPD3]\nName=NONE\n";
    std::string utf16 = "\xFF\xFE";
    // Widens each ASCII character to two bytes, low byte first: '[' becomes 5B 00. The braces
    // append both as a list, so the zero is kept and doesn't end a string.
    for (const char c : text) utf16 += {c, '\0'};
    ScenarioDirectory directory(Instrument::None, utf16);
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        EXPECT_EQ(countDevices(layer), 3u);
        EXPECT_EQ(askDevice(layer, 1).name, "First");
        EXPECT_EQ(askDevice(layer, 2).name, "Second");
        EXPECT_EQ(askDevice(layer, 3).result, KXE_NO_SUCH_DEVICE);
    });
}

TEST(DeviceDiscovery, ReadsTheFileAfreshAtEveryCall)
{
    ScenarioDirectory directory(Instrument::None, "[SPD1]\nName=A\n");
    inFreshProcess([&] {
        const Layer layer = loadLayer(directory);
        EXPECT_EQ(countDevices(layer), 1u);
        // Rewrites the file while the layer stays loaded. The next count must be 2, so no result
        // of the first read may be kept.
        directory.writeFile("sensorlink.ini", "[SPD1]\nName=A\n[SPD2]\nName=B\n");
        EXPECT_EQ(countDevices(layer), 2u);
        EXPECT_EQ(askDevice(layer, 2).name, "B");
    });
}

}  // namespace
