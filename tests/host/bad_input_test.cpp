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

// One row of the table: a kxhost command line and how it must fail. Google Test turns each row
// into a test of its own, for which SetUp first writes the input files; the row passes when the
// exit status is equal and the output contains the message.
struct BadCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // The whole command line after the program's name. The test also searches it for ".fits" to
    // decide whether this build can run the row.
    const char* arguments;
    int status;
    const char* message;  // part of what kxhost must say
};

// Google Test finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadCase. Without it a parameter is printed as the raw bytes of the struct, pointers included.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// Exit status: 1 a bad file, 2 a bad argument, 3 a layer refused, 4 a layer missing.
const BadCase kCases[] = {
    {"missing_frame", "correct absent.tif -o out.tif", 1, "cannot open absent.tif"},
    {"missing_dark", "correct good.tif --dark absent.pgm -o out.tif", 1, "cannot open absent.pgm"},
    // A newline (or a terminal's escape) in a name is written out: the fault stays one line.
    {"control_characters_in_a_name", "correct good.tif --dark 'absent\n\033[2Kdark.pgm' -o out.tif", 1,
     "kxhost: cannot open absent\\n\\x1b[2Kdark.pgm: No such file or directory\n"},
    {"truncated_tiff", "correct truncated.tif -o out.tif", 1,
     "cannot read truncated.tif as TIFF: the file is truncated"},
    {"declares_more_than_it_holds", "correct huge.tif -o out.tif", 1,
     "huge.tif: damaged or truncated TIFF: it declares 30000 x 30000 u16 (1800000000 bytes), but the file has 150"},
    {"truncated_fits", "stats truncated.fits", 1,
     "truncated.fits: truncated FITS file: its header declares 64 x 64 x 1"},
    {"unsupported_sample_format", "correct wide.tif -o out.tif", 1, "unsupported sample format: 64-bit unsigned"},
    {"three_samples_per_pixel", "demosaic rgb.tif -o out.png", 1, "3 samples per pixel"},
    {"not_an_image", "demosaic notes.txt -o out.png", 1, "notes.txt is in no format kxhost reads (TIFF and BigTIFF, FITS, HDF5, binary PGM)"},
    {"truncated_pgm", "correct truncated.pgm -o out.tif", 1, "truncated PGM"},
    {"empty_file", "stats empty.h5", 1, "kxhost: empty.h5: the file is empty (0 bytes)\n"},
    {"mosaic_too_small", "demosaic tiny.pgm -o out.png", 1, "tiny.pgm: a Bayer mosaic needs at least 2 x 2"},
    {"float_mosaic", "demosaic float.tif -o out.png", 1, "not f32"},
    {"online_input_type", "correct float.tif -o out.tif", 1, "float.tif holds f32 elements; the online pipeline takes"},
    {"frames_of_different_sizes", "correct good.tif other.tif -o out.tif", 1, "differs from the series"},
    {"dark_smaller_than_frame", "correct good.tif --dark tiny.pgm -o out.tif", 1,
     "dark frame tiny.pgm is 1 x 1, the frames are 6 x 4"},
    {"dark_larger_than_frame", "correct good.tif --dark big.tif -o out.tif", 1, "dark frame big.tif is 64 x 64"},
    {"flat_not_turned", "correct good.tif --rotate90 --flat good.tif -o out.tif", 1,
     "the frames are 4 x 6 after the quarter turn"},
    {"unknown_output_format", "demosaic good.tif -o out.bmp", 2, "cannot tell the format of out.bmp"},
    {"float_results_as_png", "correct good.tif -o out.png", 2, "cannot write f32 elements to out.png"},
    {"png_wider_than_libpng_writes", "correct row.tif --type u8 -o out.png", 2,
     "cannot write out.png: a PNG takes at most 1000000 pixels a side, the results are 1000001 x 1"},
    {"series_into_one_pgm", "correct good.tif dark.tif --stack --type u16 -o out.pgm", 2,
     "cannot write a series into the one file out.pgm"},
    {"demosaic_over_its_input", "demosaic good.tif -o ./good.tif", 2, "would overwrite the input good.tif"},
    {"correct_over_its_dark", "correct good.tif --dark dark.tif -o dark.tif", 2, "would overwrite the input dark.tif"},
    {"simple_with_a_pattern", "demosaic good.tif -o out.png --method simple --pattern 2", 2,
     "--method simple takes no --pattern"},
    {"fixed_with_gains", "demosaic good.tif -o out.png --method fixed --gains 1,2,1", 2,
     "--method fixed takes no --gains"},
    {"fixed_u8_with_a_shift", "demosaic grey8.pgm -o out.png --method fixed --shift 2", 2, "takes no --shift for u8"},
    {"demo_out_is_a_file", "demo --out notes.txt", 2, "demo --out notes.txt: that is a file"},
    {"no_threads", "correct good.tif -o out.tif --threads 0", 2, "threads"},
    {"unknown_option", "correct good.tif -o out.tif --bogus", 2, "bogus"},
    {"bad_output_type", "correct good.tif -o out.tif --type u64", 2, "u64"},
    {"pattern_out_of_range", "demosaic good.tif -o out.png --pattern 5", 2, "pattern"},
    {"file_named_like_an_option", "stats -x.tif", 2,
     "kxhost: -x.tif is taken for an option; name the file after -- or as ./-x.tif"},
    {"no_command", "", 2, "subcommand"},
    {"layers_missing", "--layers nowhere devices", 4, "cannot load the math layer"},
};

