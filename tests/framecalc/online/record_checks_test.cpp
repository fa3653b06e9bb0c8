// A frame the step cannot process within its records is refused before the
// input is rearranged or the output written: 8000 for a copy never made, a
// record without a buffer or scratch memory that cannot be had, 8004 for a
// record smaller than what the step reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "framecalc.h"
#include "kx_test_support.h"
#include "online/pre_steps.h"
#include "online_model.h"
#include "online_test_support.h"

namespace {

using namespace onlinetest;
using kxtest::recordOf;

// A 3 x 2 U16 frame with its three copies and an F32 output, flipped
// vertically on every call so a rearranged input shows.
class RecordChecks : public ::testing::Test {
protected:
    KxeErrorCode run(uint32_t flags)
    {
        return kx::online::runOnlineFrame(frameOf(flags, inRec, &copies, outRec, 1.0, 2.0));
    }
    void expectUntouched()
    {
        EXPECT_EQ(in, camera) << "the input was rearranged";
        EXPECT_EQ(out, std::vector<float>(6, -7.0f)) << "the output was written";
    }

    const std::vector<uint16_t> camera = {1, 2, 3, 4, 5, 6};
    std::vector<uint16_t> in = camera;
    KxdDataStruct inRec = recordOf(in, KXD_U16, 3, 2);
    Copies copies{std::vector<int32_t>(6, 1), std::vector<float>(6, 0.5f), std::vector<float>(6, 2.0f)};
    std::vector<float> out = std::vector<float>(6, -7.0f);
    KxdDataStruct outRec = recordOf(out, KXD_F32, 3, 2);
};

TEST_F(RecordChecks, StepWithoutItsCopy)
{
    const struct {
        uint32_t flag;
        const KxdDataStruct* kx::online::OnlineFrame::*copy;
    } cases[] = {
        {KX_ONLINE_DARK, &kx::online::OnlineFrame::integerCopy},
        {KX_ONLINE_GAIN, &kx::online::OnlineFrame::reciprocalCopy},
        {KX_ONLINE_LOG, &kx::online::OnlineFrame::floatCopy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        kx::online::OnlineFrame frame = frameOf(c.flag | KX_ONLINE_FLIP_VERTICAL, inRec, &copies, outRec);
        frame.*c.copy = nullptr;
        EXPECT_EQ(kx::online::runOnlineFrame(frame), KXE_NO_DATA);
        expectUntouched();
        // Copies of other steps may be missing: only the steps in use need theirs.
        frame = frameOf(c.flag, inRec, &copies, outRec);
        for (auto other : {&kx::online::OnlineFrame::integerCopy, &kx::online::OnlineFrame::reciprocalCopy,
                           &kx::online::OnlineFrame::floatCopy})
            if (other != c.copy) frame.*other = nullptr;
        EXPECT_EQ(kx::online::runOnlineFrame(frame), KXE_SUCCESS);
        out.assign(6, -7.0f);
    }
}

// The conflict reads no copy, so a missing float copy does not change its
// result: the pre-steps run and 8002 follows, as with the copy present.
TEST_F(RecordChecks, ConflictNeedsNoCopy)
{
    kx::online::OnlineFrame frame =
        frameOf(KX_ONLINE_LOG | KX_ONLINE_THRESHOLD | KX_ONLINE_FLIP_VERTICAL, inRec, nullptr, outRec);
    EXPECT_EQ(kx::online::runOnlineFrame(frame), KXE_STEPS_CANNOT_COMBINE);
    EXPECT_EQ(in, (std::vector<uint16_t>{4, 5, 6, 1, 2, 3}));
}

TEST_F(RecordChecks, RecordsSmallerThanTheOutput)
{
    const uint32_t flags = KX_ONLINE_FLIP_VERTICAL | KX_ONLINE_DARK | KX_ONLINE_GAIN | KX_ONLINE_LOG;
    inRec.ySize = 1;  // 3 elements for an output of 6
    EXPECT_EQ(run(flags), KXE_COUNT_MISMATCH);
    expectUntouched();
    inRec.ySize = 2;
    for (KxdDataStruct* copy : {&copies.darkRec, &copies.gainRec, &copies.factorRec}) {
        copy->xSize = 5;
        EXPECT_EQ(run(flags), KXE_COUNT_MISMATCH);
        expectUntouched();
        copy->xSize = 6;
    }
    // A larger input than the output is fine: only the output's n elements are read.
    outRec.xSize = 2;
    EXPECT_EQ(run(KX_ONLINE_DARK), KXE_SUCCESS);
    EXPECT_EQ(out, (std::vector<float>{0, 1, 2, 3, -7, -7}));
}

// The plain copy reads every plane of the output; an input zSize of 0 counts as one plane.
TEST_F(RecordChecks, PlainCopyPlanes)
{
    inRec.xSize = 3;
    inRec.ySize = 1;
    outRec.xSize = 3;
    outRec.ySize = 1;
    outRec.zSize = 2;
    inRec.zSize = 0;
    EXPECT_EQ(run(0), KXE_COUNT_MISMATCH);
    expectUntouched();
    inRec.zSize = 2;
    EXPECT_EQ(run(0), KXE_SUCCESS);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4, 5, 6}));
    inRec.zSize = 0;
    outRec.zSize = 1;
    out.assign(6, -7.0f);
    EXPECT_EQ(run(0), KXE_SUCCESS);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3, -7, -7, -7}));
    // An output zSize of 0 has no elements to copy.
    outRec.zSize = 0;
    EXPECT_EQ(run(0), KXE_SUCCESS);
}

