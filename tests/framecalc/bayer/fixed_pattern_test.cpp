// MathBayerInterpolateU16Devevoze, MathBayerInterpolateU8xxx and
// MathBayerInterpolate: the fixed G R / B G layout against the model.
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

// Runs the three fixed-layout entry points on small mosaics and checks the pixels, the guard bytes
// and the return codes. The U16 function is compared with the model first; the U8 and strided
// functions are then also held against the U16 one, so a fault there shows up in several tests.
// Source records wrap sample vectors and destination records wrap a PixelBuffer, and both have to
// outlive the call. Frame sizes are written width first. The random generators have fixed seeds,
// so a failure can be repeated.
struct Size {
    uint32_t w, h;
};

// A frame with a side of 2 consists of border pixels alone, and 3 x 3 has a single interior pixel.
// The others mix odd and even sides, which decides which colours meet the right and bottom
// borders.
const std::vector<Size> kSizes = {{2, 2}, {2, 3}, {2, 6}, {3, 2}, {6, 2},  {3, 3},
                                  {4, 4}, {7, 5}, {8, 6}, {9, 8}, {35, 39}};

std::string describe(Size s) { return std::to_string(s.w) + " x " + std::to_string(s.h); }

TEST(FixedPatternInterpolation, U16MatchesModel)
{
    std::mt19937 rng(11);
    for (const Size size : kSizes) {
        std::vector<uint16_t> samples = bayer_model::randomSamples<uint16_t>(size.w * size.h, rng);
        const bayer_model::Frame frame = bayer_model::frameOf(samples, size.w, size.h);
        // The record says KXD_I8 although the samples are 16 bits wide. The pixels can match the
        // model only if the function reads 16-bit samples whatever type the record names.
        KxdDataStruct src = kxtest::recordOf(samples, KXD_I8, size.w, size.h);
        // 40 acts as 8: the shift is taken mod 32.
        for (const uint16_t shift : {0, 4, 8, 40}) {
            SCOPED_TRACE(describe(size) + ", shift " + std::to_string(shift));
            // A new buffer for each shift: pixels left unwritten then show the fill byte instead
            // of the result of the shift before.
            PixelBuffer out(size.w * size.h);
            KxdDataStruct dst = out.record();
            ASSERT_EQ(MathBayerInterpolateU16Devevoze(&dst, &src, shift), KXE_SUCCESS);
            EXPECT_EQ(out.pixels(), bayer_model::fixedPixels(frame, shift));
            EXPECT_TRUE(out.guardIntact());
        }
    }
}

// Widening keeps each sample's value, so both functions see the same mosaic. The U8 function takes
// no shift, hence the 0 given to the model and to the U16 function.
TEST(FixedPatternInterpolation, U8MatchesModelAndU16OnEqualSamples)
{
    std::mt19937 rng(12);
    for (const Size size : kSizes) {
        SCOPED_TRACE(describe(size));
        std::vector<uint8_t> narrow = bayer_model::randomSamples<uint8_t>(size.w * size.h, rng);
        std::vector<uint16_t> wide(narrow.begin(), narrow.end());
        KxdDataStruct src8 = kxtest::recordOf(narrow, KXD_U8, size.w, size.h);
        KxdDataStruct src16 = kxtest::recordOf(wide, KXD_U16, size.w, size.h);
        PixelBuffer out8(size.w * size.h), out16(size.w * size.h);
        KxdDataStruct dst8 = out8.record(), dst16 = out16.record();
        ASSERT_EQ(MathBayerInterpolateU8xxx(&dst8, &src8), KXE_SUCCESS);
        ASSERT_EQ(MathBayerInterpolateU16Devevoze(&dst16, &src16, 0), KXE_SUCCESS);
        EXPECT_EQ(out8.pixels(), bayer_model::fixedPixels(bayer_model::frameOf(narrow, size.w, size.h), 0));
        EXPECT_EQ(out8.pixels(), out16.pixels());
        EXPECT_TRUE(out8.guardIntact());
    }
}

TEST(FixedPatternInterpolation, LowByteWithoutSaturation)
{
    // The mean of equal samples is 257 again, whose low byte is 1; clamping would give 255
    // instead. The 16 pixels make the 48 expected bytes.
    std::vector<uint16_t> samples(16, 257);  // every value 257 becomes 1
    KxdDataStruct src = kxtest::recordOf(samples, KXD_U16, 4, 4);
    PixelBuffer out(16);
    KxdDataStruct dst = out.record();
    ASSERT_EQ(MathBayerInterpolateU16Devevoze(&dst, &src, 0), KXE_SUCCESS);
    EXPECT_EQ(out.pixels(), std::vector<uint8_t>(48, 1));
}

