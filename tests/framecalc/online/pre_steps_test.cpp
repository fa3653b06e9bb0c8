// The orientation pre-steps on elements of 1, 2, 3 and 4 bytes: the 3 x 2
// example, odd shapes against a coordinate model, and what stays as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "framecalc.h"
#include "kx_test_support.h"
#include "online/pre_steps.h"
#include "online_model.h"
#include "online_test_support.h"

namespace {

using namespace onlinetest;

struct Width {
    Family family;
    uint32_t type;
};
// One family per element width: U8 (1), U16 (2), C24 (3), U32 (4).
const Width kWidths[] = {{Family::GreyByte, KXD_U8},
                         {Family::General, KXD_U16},
                         {Family::GreyColour, KXD_C24},
                         {Family::ThirtyTwoBit, KXD_U32}};

// Element k of a frame has the id k + 1 in its first byte and a different
// byte in each further position (ids stay below 50), so an element whose
// bytes were reordered or split from each other is caught.
uint32_t elementOfId(uint32_t type, uint32_t id)
{
    const uint32_t bits = id | (id + 100) << 8 | (id + 200) << 16 | (id + 50) << 24;
    const uint32_t width = kx::elementSize(type);
    return width == 4 ? bits : bits & ((1u << (8 * width)) - 1);
}

// The ids in the buffer's order; an element that is no whole element reads as id 0.
std::vector<uint32_t> idsIn(uint32_t type, const Buffer& buffer, std::size_t n)
{
    std::vector<uint32_t> ids;
    const uint32_t width = kx::elementSize(type);
    for (std::size_t k = 0; k < n; ++k) {
        uint32_t bits = 0;
        std::memcpy(&bits, buffer.bytes.data() + k * width, width);  // little-endian host
        const uint32_t id = bits & 0xFF;
        ids.push_back(bits == elementOfId(type, id) ? id : 0);
    }
    return ids;
}

// Runs one step with only pre-step flags (so a plain copy follows) and
// returns the input's element ids afterwards.
std::vector<uint32_t> afterPreSteps(const Width& w, uint32_t flags, uint32_t xSize, uint32_t ySize)
{
    const std::size_t n = std::size_t{xSize} * ySize;
    Buffer input(w.type, n);
    for (std::size_t k = 0; k < n; ++k) writeElement(w.type, input.data(), k, elementOfId(w.type, k + 1));
    KxdDataStruct inRec = recordOver(input, w.type, xSize, ySize);
    const KxdDataStruct before = inRec;
    std::vector<double> out(n);
    KxdDataStruct outRec = kxtest::recordOf(out, KXD_F64, ySize, xSize);
    EXPECT_EQ(kx::online::runOnlineFrame(frameOf(flags, inRec, nullptr, outRec)), KXE_SUCCESS);
    EXPECT_EQ(std::memcmp(&inRec, &before, sizeof before), 0) << "the input record changed";
    return idsIn(w.type, input, n);
}

TEST(PreSteps, ThreeByTwoExampleOnEveryWidth)
{
    const struct {
        uint32_t flags;
        std::vector<uint32_t> ids;
    } cases[] = {
        {KX_ONLINE_FLIP_VERTICAL, {4, 5, 6, 1, 2, 3}},
        {KX_ONLINE_FLIP_HORIZONTAL, {3, 2, 1, 6, 5, 4}},
        {KX_ONLINE_FLIP_VERTICAL | KX_ONLINE_FLIP_HORIZONTAL, {6, 5, 4, 3, 2, 1}},
        {KX_ONLINE_ROTATE90, {4, 1, 5, 2, 6, 3}},
        {KX_ONLINE_FLIP_VERTICAL | KX_ONLINE_ROTATE90, {1, 4, 2, 5, 3, 6}},
        {KX_ONLINE_FLIP_HORIZONTAL | KX_ONLINE_ROTATE90, {6, 3, 5, 2, 4, 1}},
        {KX_ONLINE_FLIP_VERTICAL | KX_ONLINE_FLIP_HORIZONTAL | KX_ONLINE_ROTATE90, {3, 6, 2, 5, 1, 4}},
    };
    for (const Width& w : kWidths)
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << nameOf(w.family) << ", flags 0x" << std::hex << c.flags);
            EXPECT_EQ(afterPreSteps(w, c.flags, 3, 2), c.ids);
        }
}

