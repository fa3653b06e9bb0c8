// The colour path: an RGB24 output takes the RGB24 input byte for byte,
// ahead of every other online step.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "framecalc.h"
#include "kx_test_support.h"

namespace {

using kxtest::recordOf;

// Checks the RGB24 output through the public calls, on a handle made anew for each test with
// KX_PROCESS_ONLINE set to 0. One test turns on steps and expects the input bytes unchanged in the
// output. The other walks through bad pairs of records and expects an error code and an untouched
// image.
class ColourPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(MathCreate(0, 0, &handle), KXE_SUCCESS);
        ASSERT_EQ(MathSetProcess(handle, KX_PROCESS_ONLINE, 0), KXE_SUCCESS);
    }
    void TearDown() override { MathDelete(handle); }
    uint32_t handle = 0;
};

TEST_F(ColourPath, CopiesWhateverTheFlags)
{
    std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::vector<uint8_t> camera = pixels;
    KxdDataStruct in = recordOf(pixels, KXD_RGB24, 2, 2);
    ASSERT_EQ(MathSetData(handle, KX_DATA_ONLINE_INPUT, &in), KXE_SUCCESS);
    // Pre-steps, a conflict and steps without copies: none of them applies.
    for (int32_t code : {KX_STEP_FLIP_VERTICAL, KX_STEP_ROTATE90, KX_STEP_FLIP_HORIZONTAL, KX_STEP_LOG,
                         KX_STEP_THRESHOLD, KX_STEP_DARK, KX_STEP_SUM})
        MathSetProcess(handle, code, 1);
    std::vector<uint8_t> image(12, 0);
    // 4 x 1 against an input of 2 x 2: the shapes differ, but both hold 4 pixels (12 bytes), and
    // the copy needs no more than that.
    KxdDataStruct out = recordOf(image, KXD_RGB24, 4, 1);
    ASSERT_EQ(MathProcessData(handle, &out), KXE_SUCCESS);
    EXPECT_EQ(image, camera);
    EXPECT_EQ(pixels, camera) << "the input was rearranged";
}

TEST_F(ColourPath, Refusals)
{
    std::vector<uint8_t> pixels(12, 7);
    std::vector<uint16_t> grey(4, 7);
    std::vector<uint8_t> image(12, 0);
    // The rows fix the order of the checks: missing data, then pixel count, then type. The last
    // row breaks two rules, U16 input and 4 pixels against 2, and must report the count.
    struct Case {
        const char* what;
        KxdDataStruct in;
        KxdDataStruct out;
        KxeErrorCode rc;
    } cases[] = {
        {"output of 3 pixels", recordOf(pixels, KXD_RGB24, 4), recordOf(image, KXD_RGB24, 3), KXE_COUNT_MISMATCH},
        {"U16 input", recordOf(grey, KXD_U16, 4), recordOf(image, KXD_RGB24, 4), KXE_TYPE_NOT_SUPPORTED},
        {"empty output", recordOf(pixels, KXD_RGB24, 4), recordOf(image, KXD_RGB24, 0), KXE_NO_DATA},
        {"empty input", recordOf(pixels, KXD_RGB24, 4, 0), recordOf(image, KXD_RGB24, 4), KXE_NO_DATA},
        {"no data before a count mismatch", recordOf(pixels, KXD_RGB24, 4), recordOf(image, KXD_RGB24, 3), KXE_NO_DATA},
        {"count mismatch before the type", recordOf(grey, KXD_U16, 4), recordOf(image, KXD_RGB24, 2),
         KXE_COUNT_MISMATCH},
    };
    // This row also has 3 pixels against 4, so it shows that missing data is reported ahead of the
    // count. The index follows the row order above.
    cases[4].out.data = nullptr;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(MathSetData(handle, KX_DATA_ONLINE_INPUT, &c.in), KXE_SUCCESS);
        EXPECT_EQ(MathProcessData(handle, &c.out), c.rc);
        // Input elements are 7 and the image starts at 0, so pixels copied before a refusal would
        // show here.
        EXPECT_EQ(image, std::vector<uint8_t>(12, 0));
    }
    KxdDataStruct noData = recordOf(pixels, KXD_RGB24, 4);
    noData.data = nullptr;
    KxdDataStruct out = recordOf(image, KXD_RGB24, 4);
    // Setting a record without data succeeds; the refusal comes only when a frame is processed.
    ASSERT_EQ(MathSetData(handle, KX_DATA_ONLINE_INPUT, &noData), KXE_SUCCESS);
    EXPECT_EQ(MathProcessData(handle, &out), KXE_NO_DATA);
}

}  // namespace
