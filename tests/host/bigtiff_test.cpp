// A result past 4 GiB goes out as BigTIFF and comes back page for page.
// The input is small: 520 deflated pages of 1024 x 1024 u8, corrected into
// f64 (8 MiB a page, 4160 MiB in all); only the result takes real disk.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <fstream>

#if defined(__linux__)
#include <sys/stat.h>
#endif

#include "image_files.h"
#include "kxhost_runner.h"

namespace {

constexpr uint32_t kSide = 1024;
constexpr uint32_t kPages = 520;

unsigned char sample(uint32_t page, uint32_t row, uint32_t column)
{
    return static_cast<unsigned char>((row * 7 + column + page * 13) % 251);
}

class BigTiffTest : public kxtest::HostTest {};

TEST_F(BigTiffTest, ResultPastFourGibibytesRoundTrips)
{
    const std::filesystem::space_info space = std::filesystem::space(directory_);
    if (space.available < (uint64_t{6} << 30)) GTEST_SKIP() << "fewer than 6 GiB free for the 4.1 GiB result";
    TIFF* tiff = TIFFOpen(path("small.tif").c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    std::vector<unsigned char> row(kSide);
    for (uint32_t page = 0; page < kPages; ++page) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kSide);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kSide);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 64);
        for (uint32_t r = 0; r < kSide; ++r) {
            for (uint32_t c = 0; c < kSide; ++c) row[c] = sample(page, r, c);
            TIFFWriteScanline(tiff, row.data(), r, 0);
        }
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);

    const kxtest::HostRun result = run("correct small.tif --type f64 -o big.tif");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_GT(std::filesystem::file_size(path("big.tif")), uint64_t{4} << 30);
#if defined(__linux__)
    // The blocks set aside for the pixels up front all hold pixels: none are left past the end.
    struct stat status {};
    ASSERT_EQ(stat(path("big.tif").c_str(), &status), 0);
    EXPECT_LE(uint64_t(status.st_blocks) * 512, std::filesystem::file_size(path("big.tif")) + (uint64_t{1} << 20));
#endif
    char magic[4] = {};
    std::ifstream(path("big.tif"), std::ios::binary).read(magic, 4);
    EXPECT_EQ(magic[2], 43) << "not a BigTIFF";

    const auto reader = kxhost::openFrameReader(path("big.tif"));
    ASSERT_EQ(reader->shape().frames, kPages);
    kxhost::Image frame;
    for (const uint32_t page : {0U, kPages - 1}) {  // the last lies past 4 GiB
        reader->read(page, frame);
        ASSERT_EQ(frame.type, KXD_F64);
        const double* values = frame.elements<double>();
        for (const uint32_t r : {0U, 517U, kSide - 1})
            for (const uint32_t c : {0U, 333U, kSide - 1})
                EXPECT_EQ(values[std::size_t{r} * kSide + c], sample(page, r, c)) << page << " " << r << " " << c;
    }
    std::filesystem::remove(path("big.tif"));
}

}  // namespace
