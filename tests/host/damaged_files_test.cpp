// Damaged and lying files, one per kind of fault, made small in the test:
// each must fail with status 1 and a message naming the file, the frame
// and the cause, never pass as a shorter or wrong series, and never cost
// more memory than the file really holds.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host_error.h"
#include "host_fixtures.h"
#include "image_files.h"
#include "kxhost_runner.h"

namespace {

using kxhost::Image;

struct DamagedCase {
    const char* name;
    const char* arguments;
    const char* message;  // part of what kxhost must say
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

const DamagedCase kCases[] = {
    // The chain says a third directory follows, but the file ends inside it.
    {"chain_cut_in_a_directory", "stats cut.tif", "cut.tif page 3: the directory the chain points to cannot be read"},
    {"chain_cut_for_correct", "correct cut.tif -o out.tif", "cut.tif page 3: the directory"},
    // A PackBits run longer than its strip: libtiff only warns, and the pixels would be wrong.
    {"data_libtiff_warns_about", "stats overrun.tif", "overrun.tif: strip 1 of 1 does not decode (libtiff: Discarding"},
    {"strip_that_does_not_decode", "stats garbled.tif", "garbled.tif frame 2 of 2: strip 1 of 1 does not decode"},
    {"tile_that_does_not_decode", "stats garbled-tiles.tif", "garbled-tiles.tif: tile 2 of 4 does not decode"},
    // 46340 x 46340 u8 (2 GB) declared by a page of a few hundred deflated bytes.
    {"compressed_page_that_lies", "stats lying.tif", "its strips' 8 bytes decode to at most 8320"},
    // One uncompressed strip cut short: libtiff would read what follows it (here the directory) as pixels.
    {"strip_shorter_than_the_page", "stats short-strip.tif",
     "short-strip.tif: damaged TIFF: its strip or tile byte counts do not cover the page (libtiff: Bogus"},
    // One directory (as ImageJ writes stacks past 4 GB) declaring 5 images, of which the file holds 4.
    {"imagej_stack_shorter_than_declared", "stats short-imagej.tif",
     "short-imagej.tif: its ImageJ description declares 5 images of 1024 bytes"},
    // A preview in the chain after two frames: the series is refused whole, not cut short or read in parts.
    {"page_that_changes_shape", "correct preview.tif -o out.tif",
     "preview.tif page 3 holds 4 x 4 u8 (marked a reduced-resolution copy), page 1 8 x 8 u8: a multi-page TIFF is read "
     "as a series of one shape and type"},
    // Without the tag, libtiff takes a compressed strip to run to the end of the file.
    {"compressed_page_without_byte_counts", "stats no-counts-deflate.tif",
     "no-counts-deflate.tif: damaged TIFF: it has no StripByteCounts, and a compressed strip's size cannot be told"},
    {"fits_axes_whose_product_wraps", "stats wraps.fits", "(more than 2^64 bytes), the file has 2880 bytes"},
    {"fits_data_shorter_than_its_header", "correct short.fits -o out.tif", "short.fits: truncated FITS file"},
    {"fits_fourth_axis_of_two_planes", "stats planes.fits", "planes.fits: a FITS image of 4 axes, NAXIS4 = 2"},
    {"pgm_that_declares_more", "stats huge.pgm", "huge.pgm: truncated PGM file"},
    {"empty_frame", "correct empty.pgm -o out.tif", "empty.pgm: a frame of 0 x 48 elements has no pixels"},
    // Images piped one after the other, the second cut short.
    {"pgm_stream_cut_in_an_image", "correct stream-cut.pgm -o out.tif",
     "stream-cut.pgm image 2: truncated PGM file (fewer samples than 2 x 2)"},
    {"directory_as_input", "stats folder", "cannot read folder: it is a directory, not a file"},
    {"fifo_as_input", "correct pipe -o out.tif", "cannot read pipe: it is a FIFO, not a file"},
    {"dataset_named_in_a_tiff", "stats good.tif:/entry/data",
     "cannot read good.tif:/entry/data: good.tif is not an HDF5 file"},
    {"colon_without_a_dataset", "stats good.h5:",
     "cannot read good.h5:: no dataset named after the colon; name one as good.h5:/path/to/dataset"},
    {"missing_output_directory", "correct good.tif -o nowhere/out.tif",
     "cannot create nowhere/out.tif: the directory nowhere does not exist"},
};

class DamagedFileTest : public kxtest::HostTest, public ::testing::WithParamInterface<DamagedCase> {
protected:
    void SetUp() override
    {
        kxtest::HostTest::SetUp();
        kxhost::writeImage(path("good.tif"), kxtest::rampFrame(6, 4, 0, 1));
        writeCutChain();
        writeRawStrips("overrun.tif", COMPRESSION_PACKBITS, 8, 1, {{0xF1, 5}});  // a run of 16 into 8 bytes
        writeRawStrips("short-strip.tif", COMPRESSION_NONE, 8, 8, {std::vector<unsigned char>(10, 7)});
        writeGarbledSecondPage();
        writePreviewAfterFrames();
        writeGarbledTiles();
        writeRawStrips("lying.tif", COMPRESSION_ADOBE_DEFLATE, 46340, 46340, {{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}});
        writeImagejStack("short-imagej.tif", 4, 5);
        writeWithoutByteCounts("no-counts-deflate.tif", COMPRESSION_ADOBE_DEFLATE, std::vector<unsigned char>(40, 1));
        writeFits("wraps.fits", {"BITPIX  =                  -64", "NAXIS   =                    3",
                                 "NAXIS1  =                46340", "NAXIS2  =                46340",
                                 "NAXIS3  =           2147483647"});
        writeFits("short.fits", {"BITPIX  =                   16", "NAXIS   =                    3",
                                 "NAXIS1  =                   64", "NAXIS2  =                   64",
                                 "NAXIS3  =                    3"});
        writeFits("planes.fits", {"BITPIX  =                   16", "NAXIS   =                    4",
                                  "NAXIS1  =                    8", "NAXIS2  =                    8",
                                  "NAXIS3  =                    3", "NAXIS4  =                    2"});
        if (kxhost::haveHdf5()) kxhost::writeImage(path("good.h5"), kxtest::rampFrame(6, 4, 0, 1));
        std::ofstream(path("huge.pgm"), std::ios::binary) << "P5\n40000 40000\n65535\n" << std::string(64, 'x');
        std::ofstream(path("empty.pgm"), std::ios::binary) << "P5\n0 48\n255\n";
        std::ofstream(path("stream-cut.pgm"), std::ios::binary) << "P5\n2 2\n255\nabcdP5\n2 2\n255\nab";
        std::filesystem::create_directory(path("folder"));
        ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    }

