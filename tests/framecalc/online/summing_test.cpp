// Summing runs through the entry points: the frame counter that
// MathProcessData keeps decides whether a frame overwrites or adds.
#include <gtest/gtest.h>

#include <vector>

#include "framecalc.h"
#include "kx_test_support.h"

namespace {

using kxtest::recordOf;

class Summing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(MathCreate(0, 0, &handle), KXE_SUCCESS);
        ASSERT_EQ(MathSetData(handle, KX_DATA_ONLINE_INPUT, &inRec), KXE_SUCCESS);
        ASSERT_EQ(MathSetProcess(handle, KX_STEP_SUM, 1), KXE_SUCCESS);
    }
    void TearDown() override { MathDelete(handle); }

    // Writes one camera frame into the input buffer and processes it.
    uint16_t frame(uint16_t value)
    {
        camera[0] = value;
        EXPECT_EQ(MathProcessData(handle, &outRec), KXE_SUCCESS);
        return out[0];
    }
    std::vector<uint16_t> frames(std::initializer_list<uint16_t> values)
    {
        std::vector<uint16_t> left;
        for (uint16_t v : values) left.push_back(frame(v));
        return left;
    }

    uint32_t handle = 0;
    std::vector<uint16_t> camera = {0};
    KxdDataStruct inRec = recordOf(camera, KXD_U16);
    std::vector<uint16_t> out = {999};
    KxdDataStruct outRec = recordOf(out, KXD_U16);
};

TEST_F(Summing, RunsOfTheFrameCount)
{
    MathSetConstant(handle, KX_CONSTANT_FRAME_COUNT, 3.0);
    EXPECT_EQ(frames({10, 20, 30, 40, 1, 2}), (std::vector<uint16_t>{10, 30, 60, 40, 41, 43}));
}

// With frame count 0 or 1 every frame sees counter 1: each one overwrites.
TEST_F(Summing, FrameCountZeroOrOneNeverAdds)
{
    for (double count : {0.0, 1.0}) {
        MathSetConstant(handle, KX_CONSTANT_FRAME_COUNT, count);
        EXPECT_EQ(frames({10, 20, 30}), (std::vector<uint16_t>{10, 20, 30})) << count;
    }
}

TEST_F(Summing, ClearingTheCounterRestartsTheRun)
{
    MathSetConstant(handle, KX_CONSTANT_FRAME_COUNT, 3.0);
    EXPECT_EQ(frames({10, 20}), (std::vector<uint16_t>{10, 30}));
    MathReset(handle);
    EXPECT_EQ(frames({5, 6}), (std::vector<uint16_t>{5, 11}));
    MathSetConstant(handle, KX_CONSTANT_FRAME_COUNT, 3.0);
    EXPECT_EQ(frames({7, 8}), (std::vector<uint16_t>{7, 15}));
    MathSetProcess(handle, KX_STEP_SUM, 1);  // already on: only the counter changes
    EXPECT_EQ(frames({1, 2, 3, 4, 100}), (std::vector<uint16_t>{1, 3, 6, 4, 104}));
    MathSetProcess(handle, KX_STEP_FLIP_VERTICAL, 0);  // another flag code leaves the run going
    EXPECT_EQ(frames({1}), (std::vector<uint16_t>{105}));
    MathSetProcess(handle, KX_STEP_SUM, 0);  // clearing the sum flag clears the counter too
    EXPECT_EQ(frames({50}), (std::vector<uint16_t>{50}));
    MathSetProcess(handle, KX_STEP_SUM, 1);
    EXPECT_EQ(frames({1, 2}), (std::vector<uint16_t>{1, 3}));
}

TEST_F(Summing, IntegerOutputsWrap)
{
    std::vector<int8_t> narrow = {0};
    KxdDataStruct narrowRec = recordOf(narrow, KXD_I8);
    MathSetConstant(handle, KX_CONSTANT_FRAME_COUNT, 2.0);
    camera[0] = 100;
    ASSERT_EQ(MathProcessData(handle, &narrowRec), KXE_SUCCESS);
    ASSERT_EQ(MathProcessData(handle, &narrowRec), KXE_SUCCESS);
    EXPECT_EQ(narrow[0], -56);
}

// The first frame of a run is a plain copy of every plane; the later ones
// add element values, which cover the first plane only.
TEST_F(Summing, PlanesCopiedByTheFirstFrameOnly)
{
    std::vector<uint16_t> planes = {1, 2, 3, 4};
    KxdDataStruct planesIn = recordOf(planes, KXD_U16, 2, 1);
    planesIn.zSize = 2;
    ASSERT_EQ(MathSetData(handle, KX_DATA_ONLINE_INPUT, &planesIn), KXE_SUCCESS);
    std::vector<uint16_t> sum(4, 0);
    KxdDataStruct sumRec = recordOf(sum, KXD_U16, 2, 1);
    sumRec.zSize = 2;
    MathSetConstant(handle, KX_CONSTANT_FRAME_COUNT, 3.0);
    ASSERT_EQ(MathProcessData(handle, &sumRec), KXE_SUCCESS);
    EXPECT_EQ(sum, (std::vector<uint16_t>{1, 2, 3, 4}));
    ASSERT_EQ(MathProcessData(handle, &sumRec), KXE_SUCCESS);
    EXPECT_EQ(sum, (std::vector<uint16_t>{2, 4, 3, 4}));
}

// Each frame of the run gets its own final step; the sum is not thresholded.
TEST_F(Summing, FinalStepAppliesToEachFrame)
{
    MathSetConstant(handle, KX_CONSTANT_FRAME_COUNT, 3.0);
    MathSetConstant(handle, KX_CONSTANT_A, 15.0);  // constant A
    MathSetProcess(handle, KX_STEP_THRESHOLD, 1);
    EXPECT_EQ(frames({10, 20, 30}), (std::vector<uint16_t>{0, 1, 2}));
}

}  // namespace