// Where element (r, c) of an xSize x ySize frame goes, from the definitions.
std::vector<uint32_t> modelPreSteps(uint32_t flags, uint32_t xSize, uint32_t ySize)
{
    std::vector<uint32_t> ids(std::size_t{xSize} * ySize);
    for (uint32_t k = 0; k < ids.size(); ++k) ids[k] = k + 1;
    std::vector<uint32_t> flipped(ids.size());
    for (uint32_t r = 0; r < ySize; ++r)
        for (uint32_t c = 0; c < xSize; ++c) {
            const uint32_t fromRow = (flags & KX_ONLINE_FLIP_VERTICAL) ? ySize - 1 - r : r;
            const uint32_t fromCol = (flags & KX_ONLINE_FLIP_HORIZONTAL) ? xSize - 1 - c : c;
            flipped[r * xSize + c] = ids[fromRow * xSize + fromCol];
        }
    if (!(flags & KX_ONLINE_ROTATE90)) return flipped;
    std::vector<uint32_t> turned(ids.size());
    for (uint32_t r = 0; r < xSize; ++r)
        for (uint32_t c = 0; c < ySize; ++c) turned[r * ySize + c] = flipped[(ySize - 1 - c) * xSize + r];
    return turned;
}

TEST(PreSteps, OddShapesFollowTheCoordinateModel)
{
    const std::pair<uint32_t, uint32_t> shapes[] = {{5, 3}, {1, 4}, {4, 1}, {1, 1}, {7, 6}, {2, 5}};
    for (const Width& w : kWidths)
        for (auto [xSize, ySize] : shapes)
            for (uint32_t flags = KX_ONLINE_FLIP_VERTICAL; flags <= 0xE0; flags += KX_ONLINE_FLIP_VERTICAL) {
                SCOPED_TRACE(::testing::Message()
                             << nameOf(w.family) << ' ' << xSize << 'x' << ySize << ", flags 0x" << std::hex << flags);
                EXPECT_EQ(afterPreSteps(w, flags, xSize, ySize), modelPreSteps(flags, xSize, ySize));
            }
}

std::size_t gScratchRequests = 0;

void* countedScratch(std::size_t bytes)
{
    ++gScratchRequests;
    return std::malloc(bytes);
}

// The smallest square side from which a frame of 3-byte elements is turned
// in place (4-byte square frames are at every side).
uint32_t firstThreeByteSideInPlace()
{
    uint32_t side = 1;
    while (std::size_t{side} * side * 3 < kx::online::kTurnInPlaceFromBytes) ++side;
    return side;
}

// Frames large enough for the turn to work in blocks, with rows and columns
// left over at both ends, and square ones (4-byte ones turned in place, in
// tiles, 3-byte ones too from a size on, the others through the scratch;
// odd sides leave a centre and part tiles): every byte of the turned buffer
// against the definition, each element's bytes all distinct from those of
// its neighbours. Only the square frames turned in place ask for no scratch.
TEST(PreSteps, QuarterTurnOfLargerFramesMovesEveryByteWhereTheDefinitionSays)
{
    const std::vector<std::pair<uint32_t, uint32_t>> common = {
        {8, 8}, {17, 9}, {35, 39}, {64, 3}, {3, 64}, {16, 24}, {4, 12}, {33, 33}, {64, 64}, {65, 65}, {97, 97}, {2, 2}};
    kx::online::setScratchAllocator(&countedScratch);
    for (const Width& w : kWidths) {
        const std::size_t width = kx::elementSize(w.type);
        std::vector<std::pair<uint32_t, uint32_t>> shapes = common;
        uint32_t sideInPlace = width == 4 ? 1 : 0;  // 0: never in place
        if (width == 3) {
            // One side on each side of the threshold (the first in place is odd).
            sideInPlace = firstThreeByteSideInPlace();
            shapes.emplace_back(sideInPlace - 1, sideInPlace - 1);
            shapes.emplace_back(sideInPlace, sideInPlace);
        }
        for (auto [xSize, ySize] : shapes) {
            gScratchRequests = 0;
            SCOPED_TRACE(::testing::Message() << nameOf(w.family) << ' ' << xSize << 'x' << ySize);
            const std::size_t n = std::size_t{xSize} * ySize;
            Buffer input(w.type, n);
            for (std::size_t b = 0; b < n * width; ++b) input.bytes[b] = static_cast<unsigned char>(b * 7 + b / 251);
            const std::vector<unsigned char> before = input.bytes;
            KxdDataStruct inRec = recordOver(input, w.type, xSize, ySize);
            std::vector<double> out(n);
            KxdDataStruct outRec = kxtest::recordOf(out, KXD_F64, ySize, xSize);
            ASSERT_EQ(kx::online::runOnlineFrame(frameOf(KX_ONLINE_ROTATE90, inRec, nullptr, outRec)), KXE_SUCCESS);
            std::vector<unsigned char> expected = before;
            for (uint32_t r = 0; r < xSize; ++r)
                for (uint32_t c = 0; c < ySize; ++c)
                    std::memcpy(expected.data() + (std::size_t{r} * ySize + c) * width,
                                before.data() + (std::size_t{ySize - 1 - c} * xSize + r) * width, width);
            EXPECT_TRUE(input.bytes == expected);
            const bool inPlace = sideInPlace != 0 && xSize == ySize && xSize >= sideInPlace;
            EXPECT_EQ(gScratchRequests, inPlace ? 0u : 1u);
        }
    }
    kx::online::setScratchAllocator(nullptr);
}