// An input element is read by the family's width: an I8 input goes to the
// general family, whose 2 bytes per element would run past the record's
// one byte per element.
TEST_F(RecordChecks, ReaderWiderThanTheInputElements)
{
    inRec.type = KXD_I8;
    EXPECT_EQ(run(KX_ONLINE_DARK | KX_ONLINE_FLIP_VERTICAL), KXE_COUNT_MISMATCH);
    expectUntouched();
}

TEST_F(RecordChecks, RecordsWithoutBuffers)
{
    outRec.data = nullptr;
    EXPECT_EQ(run(KX_ONLINE_FLIP_VERTICAL | KX_ONLINE_DARK), KXE_NO_DATA);
    EXPECT_EQ(run(KX_ONLINE_FLIP_VERTICAL), KXE_NO_DATA);
    EXPECT_EQ(in, camera);
    outRec.data = out.data();
    copies.gainRec.data = nullptr;
    EXPECT_EQ(run(KX_ONLINE_FLIP_VERTICAL | KX_ONLINE_GAIN), KXE_NO_DATA);
    expectUntouched();
    inRec.data = nullptr;
    EXPECT_EQ(run(KX_ONLINE_FLIP_VERTICAL), KXE_NO_DATA);
    EXPECT_EQ(out, std::vector<float>(6, -7.0f));
}

class ScratchRefused : public RecordChecks {
protected:
    static void* refuse(std::size_t) { return nullptr; }
    void SetUp() override { kx::online::setScratchAllocator(&refuse); }
    void TearDown() override { kx::online::setScratchAllocator(nullptr); }
};

// The flip would come first; nothing runs when the turn cannot get its buffer.
TEST_F(ScratchRefused, QuarterTurnLeavesTheInputAsWritten)
{
    const uint32_t flagSets[] = {KX_ONLINE_ROTATE90, KX_ONLINE_ROTATE90 | KX_ONLINE_FLIP_VERTICAL | KX_ONLINE_DARK,
                                 KX_ONLINE_ROTATE90 | KX_ONLINE_FLIP_HORIZONTAL | KX_ONLINE_LOG | KX_ONLINE_CLIP};
    for (uint32_t flags : flagSets) {
        EXPECT_EQ(run(flags), KXE_NO_DATA) << flags;
        expectUntouched();
    }
    EXPECT_EQ(run(KX_ONLINE_FLIP_VERTICAL), KXE_SUCCESS) << "the flips need no scratch memory";
}

}  // namespace