// SetUp runs before every row, so each row finds the full set of files, whichever of them it
// names.
class BadInputTest : public kxtest::HostTest, public ::testing::WithParamInterface<BadCase> {
protected:
    void SetUp() override
    {
        kxtest::HostTest::SetUp();
        // The messages for darks and flats quote this size: 6 x 4, and 4 x 6 after the quarter
        // turn.
        kxhost::writeImage(path("good.tif"), kxtest::rampFrame(6, 4, 0, 1));
        kxhost::writeImage(path("dark.tif"), kxtest::rampFrame(6, 4, 0, 0));
        // The file does exist, so the row that names it fails because of the leading dash and not
        // because nothing is there.
        kxhost::writeImage(path("-x.tif"), kxtest::rampFrame(6, 4, 0, 0));
        Image grey = Image::blank(6, 4, KXD_U8);
        kxhost::writeImage(path("grey8.pgm"), grey);
        writeHugeDeclaration("huge.tif");
        // 4 x 4 against the 6 x 4 of good.tif, for the series whose frames differ in size.
        kxhost::writeImage(path("other.tif"), kxtest::rampFrame(4, 4, 0, 1));
        // Serves two rows: too small for a 2 x 2 mosaic, and a dark smaller than the frames.
        kxhost::writeImage(path("tiny.pgm"), kxtest::rampFrame(1, 1, 0, 1));
        kxhost::writeImage(path("float.tif"), Image::blank(6, 4, KXD_F32));
        // One pixel more than the 1000000 a side that the PNG row expects as the limit; a single
        // row of u8 keeps the file near 1 MB.
        kxhost::writeImage(path("row.tif"), Image::blank(1000001, 1, KXD_U8));
        kxhost::writeImage(path("big.tif"), kxtest::rampFrame(64, 64, 0, 1));
        // The pixels alone take 64 x 64 x 2 = 8192 bytes, so 2000 bytes cannot hold them. big.tif
        // itself stays whole for the row with a dark larger than the frames.
        cutFile("big.tif", "truncated.tif", 2000);
        if (kxhost::haveFits()) {
            kxhost::writeImage(path("big.fits"), kxtest::rampFrame(64, 64, 0, 1));
            // 2880 bytes is one FITS block: the header remains to declare 64 x 64, followed by
            // only 1000 of the 8192 bytes of pixels.
            cutFile("big.fits", "truncated.fits", 2880 + 1000);
        }
        kxhost::writeImage(path("whole.pgm"), kxtest::rampFrame(6, 4, 0, 1));
        // 6 x 4 samples of u16 need 48 bytes even without the header.
        cutFile("whole.pgm", "truncated.pgm", 30);
        // Also the existing file that demo --out must refuse to take for a directory.
        std::ofstream(path("notes.txt")) << "these are not pixels\n";
        std::ofstream(path("empty.h5")).close();
        writeRawTiff("wide.tif", 1, 64, SAMPLEFORMAT_UINT);
        writeRawTiff("rgb.tif", 3, 8, SAMPLEFORMAT_UINT);
    }

    // The first bytes of a file, as an interrupted copy leaves it.
    void cutFile(const std::string& from, const std::string& to, std::size_t bytes) const
    {
        // A copy, because other rows may need the source whole. copy_file throws if the target
        // exists, so each cut needs a new name.
        std::filesystem::copy_file(path(from), path(to));
        // A size above the source's would pad the file with zeros instead of cutting it.
        std::filesystem::resize_file(path(to), bytes);
    }

