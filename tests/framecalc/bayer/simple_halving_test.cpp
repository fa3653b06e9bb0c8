// MathBayerSimple: each 2x2 tile of G R / B G becomes one pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bayer_model.h"
#include "framecalc.h"
#include "kx_test_support.h"
#include "pixel_buffer.h"

namespace {

using bayer_test::PixelBuffer;

// Checks MathBayerSimple in four ways: hand-computed tiles, shift and low byte, the model over
// many size pairs, and sources it must refuse. Unlike the interpolations it needs the sizes in the
// destination record, since source and destination sizes are independent. A call can succeed and
// still leave the last destination row out, so the tests track the rows written separately from
// the height.
TEST(SimpleHalving, FourByFourIntoTwoByTwo)
{
    // Both filled tiles have an odd green sum, which shows the rounding: 10 + 41 = 51 gives 25,
    // and 5 + 8 = 13 gives 6.
    std::vector<uint16_t> samples = {10, 20, 0, 0,  //
                                     30, 41, 0, 0,  //
                                     0,  0,  5, 6,  //
                                     0,  0,  7, 8};
    KxdDataStruct src = kxtest::recordOf(samples, KXD_U16, 4, 4);
    PixelBuffer out(4);
    KxdDataStruct dst = out.record(2, 2);
    ASSERT_EQ(MathBayerSimple(&dst, &src, 0), KXE_SUCCESS);
    // Pixel (0, 0): blue S(1, 0), green (S(0, 0) + S(1, 1)) / 2, red S(0, 1).
    EXPECT_EQ(out.pixelBytes(0, 3), (std::vector<uint8_t>{30, 25, 20}));
    // Pixel (1, 1), in the last row: the source holds its tile.
    EXPECT_EQ(out.pixelBytes(9, 3), (std::vector<uint8_t>{7, 6, 6}));
    EXPECT_TRUE(out.guardIntact());
}

TEST(SimpleHalving, ShiftThenLowByte)
{
    // 4095 shifted right by 4 is 255, the largest value that fits the byte.
    std::vector<uint16_t> tile = {0, 0, 4095, 0};  // blue at (1, 0)
    KxdDataStruct src = kxtest::recordOf(tile, KXD_U16, 2, 2);
    PixelBuffer out(1);
    KxdDataStruct dst = out.record(1, 1);
    ASSERT_EQ(MathBayerSimple(&dst, &src, 4), KXE_SUCCESS);
    EXPECT_EQ(out.pixelBytes(0, 1), std::vector<uint8_t>{255});
    // The record still refers to the vector's storage, so the second call sees the new sample
    // without a new record.
    tile[2] = 300;
    ASSERT_EQ(MathBayerSimple(&dst, &src, 0), KXE_SUCCESS);
    EXPECT_EQ(out.pixelBytes(0, 1), std::vector<uint8_t>{44});  // no saturation: 300 mod 256
}

// For example, 4 destination rows need source rows 0 to 7. With 8 source rows all 4 are written;
// with 7 or 6 only the first 3 are. A destination with a side of 0 succeeds and writes nothing.
struct HalvingCase {
    uint32_t w, h;    // destination
    uint32_t sx, sy;  // source
    uint32_t rows;    // destination rows written
};

// Rows 0 to H-2 always; row H-1 only when the source has rows 2H-2 and 2H-1.
const HalvingCase kCases[] = {
    {3, 4, 6, 8, 4}, {3, 4, 7, 7, 3},  {3, 4, 6, 6, 3},    {1, 1, 2, 2, 1}, {1, 1, 5, 3, 1},
    {4, 1, 9, 2, 1}, {5, 2, 10, 2, 1}, {17, 9, 40, 18, 9}, {0, 3, 4, 6, 0}, {3, 0, 6, 2, 0},
};

TEST(SimpleHalving, MatchesModel)
{
    std::mt19937 rng(21);
    for (const HalvingCase& c : kCases) {
        std::vector<uint16_t> samples = bayer_model::randomSamples<uint16_t>(c.sx * c.sy, rng);
        const bayer_model::Frame frame = bayer_model::frameOf(samples, c.sx, c.sy);
        // The samples are 16-bit integers though the record says KXD_F32, so the type in the
        // record must not matter here either.
        KxdDataStruct src = kxtest::recordOf(samples, KXD_F32, c.sx, c.sy);
        for (const uint16_t shift : {0, 3, 36}) {
            SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " from " + std::to_string(c.sx) + " x " +
                         std::to_string(c.sy) + ", shift " + std::to_string(shift));
            PixelBuffer out(c.w * c.rows);  // whatever lies past the rows written is guard
            KxdDataStruct dst = out.record(c.w, c.h);
            ASSERT_EQ(MathBayerSimple(&dst, &src, shift), KXE_SUCCESS);
            EXPECT_EQ(out.pixels(), bayer_model::halvedPixels(frame, c.w, c.rows, shift));
            EXPECT_TRUE(out.guardIntact());
        }
    }
}

// The two codes tell apart a source without a single whole tile (KXE_NO_DATA) and one that has
// tiles but too few for the destination (KXE_COUNT_MISMATCH).
struct RejectedCase {
    const char* name;
    uint32_t w, h, sx, sy;
    KxeErrorCode result;
};

// A source one sample wide is also narrower than 2W, yet KXE_NO_DATA is expected, so that check
// takes precedence. In the second case 4 rows need at least 2 * 4 - 2 = 6 source rows, and there
// are 5.
const RejectedCase kRejected[] = {
    {"source narrower than 2W", 3, 2, 5, 4, KXE_COUNT_MISMATCH},
    {"source lower than 2H-2", 3, 4, 6, 5, KXE_COUNT_MISMATCH},
    {"source one sample wide", 1, 1, 1, 4, KXE_NO_DATA},
    {"source one sample high", 1, 1, 4, 1, KXE_NO_DATA},
    {"source without samples", 1, 1, 0, 0, KXE_NO_DATA},
};

TEST(SimpleHalving, SourcesTooSmallWriteNothing)
{
    std::vector<uint16_t> samples(64, 9);
    for (const RejectedCase& c : kRejected) {
        SCOPED_TRACE(c.name);
        KxdDataStruct src = kxtest::recordOf(samples, KXD_U16, c.sx, c.sy);
        PixelBuffer out(c.w * c.h);
        KxdDataStruct dst = out.record(c.w, c.h);
        EXPECT_EQ(MathBayerSimple(&dst, &src, 0), c.result);
        EXPECT_TRUE(out.untouched());
    }
    // These sizes would suit a 2 x 2 destination, so only the null data pointer can cause the
    // refusal.
    KxdDataStruct src{nullptr, 4, 4, KXD_U16, 1, 0, 0, 0, 0};
    PixelBuffer out(4);
    KxdDataStruct dst = out.record(2, 2);
    EXPECT_EQ(MathBayerSimple(&dst, &src, 0), KXE_NO_DATA);
    EXPECT_TRUE(out.untouched());
}

}  // namespace
