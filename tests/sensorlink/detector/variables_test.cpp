// The numbered variables: average reads (1) and integration time (2).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "layer_scenario.h"

using namespace sltest;

namespace {

// Checks how the layer sets, reads and describes its numbered variables, again with a recording
// double in place of the library. Values are followed from the host to the recorded call and back.
// The description is checked field by field, and its texts byte by byte: a test fills a record
// with a known pattern, lets the layer write into it and compares what changed with what had to
// stay. The record's layout is pinned at compile time, because host and layer share it in memory.
constexpr uint32_t kHandle = kOpenedHandle;
// Differs from zero, so a byte the layer cleared or a terminating zero it added can be told from
// one it left alone.
constexpr unsigned char kHostByte = 0xAB;

// The record has natural C alignment: doubles on 8 bytes on these targets.
#if defined(__x86_64__) || defined(__aarch64__)
static_assert(offsetof(SPDVariableInfo, supported) == 0);
// A double needs an 8-byte boundary, so value starts at 8 even though supported is shorter than
// that.
static_assert(offsetof(SPDVariableInfo, value) == 8);
static_assert(offsetof(SPDVariableInfo, defaultValue) == 16);
static_assert(offsetof(SPDVariableInfo, valueType) == 24);
static_assert(offsetof(SPDVariableInfo, hostField5) == 28);
static_assert(offsetof(SPDVariableInfo, minimum) == 32);
static_assert(offsetof(SPDVariableInfo, maximum) == 40);
static_assert(offsetof(SPDVariableInfo, increment) == 48);
static_assert(offsetof(SPDVariableInfo, name) == 56);
static_assert(offsetof(SPDVariableInfo, description) == 96);
static_assert(offsetof(SPDVariableInfo, hostField11) == 228);
static_assert(offsetof(SPDVariableInfo, flags) == 232);
// The size is rounded up to a multiple of 8 so that the doubles stay aligned in an array of
// records.
static_assert(sizeof(SPDVariableInfo) == 240);
#endif

// Filled in place: a copy of the record need not keep its padding bytes.
void fillRecord(SPDVariableInfo& info, unsigned char byte) { std::memset(&info, byte, sizeof(info)); }

// The field's bytes: the text, then the host's bytes unchanged.
std::string fieldBytes(const char* field, std::size_t size) { return std::string(field, size); }

// Builds the expected content of a whole field. The text must not be longer than size: the
// subtraction is unsigned and would wrap to a huge count.
std::string textThenHostBytes(const std::string& text, std::size_t size, unsigned char host)
{
    return text + std::string(size - text.size(), static_cast<char>(host));
}

// The same two library calls report a zero answer as a failure when reached through SPDSetExposure
// and SPDSetNumAvgRds; through SPDSetVariable the result is success.
TEST(SetVariable, TruncatesAndIgnoresTheLibrarysAnswer)
{
    withOpenedDevice([](const Layer& layer, const RecordingDouble& arc) {
        arc.setResult("ARC_set_ReadOut_ITime_ms", 0);
        arc.setResult("ARC_set_Det_NumAvgRead", 0);
        EXPECT_EQ(layer.SPDSetVariable(kHandle, SPD_VARIABLE_EXPOSURE_MS, 250.9), KXE_SUCCESS)
            << "a refusal is not reported";
        EXPECT_EQ(layer.SPDSetVariable(kHandle, SPD_VARIABLE_AVERAGE_READS, 3.9), KXE_SUCCESS);
        EXPECT_EQ(layer.SPDSetVariable(kHandle, SPD_VARIABLE_AVERAGE_READS, 70000.0), KXE_SUCCESS) << "no range check";
        // 250.9 and 3.9 are cut to 250 and 3. The 70000 goes out although the variable's own
        // description gives 65000 as its maximum, so that limit informs the host and is not
        // enforced.
        EXPECT_EQ(arc.calls(), (Calls{"ARC_set_ReadOut_ITime_ms(101,250)", "ARC_set_Det_NumAvgRead(101,3)",
                                      "ARC_set_Det_NumAvgRead(101,70000)"}));
    });
}

// The number selects which library getter is asked, and its integer answer is handed out as a
// double for both variables.
TEST(GetVariable, ReadsTheLibraryValue)
{
    withOpenedDevice([](const Layer& layer, const RecordingDouble& arc) {
        arc.setResult("ARC_get_Det_NumAvgRead", 16);
        arc.setResult("ARC_get_ReadOut_ITime_ms", 250);
        double averaged = 0.0;
        double milliseconds = 0.0;
        EXPECT_EQ(layer.SPDGetVariable(kHandle, SPD_VARIABLE_AVERAGE_READS, &averaged), KXE_SUCCESS);
        EXPECT_EQ(layer.SPDGetVariable(kHandle, SPD_VARIABLE_EXPOSURE_MS, &milliseconds), KXE_SUCCESS);
        EXPECT_EQ(averaged, 16.0);
        EXPECT_EQ(milliseconds, 250.0);
        EXPECT_EQ(arc.calls(), (Calls{"ARC_get_Det_NumAvgRead(101)", "ARC_get_ReadOut_ITime_ms(101)"}));
    });
}

TEST(Variables, OtherNumbersAreNotSupported)
{
    withOpenedDevice([](const Layer& layer, const RecordingDouble& arc) {
        // 0 and 3 lie just outside the supported numbers. 257 is 0x101, so it would pass for
        // variable 1 if only its low byte were compared.
        for (const int32_t number : {0, 3, 7, -1, 257}) {
            double value = -3.0;
            EXPECT_EQ(layer.SPDSetVariable(kHandle, number, 5.0), KXE_VARIABLE_NOT_SUPPORTED) << number;
            EXPECT_EQ(layer.SPDGetVariable(kHandle, number, &value), KXE_VARIABLE_NOT_SUPPORTED) << number;
            EXPECT_EQ(value, -3.0) << "nothing written for " << number;
        }
        EXPECT_EQ(arc.calls(), Calls{});
    });
}

// The zeroed record makes the flags comparison exact, as no bits of the host's are mixed in.
TEST(VariableInfo, DescribesTheIntegrationTimeOnAZeroedRecord)
{
    withOpenedDevice([](const Layer& layer, const RecordingDouble& arc) {
        arc.setResult("ARC_get_ReadOut_ITime_ms", 120);
        SPDVariableInfo info;
        fillRecord(info, 0);
        ASSERT_EQ(layer.SPDGetVariableInfo(kHandle, SPD_VARIABLE_EXPOSURE_MS, &info), KXE_SUCCESS);
        EXPECT_EQ(info.supported, 1);
        EXPECT_EQ(info.value, 120.0);
        EXPECT_EQ(info.defaultValue, 100.0);
        EXPECT_EQ(info.valueType, KXD_F64);
        EXPECT_EQ(info.hostField5, 0);
        EXPECT_EQ(info.minimum, 1.0);
        EXPECT_EQ(info.maximum, 65535.0);
        EXPECT_EQ(info.increment, 1.0);
        EXPECT_EQ(info.hostField11, 2);
        EXPECT_EQ(info.flags, static_cast<uint32_t>(SPD_VARIABLE_INFO_FLAGS));
        // The trailing spaces belong to the text, and the zeros after it are the host's own.
        EXPECT_EQ(fieldBytes(info.name, sizeof(info.name)),
                  textThenHostBytes("Exposure/Integration (ms)    ", sizeof(info.name), 0));
        EXPECT_EQ(fieldBytes(info.description, sizeof(info.description)),
                  textThenHostBytes("Exposure/Integration time (ms)     ", sizeof(info.description), 0));
        // Only the current value comes from the library; default, limits and texts are filled in
        // without asking it.
        EXPECT_EQ(arc.calls(), Calls{"ARC_get_ReadOut_ITime_ms(101)"});
    });
}

TEST(VariableInfo, WritesNoTerminatingZeroAndKeepsTheHostsFlags)
{
    withOpenedDevice([](const Layer& layer, const RecordingDouble& arc) {
        arc.setResult("ARC_get_Det_NumAvgRead", 8);
        SPDVariableInfo info;
        fillRecord(info, kHostByte);
        // One known bit replaces the pattern, so the check below shows that the layer adds its
        // flags to the host's instead of overwriting them.
        info.flags = 0x10000;
        ASSERT_EQ(layer.SPDGetVariableInfo(kHandle, SPD_VARIABLE_AVERAGE_READS, &info), KXE_SUCCESS);
        EXPECT_EQ(info.supported, 1);
        EXPECT_EQ(info.value, 8.0);
        EXPECT_EQ(info.defaultValue, 1.0);
        EXPECT_EQ(info.valueType, KXD_I32);
        EXPECT_EQ(info.minimum, 1.0);
        EXPECT_EQ(info.maximum, 65000.0);
        EXPECT_EQ(info.flags, 0x10000u | SPD_VARIABLE_INFO_FLAGS);
        // The byte after the text is still the host's 0xAB, so a host that does not clear the
        // record first cannot read the name as a C string.
        EXPECT_EQ(fieldBytes(info.name, sizeof(info.name)),
                  textThenHostBytes("Average Reads   ", sizeof(info.name), kHostByte));
        EXPECT_EQ(fieldBytes(info.description, sizeof(info.description)),
                  textThenHostBytes("Average Reads (sum in hardware).   ", sizeof(info.description), kHostByte));
    });
}

// The call returns an error and still writes both texts, so a host must not take the error to mean
// an untouched record.
TEST(VariableInfo, AnUnsupportedNumberGetsOnlyTheTexts)
{
    withOpenedDevice([](const Layer& layer, const RecordingDouble& arc) {
        // Kept as a reference: it gets the same pattern as info and is never passed to the layer.
        SPDVariableInfo host;
        SPDVariableInfo info;
        fillRecord(host, kHostByte);
        fillRecord(info, kHostByte);
        EXPECT_EQ(layer.SPDGetVariableInfo(kHandle, 7, &info), KXE_VARIABLE_NOT_SUPPORTED);
        const std::string text = "Param Not supported by camera.  ";
        // Guards the literal itself, whose two trailing spaces are easily lost in an edit.
        ASSERT_EQ(text.size(), 32u);
        EXPECT_EQ(fieldBytes(info.name, sizeof(info.name)), textThenHostBytes(text, sizeof(info.name), kHostByte));
        EXPECT_EQ(fieldBytes(info.description, sizeof(info.description)),
                  textThenHostBytes(text, sizeof(info.description), kHostByte));
        // Everything but the two texts is as the host left it.
        std::memcpy(info.name, host.name, sizeof(info.name));
        // Puts the pattern back over both texts, so this has to follow the checks that read them.
        std::memcpy(info.description, host.description, sizeof(info.description));
        // Compares the padding too, which works because both records were filled in place with the
        // same byte.
        EXPECT_EQ(std::memcmp(&info, &host, sizeof(info)), 0);
        EXPECT_EQ(arc.calls(), Calls{});
    });
}

}  // namespace
