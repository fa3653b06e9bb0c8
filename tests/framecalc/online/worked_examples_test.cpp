// The worked numbers of the online pipeline, one row each, for the general,
// 32-bit and 8-bit steps; and the results that come from the selection of
// work rather than from the element value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "framecalc.h"
#include "kx_test_support.h"
#include "online_model.h"
#include "online_test_support.h"

namespace {

using namespace onlinetest;

constexpr double kInf = std::numeric_limits<double>::infinity();

// One row of the table. The dark, gain and factor values are repeated for every element, and they
// matter only when the flags select their step.
struct Example {
    const char* what;
    uint32_t inputType;         // picks the family
    // Colour pixels become the truncated mean of their samples: 0xC8140A holds 10, 20 and 200,
    // whose sum 230 gives 76, and 0x020000 gives 2 / 3, so 0.
    std::vector<double> input;  // element values (bits for I16/I32 input); C24: s0 | s1 << 8 | s2 << 16
    uint32_t flags;
    // Selecting the dark step changes how 32-bit input is read, even with dark 0: 3000000000
    // becomes -1294967296, so a threshold of 2.5 gives 0 where the row without dark gives 1.
    int32_t dark;
    // Selecting gain makes 32-bit input unsigned: I32 -1 times 1 is 4294967295, which F32 rounds
    // to 4294967296. Fractions are cut off for integer outputs, so 1001 * 0.5 = 500.5 is stored as
    // 500.
    float gain;
    float factor;
    // The threshold compares strictly with a: with 3.0, an input of 3 gives 0 and 4 gives 1. Clip
    // tests the upper bound b first and does not test the result again, which shows when a exceeds
    // b: with 100 and 10, the input 50 becomes 10 and 5 becomes 100.
    double a, b;
    // 1 overwrites the output; the rows with 2 and the sum flag add to old, as in 10 + 76 = 86 for
    // the colour pixel.
    uint32_t counter;
    // Integer outputs keep the low bits of the value: 70000 is stored as 70000 - 65536 = 4464 in
    // U16 and as 112 in I8.
    uint32_t outputType;
    double old;  // every output element before the call
    std::vector<double> expected;
};

// The nearest float lies slightly below 0.01, so 1000 times it is just under 10 and its base-10
// logarithm just under 1. F32 rounds that to 1.0, while I32 cuts it to 0.
const float kHundredth = static_cast<float>(0.01);  // the float copy made from 0.01

// Rows that differ in one field belong together, such as the same input with and without dark, so
// changing one of them can remove the contrast it is there to show.
const Example kExamples[] = {
    {"U16 65535 to F32", KXD_U16, {65535}, 0, 0, 0, 0, 0, 0, 1, KXD_F32, 0, {65535.0}},
    {"U16 65535 to I16", KXD_U16, {65535}, 0, 0, 0, 0, 0, 0, 1, KXD_I16, 0, {-1}},
    {"U16 65535 to I8", KXD_U16, {65535}, 0, 0, 0, 0, 0, 0, 1, KXD_I8, 0, {-1}},
    {"U16 65535 to U32", KXD_U16, {65535}, 0, 0, 0, 0, 0, 0, 1, KXD_U32, 0, {65535}},
    {"I16 -1 read unsigned", KXD_I16, {-1}, 0, 0, 0, 0, 0, 0, 1, KXD_F64, 0, {65535.0}},
    {"gain 0.5 truncated", KXD_U16, {1001}, KX_ONLINE_GAIN, 0, 0.5f, 0, 0, 0, 1, KXD_U16, 0, {500}},
    {"log 0.01 to F32", KXD_U16, {1000, 0}, KX_ONLINE_LOG, 0, 0, kHundredth, 0, 0, 1, KXD_F32, 0, {1.0, -kInf}},
    {"log 0.01 to I32", KXD_U16, {1000, 0}, KX_ONLINE_LOG, 0, 0, kHundredth, 0, 0, 1, KXD_I32, 7, {0, 0}},
    {"threshold 3", KXD_U16, {3, 4}, KX_ONLINE_THRESHOLD, 0, 0, 0, 3.0, 0, 1, KXD_U8, 9, {0, 1}},
    {"clip 10..100", KXD_U16, {5, 50, 500}, KX_ONLINE_CLIP, 0, 0, 0, 10, 100, 1, KXD_F32, 0, {10, 50, 100}},
    {"clip with A > B", KXD_U16, {50, 5}, KX_ONLINE_CLIP, 0, 0, 0, 100, 10, 1, KXD_F32, 0, {10, 100}},
    {"threshold outranks clip",
     KXD_U16,
     {3, 4},
     KX_ONLINE_THRESHOLD | KX_ONLINE_CLIP,
     0,
     0,
     0,
     3.0,
     1.0,
     1,
     KXD_I16,
     0,
     {0, 1}},
    {"I32 -1 to F32", KXD_I32, {-1}, 0, 0, 0, 0, 0, 0, 1, KXD_F32, 0, {-1.0}},
    {"U32 max to F32", KXD_U32, {4294967295.0}, 0, 0, 0, 0, 0, 0, 1, KXD_F32, 0, {4294967296.0}},
    {"70000 to I8", KXD_U32, {70000}, 0, 0, 0, 0, 0, 0, 1, KXD_I8, 0, {112}},
    {"70000 to U16", KXD_U32, {70000}, 0, 0, 0, 0, 0, 0, 1, KXD_U16, 0, {4464}},
    {"gain 1 reads I32 unsigned", KXD_I32, {-1}, KX_ONLINE_GAIN, 0, 1.0f, 0, 0, 0, 1, KXD_F32, 0, {4294967296.0}},
    {"dark 0 reads I32 signed", KXD_I32, {-1}, KX_ONLINE_DARK, 0, 0, 0, 0, 0, 1, KXD_F32, 0, {-1.0}},
    {"threshold of U32 3e9", KXD_U32, {3000000000.0}, KX_ONLINE_THRESHOLD, 0, 0, 0, 2.5, 0, 1, KXD_U8, 0, {1}},
    {"threshold after dark 0",
     KXD_U32,
     {3000000000.0},
     KX_ONLINE_THRESHOLD | KX_ONLINE_DARK,
     0,
     0,
     0,
     2.5,
     0,
     1,
     KXD_U8,
     0,
     {0}},
    {"later frame adds I32 -1 unsigned", KXD_I32, {-1}, KX_ONLINE_SUM, 0, 0, 0, 0, 0, 2, KXD_F64, 5.0, {4294967300.0}},
    {"C24 grey into U8",
     KXD_C24,
     {0xC8140A, 0x030201, 0xFFFFFF, 0x020000},
     0,
     0,
     0,
     0,
     0,
     0,
     1,
     KXD_U8,
     0,
     {76, 2, 255, 0}},
    {"U8 200 to I8", KXD_U8, {200}, 0, 0, 0, 0, 0, 0, 1, KXD_I8, 0, {-56}},
    {"U8 200 to F32", KXD_U8, {200}, 0, 0, 0, 0, 0, 0, 1, KXD_F32, 0, {200}},
    {"C24 dark 100", KXD_C24, {0xC8140A}, KX_ONLINE_DARK, 100, 0, 0, 0, 0, 1, KXD_I16, 0, {-24}},
    {"C24 clip 50..100", KXD_C24, {0xC8140A, 0x020000}, KX_ONLINE_CLIP, 0, 0, 0, 50, 100, 1, KXD_U16, 0, {76, 50}},
    {"C24 later frame", KXD_C24, {0xC8140A}, KX_ONLINE_SUM, 0, 0, 0, 0, 0, 2, KXD_U16, 10, {86}},
};

// Returns the code instead of checking it, and reads the output back as doubles, which hold every
// 32-bit integer and float exactly, so one comparison serves all output types.
KxeErrorCode runExample(const Example& e, std::vector<double>* got)
{
    const std::size_t n = e.input.size();
    Buffer input(e.inputType, n);
    for (std::size_t i = 0; i < n; ++i) writeElement(e.inputType, input.data(), i, e.input[i]);
    KxdDataStruct inRec = recordOver(input, e.inputType, static_cast<uint32_t>(n));
    Copies copies(std::vector<int32_t>(n, e.dark), std::vector<float>(n, e.gain), std::vector<float>(n, e.factor));
    Buffer output(e.outputType, n);
    // The old value is written first so that a later frame has something to add to, and so that an
    // overwriting row such as "threshold 3", with old 9, shows that nothing of it remains.
    for (std::size_t i = 0; i < n; ++i) writeElement(e.outputType, output.data(), i, e.old);
    KxdDataStruct outRec = recordOver(output, e.outputType, static_cast<uint32_t>(n));
    const KxeErrorCode rc = kx::online::runOnlineFrame(frameOf(e.flags, inRec, &copies, outRec, e.a, e.b, e.counter));
    got->clear();
    for (std::size_t i = 0; i < n; ++i) got->push_back(readElement(e.outputType, output.data(), i));
    return rc;
}

TEST(WorkedExamples, ElementValues)
{
    for (const Example& e : kExamples) {
        SCOPED_TRACE(e.what);
        std::vector<double> got;
        ASSERT_EQ(runExample(e, &got), KXE_SUCCESS);
        // The loop below indexes both vectors by the same i, so a wrong length in a row has to
        // stop the test here.
        ASSERT_EQ(got.size(), e.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(sameValue(got[i], e.expected[i])) << "element " << i << ": " << got[i];
    }
}

// Dark 1 and 10 under inputs 1000 and 5: a dark element per input element.
TEST(WorkedExamples, DarkPerElementWrapsIntoNarrowOutputs)
{
    std::vector<uint16_t> in = {1000, 5};
    KxdDataStruct inRec = kxtest::recordOf(in, KXD_U16);
    Copies copies({1, 10}, {0, 0}, {0, 0});
    std::vector<int16_t> i16(2);
    KxdDataStruct out16 = kxtest::recordOf(i16, KXD_I16);
    ASSERT_EQ(kx::online::runOnlineFrame(frameOf(KX_ONLINE_DARK, inRec, &copies, out16)), KXE_SUCCESS);
    EXPECT_EQ(i16, (std::vector<int16_t>{999, -5}));
    std::vector<uint8_t> u8(2);
    KxdDataStruct out8 = kxtest::recordOf(u8, KXD_U8);
    // The input record can be used again because no flip or turn is selected, so the first call
    // left its elements in place. The differences 999 and -5 are now taken modulo 256: 999 - 768 =
    // 231 and 256 - 5 = 251.
    ASSERT_EQ(kx::online::runOnlineFrame(frameOf(KX_ONLINE_DARK, inRec, &copies, out8)), KXE_SUCCESS);
    EXPECT_EQ(u8, (std::vector<uint8_t>{231, 251}));
}

// Integer division by 3 stands in for the floating rule; every sum of three
// samples, 0 to 765, gives the same grey value.
TEST(WorkedExamples, GreyOfEverySampleSum)
{
    std::vector<uint8_t> pixels;
    std::vector<uint16_t> expected;
    for (uint32_t sum = 0; sum <= 765; ++sum) {
        // The samples are filled one after the other, so each stays within a byte: a sum of 600
        // becomes 255, 255 and 90.
        const auto s0 = static_cast<uint8_t>(std::min(sum, 255u));
        const auto s1 = static_cast<uint8_t>(std::min(sum - s0, 255u));
        const auto s2 = static_cast<uint8_t>(sum - s0 - s1);
        // The bytes are stored in another order than the model receives them, so the results agree
        // only if the grey value depends on the sum and not on the sample positions.
        pixels.insert(pixels.end(), {s2, s0, s1});
        expected.push_back(static_cast<uint16_t>(model::greyOf(s0, s1, s2)));
    }
    KxdDataStruct inRec = kxtest::recordOf(pixels, KXD_C24, 766);
    std::vector<uint16_t> out(766);
    KxdDataStruct outRec = kxtest::recordOf(out, KXD_U16);
    ASSERT_EQ(kx::online::runOnlineFrame(frameOf(0, inRec, nullptr, outRec)), KXE_SUCCESS);
    EXPECT_EQ(out, expected);
}

// Results decided by the flags and the output record, in every family.
TEST(WorkedExamples, SelectionResults)
{
    // Rows that break two rules at once pin down the order of the checks: the step conflict is
    // reported before a bad output type, and a bad output type before an empty output. An empty
    // output is an error for the element steps but a success for the plain copy.
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t outputType;
        // Applies to the output record only; the input has two elements in every case.
        uint32_t xSize;
        KxeErrorCode rc;
    } const cases[] = {
        {"log with threshold", KX_ONLINE_LOG | KX_ONLINE_THRESHOLD, KXD_F32, 2, KXE_STEPS_CANNOT_COMBINE},
        {"log with clip", KX_ONLINE_LOG | KX_ONLINE_CLIP, KXD_F32, 2, KXE_STEPS_CANNOT_COMBINE},
        {"log with both", KX_ONLINE_LOG | KX_ONLINE_CLIP | KX_ONLINE_THRESHOLD | KX_ONLINE_DARK, KXD_F32, 2,
         KXE_STEPS_CANNOT_COMBINE},
        {"conflict before the output type", KX_ONLINE_LOG | KX_ONLINE_THRESHOLD, 9, 2, KXE_STEPS_CANNOT_COMBINE},
        {"kernel, empty output", KX_ONLINE_DARK, KXD_F32, 0, KXE_NO_DATA},
        {"plain copy, empty output", 0, KXD_F32, 0, KXE_SUCCESS},
        {"kernel, output type 9", KX_ONLINE_DARK, 9, 2, KXE_TYPE_NOT_SUPPORTED},
        {"kernel, output type 15", KX_ONLINE_DARK, 15, 2, KXE_TYPE_NOT_SUPPORTED},
        {"kernel, type before count", KX_ONLINE_DARK, 9, 0, KXE_TYPE_NOT_SUPPORTED},
        {"RGB24 output takes the colour copy", 0, KXD_RGB24, 2, KXE_TYPE_NOT_SUPPORTED},
        {"plain copy, type before count", 0, 9, 0, KXE_TYPE_NOT_SUPPORTED},
    };
    for (uint32_t inputType : {KXD_U16, KXD_I32, KXD_U8, KXD_C24})  // one per family
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "input type " << inputType << ": " << c.what);
            Buffer input(inputType, 2);
            for (std::size_t i = 0; i < 2; ++i) writeElement(inputType, input.data(), i, 40.0 + i);
            KxdDataStruct inRec = recordOver(input, inputType, 2);
            Copies copies({1, 2}, {1, 1}, {1, 1});
            // A raw byte buffer, since some rows use type numbers that have no element type to
            // declare a vector with. It is larger than two F32 elements, so stray writes past them
            // are seen as well.
            std::vector<unsigned char> out(64, 0xA5);
            KxdDataStruct outRec{out.data(), c.xSize, 1, c.outputType, 1, 0, 0, 0, 0};
            EXPECT_EQ(kx::online::runOnlineFrame(frameOf(c.flags, inRec, &copies, outRec, 0, 0)), c.rc);
            // The one successful row has an empty output, so the pattern is compared only where a
            // refused call must have left every byte alone.
            if (c.rc != KXE_SUCCESS) {
                EXPECT_EQ(out, std::vector<unsigned char>(64, 0xA5)) << "output written";
            }
        }
}

}  // namespace