    // A 16 x 8 u8 page of one strip whose directory leaves out the StripByteCounts tag, as some old writers do.
    void writeWithoutByteCounts(const std::string& name, uint16_t compression,
                                const std::vector<unsigned char>& strip) const
    {
        const uint32_t entries[][2] = {{256, 16}, {257, 8}, {258, 8}, {259, compression}, {262, 1}, {273, 0}, {278, 8}};
        constexpr std::size_t kEntries = std::size(entries);
        std::vector<unsigned char> file(8 + 2 + 12 * kEntries + 4, 0);
        const auto put = [&](std::size_t at, uint32_t value, int bytes) {
            for (int k = 0; k < bytes; ++k) file[at + k] = static_cast<unsigned char>(value >> (8 * k));
        };
        file[0] = file[1] = 'I';
        put(2, 42, 2);
        put(4, 8, 4);
        put(8, kEntries, 2);
        for (std::size_t k = 0; k < kEntries; ++k) {
            const std::size_t at = 10 + 12 * k;
            const bool offset = entries[k][0] == 273;
            put(at, entries[k][0], 2);
            put(at + 2, offset ? 4 : 3, 2);  // LONG for the offset, else SHORT
            put(at + 4, 1, 4);
            put(at + 8, offset ? static_cast<uint32_t>(file.size()) : entries[k][1], offset ? 4 : 2);
        }
        file.insert(file.end(), strip.begin(), strip.end());
        std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    }

