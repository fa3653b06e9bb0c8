// FITS images and cubes in and out: every element type round-trips with the
// BITPIX and BZERO the standard gives it, a cube is a series for correct and
// stats, scaled integers are read as their physical values, and the steps
// are in the header.
#include <fitsio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <vector>

#include "host_fixtures.h"
#include "image_files.h"
#include "kxhost_runner.h"

namespace {

using kxhost::Image;

class FitsTest : public kxtest::HostTest {
protected:
    // The header keyword of the first HDU, as text ("" when absent).
    std::string keyword(const std::string& name, const char* key) const
    {
        fitsfile* file = nullptr;
        int status = 0;
        char value[FLEN_VALUE] = {};
        fits_open_diskfile(&file, path(name).c_str(), READONLY, &status);
        fits_read_keyword(file, key, value, nullptr, &status);
        fits_close_file(file, &status);
        return status == 0 ? value : "";
    }
};

// Elements with the extremes of their type: the BZERO offsets must bring them back exactly.
Image extremes(uint32_t type)
{
    Image image = Image::blank(5, 3, type);
    for (std::size_t i = 0; i < image.bytes.size(); ++i)
        image.bytes[i] = static_cast<unsigned char>(i * 37 + (i % 3 == 0 ? 0xFF : 0));
    return image;
}

struct TypeCase {
    uint32_t type;
    const char* bitpix;
    const char* bzero;  // "" when the type needs none
};

TEST_F(FitsTest, EveryElementTypeRoundTripsWithItsBitpixAndBzero)
{
    const TypeCase cases[] = {{KXD_U8, "8", ""},        {KXD_I8, "8", "-128"}, {KXD_I16, "16", ""},
                              {KXD_U16, "16", "32768"}, {KXD_I32, "32", ""},   {KXD_U32, "32", "2147483648"},
                              {KXD_F32, "-32", ""},     {KXD_F64, "-64", ""}};
    for (const TypeCase& c : cases) {
        const Image image = extremes(c.type);
        const std::string name = kxhost::typeName(c.type) + ".fits";
        kxhost::writeImage(path(name), image);
        const Image back = kxhost::readImage(path(name));
        EXPECT_EQ(back.type, c.type) << name;
        EXPECT_EQ(back.width, 5U) << name;
        EXPECT_TRUE(back.bytes == image.bytes) << name;
        EXPECT_EQ(keyword(name, "BITPIX"), c.bitpix) << name;
        EXPECT_EQ(keyword(name, "BZERO"), c.bzero) << name;
    }
}

TEST_F(FitsTest, CubeInAndOutMatchesTheTiffStackAndCarriesTheSteps)
{
    const auto cube = kxhost::openSeriesWriter(path("frames.fits"), {KXD_U16, 9, 4, 5, true, {}});
    const auto stack = kxhost::openSeriesWriter(path("frames.tif"), {KXD_U16, 9, 4, 5, true, {}});
    for (uint32_t k = 0; k < 5; ++k) {
        const Image frame = kxtest::rampFrame(9, 4, 1000 + 50 * k, 3 + k);
        cube->append(frame);
        stack->append(frame);
    }
    cube->commit();
    stack->commit();
    kxhost::writeImage(path("dark.tif"), kxtest::rampFrame(9, 4, 10, 1));

    const kxtest::HostRun fits = run("correct frames.fits --dark dark.tif --sum 2 --type u16 -o sums.fits");
    ASSERT_EQ(fits.status, 0) << fits.output;
    EXPECT_NE(fits.output.find("into 3 u16 result(s) at sums.fits (one FITS cube) on"), std::string::npos)
        << fits.output;
    const kxtest::HostRun tiff = run("correct frames.tif --dark dark.tif --sum 2 --type u16 -o sums.tif");
    ASSERT_EQ(tiff.status, 0) << tiff.output;
    const kxhost::ImageShape shape = kxhost::readImageShape(path("sums.fits"));
    ASSERT_EQ(shape.frames, 3U);
    EXPECT_EQ(keyword("sums.fits", "NAXIS"), "3");
    EXPECT_EQ(keyword("sums.fits", "NAXIS3"), "3");
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_TRUE(kxhost::readFrame(path("sums.fits"), k).bytes == kxhost::readFrame(path("sums.tif"), k).bytes)
            << "frame " << k + 1;

    fitsfile* file = nullptr;
    int status = 0;
    fits_open_diskfile(&file, path("sums.fits").c_str(), READONLY, &status);
    int cards = 0;
    fits_get_hdrspace(file, &cards, nullptr, &status);
    std::string history;
    for (int k = 1; k <= cards; ++k) {
        char card[FLEN_CARD] = {};
        fits_read_record(file, k, card, &status);
        if (std::string(card).rfind("HISTORY ", 0) == 0) history += std::string(card).substr(8) + "\n";
    }
    fits_close_file(file, &status);
    for (const char* step : {"kxhost ", "correct: 5 frame(s) of 9 x 4 u16 from frames.fits",
                             "dark frame subtracted: dark.tif", "sum of 2 frames per result", "stored as u16"})
        EXPECT_NE(history.find(step), std::string::npos) << step << "\n" << history;
}

TEST_F(FitsTest, ScaledIntegersAreReadAsTheirPhysicalValues)
{
    fitsfile* file = nullptr;
    int status = 0;
    long axes[2] = {2, 2};
    short raw[4] = {-2, 0, 2, 4};
    fits_create_diskfile(&file, path("scaled.fits").c_str(), &status);
    fits_create_img(file, SHORT_IMG, 2, axes, &status);
    double scale = 0.5, zero = 10;
    fits_write_key(file, TDOUBLE, "BSCALE", &scale, nullptr, &status);
    fits_write_key(file, TDOUBLE, "BZERO", &zero, nullptr, &status);
    // Raw values as stored: the scaling applies when the file is read.
    fits_set_bscale(file, 1.0, 0.0, &status);
    fits_write_img(file, TSHORT, 1, 4, raw, &status);
    fits_close_file(file, &status);
    ASSERT_EQ(status, 0);

    const kxtest::HostRun result = run("stats scaled.fits");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("scaled.fits: 2 x 2 f32\n  min 9  max 12  mean 10.5"), std::string::npos)
        << result.output;
}