    // 150 bytes whose header declares one uncompressed strip of 30000 x 30000
    // u16 samples: it must be refused before 1.8 GB are allocated.
    void writeHugeDeclaration(const std::string& name) const
    {
        // The header takes bytes 0 to 7 and the directory 8 to 109. The strip is said to start at
        // 130, which leaves 20 bytes of the 1800000000 declared.
        std::vector<unsigned char> file(150, 0);
        // Low byte first, to agree with the "II" byte order mark written below.
        const auto put16 = [&](std::size_t at, uint16_t v) { file[at] = v & 0xFF, file[at + 1] = v >> 8; };
        const auto put32 = [&](std::size_t at, uint32_t v) {
            for (int k = 0; k < 4; ++k) file[at + k] = (v >> (8 * k)) & 0xFF;
        };
        file[0] = file[1] = 'I';
        put16(2, 42);
        put32(4, 8);
        // Tag, type and value, in the ascending order of tags that TIFF requires. The last is the
        // strip's size, 30000 x 30000 x 2 = 1800000000, which still fits in 32 bits.
        const uint32_t entries[][3] = {{256, 4, 30000}, {257, 4, 30000}, {258, 3, 16},    {259, 3, 1},
                                       {262, 3, 1},     {273, 4, 130},   {278, 4, 30000}, {279, 4, 1800000000}};
        // The number of entries; it must agree with the table and the loop.
        put16(8, 8);
        for (std::size_t k = 0; k < 8; ++k) {
            // Entries of 12 bytes follow the 2-byte count at 8: the first is at 10, the eighth at
            // 94, and the link to the next directory at 106.
            const std::size_t at = 10 + 12 * k;
            put16(at, static_cast<uint16_t>(entries[k][0]));
            put16(at + 2, static_cast<uint16_t>(entries[k][1]));  // 3 SHORT, 4 LONG
            // One value per entry, so it fits in the entry's own last four bytes and is no offset
            // to data elsewhere.
            put32(at + 4, 1);
            // A SHORT fills the first two of those four bytes; the other two keep the zeros the
            // buffer began with.
            if (entries[k][1] == 3)
                put16(at + 8, static_cast<uint16_t>(entries[k][2]));
            else
                put32(at + 8, entries[k][2]);
        }
        put32(10 + 12 * 8, 0);  // no further directory
        // The temporary stream closes at the end of the statement, so the file is complete before
        // kxhost reads it.
        std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    }

    // A valid TIFF in a layout kxhost does not take.
    void writeRawTiff(const std::string& name, uint16_t samples, uint16_t bits, uint16_t format) const
    {
        TIFF* tiff = TIFFOpen(path(name).c_str(), "w");
        // A failed ASSERT returns from this helper only: SetUp carries on, with the failure
        // recorded.
        ASSERT_NE(tiff, nullptr);
        constexpr uint32_t kSide = 4;
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kSide);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kSide);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, format);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // Bytes in one row: 4 x 1 x 64 / 8 = 32 for wide.tif, 4 x 3 x 8 / 8 = 12 for rgb.tif.
        std::vector<unsigned char> row(kSide * samples * bits / 8, 7);
        for (uint32_t r = 0; r < kSide; ++r) TIFFWriteScanline(tiff, row.data(), r, 0);
        // Closing also writes the directory, so a file of one page needs no TIFFWriteDirectory.
        TIFFClose(tiff);
    }
};

TEST_P(BadInputTest, SaysWhatIsWrongAndFails)
{
    const BadCase& c = GetParam();
    // SetUp writes truncated.fits only when the build has FITS; otherwise the row would fail for
    // want of its file.
    if (std::string(c.arguments).find(".fits") != std::string::npos && !kxhost::haveFits())
        GTEST_SKIP() << "this build has no FITS";
    const kxtest::HostRun result = run(c.arguments);
    EXPECT_EQ(result.status, c.status) << result.output;
    // A substring is enough. Rows whose message begins with "kxhost: " and ends in a newline also
    // check that the fault is told on one line.
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
}

// The generator names tests after their rows, as in
// Files/BadInputTest.SaysWhatIsWrongAndFails/missing_dark; by default they would be numbered, and
// adding a row would shift the numbers.
INSTANTIATE_TEST_SUITE_P(Files, BadInputTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
