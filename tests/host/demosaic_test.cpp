// kxhost demosaic: the PNG has the size of the method's result and the
// pixels the layer itself gives; a pure-colour mosaic comes out in that
// colour in the right byte order.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <filesystem>

#include "host_fixtures.h"
#include "image_files.h"
#include "kx_test_support.h"
#include "kxhost_runner.h"
#include "png_reader.h"

namespace {

using kxhost::Image;

// Checks the demosaic command from the outside: a test writes a mosaic file, runs the program on
// it by a relative name, and reads the written picture back through path(), which names the same
// file. The expected pixels come from the math layer driven directly with the same settings, from
// values worked out by hand, or from another run of the program that serves as reference. Input
// must be written, and a series committed, before run(); a picture is read after the exit status
// has been checked. Pixels are compared as three bytes, blue first.
class DemosaicTest : public kxtest::HostTest {};

// The odd width makes a row end on the same kind of site it starts with, and the size leaves an
// interior of 7 x 4 pixels. The crop test spells out 7 x 4 and 9 x 2 in its expected messages, so
// a change here must be carried over there.
constexpr uint32_t kWidth = 9, kHeight = 6;

// A pattern-1 (R G / G B) mosaic lit by pure red: red sites full, the others dark.
Image pureRedMosaic()
{
    Image mosaic = Image::blank(kWidth, kHeight, KXD_U16);
    uint16_t* samples = mosaic.elements<uint16_t>();
    // 4080 is 255 << 4, so a shift of 4 gives exactly 255. It is also the largest sample, from
    // which the default shift is worked out when no --shift is given.
    for (uint32_t row = 0; row < kHeight; ++row)
        for (uint32_t column = 0; column < kWidth; ++column)
            samples[row * kWidth + column] = (row % 2 == 0 && column % 2 == 0) ? 4080 : 0;
    return mosaic;
}

TEST_F(DemosaicTest, TypedInterpolationMatchesTheLayer)
{
    Image mosaic = kxtest::rampFrame(kWidth, kHeight, 40, 97);
    kxhost::writeImage(path("mosaic.tif"), mosaic);
    const kxtest::HostRun result =
        run("demosaic mosaic.tif -o colour.png --pattern 3 --shift 2 --gains 1.5,1,0.75 --offsets 10,0,20");

    Image expected = Image::blank(kWidth, kHeight, KXD_RGB24);
    KxdDataStruct source = mosaic.record();
    // destination describes the buffer of expected, so MathProcessData fills expected.bytes, which
    // is compared with the PNG below.
    KxdDataStruct destination = expected.record();
    kxtest::ReferenceInstance instance;
    const uint32_t h = instance.handle();
    MathSetData(h, KX_DATA_OPERAND0, &source);
    MathSetProcess(h, KX_PROCESS_BAYER_INTERPOLATE, 1);
    // From here on the constants mirror the command line above: constant A carries --shift 2, and
    // --pattern 3 corresponds to KX_BAYER_BGGR. A value changed on one side needs the same change
    // on the other.
    MathSetConstant(h, KX_CONSTANT_A, 2);
    const std::pair<int32_t, double> constants[] = {{KX_CONSTANT_RED_GAIN, 1.5},
                                                    {KX_CONSTANT_GREEN_GAIN, 1},
                                                    {KX_CONSTANT_BLUE_GAIN, 0.75},
                                                    {KX_CONSTANT_RED_OFFSET, 10},
                                                    {KX_CONSTANT_GREEN_OFFSET, 0},
                                                    {KX_CONSTANT_BLUE_OFFSET, 20},
                                                    {KX_CONSTANT_BAYER_PATTERN, KX_BAYER_BGGR}};
    for (const auto& [code, value] : constants) MathSetConstant(h, code, value);
    // A layer that refuses the process does not fail the test, provided the program passed the
    // refusal on with status 3 and the layer's error number. Both are checked before the skip, and
    // a miss there still fails the test.
    if (const KxeErrorCode rc = MathProcessData(h, &destination); rc != KXE_SUCCESS) {
        EXPECT_EQ(result.status, 3) << result.output;
        EXPECT_NE(result.output.find(std::to_string(rc)), std::string::npos) << result.output;
        GTEST_SKIP() << "the math layer refuses process 2001 here: " << result.output;
    }
    ASSERT_EQ(result.status, 0) << result.output;
    const kxtest::ColourPicture picture = kxtest::readPngAsBgr(path("colour.png"));
    ASSERT_TRUE(picture.read);
    EXPECT_EQ(picture.width, kWidth);
    EXPECT_EQ(picture.height, kHeight);
    // Compared inside EXPECT_TRUE, so a mismatch prints the message and not the bytes of both
    // pictures.
    EXPECT_TRUE(picture.bgr == expected.bytes) << "the PNG differs from the layer's pixels";
}

TEST_F(DemosaicTest, PureRedComesOutRed)
{
    kxhost::writeImage(path("red.pgm"), pureRedMosaic());
    const kxtest::HostRun result = run("demosaic red.pgm -o red.png --pattern 1 --shift 4");
    // Status 3 is a refusal by the layer. It has to be sorted out before the assertion below,
    // which would count it as a failure.
    if (result.status == 3) GTEST_SKIP() << "the math layer refuses process 2001 here: " << result.output;
    ASSERT_EQ(result.status, 0) << result.output;
    const kxtest::ColourPicture picture = kxtest::readPngAsBgr(path("red.png"));
    ASSERT_TRUE(picture.read);
    // Interior pixels, away from the fixed border rules: red 255, green and blue 0.
    for (uint32_t row = 1; row + 1 < kHeight; ++row)
        for (uint32_t column = 1; column + 1 < kWidth; ++column) {
            // Rows follow each other without padding: pixel (1, 1) starts at 3 * (9 + 1) = 30.
            // With red and blue swapped, the 255 would turn up in pixel[0].
            const unsigned char* pixel = &picture.bgr[3 * (row * kWidth + column)];
            EXPECT_EQ(pixel[2], 255) << "red at " << row << "," << column;
            EXPECT_EQ(pixel[1], 0) << "green at " << row << "," << column;
            EXPECT_EQ(pixel[0], 0) << "blue at " << row << "," << column;
        }
}

TEST_F(DemosaicTest, SimpleConversionHalvesTheFrame)
{
    // The ramp starts at 0 and rises by 50 per sample, row after row: the second sample is 50, the
    // ninth, which opens row 1, is 8 * 50 = 400, and its right neighbour is 450.
    kxhost::writeImage(path("mosaic.tif"), kxtest::rampFrame(8, 6, 0, 50));
    const kxtest::HostRun result = run("demosaic mosaic.tif -o half.png --method simple --shift 4");
    if (result.status == 3) GTEST_SKIP() << "the math layer refuses process 2000 here: " << result.output;
    ASSERT_EQ(result.status, 0) << result.output;
    const kxtest::ColourPicture picture = kxtest::readPngAsBgr(path("half.png"));
    ASSERT_TRUE(picture.read);
    EXPECT_EQ(picture.width, 4U);
    EXPECT_EQ(picture.height, 3U);
    // Pixel (0, 0) from the G R / B G tile at the origin: blue S(1,0) = 400, red S(0,1) = 50, green (0 + 450) / 2.
    EXPECT_EQ(picture.bgr[0], 400 >> 4);
    // The shift drops the low bits without rounding: 400 >> 4 = 25, 225 >> 4 = 14 and 50 >> 4 = 3.
    EXPECT_EQ(picture.bgr[1], 225 >> 4);
    EXPECT_EQ(picture.bgr[2], 50 >> 4);
}

struct ShiftCase {
    uint32_t type;
    uint32_t largest;
    const char* said;
};

// 12-bit data in a 16-bit file takes 4, not the 8 its width would; 32-bit
// data of small values is not all black.
TEST_F(DemosaicTest, DefaultShiftBringsTheDataMaximumIntoEightBits)
{
    // The expected shift is the smallest that brings the maximum down to 255 or less: 4080 >> 3 is
    // still 510 but 4080 >> 4 is 255, 1000 >> 1 is 500 but 1000 >> 2 is 250, and 200 fits as it
    // is.
    const ShiftCase cases[] = {{KXD_U16, 4080, "shift 4 from the data's maximum 4080"},
                               {KXD_U32, 1000, "shift 2 from the data's maximum 1000"},
                               {KXD_U8, 200, "shift 0 from the data's maximum 200"}};
    for (const ShiftCase& c : cases) {
        Image mosaic = Image::blank(kWidth, kHeight, c.type);
        // Stores through the element type the image was made with. A type without a branch here
        // would leave the samples as blank() made them, so a new case needs its own line.
        const auto put = [&](std::size_t i, uint32_t v) {
            if (c.type == KXD_U8) mosaic.elements<uint8_t>()[i] = static_cast<uint8_t>(v);
            if (c.type == KXD_U16) mosaic.elements<uint16_t>()[i] = static_cast<uint16_t>(v);
            if (c.type == KXD_U32) mosaic.elements<uint32_t>()[i] = v;
        };
        // The remainder stays below c.largest, so the sample planted afterwards at index 5 is the
        // one maximum. The order matters: the loop would overwrite it.
        for (std::size_t i = 0; i < mosaic.elementCount(); ++i) put(i, static_cast<uint32_t>(i * 7 % c.largest));
        put(5, c.largest);
        kxhost::writeImage(path("mosaic.tif"), mosaic);
        const kxtest::HostRun result = run("demosaic mosaic.tif -o colour.png");
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_NE(result.output.find(c.said), std::string::npos) << result.output;
    }
    kxhost::writeImage(path("red.pgm"), pureRedMosaic());
    const kxtest::HostRun red = run("demosaic red.pgm -o red.png --pattern 1");
    ASSERT_EQ(red.status, 0) << red.output;
    // Index 3 * (9 + 1) + 2 = 32 is the red byte of pixel (1, 1), an interior pixel. It reaches
    // 255 if the program picks shift 4 by itself.
    EXPECT_EQ(kxtest::readPngAsBgr(path("red.png")).bgr[3 * (kWidth + 1) + 2], 255) << red.output;
}

// The interior is the full image without its one-pixel frame, page by page
// of a series too; the simple conversion (no border rules) and a mosaic
// without an interior are refused before anything is written.
TEST_F(DemosaicTest, CropBorderWritesTheInterior)
{
    const auto stack = kxhost::openSeriesWriter(path("mosaics.tif"), {KXD_U16, kWidth, kHeight, 2, true, {}});
    // The pages start at 40 and 340, so a page cropped from the wrong frame does not match its
    // full picture.
    for (uint32_t k = 0; k < 2; ++k) stack->append(kxtest::rampFrame(kWidth, kHeight, 40 + 300 * k, 31));
    stack->commit();
    // The text is pasted behind --method, so the first entry brings its own --pattern along while
    // the second runs without one.
    for (const char* method : {"interpolate --pattern 4", "fixed"}) {
        const std::string options = std::string(" --shift 3 --method ") + method;
        ASSERT_EQ(run("demosaic mosaics.tif -o full.png" + options).status, 0);
        const kxtest::HostRun cropped = run("demosaic mosaics.tif -o inner.png --crop-border" + options);
        ASSERT_EQ(cropped.status, 0) << cropped.output;
        EXPECT_NE(cropped.output.find("into 7 x 4 colour"), std::string::npos) << cropped.output;
        // A series written to PNG gives one file per page, with the page number counted from 1 and
        // put before the extension.
        for (const char* page : {"-0001.png", "-0002.png"}) {
            const kxtest::ColourPicture full = kxtest::readPngAsBgr(path(std::string("full") + page));
            const kxtest::ColourPicture inner = kxtest::readPngAsBgr(path(std::string("inner") + page));
            ASSERT_TRUE(full.read && inner.read) << method << page;
            ASSERT_EQ(inner.width, kWidth - 2);
            ASSERT_EQ(inner.height, kHeight - 2);
            // Inner row r is full row r + 1 without its first and last pixel. For r = 0 that is 21
            // bytes of the full picture from byte 3 * (9 + 1) = 30 on.
            for (uint32_t row = 0; row < inner.height; ++row)
                EXPECT_TRUE(std::equal(inner.bgr.begin() + 3 * row * inner.width,
                                       inner.bgr.begin() + 3 * (row + 1) * inner.width,
                                       full.bgr.begin() + 3 * ((row + 1) * kWidth + 1)))
                    << method << page << " row " << row + 1;
        }
    }

    // Two rows are both border, so nothing would be left after cropping.
    kxhost::writeImage(path("thin.tif"), kxtest::rampFrame(kWidth, 2, 40, 31));
    const struct {
        const char* arguments;
        int status;
        const char* said;
    } refusals[] = {
        {"mosaics.tif -o half.png --crop-border --method simple", 2, "--method simple takes no --crop-border"},
        {"thin.tif -o thin.png --crop-border", 1, "thin.tif is 9 x 2: --crop-border needs at least 3 x 3"},
    };
    for (const auto& refusal : refusals) {
        const kxtest::HostRun result = run(std::string("demosaic ") + refusal.arguments);
        EXPECT_EQ(result.status, refusal.status) << result.output;
        EXPECT_NE(result.output.find(refusal.said), std::string::npos) << result.output;
    }
    EXPECT_FALSE(std::filesystem::exists(path("half.png")));
    EXPECT_FALSE(std::filesystem::exists(path("thin.png")));

    const kxtest::HostRun help = run("demosaic --help");
    EXPECT_NE(help.output.find("row 0 and the first and last columns fixed rules"), std::string::npos) << help.output;
}

// A multi-page mosaic is a series: one multi-page colour TIFF, page k the
// colour image of frame k on its own.
TEST_F(DemosaicTest, SeriesIntoOneMultiPageTiff)
{
    const auto stack = kxhost::openSeriesWriter(path("mosaics.tif"), {KXD_U16, kWidth, kHeight, 3, true, {}});
    for (uint32_t k = 0; k < 3; ++k) {
        // Frame k is stored as a page of the stack and as a file of its own, so that the series
        // can be checked against single runs with the same shift.
        const Image frame = kxtest::rampFrame(kWidth, kHeight, 40 + 300 * k, 31);
        stack->append(frame);
        kxhost::writeImage(path("mosaic" + std::to_string(k + 1) + ".tif"), frame);
    }
    stack->commit();
    const kxtest::HostRun result = run("demosaic mosaics.tif -o colours.tif --shift 3");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("(one multi-page file)"), std::string::npos) << result.output;

    TIFF* tiff = TIFFOpen(path("colours.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    for (uint32_t k = 0; k < 3; ++k) {
        const std::string single = "colour" + std::to_string(k + 1) + ".png";
        ASSERT_EQ(run("demosaic mosaic" + std::to_string(k + 1) + ".tif -o " + single + " --shift 3").status, 0);
        const kxtest::ColourPicture expected = kxtest::readPngAsBgr(path(single));
        std::vector<unsigned char> rgb(kWidth * kHeight * 3);
        // libtiff reads from the current page, one row of 9 * 3 = 27 bytes at a time.
        for (uint32_t row = 0; row < kHeight; ++row) TIFFReadScanline(tiff, rgb.data() + row * kWidth * 3, row);
        // The TIFF holds red first, the reference blue first, so the outer bytes of a pixel change
        // places before the comparison.
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
        EXPECT_TRUE(rgb == expected.bgr) << "page " << k + 1;
        // Moves on to the next page and returns 0 when there is none, which also proves that the
        // file ends after three pages. It must come after the rows of page k have been read.
        EXPECT_EQ(TIFFReadDirectory(tiff), k < 2 ? 1 : 0);
    }
    TIFFClose(tiff);
}

}  // namespace