// The flip runs on every processed frame: without a new frame in between,
// the second call flips the buffer back and shows the frame as written.
TEST(PreSteps, RepeatedFlipRestoresTheFrame)
{
    std::vector<uint16_t> in = {1, 2, 3, 4, 5, 6};
    KxdDataStruct inRec = kxtest::recordOf(in, KXD_U16, 3, 2);
    std::vector<uint16_t> out(6);
    KxdDataStruct outRec = kxtest::recordOf(out, KXD_U16, 3, 2);
    ASSERT_EQ(kx::online::runOnlineFrame(frameOf(KX_ONLINE_FLIP_VERTICAL, inRec, nullptr, outRec)), KXE_SUCCESS);
    EXPECT_EQ(out, (std::vector<uint16_t>{4, 5, 6, 1, 2, 3}));
    ASSERT_EQ(kx::online::runOnlineFrame(frameOf(KX_ONLINE_FLIP_VERTICAL, inRec, nullptr, outRec)), KXE_SUCCESS);
    EXPECT_EQ(out, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6}));
}

// The pre-steps come before the element work, and 8002 after the pre-steps:
// the input is rearranged, the output left alone.
TEST(PreSteps, RunBeforeTheConflictIsReported)
{
    std::vector<uint16_t> in = {1, 2, 3, 4, 5, 6};
    KxdDataStruct inRec = kxtest::recordOf(in, KXD_U16, 3, 2);
    std::vector<float> out(6, 9.0f);
    KxdDataStruct outRec = kxtest::recordOf(out, KXD_F32, 3, 2);
    Copies copies(std::vector<int32_t>(6), std::vector<float>(6), std::vector<float>(6, 1.0f));
    const uint32_t flags = KX_ONLINE_ROTATE90 | KX_ONLINE_LOG | KX_ONLINE_CLIP;
    EXPECT_EQ(kx::online::runOnlineFrame(frameOf(flags, inRec, &copies, outRec)), KXE_STEPS_CANNOT_COMBINE);
    EXPECT_EQ(in, (std::vector<uint16_t>{4, 1, 5, 2, 6, 3}));
    EXPECT_EQ(out, std::vector<float>(6, 9.0f));
}

// Dark after the flip: the dark frame pairs with the rearranged input.
TEST(PreSteps, ElementStepsSeeTheRearrangedInput)
{
    std::vector<uint16_t> in = {10, 20, 30, 40};
    KxdDataStruct inRec = kxtest::recordOf(in, KXD_U16, 2, 2);
    Copies copies({1, 2, 3, 4}, {0, 0, 0, 0}, {0, 0, 0, 0});
    std::vector<int32_t> out(4);
    KxdDataStruct outRec = kxtest::recordOf(out, KXD_I32, 2, 2);
    ASSERT_EQ(kx::online::runOnlineFrame(frameOf(KX_ONLINE_FLIP_HORIZONTAL | KX_ONLINE_DARK, inRec, &copies, outRec)),
              KXE_SUCCESS);
    EXPECT_EQ(out, (std::vector<int32_t>{19, 8, 37, 26}));
}

}  // namespace