// A mosaic with 200 at the sites of one colour of G R / B G: with odd sizes
// every pixel, borders included, is that colour alone.
TEST(FixedPatternInterpolation, PureColoursKeepTheirByte)
{
    constexpr uint32_t w = 7, h = 5;
    for (int byte = 0; byte < 3; ++byte) {
        SCOPED_TRACE("byte " + std::to_string(byte));
        std::vector<uint16_t> samples(w * h);
        for (uint32_t i = 0; i < h; ++i)
            for (uint32_t j = 0; j < w; ++j) {
                // Equal parities are green (1), an odd column in an even row is red (2), an even
                // column in an odd row is blue (0). So (0, 0) gives 1, (0, 1) gives 2 and (1, 0)
                // gives 0, which are the byte positions within a pixel.
                const int site = (i % 2 == j % 2) ? 1 : (i % 2 == 0 ? 2 : 0);
                // A mean over sites of one colour stays 200 or 0. A single site of another colour
                // among them would change it, for example (200 + 0) / 2 = 100.
                samples[i * w + j] = site == byte ? 200 : 0;
            }
        KxdDataStruct src = kxtest::recordOf(samples, KXD_U16, w, h);
        PixelBuffer out(w * h);
        KxdDataStruct dst = out.record();
        ASSERT_EQ(MathBayerInterpolateU16Devevoze(&dst, &src, 0), KXE_SUCCESS);
        std::vector<uint8_t> expected;
        for (uint32_t p = 0; p < w * h; ++p)
            for (int b = 0; b < 3; ++b) expected.push_back(b == byte ? 200 : 0);
        EXPECT_EQ(out.pixels(), expected);
    }
}

// MathBayerInterpolate reads rows `stride` samples apart and never the gap
// between them; its pixels are those of the record-based U16 function.
TEST(FixedPatternInterpolation, StridedBufferMatchesPackedFrame)
{
    std::mt19937 rng(13);
    for (const Size size : kSizes) {
        for (const uint32_t gap : {0u, 3u}) {
            const uint32_t stride = size.w + gap;
            for (const uint16_t shift : {0, 5}) {
                SCOPED_TRACE(describe(size) + ", stride " + std::to_string(stride) + ", shift " +
                             std::to_string(shift));
                // The gap samples hold 0xFFFF while the packed copy has no gap at all, so a gap
                // sample taken into a mean would make the two results differ.
                std::vector<uint16_t> padded(stride * size.h, 0xFFFF);
                std::vector<uint16_t> packed = bayer_model::randomSamples<uint16_t>(size.w * size.h, rng);
                for (uint32_t i = 0; i < size.h; ++i)
                    for (uint32_t j = 0; j < size.w; ++j) padded[i * stride + j] = packed[i * size.w + j];
                KxdDataStruct src = kxtest::recordOf(packed, KXD_U16, size.w, size.h);
                PixelBuffer expected(size.w * size.h), out(size.w * size.h);
                KxdDataStruct dst = expected.record();
                ASSERT_EQ(MathBayerInterpolateU16Devevoze(&dst, &src, shift), KXE_SUCCESS);
                // The 12345 has no counterpart in the record-based call, so equal pixels also show
                // that it does not affect them. The stride counts samples, not bytes.
                ASSERT_EQ(MathBayerInterpolate(reinterpret_cast<RGBTRIPLE*>(out.data()), size.w, size.h, padded.data(),
                                               stride, 12345, shift),
                          KXE_SUCCESS);
                EXPECT_EQ(out.pixels(), expected.pixels());
                EXPECT_TRUE(out.guardIntact());
            }
        }
    }
}

TEST(FixedPatternInterpolation, FramesBelowTwoByTwoWriteNothing)
{
    // Both buffers have room for 36 samples, more than any size below names, so the refusal has to
    // come from the sizes and not from a lack of memory.
    std::vector<uint16_t> wide(36, 9);
    std::vector<uint8_t> narrow(36, 9);
    for (const Size size : std::vector<Size>{{0, 0}, {1, 1}, {1, 6}, {6, 1}, {0, 4}, {4, 0}}) {
        SCOPED_TRACE(describe(size));
        PixelBuffer a(36), b(36), c(36);
        KxdDataStruct src16 = kxtest::recordOf(wide, KXD_U16, size.w, size.h);
        KxdDataStruct src8 = kxtest::recordOf(narrow, KXD_U8, size.w, size.h);
        KxdDataStruct dstA = a.record(), dstB = b.record();
        EXPECT_EQ(MathBayerInterpolateU16Devevoze(&dstA, &src16, 0), KXE_NO_DATA);
        EXPECT_EQ(MathBayerInterpolateU8xxx(&dstB, &src8), KXE_NO_DATA);
        EXPECT_EQ(MathBayerInterpolate(reinterpret_cast<RGBTRIPLE*>(c.data()), size.w, size.h, wide.data(), 6, 0, 0),
                  KXE_NO_DATA);
        // This covers the pixel area as well as the guard, so a refused call must not have written
        // even a partial frame.
        EXPECT_TRUE(a.untouched());
        EXPECT_TRUE(b.untouched());
        EXPECT_TRUE(c.untouched());
    }
}

}  // namespace
