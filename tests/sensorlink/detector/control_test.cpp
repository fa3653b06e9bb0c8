// The control operations against the recording double: exact call
// sequences and arguments, conversions, and every error code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "layer_scenario.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include <atomic>
#endif

using namespace sltest;

namespace {

// Sends SPD calls through a loaded layer into a recording double and compares the returned code,
// the values written for the host and the exact text of the instrument calls. A table row usually
// presets the double's answers by function name, runs one operation and reads the call list back.
// The double is shared by all rows of a test, so calls left over from one row would spoil the
// comparison in the next. Later tests use unknown handles and null outputs to show that the
// instrument is not reached, then call from several threads at once and from forked children.
constexpr uint32_t kHandle = kOpenedHandle;
// The expected call texts spell this number out by hand as the second argument, as in
// ARC_Det_Read(101,3), so a change here has to be made in those strings too.
constexpr int32_t kDetector = 3;

// One table row: the host's inputs, the answers preset in the double, and the code and call list
// they must lead to. The rows are initialised by position, so the field order matters.
struct HighVoltageCase {
    const char* what;
    // A byte rather than a bool, so that a row can pass a nonzero value other than 1, such as
    // 0x80.
    uint8_t on;
    double volts;
    // Judged by its low 16 bits: 0x10000 is nonzero as a 32-bit number but still means an invalid
    // detector.
    int32_t validAnswer;
    int32_t switchAnswer;  // what the switch and the voltage call answer; never examined
    KxeErrorCode result;
    Calls calls;
};

// The call list is compared whole, which proves order and absence as well as presence: after a
// failed validity check, that check must be the only call recorded.
TEST(SetHighVoltage, ChecksTheDetectorThenSwitchesThenSetsTheVoltage)
{
    // The voltage is sent when switching off as well: flag 0 with -0.5 volts gives the off call
    // and then a voltage of 0, because truncation toward zero drops the fraction and with it the
    // sign.
    const HighVoltageCase cases[] = {
        {"on, volts truncated",
         1,
         1499.9,
         1,
         1,
         KXE_SUCCESS,
         {"ARC_Valid_Det_Num(101,3)", "ARC_set_Det_HV_on(101,3)", "ARC_set_Det_HV_Volts(101,3,1499)"}},
        {"off, -0.5 passes 0",
         0,
         -0.5,
         1,
         1,
         KXE_SUCCESS,
         {"ARC_Valid_Det_Num(101,3)", "ARC_set_Det_HV_off(101,3)", "ARC_set_Det_HV_Volts(101,3,0)"}},
        {"any nonzero flag is on",
         0x80,
         2.0,
         1,
         1,
         KXE_SUCCESS,
         {"ARC_Valid_Det_Num(101,3)", "ARC_set_Det_HV_on(101,3)", "ARC_set_Det_HV_Volts(101,3,2)"}},
        {"refused switch and voltage are not reported",
         1,
         900.0,
         1,
         0,
         KXE_SUCCESS,
         {"ARC_Valid_Det_Num(101,3)", "ARC_set_Det_HV_on(101,3)", "ARC_set_Det_HV_Volts(101,3,900)"}},
        {"an invalid detector touches neither switch nor voltage",
         1,
         1000.0,
         0,
         1,
         KXE_DETECTOR_NOT_VALID,
         {"ARC_Valid_Det_Num(101,3)"}},
        {"validity counts its low 16 bits only",
         1,
         1000.0,
         0x10000,
         1,
         KXE_DETECTOR_NOT_VALID,
         {"ARC_Valid_Det_Num(101,3)"}},
    };
    withOpenedDevice([&](const Layer& layer, const RecordingDouble& arc) {
        for (const HighVoltageCase& c : cases) {
            // Without this the calls of the previous row would still be in the list and the
            // comparison below would fail.
            arc.reset();
            arc.setResult("ARC_Valid_Det_Num", c.validAnswer);
            // Both switch functions get the answer although a row reaches at most one of them, so
            // the flag alone decides which call appears.
            for (const char* f : {"ARC_set_Det_HV_on", "ARC_set_Det_HV_off", "ARC_set_Det_HV_Volts"})
                arc.setResult(f, c.switchAnswer);
            EXPECT_EQ(layer.SPDSetHV(kHandle, kDetector, c.on, c.volts), c.result) << c.what;
            EXPECT_EQ(arc.calls(), c.calls) << c.what;
        }
    });
}

// Every place a host double becomes the instrument's 32-bit integer: the
// last call it makes, with the number passed last.
struct DoubleEntryPoint {
    // Needed in the failure messages, because two entries end in the same instrument call and the
    // recorded text alone would not tell them apart.
    const char* name;
    // Takes the layer as a parameter because the entries are built before withOpenedDevice
    // supplies one.
    std::function<KxeErrorCode(const Layer&, double)> call;
    std::string instrumentCall;  // the recorded call without the number and ")"
};

// Converting a double outside the int32_t range with a plain cast is undefined in C++, so this
// pins a defined result for such values: the nearest limit, and 0 for NaN. Each of the 20 values
// goes through each of the 5 entry points.
TEST(HostDoubles, AreTruncatedTowardZeroAndSaturatedAtThe32BitLimits)
{
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    // The values sit close around both limits: 2147483647.9 still truncates to kMax, while
    // 2147483648.0 is the first that has to be clamped; -2147483648.9 truncates to kMin and
    // -2147483649.0 has to be clamped. 4294967296.5 would become 0 if it were cut down from a
    // 64-bit integer, and 1e19 does not fit a signed 64-bit integer at all, so a conversion
    // through a wider type fails here.
    const struct {
        double value;
        int32_t passed;
    } cases[] = {
        {1499.9, 1499},        {-0.5, 0},
        {-1499.9, -1499},      {-0.0, 0},
        {2147483647.0, kMax},  {2147483647.9, kMax},
        {2147483648.0, kMax},  {3e9, kMax},
        {4294967296.5, kMax},  {1e19, kMax},
        {kInfinity, kMax},     {-2147483647.9, -2147483647},
        {-2147483648.0, kMin}, {-2147483648.9, kMin},
        {-2147483649.0, kMin}, {-3e9, kMin},
        {-1e300, kMin},        {-kInfinity, kMin},
        {std::nan(""), 0},     {-std::nan(""), 0},
    };
    // SPDSetExposure and the exposure variable share a prefix: two host functions that end in the
    // same instrument call, each tried on its own because each takes its own double.
    const DoubleEntryPoint entryPoints[] = {
        {"SPDSetHV", [](const Layer& l, double v) { return l.SPDSetHV(kHandle, kDetector, 1, v); },
         "ARC_set_Det_HV_Volts(101,3,"},
        {"SPDSetGain", [](const Layer& l, double v) { return l.SPDSetGain(kHandle, kDetector, v); },
         "ARC_set_Det_Range(101,3,"},
        {"SPDSetExposure", [](const Layer& l, double v) { return l.SPDSetExposure(kHandle, v); },
         "ARC_set_ReadOut_ITime_ms(101,"},
        {"SPDSetVariable average reads",
         [](const Layer& l, double v) { return l.SPDSetVariable(kHandle, SPD_VARIABLE_AVERAGE_READS, v); },
         "ARC_set_Det_NumAvgRead(101,"},
        {"SPDSetVariable exposure",
         [](const Layer& l, double v) { return l.SPDSetVariable(kHandle, SPD_VARIABLE_EXPOSURE_MS, v); },
         "ARC_set_ReadOut_ITime_ms(101,"},
    };
    withOpenedDevice([&](const Layer& layer, const RecordingDouble& arc) {
        for (const DoubleEntryPoint& entry : entryPoints) {
            for (const auto& c : cases) {
                // Only the calls are cleared, and this test presets no answers. The expected
                // success therefore rests on what the double already answers: a zero from
                // ARC_set_Det_Range, for one, would come back as a failure.
                arc.clearCalls();
                EXPECT_EQ(entry.call(layer, c.value), KXE_SUCCESS) << entry.name << " " << c.value;
                const Calls calls = arc.calls();
                // Taking back() of an empty list is undefined. A failed ASSERT returns from the
                // lambda, so the remaining values and entry points are then skipped.
                ASSERT_FALSE(calls.empty()) << entry.name;
                // Only the last call is compared, because SPDSetHV records its validity check and
                // its switch first. For 1499.9 volts the text built here is
                // ARC_set_Det_HV_Volts(101,3,1499).
                EXPECT_EQ(calls.back(), entry.instrumentCall + std::to_string(c.passed) + ")")
                    << entry.name << " given " << c.value;
            }
        }
    });
}

// The two answers are read differently. The switch counts its low 16 bits, so 2 gives 1 and
// 0x10000 gives 0; the voltage keeps all 32 bits, so -70000, which does not fit in 16, arrives as
// -70000.0.
TEST(GetHighVoltage, ReportsTheSwitchAsAFlagAndTheVoltageWhole)
{
    withOpenedDevice([](const Layer& layer, const RecordingDouble& arc) {
        const struct {
            int32_t onAnswer;
            int32_t voltsAnswer;
            uint8_t on;
            double volts;
        } cases[] = {{2, 1500, 1, 1500.0}, {0x10000, -70000, 0, -70000.0}, {0, 0, 0, 0.0}};
        for (const auto& c : cases) {
            arc.reset();
            arc.setResult("ARC_get_Det_HVon", c.onAnswer);
            arc.setResult("ARC_get_Det_HV_Volts", c.voltsAnswer);
            // Neither 0xEE nor the -1.0 below is an expected result in any row, so an output the
            // layer failed to write is noticed.
            uint8_t on = 0xEE;
            double volts = -1.0;
            EXPECT_EQ(layer.SPDGetHV(kHandle, kDetector, &on, &volts), KXE_SUCCESS);
            EXPECT_EQ(on, c.on);
            EXPECT_EQ(volts, c.volts);
            // The extra parentheses around Calls are needed: the preprocessor does not treat
            // braces as grouping, so the comma between the two strings would split the macro's
            // arguments.
            EXPECT_EQ(arc.calls(), (Calls{"ARC_get_Det_HVon(101,3)", "ARC_get_Det_HV_Volts(101,3)"}))
                << "no validity check";
        }
    });
}

// Set calls whose zero answer (low 16 bits) is 10000.
TEST(SetCalls, ReportARefusalAs10000)
{
    // The function named here is the one whose answer is preset, and expectedCall is the only call
    // the operation may make.
    struct SetCase {
        const char* function;
        std::function<KxeErrorCode(const Layer&)> call;
        std::string expectedCall;
    };
    // The gain 3.7 and the exposure 250.9 arrive as 3 and 250. The read count is an integer
    // already and passes through unchanged, even when negative.
    const SetCase cases[] = {
        {"ARC_set_Det_Range", [](const Layer& l) { return l.SPDSetGain(kHandle, kDetector, 3.7); },
         "ARC_set_Det_Range(101,3,3)"},
        {"ARC_set_ReadOut_ITime_ms", [](const Layer& l) { return l.SPDSetExposure(kHandle, 250.9); },
         "ARC_set_ReadOut_ITime_ms(101,250)"},
        {"ARC_set_Det_NumAvgRead", [](const Layer& l) { return l.SPDSetNumAvgRds(kHandle, -3); },
         "ARC_set_Det_NumAvgRead(101,-3)"},
    };
    withOpenedDevice([&](const Layer& layer, const RecordingDouble& arc) {
        for (const SetCase& c : cases) {
            // Two accepting answers, then two refusing ones: 0x12345 leaves 0x2345 in its low 16
            // bits and counts as success, while 0x10000 leaves 0 there and counts as a refusal.
            for (const int32_t answer : {1, 0x12345, 0, 0x10000}) {
                arc.reset();
                arc.setResult(c.function, answer);
                // Worked out with the mask instead of listed in the table, so another answer can
                // be added to the loop without a new column.
                const KxeErrorCode expected = (answer & 0xFFFF) != 0 ? KXE_SUCCESS : KXE_INSTRUMENT_CALL_FAILED;
                EXPECT_EQ(c.call(layer), expected) << c.function << " answering " << answer;
                // A single call is expected, which also shows that SPDSetGain makes no
                // ARC_Valid_Det_Num check, unlike SPDSetHV.
                EXPECT_EQ(arc.calls(), Calls{c.expectedCall}) << c.function;
            }
        }
    });
}

// These two getters treat the library's answer as the value itself, so no answer can mean failure.
// Cut to 16 bits, 0x10010 would arrive as 0x10; -5 keeps its sign when it becomes a double.
TEST(ReadoutSettings, ReachTheHostAsTheLibraryAnswers)
{
    withOpenedDevice([](const Layer& layer, const RecordingDouble& arc) {
        arc.setResult("ARC_get_ReadOut_ITime_ms", -5);
        arc.setResult("ARC_get_Det_NumAvgRead", 0x10010);
        double milliseconds = 0.0;
        int32_t count = 0;
        EXPECT_EQ(layer.SPDGetExposure(kHandle, &milliseconds), KXE_SUCCESS);
        EXPECT_EQ(layer.SPDGetNumAvgRds(kHandle, &count), KXE_SUCCESS);
        EXPECT_EQ(milliseconds, -5.0);
        EXPECT_EQ(count, 0x10010) << "values are whole 32-bit results";
        EXPECT_EQ(arc.calls(), (Calls{"ARC_get_ReadOut_ITime_ms(101)", "ARC_get_Det_NumAvgRead(101)"}));
    });
}

// SPDGetGain makes up to three library calls, and a row has one answer for each, so it can stop
// the sequence at a chosen step.
struct GainCase {
    const char* what;
    int32_t validAnswer;
    int32_t rangeAnswer;
    int32_t factorAnswer;
    int32_t factor;  // what the library writes as its factor
    KxeErrorCode result;
    double range;       // -1: untouched
    double hostFactor;  // -1: untouched
    // How many calls of the full sequence the row reaches: 1 ends after the validity check, 2
    // after the range, 3 after the factor.
    size_t callCount;
};

// Each output is written as soon as its own call has succeeded, not at the end. A host that gets
// an error can therefore find a new range beside an old factor, as in the last row: 3.0 is written
// and the factor stays -1.0.
TEST(GetGain, ReadsRangeThenFactorAndKeepsWhatWasWritten)
{
    const GainCase cases[] = {
        {"a factor of 0 reports 1.0", 1, 1, 1, 0, KXE_SUCCESS, 3.0, 1.0, 3},
        {"the factor is the library's + 1", 1, 1, 1, 4, KXE_SUCCESS, 3.0, 5.0, 3},
        {"invalid detector: nothing read, nothing written", 0, 1, 1, 4, KXE_DETECTOR_NOT_VALID, -1.0, -1.0, 1},
        {"range refused: nothing written", 1, 0x10000, 1, 4, KXE_INSTRUMENT_CALL_FAILED, -1.0, -1.0, 2},
        {"factor refused: the range stays written", 1, 1, 0, 4, KXE_INSTRUMENT_CALL_FAILED, 3.0, -1.0, 3},
    };
    withOpenedDevice([&](const Layer& layer, const RecordingDouble& arc) {
        for (const GainCase& c : cases) {
            arc.reset();
            arc.setResult("ARC_Valid_Det_Num", c.validAnswer);
            arc.setResult("ARC_get_Det_Range", c.rangeAnswer);
            arc.setResult("ARC_get_Det_Range_Factor", c.factorAnswer);
            // An output value is preset in the refusing rows too, so the -1.0 they expect shows
            // that the layer hands nothing on after a refusal.
            arc.setOutInt("ARC_get_Det_Range", 3);
            arc.setOutInt("ARC_get_Det_Range_Factor", c.factor);
            double range = -1.0;
            double factor = -1.0;
            EXPECT_EQ(layer.SPDGetGain(kHandle, kDetector, &range, &factor), c.result) << c.what;
            EXPECT_EQ(range, c.range) << c.what;
            EXPECT_EQ(factor, c.hostFactor) << c.what;
            const Calls all = {"ARC_Valid_Det_Num(101,3)", "ARC_get_Det_Range(101,3)",
                               "ARC_get_Det_Range_Factor(101,3)"};
            // Compares with the first callCount entries of the full sequence, so callCount must
            // not be greater than the size of that list.
            EXPECT_EQ(arc.calls(), Calls(all.begin(), all.begin() + c.callCount)) << c.what;
        }
    });
}

// The library's answer never changes the return code; it goes to the host as status, its low 16
// bits read as a signed number. 0x18000 keeps 0x8000 and becomes -32768, 0x1FFFF keeps 0xFFFF and
// becomes -1, and 0x7FFF stays 32767.
TEST(Read, SucceedsAndHandsTheLibrarysAnswerOnAsASignExtendedStatus)
{
    withOpenedDevice([](const Layer& layer, const RecordingDouble& arc) {
        const struct {
            int32_t answer;
            int32_t status;
        } cases[] = {{0, 0}, {5, 5}, {-1, -1}, {0x1FFFF, -1}, {0x18000, -32768}, {0x7FFF, 32767}};
        // Preset once for all rows, which is why the loop clears only the calls. The reading must
        // come through for each answer, the negative ones included.
        arc.setOutDouble("ARC_Det_Read", 12.5);
        for (const auto& c : cases) {
            arc.clearCalls();
            arc.setResult("ARC_Det_Read", c.answer);
            double value = 0.0;
            // A start value that matches no expected status, so a status left unwritten fails the
            // test.
            int32_t status = 12345;
            EXPECT_EQ(layer.SPDRead(kHandle, kDetector, &value, &status), KXE_SUCCESS) << c.answer;
            EXPECT_EQ(status, c.status) << c.answer;
            EXPECT_EQ(value, 12.5);
            EXPECT_EQ(arc.calls(), Calls{"ARC_Det_Read(101,3)"});
        }
    });
}

// The three values differ, so a swapped pair would show in the recorded text, and -8 shows that
// the sign survives. The answer 0xFFFE is 65534 as a 32-bit number and must come out as -2, as it
// would from SPDRead.
TEST(ReadAll, PassesTheThreeValuesInOrder)
{
    withOpenedDevice([](const Layer& layer, const RecordingDouble& arc) {
        arc.setResult("ARC_Det_ReadAll", 0xFFFE);
        int32_t status = 0;
        EXPECT_EQ(layer.SPDReadAll(kHandle, 7, -8, 9, &status), KXE_SUCCESS);
        EXPECT_EQ(status, -2);
        EXPECT_EQ(arc.calls(), Calls{"ARC_Det_ReadAll(101,7,-8,9)"});
    });
}

// One row with the host's type and flag, the answers of the validity check and the polarity call,
// and the outcome. The type call has no column because its answer plays no part in the result.
struct DetectorTypeCase {
    const char* what;
    int32_t type;
    uint8_t bipolar;
    int32_t validAnswer;
    // Given to both polarity functions, since the flag decides which one runs. Zero in the low 16
    // bits is a refusal, so 0x10000 refuses just as 0 does.
    int32_t polarityAnswer;
    KxeErrorCode result;
    Calls calls;
};

// The polarity call comes before the type is checked, so an out-of-range type returns an error
// with the polarity already sent. A refused polarity does not stop the type from being set and is
// reported afterwards, unless the type is out of range too: type -1 with a refused unipolar call
// returns KXE_DETECTOR_TYPE_RANGE.
TEST(SetDetectorType, SetsPolarityThenTypeAndKeepsPartialEffects)
{
    // Types 1 and 2 reach the library. The neighbours 0 and 3, and -1, are turned down by the
    // layer itself, so their call lists end without ARC_set_Det_Type.
    const DetectorTypeCase cases[] = {
        {"bipolar, type 1",
         1,
         1,
         1,
         1,
         KXE_SUCCESS,
         {"ARC_Valid_Det_Num(101,3)", "ARC_set_Det_BiPolar(101,3)", "ARC_set_Det_Type(101,3,1)"}},
        {"unipolar, type 2",
         2,
         0,
         1,
         1,
         KXE_SUCCESS,
         {"ARC_Valid_Det_Num(101,3)", "ARC_set_Det_UniPolar(101,3)", "ARC_set_Det_Type(101,3,2)"}},
        {"any nonzero flag is bipolar",
         2,
         0x40,
         1,
         1,
         KXE_SUCCESS,
         {"ARC_Valid_Det_Num(101,3)", "ARC_set_Det_BiPolar(101,3)", "ARC_set_Det_Type(101,3,2)"}},
        {"type 3 after bipolar was set",
         3,
         1,
         1,
         1,
         KXE_DETECTOR_TYPE_RANGE,
         {"ARC_Valid_Det_Num(101,3)", "ARC_set_Det_BiPolar(101,3)"}},
        {"type 0 the same",
         0,
         1,
         1,
         1,
         KXE_DETECTOR_TYPE_RANGE,
         {"ARC_Valid_Det_Num(101,3)", "ARC_set_Det_BiPolar(101,3)"}},
        {"refused bipolar still sets the type",
         1,
         1,
         1,
         0,
         KXE_BIPOLAR_NOT_SET,
         {"ARC_Valid_Det_Num(101,3)", "ARC_set_Det_BiPolar(101,3)", "ARC_set_Det_Type(101,3,1)"}},
        {"refused unipolar still sets the type",
         2,
         0,
         1,
         0x10000,
         KXE_UNIPOLAR_NOT_SET,
         {"ARC_Valid_Det_Num(101,3)", "ARC_set_Det_UniPolar(101,3)", "ARC_set_Det_Type(101,3,2)"}},
        {"a bad type outweighs a refused polarity",
         -1,
         0,
         1,
         0,
         KXE_DETECTOR_TYPE_RANGE,
         {"ARC_Valid_Det_Num(101,3)", "ARC_set_Det_UniPolar(101,3)"}},
        {"invalid detector: nothing set", 1, 1, 0, 1, KXE_DETECTOR_NOT_VALID, {"ARC_Valid_Det_Num(101,3)"}},
    };
    withOpenedDevice([&](const Layer& layer, const RecordingDouble& arc) {
        for (const DetectorTypeCase& c : cases) {
            arc.reset();
            arc.setResult("ARC_Valid_Det_Num", c.validAnswer);
            arc.setResult("ARC_set_Det_BiPolar", c.polarityAnswer);
            arc.setResult("ARC_set_Det_UniPolar", c.polarityAnswer);
            arc.setResult("ARC_set_Det_Type", 0);  // never examined
            EXPECT_EQ(layer.SPDSetDetType(kHandle, kDetector, c.type, c.bipolar), c.result) << c.what;
            EXPECT_EQ(arc.calls(), c.calls) << c.what;
        }
    });
}

// The type call answers whether it worked and hands the type out separately, so a zero answer is a
// failure. The polarity call's answer is the value itself, so zero in its low 16 bits means
// unipolar and the result is still success.
TEST(GetDetectorType, ReportsTypeAndPolarityFlag)
{
    withOpenedDevice([](const Layer& layer, const RecordingDouble& arc) {
        const struct {
            const char* what;
            int32_t validAnswer;
            int32_t typeAnswer;
            int32_t bipolarAnswer;
            KxeErrorCode result;
            int32_t type;
            uint8_t bipolar;
            size_t callCount;
        } cases[] = {
            {"bipolar", 1, 1, 3, KXE_SUCCESS, 2, 1, 3},
            {"unipolar, low 16 bits", 1, 1, 0x10000, KXE_SUCCESS, 2, 0, 3},
            {"type refused: nothing written", 1, 0, 1, KXE_INSTRUMENT_CALL_FAILED, -7, 0xEE, 2},
            {"invalid detector", 0, 1, 1, KXE_DETECTOR_NOT_VALID, -7, 0xEE, 1},
        };
        // Set once before the loop, which clears only the calls and gives all three answers anew
        // for each row.
        arc.setOutInt("ARC_get_Det_Type", 2);
        for (const auto& c : cases) {
            arc.clearCalls();
            arc.setResult("ARC_Valid_Det_Num", c.validAnswer);
            arc.setResult("ARC_get_Det_Type", c.typeAnswer);
            arc.setResult("ARC_get_Det_BiPolar", c.bipolarAnswer);
            // The failing rows expect exactly these start values, which proves that neither output
            // was touched.
            int32_t type = -7;
            uint8_t bipolar = 0xEE;
            EXPECT_EQ(layer.SPDGetDetType(kHandle, kDetector, &type, &bipolar), c.result) << c.what;
            EXPECT_EQ(type, c.type) << c.what;
            EXPECT_EQ(bipolar, c.bipolar) << c.what;
            const Calls all = {"ARC_Valid_Det_Num(101,3)", "ARC_get_Det_Type(101,3)", "ARC_get_Det_BiPolar(101,3)"};
            EXPECT_EQ(arc.calls(), Calls(all.begin(), all.begin() + c.callCount)) << c.what;
        }
    });
}

// The meaning is the reverse of the set calls: zero in the low 16 bits is success here, so 0 and
// 0x10000 succeed while 1 and -1 fail.
TEST(SerialNumber, ZeroFromTheLibraryIsSuccess)
{
    withOpenedDevice([](const Layer& layer, const RecordingDouble& arc) {
        arc.setOutText("ARC_get_ReadOut_Serial_CString", "SN-42");
        for (const int32_t answer : {0, 0x10000, 1, -1}) {
            arc.clearCalls();
            arc.setResult("ARC_get_ReadOut_Serial_CString", answer);
            // SPDGetSerialNum takes no length, so the caller has to provide an array large enough
            // for the text.
            char text[64] = {};
            const KxeErrorCode expected = (answer & 0xFFFF) == 0 ? KXE_SUCCESS : KXE_INSTRUMENT_CALL_FAILED;
            EXPECT_EQ(layer.SPDGetSerialNum(kHandle, text), expected) << answer;
            // Checked after the failing answers as well: an error code does not mean that the
            // buffer was left alone.
            EXPECT_STREQ(text, "SN-42") << "the library fills the host's buffer";
            EXPECT_EQ(arc.calls(), Calls{"ARC_get_ReadOut_Serial_CString(101)"});
        }
    });
}

// Every operation on a handle that names no opened readout: 10006, no
// library call, nothing written.
TEST(UnknownHandles, ReachNoInstrument)
{
    using Operation = std::function<KxeErrorCode(const Layer&, uint32_t, unsigned char*)>;
    // Every entry has the same signature, so one loop can run them all: it passes the handle and
    // one raw buffer, which a getter casts to the outputs it needs and a setter ignores.
    const struct {
        const char* name;
        Operation call;
    } operations[] = {
        {"SPDSetHV", [](const Layer& l, uint32_t h, unsigned char*) { return l.SPDSetHV(h, 1, 1, 100.0); }},
        {"SPDGetHV", [](const Layer& l, uint32_t h,
                        unsigned char* out) { return l.SPDGetHV(h, 1, out, reinterpret_cast<double*>(out + 8)); }},
        {"SPDSetGain", [](const Layer& l, uint32_t h, unsigned char*) { return l.SPDSetGain(h, 1, 2.0); }},
        {"SPDGetGain",
         [](const Layer& l, uint32_t h, unsigned char* out) {
             // Two outputs share the buffer. The second starts at byte 8, clear of the first and
             // aligned for a double.
             return l.SPDGetGain(h, 1, reinterpret_cast<double*>(out), reinterpret_cast<double*>(out + 8));
         }},
        {"SPDSetExposure", [](const Layer& l, uint32_t h, unsigned char*) { return l.SPDSetExposure(h, 100.0); }},
        {"SPDGetExposure", [](const Layer& l, uint32_t h,
                              unsigned char* out) { return l.SPDGetExposure(h, reinterpret_cast<double*>(out)); }},
        {"SPDSetNumAvgRds", [](const Layer& l, uint32_t h, unsigned char*) { return l.SPDSetNumAvgRds(h, 4); }},
        {"SPDGetNumAvgRds", [](const Layer& l, uint32_t h,
                               unsigned char* out) { return l.SPDGetNumAvgRds(h, reinterpret_cast<int32_t*>(out)); }},
        {"SPDRead",
         [](const Layer& l, uint32_t h, unsigned char* out) {
             return l.SPDRead(h, 1, reinterpret_cast<double*>(out), reinterpret_cast<int32_t*>(out + 8));
         }},
        {"SPDReadAll", [](const Layer& l, uint32_t h,
                          unsigned char* out) { return l.SPDReadAll(h, 1, 2, 3, reinterpret_cast<int32_t*>(out)); }},
        {"SPDSetDetType", [](const Layer& l, uint32_t h, unsigned char*) { return l.SPDSetDetType(h, 1, 1, 1); }},
        {"SPDGetDetType",
         [](const Layer& l, uint32_t h, unsigned char* out) {
             return l.SPDGetDetType(h, 1, reinterpret_cast<int32_t*>(out), out + 8);
         }},
        {"SPDGetSerialNum", [](const Layer& l, uint32_t h,
                               unsigned char* out) { return l.SPDGetSerialNum(h, reinterpret_cast<char*>(out)); }},
        {"SPDSetVariable", [](const Layer& l, uint32_t h,
                              unsigned char*) { return l.SPDSetVariable(h, SPD_VARIABLE_AVERAGE_READS, 4.0); }},
        {"SPDGetVariable",
         [](const Layer& l, uint32_t h, unsigned char* out) {
             return l.SPDGetVariable(h, SPD_VARIABLE_EXPOSURE_MS, reinterpret_cast<double*>(out));
         }},
        {"SPDGetVariableInfo",
         [](const Layer& l, uint32_t h, unsigned char* out) {
             // On an opened readout number 7 would still get texts written into the record, so an
             // unchanged buffer shows that the handle is checked before the number.
             return l.SPDGetVariableInfo(h, 7, reinterpret_cast<SPDVariableInfo*>(out));
         }},
    };
    withOpenedDevice([&](const Layer& layer, const RecordingDouble& arc) {
        for (const auto& operation : operations) {
            for (const uint32_t handle : {0x0001u, 0x8002u, 0u}) {
                // Large enough for the variable record and aligned to 8, as the doubles that the
                // getters write at offsets 0 and 8 require.
                alignas(8) unsigned char out[sizeof(SPDVariableInfo)];
                // A nonzero pattern makes a write of zeros visible, which a cleared buffer would
                // hide.
                std::memset(out, 0xAB, sizeof(out));
                EXPECT_EQ(operation.call(layer, handle, out), KXE_READOUT_NOT_OPENED)
                    << operation.name << " with handle " << handle;
                // The list is not cleared between operations because none of them may add to it.
                // It also has to be empty when withOpenedDevice hands the double over.
                EXPECT_EQ(arc.calls(), Calls{}) << operation.name;
                unsigned char untouched[sizeof(out)];
                std::memset(untouched, 0xAB, sizeof(untouched));
                EXPECT_EQ(std::memcmp(out, untouched, sizeof(out)), 0) << operation.name << " wrote an output";
            }
        }
    });
}

// A host that passes no place for an answer: 8000 (6003 for GetDeviceID's
// name, as before), no library call, and nothing written anywhere else.
TEST(NullOutputs, AreRefusedBeforeTheInstrumentIsAsked)
{
    // Targets for the outputs that a case does pass. The cases capture them by reference and share
    // them, so they have to outlive the table.
    double d = 0.0;
    int32_t i = 0;
    uint8_t flag = 0;
    uint32_t u = 0;
    char name[SPD_DEVICE_NAME_SIZE] = {};
    // A row passes null for one output and real variables for the others, so the code can only
    // come from that pointer. The last row combines null with the unsupported number 7 and still
    // expects KXE_NO_DATA, so the pointer is checked before the number.
    const struct {
        const char* name;
        std::function<KxeErrorCode(const Layer&)> call;
        KxeErrorCode expected;
    } cases[] = {
        {"GetDeviceCount", [](const Layer& l) { return l.GetDeviceCount(nullptr); }, KXE_NO_DATA},
        {"GetDeviceID name", [&](const Layer& l) { return l.GetDeviceID(nullptr, &u, &u, 1); }, KXE_NO_NAME_BUFFER},
        {"GetDeviceID id", [&](const Layer& l) { return l.GetDeviceID(name, nullptr, &u, 1); }, KXE_NO_DATA},
        {"GetDeviceID class", [&](const Layer& l) { return l.GetDeviceID(name, &u, nullptr, 9); }, KXE_NO_DATA},
        {"SPDVerOfDLL", [&](const Layer& l) { return l.SPDVerOfDLL(0, &u, &u, nullptr, &u); }, KXE_NO_DATA},
        {"SPDGetHV on", [&](const Layer& l) { return l.SPDGetHV(kHandle, kDetector, nullptr, &d); }, KXE_NO_DATA},
        {"SPDGetHV volts", [&](const Layer& l) { return l.SPDGetHV(kHandle, kDetector, &flag, nullptr); }, KXE_NO_DATA},
        {"SPDGetGain", [&](const Layer& l) { return l.SPDGetGain(kHandle, kDetector, &d, nullptr); }, KXE_NO_DATA},
        {"SPDGetExposure", [](const Layer& l) { return l.SPDGetExposure(kHandle, nullptr); }, KXE_NO_DATA},
        {"SPDGetNumAvgRds", [](const Layer& l) { return l.SPDGetNumAvgRds(kHandle, nullptr); }, KXE_NO_DATA},
        {"SPDRead value", [&](const Layer& l) { return l.SPDRead(kHandle, kDetector, nullptr, &i); }, KXE_NO_DATA},
        {"SPDRead status", [&](const Layer& l) { return l.SPDRead(kHandle, kDetector, &d, nullptr); }, KXE_NO_DATA},
        {"SPDReadAll", [](const Layer& l) { return l.SPDReadAll(kHandle, 1, 2, 3, nullptr); }, KXE_NO_DATA},
        {"SPDGetDetType", [&](const Layer& l) { return l.SPDGetDetType(kHandle, kDetector, &i, nullptr); },
         KXE_NO_DATA},
        {"SPDGetSerialNum", [](const Layer& l) { return l.SPDGetSerialNum(kHandle, nullptr); }, KXE_NO_DATA},
        {"SPDGetVariable", [](const Layer& l) { return l.SPDGetVariable(kHandle, 2, nullptr); }, KXE_NO_DATA},
        {"SPDGetVariableInfo", [](const Layer& l) { return l.SPDGetVariableInfo(kHandle, 2, nullptr); }, KXE_NO_DATA},
        {"SPDGetVariableInfo other number", [](const Layer& l) { return l.SPDGetVariableInfo(kHandle, 7, nullptr); },
         KXE_NO_DATA},
    };
    withOpenedDevice([&](const Layer& layer, const RecordingDouble& arc) {
        for (const auto& c : cases) {
            arc.clearCalls();
            EXPECT_EQ(c.call(layer), c.expected) << c.name;
            EXPECT_EQ(arc.calls(), Calls{}) << c.name;
        }
        // No row sets these variables back, so one look at the end covers the whole table: they
        // must still hold the zeros they started with.
        EXPECT_EQ(d, 0.0);
        EXPECT_EQ(i, 0);
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(u, 0u);
        EXPECT_EQ(name[0], '\0');
    });
}

// Host threads calling at once, one of them opening the device again (which
// binds the library afresh): the layer lets one call in at a time, so an
// instrument library that is not thread-safe itself (the recording double
// is not) sees every call, none lost, none torn.
TEST(Threads, CallTheLibraryOneAtATime)
{
    withOpenedDevice([](const Layer& layer, const RecordingDouble& arc) {
        arc.clearCalls();
        // One open by itself measures how many library calls an open makes, so the total at the
        // end needs no fixed number. That total holds only while each later open makes the same
        // number of calls.
        ASSERT_EQ(layer.SPDCreate(1), KXE_SUCCESS);
        const std::size_t callsPerOpen = arc.calls().size();
        arc.clearCalls();

        constexpr int kReaders = 4;
        constexpr int kReads = 2000;
        constexpr int kOpens = 200;
        // One counter per thread, the last one for the thread that opens the device. Each thread
        // writes only its own element, so the counters need no lock.
        std::vector<int> failures(kReaders + 1, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kReaders; ++t) {
            // The index t is copied because the loop goes on changing it while the thread runs.
            // The references stay valid because all threads are joined before this lambda ends.
            threads.emplace_back([&, t] {
                for (int n = 0; n < kReads; ++n) {
                    double value = 0.0;
                    // Starts at -1 so that a read which returns success but leaves status
                    // unwritten is counted as a failure.
                    int32_t status = -1;
                    if (layer.SPDRead(kHandle, kDetector, &value, &status) != KXE_SUCCESS || status != 0) ++failures[t];
                }
            });
        }
        // The readers go on using kHandle during these opens, so opening the device again must
        // leave that handle usable whenever a read gets its turn.
        threads.emplace_back([&] {
            for (int n = 0; n < kOpens; ++n)
                if (layer.SPDCreate(1) != KXE_SUCCESS) ++failures[kReaders];
        });
        // The counters and the call list may be read only after all threads have ended; before
        // that, the checks below would race with them.
        for (std::thread& thread : threads) thread.join();
        for (int t = 0; t <= kReaders; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
        // Each read records one call, so the readers account for 4 * 2000 = 8000 entries and the
        // opener for 200 times the number measured above. An entry lost to two overlapping calls
        // would make the total too small.
        EXPECT_EQ(arc.calls().size(), std::size_t{kReaders} * kReads + callsPerOpen * kOpens);
    });
}

#if !defined(_WIN32)
// A host forking while another of its threads is inside the layer: the child
// (which has only the forking thread) can call the layer at once.
TEST(Threads, AChildForkedMidCallCanUseTheLayer)
{
#if __has_include(<valgrind/valgrind.h>)
    // Under valgrind each forked child of a threaded process runs its own
    // leak check at _exit (the busy thread's state counts as lost) and the
    // twenty forks run out of valgrind's address-space table.
    if (RUNNING_ON_VALGRIND) GTEST_SKIP() << "forks of a threaded process under valgrind";
#endif
    withOpenedDevice([](const Layer& layer, const RecordingDouble&) {
        // Written by this thread while the busy one reads it, which would be a data race with a
        // plain bool.
        std::atomic<bool> stop{false};
        std::thread busy([&] {
            double value = 0.0;
            int32_t status = 0;
            while (!stop.load()) layer.SPDRead(kHandle, kDetector, &value, &status);
        });
        int hung = 0;
        // Whether a fork falls inside a call is a matter of timing, so one try proves little; the
        // busy thread calls without a pause and the fork is repeated.
        for (int n = 0; n < 20; ++n) {
            // The child gets a copy of memory as it is at this instant. A lock held by the busy
            // thread is copied as held, and the thread that would release it does not exist in the
            // child.
            const pid_t child = fork();
            if (child == 0) {
                alarm(5);  // a child left waiting on the lock dies of the alarm
                double ms = 0.0;
                // Ends the child with _exit so that it runs neither the parent's exit handlers nor
                // the rest of the test, where it would try to join a thread it does not have.
                _exit(layer.SPDGetExposure(kHandle, &ms) == KXE_SUCCESS ? 0 : 1);
            }
            int status = 0;
            waitpid(child, &status, 0);
            // A child killed by the alarm did not exit normally, and one whose call was refused
            // exits with 1; both are counted.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++hung;
        }
        // Must come before the join, which would otherwise wait for ever on a loop that does not
        // end.
        stop.store(true);
        busy.join();
        EXPECT_EQ(hung, 0);
    });
}
#endif

}  // namespace
