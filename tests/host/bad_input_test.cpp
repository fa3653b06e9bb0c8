// Bad files and bad arguments: kxhost says what is wrong and exits with the
// status of that kind of failure, never with a crash.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <fstream>

#include "host_fixtures.h"
#include "image_files.h"
#include "kxhost_runner.h"

namespace {

using kxhost::Image;

struct BadCase {
    const char* name;
    const char* arguments;
    int status;
    const char* message;  // part of what kxhost must say
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

const BadCase kCases[] = {
    {"missing_frame", "correct absent.tif -o out.tif", 1, "cannot open absent.tif"},
    {"missing_dark", "correct good.tif --dark absent.pgm -o out.tif", 1, "cannot open absent.pgm"},
    {"truncated_tiff", "correct truncated.tif -o out.tif", 1, "truncated.tif"},
    {"unsupported_sample_format", "correct wide.tif -o out.tif", 1, "unsupported sample format: 64-bit unsigned"},
    {"three_samples_per_pixel", "demosaic rgb.tif -o out.png", 1, "3 samples per pixel"},
    {"not_an_image", "demosaic notes.txt -o out.png", 1, "neither a TIFF nor a binary PGM"},
    {"truncated_pgm", "correct truncated.pgm -o out.tif", 1, "truncated PGM"},
    {"mosaic_too_small", "demosaic tiny.pgm -o out.png", 1, "at least 2 x 2"},
    {"float_mosaic", "demosaic float.tif -o out.png", 1, "not f32"},
    {"online_input_type_refused", "correct float.tif -o out.tif", 3, "8006 (online type"},
    {"frames_of_different_sizes", "correct good.tif other.tif -o out.tif", 1, "differs from the series"},
    {"dark_smaller_than_frame", "correct good.tif --dark tiny.pgm -o out.tif", 1, "dark frame has 1 elements"},
    {"unknown_output_format", "demosaic good.tif -o out.bmp", 1, "name it .png, .tif or .tiff"},
    {"unknown_option", "correct good.tif -o out.tif --bogus", 2, "bogus"},
    {"bad_output_type", "correct good.tif -o out.tif --type u64", 2, "u64"},
    {"pattern_out_of_range", "demosaic good.tif -o out.png --pattern 5", 2, "pattern"},
    {"no_command", "", 2, "subcommand"},
    {"layers_missing", "--layers nowhere devices", 4, "cannot load the math layer"},
};

class BadInputTest : public kxtest::HostTest, public ::testing::WithParamInterface<BadCase> {
protected:
    void SetUp() override
    {
        kxtest::HostTest::SetUp();
        kxhost::writeTiff(path("good.tif"), kxtest::rampFrame(6, 4, 0, 1));
        kxhost::writeTiff(path("other.tif"), kxtest::rampFrame(4, 4, 0, 1));
        kxhost::writePgm(path("tiny.pgm"), kxtest::rampFrame(1, 1, 0, 1));
        kxhost::writeTiff(path("float.tif"), Image::blank(6, 4, KXD_F32));
        kxhost::writeTiff(path("big.tif"), kxtest::rampFrame(64, 64, 0, 1));
        cutFile("big.tif", "truncated.tif", 2000);
        kxhost::writePgm(path("whole.pgm"), kxtest::rampFrame(6, 4, 0, 1));
        cutFile("whole.pgm", "truncated.pgm", 30);
        std::ofstream(path("notes.txt")) << "these are not pixels\n";
        writeRawTiff("wide.tif", 1, 64, SAMPLEFORMAT_UINT);
        writeRawTiff("rgb.tif", 3, 8, SAMPLEFORMAT_UINT);
    }

    // The first bytes of a file, as an interrupted copy leaves it.
    void cutFile(const std::string& from, const std::string& to, std::size_t bytes) const
    {
        std::filesystem::copy_file(path(from), path(to));
        std::filesystem::resize_file(path(to), bytes);
    }

    // A valid TIFF in a layout kxhost does not take.
    void writeRawTiff(const std::string& name, uint16_t samples, uint16_t bits, uint16_t format) const
    {
        TIFF* tiff = TIFFOpen(path(name).c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        constexpr uint32_t kSide = 4;
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kSide);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kSide);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, format);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        std::vector<unsigned char> row(kSide * samples * bits / 8, 7);
        for (uint32_t r = 0; r < kSide; ++r) TIFFWriteScanline(tiff, row.data(), r, 0);
        TIFFClose(tiff);
    }
};

TEST_P(BadInputTest, SaysWhatIsWrongAndFails)
{
    const BadCase& c = GetParam();
    const kxtest::HostRun result = run(c.arguments);
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Files, BadInputTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