// An element never measured reads as NaN, which the statistics leave out,
// not as the value it would scale to: BLANK among integers scaled by a
// fraction or by a whole number (which alone would stay integers), and a
// NaN of a tile-compressed float image, stored quantised as a flag value.
TEST_F(FitsTest, UnmeasuredElementsReadAsNaN)
{
    struct Case {
        const char* name;
        double scale, zero;
        bool compressedFloats;
        const char* expected;
    };
    const Case cases[] = {{"fraction.fits", 0.5, 10, false, "fraction.fits: 2 x 2 f32\n  min 9  max 11  mean 10"},
                          {"whole.fits", 2, 0, false, "whole.fits: 2 x 2 f32\n  min -4  max 4  mean 0"},
                          {"packed.fits", 1, 0, true, "packed.fits: 2 x 2 f32\n  min -2  max 2  mean 0"}};
    for (const Case& c : cases) {
        fitsfile* file = nullptr;
        int status = 0;
        long axes[2] = {2, 2};
        fits_create_diskfile(&file, path(c.name).c_str(), &status);
        if (c.compressedFloats) {
            float values[4] = {-2, 0, 2, std::numeric_limits<float>::quiet_NaN()};
            fits_set_compression_type(file, RICE_1, &status);
            fits_create_img(file, FLOAT_IMG, 2, axes, &status);
            fits_write_img(file, TFLOAT, 1, 4, values, &status);
        } else {
            short raw[4] = {-2, 0, 2, -32768};
            int blank = -32768;
            double scale = c.scale, zero = c.zero;
            fits_create_img(file, SHORT_IMG, 2, axes, &status);
            fits_write_key(file, TDOUBLE, "BSCALE", &scale, nullptr, &status);
            fits_write_key(file, TDOUBLE, "BZERO", &zero, nullptr, &status);
            fits_write_key(file, TINT, "BLANK", &blank, nullptr, &status);
            fits_set_bscale(file, 1.0, 0.0, &status);  // raw values as stored: the scaling applies on reading
            fits_write_img(file, TSHORT, 1, 4, raw, &status);
        }
        fits_close_file(file, &status);
        ASSERT_EQ(status, 0) << c.name;

        const kxtest::HostRun result = run(std::string("stats ") + c.name);
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_NE(result.output.find(c.expected), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("(1 NaN or infinite left out)"), std::string::npos) << result.output;
    }
}

