// One camera's frames through the public entry points: a dark frame, a gain
// map from a flat field's mean, and runs of 4 U16 frames summed into F32.
#include <gtest/gtest.h>

#include <vector>

#include "framecalc.h"
#include "kx_test_support.h"

namespace {

using kxtest::recordOf;

// Feeds six computed frames through one handle, recomputes the F32 sum beside it and compares the
// two exactly. The dark, flat and input records are set before the steps and the run length; then
// each MathProcessData call takes one frame into sum. Six frames cover a full run of 4, the
// restart at frame 4 and one addition after it.
TEST(CameraRoad, DarkGainAndSumOfFourFrames)
{
    constexpr uint32_t kWidth = 5, kHeight = 3, kCount = kWidth * kHeight;
    std::vector<uint16_t> dark(kCount), flat(kCount), camera(kCount);
    for (uint32_t k = 0; k < kCount; ++k) {
        dark[k] = static_cast<uint16_t>(100 + 7 * k);
        flat[k] = static_cast<uint16_t>(k == 4 ? 0 : 900 + 37 * k);  // one dead pixel
    }
    double flatSum = 0;
    for (uint16_t v : flat) flatSum += v;
    // The mean counts the dead pixel's 0 as well: 16337 / 15 is about 1089.13, which gives pixel 0
    // a gain of about 1.21.
    const double flatMean = flatSum / kCount;

    uint32_t handle = 0;
    ASSERT_EQ(MathCreate(0, 0x3000000, &handle), KXE_SUCCESS);
    KxdDataStruct darkRec = recordOf(dark, KXD_U16, kWidth, kHeight);
    KxdDataStruct flatRec = recordOf(flat, KXD_U16, kWidth, kHeight);
    KxdDataStruct cameraRec = recordOf(camera, KXD_U16, kWidth, kHeight);
    ASSERT_EQ(MathSetData(handle, KX_DATA_ONLINE_INPUT, &cameraRec), KXE_SUCCESS);
    ASSERT_EQ(MathSetData(handle, KX_DATA_DARK, &darkRec), KXE_SUCCESS);
    ASSERT_EQ(MathSetData(handle, KX_DATA_FLAT_BY_MEAN, &flatRec), KXE_SUCCESS);
    for (int32_t code : {9001, 9002, 9003}) ASSERT_EQ(MathSetProcess(handle, code, 1), KXE_SUCCESS);
    ASSERT_EQ(MathSetConstant(handle, KX_CONSTANT_FRAME_COUNT, 4.0), KXE_SUCCESS);

    // The first frame has to overwrite the -1; adding to it would leave the sums 1 too low.
    std::vector<float> sum(kCount, -1.0f), expected(kCount);
    KxdDataStruct sumRec = recordOf(sum, KXD_F32, kWidth, kHeight);
    for (int f = 0; f < 6; ++f) {
        // The input record was set once and camera is refilled in place, so each call has to read
        // the pixels as they are now.
        for (uint32_t k = 0; k < kCount; ++k) camera[k] = static_cast<uint16_t>((f * 1000 + 50 * k + 3) % 65536);
        ASSERT_EQ(MathProcessData(handle, &sumRec), KXE_SUCCESS) << "frame " << f;
        for (uint32_t k = 0; k < kCount; ++k) {
            const float reciprocal = flat[k] == 0 ? 0.0f : static_cast<float>(1.0 / flat[k]);
            const float gain = static_cast<float>(flatMean * reciprocal);
            // The difference is signed: pixel 0 of frame 0 gives 3 - 100 = -97 and enters the sum
            // as a negative value.
            const double corrected = (static_cast<int32_t>(camera[k]) - dark[k]) * static_cast<double>(gain);
            // Frames 0 and 4 start a run (counter 1), the others add.
            expected[k] = static_cast<float>(f % 4 == 0 ? corrected : expected[k] + corrected);
        }
        EXPECT_EQ(sum, expected) << "after frame " << f;
    }
    EXPECT_EQ(sum[4], 0.0f) << "the dead pixel's gain is 0";
    EXPECT_EQ(MathDelete(handle), KXE_SUCCESS);
}

}  // namespace