    // Four pages of 8 x 8 u16, cut inside the third page's directory.
    void writeCutChain() const
    {
        const auto stack = kxhost::openSeriesWriter(path("chain.tif"), {KXD_U16, 8, 8, 4, true, {}});
        for (uint32_t k = 0; k < 4; ++k) stack->append(kxtest::rampFrame(8, 8, 100 * k, 1));
        stack->commit();
        TIFF* tiff = TIFFOpen(path("chain.tif").c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        ASSERT_EQ(TIFFSetDirectory(tiff, 2), 1);
        const uint64_t third = TIFFCurrentDirOffset(tiff);
        TIFFClose(tiff);
        std::filesystem::copy_file(path("chain.tif"), path("cut.tif"));
        std::filesystem::resize_file(path("cut.tif"), third + 20);
    }

    // One page of width x height u8 per entry of strips, each page one strip of raw (already coded) bytes.
    void writeRawStrips(const std::string& name, uint16_t compression, uint32_t width, uint32_t height,
                        const std::vector<std::vector<unsigned char>>& strips) const
    {
        TIFF* tiff = TIFFOpen(path(name).c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        for (const auto& strip : strips) {
            setLayout(tiff, compression, width, height);
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
            TIFFWriteRawStrip(tiff, 0, const_cast<unsigned char*>(strip.data()), static_cast<tmsize_t>(strip.size()));
            TIFFWriteDirectory(tiff);
        }
        TIFFClose(tiff);
    }

    static void setLayout(TIFF* tiff, uint16_t compression, uint32_t width, uint32_t height)
    {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    }

    // A big-endian ImageJ stack of 64 x 8 u16 images as ImageJ writes one past 4 GB: one directory
    // whose description declares images, and the images one after the other (here frames of them).
    std::vector<Image> writeImagejStack(const std::string& name, uint32_t frames, uint32_t images) const
    {
        std::vector<Image> written;
        std::vector<unsigned char> data;
        for (uint32_t k = 0; k < frames; ++k) {
            written.push_back(kxtest::rampFrame(64, 8, 1000 * k + 1, 3));
            for (const uint16_t sample : std::vector<uint16_t>(written.back().elements<uint16_t>(),
                                                                written.back().elements<uint16_t>() + 512))
                data.insert(data.end(), {static_cast<unsigned char>(sample >> 8), static_cast<unsigned char>(sample)});
        }
        TIFF* tiff = TIFFOpen(path(name).c_str(), "wb");
        EXPECT_NE(tiff, nullptr);
        if (tiff == nullptr) return {};
        setLayout(tiff, COMPRESSION_NONE, 64, 8);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
        const std::string description =
            "ImageJ=1.54f\nimages=" + std::to_string(images) + "\nslices=" + std::to_string(images) + "\nloop=false\n";
        TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
        TIFFWriteRawStrip(tiff, 0, data.data(), static_cast<tmsize_t>(data.size()));
        TIFFWriteDirectory(tiff);
        TIFFClose(tiff);
        return written;
    }

    // Two 8 x 8 u8 frames, then a 4 x 4 preview marked as one.
    void writePreviewAfterFrames() const
    {
        TIFF* tiff = TIFFOpen(path("preview.tif").c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        for (const uint32_t side : {8U, 8U, 4U}) {
            setLayout(tiff, COMPRESSION_NONE, side, side);
            if (side == 4) TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
            std::vector<unsigned char> row(side, 5);
            for (uint32_t r = 0; r < side; ++r) TIFFWriteScanline(tiff, row.data(), r, 0);
            TIFFWriteDirectory(tiff);
        }
        TIFFClose(tiff);
    }

    // A good deflated page, then one whose strip is not deflate data.
    void writeGarbledSecondPage() const
    {
        TIFF* tiff = TIFFOpen(path("garbled.tif").c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        std::vector<unsigned char> row(16, 9);
        setLayout(tiff, COMPRESSION_ADOBE_DEFLATE, 16, 4);
        for (uint32_t r = 0; r < 4; ++r) TIFFWriteScanline(tiff, row.data(), r, 0);
        TIFFWriteDirectory(tiff);
        setLayout(tiff, COMPRESSION_ADOBE_DEFLATE, 16, 4);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
        std::vector<unsigned char> garbage(40, 0xA5);
        TIFFWriteRawStrip(tiff, 0, garbage.data(), static_cast<tmsize_t>(garbage.size()));
        TIFFWriteDirectory(tiff);
        TIFFClose(tiff);
    }

    // 32 x 32 u8 in four deflated 16 x 16 tiles, the second of them garbage.
    void writeGarbledTiles() const
    {
        TIFF* tiff = TIFFOpen(path("garbled-tiles.tif").c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        setLayout(tiff, COMPRESSION_ADOBE_DEFLATE, 32, 32);
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
        std::vector<unsigned char> tile(256, 3);
        std::vector<unsigned char> garbage(40, 0xA5);
        for (uint32_t k = 0; k < 4; ++k) {
            if (k == 1)
                TIFFWriteRawTile(tiff, k, garbage.data(), static_cast<tmsize_t>(garbage.size()));
            else
                TIFFWriteEncodedTile(tiff, k, tile.data(), static_cast<tmsize_t>(tile.size()));
        }
        TIFFWriteDirectory(tiff);
        TIFFClose(tiff);
    }

    // A primary header of the given cards and no data at all.
    void writeFits(const std::string& name, const std::vector<std::string>& cards) const
    {
        std::string header = "SIMPLE  =                    T";
        header.resize(80, ' ');
        for (std::string card : cards) {
            card.resize(80, ' ');
            header += card;
        }
        header += "END";
        header.resize(2880, ' ');
        std::ofstream(path(name), std::ios::binary) << header;
    }
};

TEST_P(DamagedFileTest, FailsNamingTheFileTheFrameAndTheCause)
{
    const DamagedCase& c = GetParam();
    if (std::string(c.arguments).find(".fits") != std::string::npos && !kxhost::haveFits())
        GTEST_SKIP() << "this build has no FITS";
    if (std::string(c.arguments).find(".h5") != std::string::npos && !kxhost::haveHdf5())
        GTEST_SKIP() << "this build has no HDF5";
    const kxtest::HostRun result = run(c.arguments);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    EXPECT_FALSE(std::filesystem::exists(path("out.tif")));
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFileTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Tiled and compressed pages, and BigTIFF, read as the plain strips they hold.
TEST_F(DamagedFileTest, TilesCompressionsAndBigTiffReadAsTheirPixels)
{
    const Image frame = kxtest::rampFrame(37, 21, 5, 13);  // not a multiple of the tile size
    struct Layout {
        const char* name;
        const char* mode;
        uint16_t compression;
        bool tiled;
    };
    const Layout layouts[] = {{"lzw.tif", "w", COMPRESSION_LZW, false},
                              {"deflate-tiles.tif", "w", COMPRESSION_ADOBE_DEFLATE, true},
                              {"packbits.tif", "w", COMPRESSION_PACKBITS, false},
                              {"zstd-big.tif", "w8", COMPRESSION_ZSTD, false},
                              {"big-tiles.tif", "w8", COMPRESSION_NONE, true}};
    for (const Layout& layout : layouts) {
        if (!TIFFIsCODECConfigured(layout.compression)) continue;
        TIFF* tiff = TIFFOpen(path(layout.name).c_str(), layout.mode);
        ASSERT_NE(tiff, nullptr);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, frame.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, frame.height);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
        const std::size_t rowBytes = frame.width * 2;
        if (layout.tiled) {
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
            std::vector<unsigned char> tile(16 * 16 * 2);
            for (uint32_t top = 0; top < frame.height; top += 16)
                for (uint32_t left = 0; left < frame.width; left += 16) {
                    std::fill(tile.begin(), tile.end(), 0);
                    for (uint32_t r = 0; r < 16 && top + r < frame.height; ++r)
                        for (uint32_t c = 0; c < 16 && left + c < frame.width; ++c)
                            std::memcpy(&tile[(r * 16 + c) * 2], &frame.bytes[(top + r) * rowBytes + (left + c) * 2],
                                        2);
                    TIFFWriteTile(tiff, tile.data(), left, top, 0, 0);
                }
        } else {
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
            for (uint32_t r = 0; r < frame.height; ++r)
                TIFFWriteScanline(tiff, const_cast<unsigned char*>(&frame.bytes[r * rowBytes]), r, 0);
        }
        TIFFClose(tiff);
        const Image back = kxhost::readImage(path(layout.name));
        EXPECT_EQ(back.width, frame.width) << layout.name;
        EXPECT_EQ(back.height, frame.height) << layout.name;
        EXPECT_TRUE(back.bytes == frame.bytes) << layout.name;
    }
}

// An uncompressed page without its StripByteCounts tag is read where its
// data lies in the file, with a warning; one whose data the file lacks is
// still refused.
TEST_F(DamagedFileTest, AnUncompressedPageWithoutByteCountsIsReadWithAWarning)
{
    std::vector<unsigned char> samples(128);
    for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<unsigned char>(k);
    writeWithoutByteCounts("no-counts.tif", COMPRESSION_NONE, samples);
    const Image read = kxhost::readImage(path("no-counts.tif"));
    EXPECT_TRUE(read.bytes == samples);
    const kxtest::HostRun result = run("stats no-counts.tif --bins 1");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("warning: no-counts.tif: it has no StripByteCounts (a tag TIFF requires): its one "
                                 "uncompressed strip is taken to hold the page's 128 bytes from byte 98"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("min 0  max 127  mean 63.5"), std::string::npos) << result.output;
    samples.resize(100);
    writeWithoutByteCounts("no-counts-cut.tif", COMPRESSION_NONE, samples);
    const kxtest::HostRun cut = run("stats no-counts-cut.tif");
    EXPECT_EQ(cut.status, 1) << cut.output;
    EXPECT_NE(cut.output.find("no-counts-cut.tif: truncated TIFF: strip 1 of 1 ends at byte 226"), std::string::npos)
        << cut.output;
}

// An OME-TIFF dataset split over several files (Micro-Manager past 4 GB)
// names them in its first file's OME-XML: read alone, that file's pages
// are said to be part of the series, not passed silently as all of it. A
// file that names only itself says nothing.
TEST_F(DamagedFileTest, AnOmeTiffDatasetInSeveralFilesSaysWhichAreNotRead)
{
    const auto writeOme = [&](const std::string& name, const std::string& files) {
        const std::string description =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><OME "
            "xmlns=\"http://www.openmicroscopy.org/Schemas/OME/2016-06\">"
            "<Image ID=\"Image:0\"><Pixels DimensionOrder=\"XYZCT\" SizeT=\"4\" SizeX=\"8\" SizeY=\"8\" SizeZ=\"1\" "
            "SizeC=\"1\" Type=\"uint8\">" +
            files + "</Pixels></Image></OME>";
        TIFF* tiff = TIFFOpen(path(name).c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        for (int page = 0; page < 2; ++page) {
            setLayout(tiff, COMPRESSION_NONE, 8, 8);
            if (page == 0) TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
            std::vector<unsigned char> row(8, 5);
            for (uint32_t r = 0; r < 8; ++r) TIFFWriteScanline(tiff, row.data(), r, 0);
            TIFFWriteDirectory(tiff);
        }
        TIFFClose(tiff);
    };
    const auto tiffData = [](int first, const char* file) {
        return "<TiffData FirstT=\"" + std::to_string(first) + "\" IFD=\"0\" PlaneCount=\"2\"><UUID FileName=\"" +
               file + "\">urn:uuid:1</UUID></TiffData>";
    };
    writeOme("set_MMStack.ome.tif", tiffData(0, "set_MMStack.ome.tif") + tiffData(2, "set_MMStack_1.ome.tif"));
    writeOme("alone.ome.tif", tiffData(0, "alone.ome.tif"));
    const kxtest::HostRun split = run("stats set_MMStack.ome.tif --bins 1");
    EXPECT_EQ(split.status, 0) << split.output;
    EXPECT_NE(split.output.find("warning: set_MMStack.ome.tif: its OME-XML metadata names 1 other file(s) of its "
                                "dataset (set_MMStack_1.ome.tif): only the 2 page(s) of this file are read"),
              std::string::npos)
        << split.output;
    const kxtest::HostRun alone = run("stats alone.ome.tif --bins 1");
    EXPECT_EQ(alone.status, 0) << alone.output;
    EXPECT_EQ(alone.output.find("warning"), std::string::npos) << alone.output;
}

// ImageJ writes a stack past 4 GB as one directory and its images after
// it: the whole stack is the series, in the file's byte order, not its
// first image alone.
TEST_F(DamagedFileTest, AnImageJStackOfOneDirectoryIsReadWhole)
{
    const std::vector<Image> written = writeImagejStack("imagej.tif", 4, 4);
    const auto reader = kxhost::openFrameReader(path("imagej.tif"));
    ASSERT_EQ(reader->shape().frames, 4U);
    for (uint32_t k = 4; k-- > 0;)  // last first: each frame is found at its place
        EXPECT_TRUE(reader->read(k).bytes == written[k].bytes) << "frame " << k + 1;
}

// A PGM file of several images (a camera's frames piped out) is the series
// of them, not its first image; bytes after the last that are no image are said.
TEST_F(DamagedFileTest, APgmStreamIsASeries)
{
    std::string stream;
    for (const char* samples : {"\x01\x02\x03\x04", "\x05\x06\x07\x08", "\x09\x0a\x0b\x0c"})
        stream += std::string("P5\n# frame\n2 1\n65535\n") + samples;
    std::ofstream(path("stream.pgm"), std::ios::binary) << stream << "\ntrailer";
    const auto reader = kxhost::openFrameReader(path("stream.pgm"));
    ASSERT_EQ(reader->shape().frames, 3U);
    EXPECT_EQ(reader->read(2).elements<uint16_t>()[1], 0x0b0c);
    const kxtest::HostRun result = run("stats stream.pgm");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("warning: stream.pgm: 8 bytes after its 3 images are not another image"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("stream.pgm frame 3 of 3: 2 x 1 u16\n  min 2314  max 2828"), std::string::npos)
        << result.output;
}

// A frame that is one compressed strip is decoded as its rows arrive, a
// large tile in growing parts: a strip or tile declaring 256 MB that holds
// a few hundred kB of data fails where its data ends, having cost about
// what it decoded to, while an honest strip that compresses well reads as
// its pixels.
TEST_F(DamagedFileTest, OneLargeStripOrTileCostsWhatItDecodesTo)
{
    // Honest: 4096 x 2048 u16 (16 MB), mostly zeros, one deflated strip.
    Image sparse = Image::blank(4096, 2048, KXD_U16);
    for (std::size_t i = 0; i < sparse.elementCount(); i += 4099) sparse.elements<uint16_t>()[i] = uint16_t(i);
    const auto writePage = [&](const std::string& name, uint32_t width, uint32_t height, const Image& rows) {
        TIFF* tiff = TIFFOpen(path(name).c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        setLayout(tiff, COMPRESSION_ADOBE_DEFLATE, width, height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, rows.type == KXD_U16 ? 16 : 8);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
        const std::size_t rowBytes = rows.bytes.size() / rows.height;
        for (uint32_t r = 0; r < rows.height; ++r)
            TIFFWriteScanline(tiff, const_cast<unsigned char*>(&rows.bytes[r * rowBytes]), r, 0);
        TIFFClose(tiff);
    };
    writePage("sparse.tif", 4096, 2048, sparse);
    EXPECT_TRUE(kxhost::readImage(path("sparse.tif")).bytes == sparse.bytes);

    // Lying: the deflated strip of 16 rows of 16384 noisy u8 (256 kB), declared as 16384 rows.
    Image noise = Image::blank(16384, 16, KXD_U8);
    uint32_t state = 1;
    for (unsigned char& byte : noise.bytes) byte = static_cast<unsigned char>((state = state * 1103515245 + 12345) >> 24);
    writePage("rows.tif", 16384, 16, noise);
    TIFF* rows = TIFFOpen(path("rows.tif").c_str(), "r");
    ASSERT_NE(rows, nullptr);
    std::vector<unsigned char> strip(static_cast<std::size_t>(TIFFGetStrileByteCount(rows, 0)));
    TIFFReadRawStrip(rows, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    TIFFClose(rows);
    writeRawStrips("tall.tif", COMPRESSION_ADOBE_DEFLATE, 16384, 16384, {strip});
    // The same bytes as the one tile of a 16384 x 16384 page.
    TIFF* tiled = TIFFOpen(path("tall-tile.tif").c_str(), "w");
    ASSERT_NE(tiled, nullptr);
    setLayout(tiled, COMPRESSION_ADOBE_DEFLATE, 16384, 16384);
    TIFFSetField(tiled, TIFFTAG_TILEWIDTH, 16384);
    TIFFSetField(tiled, TIFFTAG_TILELENGTH, 16384);
    TIFFWriteRawTile(tiled, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    TIFFWriteDirectory(tiled);
    TIFFClose(tiled);
    // What kxhost itself holds when it reads the honest 256 kB page: a
    // sanitizer build's runtime alone holds more than the bound below.
    ASSERT_EQ(run("stats rows.tif").status, 0);
    rusage baseline{};
    getrusage(RUSAGE_CHILDREN, &baseline);
    for (const auto& [arguments, message] :
         {std::pair{"stats tall.tif", "tall.tif: strip 1 of 1 (row 17) does not decode"},
          std::pair{"stats tall-tile.tif", "tall-tile.tif: tile 1 of 1 does not decode"}}) {
        const kxtest::HostRun result = run(arguments);
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_NE(result.output.find(message), std::string::npos) << result.output;
    }
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss, baseline.ru_maxrss + 96 * 1024)
        << "kB at most (honest page: " << baseline.ru_maxrss << " kB), for 256 kB of data declared as 256 MB";
}

// A file cut while it is read (overwritten by a copy, a quota) fails at
// the first frame past its end, naming the file and the frame: libhdf5
// reads what lies past the end as zeros, which passed as a whole series.
TEST_F(DamagedFileTest, AFileCutWhileItIsReadFailsNamingTheFrame)
{
    for (const char* name : {"cut.tif", "cut.fits", "cut.h5", "cut.pgm"}) {
        const std::string extension = std::filesystem::path(name).extension().string();
        if ((extension == ".fits" && !kxhost::haveFits()) || (extension == ".h5" && !kxhost::haveHdf5())) continue;
        constexpr uint32_t kFrames = 8;
        if (extension == ".pgm") {
            std::ofstream stream(path(name), std::ios::binary);
            for (uint32_t k = 0; k < kFrames; ++k) stream << "P5\n64 32\n65535\n" << std::string(64 * 32 * 2, 'x');
        } else {
            const auto stack = kxhost::openSeriesWriter(path(name), {KXD_U16, 64, 32, kFrames, true, {}});
            for (uint32_t k = 0; k < kFrames; ++k) stack->append(kxtest::rampFrame(64, 32, k, 1));
            stack->commit();
        }
        const auto reader = kxhost::openFrameReader(path(name));
        ASSERT_EQ(reader->shape().frames, kFrames) << name;
        Image frame;
        reader->read(0, frame);
        std::filesystem::resize_file(path(name), std::filesystem::file_size(path(name)) / 2);
        try {
            reader->read(kFrames - 1, frame);
            ADD_FAILURE() << name << ": the last frame read after the file was cut to half";
        } catch (const kxhost::HostError& error) {
            EXPECT_EQ(error.status(), kxhost::kExitBadInput);
            const std::string message = error.what();
            EXPECT_EQ(message.rfind(path(name), 0), 0U) << message;
            EXPECT_NE(message.find(" frame 8 of 8: "), std::string::npos) << message;
        }
    }
}

// Reading a stack page by page holds a frame, not the stack: a file mapped
// into memory would keep every page read so far resident.
TEST_F(DamagedFileTest, ALongStackStaysOutOfMemory)
{
    constexpr uint32_t kFrames = 24;  // 48 MB of 1024 x 1024 u16
    {
        const auto stack = kxhost::openSeriesWriter(path("long.tif"), {KXD_U16, 1024, 1024, kFrames, true, {}});
        const Image frame = kxtest::rampFrame(1024, 1024, 0, 1);
        for (uint32_t k = 0; k < kFrames; ++k) stack->append(frame);
        stack->commit();
    }
    const auto resident = [] {
        std::ifstream statm("/proc/self/statm");
        long pages = 0, residentPages = 0;
        statm >> pages >> residentPages;
        return residentPages * sysconf(_SC_PAGESIZE);
    };
    const auto reader = kxhost::openFrameReader(path("long.tif"));
    Image frame;
    reader->read(0, frame);
    const long before = resident();
    for (uint32_t k = 1; k < kFrames; ++k) reader->read(k, frame);
    EXPECT_LT(resident() - before, 8L << 20) << "bytes more resident after reading 23 more frames of 2 MB";
}

}  // namespace

namespace {

// Each command that reads frames lists every format it reads.
TEST(HelpTest, ListsTheFormatsEachCommandReads)
{
    for (const char* command : {"correct", "demosaic", "stats"}) {
        const kxtest::HostRun help = kxtest::runKxhost(std::string(command) + " --help", ".");
        EXPECT_EQ(help.status, 0) << help.output;
        EXPECT_NE(help.output.find(kxhost::formatsRead()), std::string::npos) << command << "\n" << help.output;
    }
}

}  // namespace