// Files as observatories and spectrographs write them: the image after a
// table (an empty primary, a log table, then the image), a cube with a
// fourth axis of length 1 (a single Stokes plane), and images in several
// extensions.
TEST_F(FitsTest, ImagesAfterTablesAndCubesWithAFourthAxisOfOneAreRead)
{
    std::vector<short> pixels(4 * 3 * 2);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<short>(i * 3 - 7);
    int status = 0;
    fitsfile* file = nullptr;
    fits_create_diskfile(&file, path("table-first.fits").c_str(), &status);
    fits_create_img(file, SHORT_IMG, 0, nullptr, &status);
    char column[] = "EXPTIME", format[] = "1D";
    char* names[] = {column};
    char* formats[] = {format};
    fits_create_tbl(file, BINARY_TBL, 0, 1, names, formats, nullptr, "LOG", &status);
    long axes[3] = {4, 3, 2};
    fits_create_img(file, SHORT_IMG, 3, axes, &status);
    fits_write_img(file, TSHORT, 1, static_cast<LONGLONG>(pixels.size()), pixels.data(), &status);
    fits_close_file(file, &status);
    fits_create_diskfile(&file, path("stokes.fits").c_str(), &status);
    long four[4] = {4, 3, 2, 1};
    fits_create_img(file, SHORT_IMG, 4, four, &status);
    fits_write_img(file, TSHORT, 1, static_cast<LONGLONG>(pixels.size()), pixels.data(), &status);
    fits_close_file(file, &status);
    ASSERT_EQ(status, 0);

    for (const char* name : {"table-first.fits", "stokes.fits"}) {
        const auto reader = kxhost::openFrameReader(path(name));
        ASSERT_EQ(reader->shape().frames, 2U) << name;
        ASSERT_EQ(reader->shape().type, uint32_t{KXD_I16}) << name;
        const Image second = reader->read(1);
        EXPECT_TRUE(std::equal(pixels.begin() + 12, pixels.end(), second.elements<int16_t>())) << name;
    }

    // A mosaic's amplifiers, or a frame per extension: the first image is read, and the others are said to be left.
    fits_create_diskfile(&file, path("extensions.fits").c_str(), &status);
    fits_create_img(file, SHORT_IMG, 0, nullptr, &status);
    for (int k = 0; k < 3; ++k) {
        fits_create_img(file, SHORT_IMG, 2, axes, &status);
        fits_write_img(file, TSHORT, 1, 12, pixels.data() + k, &status);
    }
    fits_close_file(file, &status);
    ASSERT_EQ(status, 0);
    const kxtest::HostRun result = run("stats extensions.fits");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("warning: extensions.fits: only its first image (HDU 2) is read; 2 more follow (HDU 3 "
                                 "to 4), which kxhost does not take as frames"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("extensions.fits: 4 x 3 i16\n  min -7  max 26"), std::string::npos) << result.output;
}

// A tile-compressed cube (fpack, CFITSIO's own compression) holds far fewer
// bytes than its image: it is read as its pixels, and a cut one still fails.
TEST_F(FitsTest, TileCompressedCubesAreReadAndACutOneFails)
{
    fitsfile* file = nullptr;
    int status = 0;
    long axes[3] = {128, 128, 3};
    std::vector<unsigned short> pixels(128 * 128 * 3, 0);
    for (std::size_t i = 0; i < pixels.size(); i += 97) pixels[i] = static_cast<unsigned short>(i % 50000);
    fits_create_diskfile(&file, path("packed.fits").c_str(), &status);
    fits_set_compression_type(file, RICE_1, &status);
    fits_create_img(file, USHORT_IMG, 3, axes, &status);
    fits_write_img(file, TUSHORT, 1, static_cast<LONGLONG>(pixels.size()), pixels.data(), &status);
    fits_close_file(file, &status);
    ASSERT_EQ(status, 0);
    ASSERT_LT(std::filesystem::file_size(path("packed.fits")), 128U * 128 * 2 * 3);  // what the old size check refused

    const auto reader = kxhost::openFrameReader(path("packed.fits"));
    ASSERT_EQ(reader->shape().frames, 3U);
    const Image last = reader->read(2);
    EXPECT_TRUE(std::equal(pixels.begin() + 2 * 128 * 128, pixels.end(), last.elements<uint16_t>()));

    std::filesystem::copy_file(path("packed.fits"), path("cut.fits"));
    std::filesystem::resize_file(path("cut.fits"), std::filesystem::file_size(path("packed.fits")) / 2);
    const kxtest::HostRun cut = run("stats cut.fits");
    EXPECT_EQ(cut.status, 1) << cut.output;
    EXPECT_NE(cut.output.find("cut.fits: truncated FITS file: its table of compressed tiles declares"),
              std::string::npos)
        << cut.output;
}

}  // namespace
