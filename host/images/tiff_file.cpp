// TIFF frames through libtiff: one sample per pixel, read and written a
// scanline at a time; a multi-page file is a series of frames of one shape
// and type. Colour results as 8-bit RGB.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include "element_rules.h"
#include "host_error.h"
#include "image_files.h"

namespace kxhost {

namespace {

// libtiff reports through process-wide handlers; kxhost keeps the first
// message of the current call (the cause; later ones are consequences) for
// the error it throws, per thread, since frames are read on several threads.
std::string& firstTiffMessage()
{
    thread_local std::string message;
    return message;
}

// The module libtiff names is one of its functions, which tells a user
// nothing; kxhost names the file itself.
void keepTiffError(const char*, const char* format, va_list arguments)
{
    if (!firstTiffMessage().empty()) return;
    char text[512];
    std::vsnprintf(text, sizeof(text), format, arguments);
    firstTiffMessage() = text;
}

void ignoreTiffWarning(const char*, const char*, va_list) {}

void routeTiffMessages()
{
    static std::once_flag routed;
    std::call_once(routed, [] {
        TIFFSetErrorHandler(keepTiffError);
        TIFFSetWarningHandler(ignoreTiffWarning);
    });
    firstTiffMessage().clear();
}

std::string tiffDetail()
{
    return firstTiffMessage().empty() ? std::string() : " (libtiff: " + firstTiffMessage() + ")";
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

// Sample layouts kxhost reads and writes, and their element types.
struct SampleLayout {
    uint16_t format;
    uint16_t bits;
    uint32_t type;
};

constexpr SampleLayout kLayouts[] = {
    {SAMPLEFORMAT_UINT, 8, KXD_U8},     {SAMPLEFORMAT_INT, 8, KXD_I8},      {SAMPLEFORMAT_UINT, 16, KXD_U16},
    {SAMPLEFORMAT_INT, 16, KXD_I16},    {SAMPLEFORMAT_UINT, 32, KXD_U32},   {SAMPLEFORMAT_INT, 32, KXD_I32},
    {SAMPLEFORMAT_IEEEFP, 32, KXD_F32}, {SAMPLEFORMAT_IEEEFP, 64, KXD_F64},
};

// No codec libtiff offers packs samples of 8 bits or more tighter than this
// (deflate stops near 1032:1, LZW's 12-bit codes below 4096:1): a file that
// would need more is damaged, and is refused before its image is allocated.
constexpr uint64_t kMostCompression = 4096;

const char* formatName(uint16_t format)
{
    switch (format) {
    case SAMPLEFORMAT_UINT: return "unsigned integer";
    case SAMPLEFORMAT_INT: return "signed integer";
    case SAMPLEFORMAT_IEEEFP: return "floating point";
    case SAMPLEFORMAT_COMPLEXINT: return "complex integer";
    case SAMPLEFORMAT_COMPLEXIEEEFP: return "complex floating point";
    default: return "untyped";
    }
}

std::string pageName(const std::string& path, uint32_t page)
{
    return page == 0 ? path : path + " page " + std::to_string(page + 1);
}

TiffFile openTiff(const std::string& path)
{
    routeTiffMessages();
    TiffFile tiff(TIFFOpen(path.c_str(), "r"));
    // The first directory of a TIFF that kxhost or most programs write follows the image data: a cut file loses it.
    if (!tiff) badInput("cannot read " + path + " as TIFF: the file is truncated or damaged" + tiffDetail());
    return tiff;
}

// The current page's layout: one sample per pixel, a sample format kxhost takes.
ImageShape pageShape(TIFF* tiff, const std::string& name)
{
    ImageShape shape;
    uint16_t samplesPerPixel = 1, bits = 1, format = SAMPLEFORMAT_UINT;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &shape.width) != 1 ||
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &shape.height) != 1)
        badInput(name + ": TIFF without image size");
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    if (samplesPerPixel != 1)
        badInput(name + ": " + std::to_string(samplesPerPixel) +
                 " samples per pixel; frames must have one sample per pixel");
    for (const SampleLayout& layout : kLayouts)
        if (layout.format == format && layout.bits == bits) shape.type = layout.type;
    if (shape.type == 0)
        badInput(name + ": unsupported sample format: " + std::to_string(bits) + "-bit " + formatName(format) +
                 " (kxhost reads 8, 16 and 32-bit integers and 32 and 64-bit floats)");
    return shape;
}

// The page's strips must lie inside the file and hold the image its header
// declares, before the image is allocated: a damaged header may claim gigabytes.
void checkDeclaredSize(TIFF* tiff, const std::string& name, const ImageShape& shape, uint64_t fileBytes)
{
    if (TIFFIsTiled(tiff)) badInput(name + ": tiled TIFF files are not supported; use strips");
    const uint64_t needed = uint64_t{shape.width} * shape.height * kx::elementSize(shape.type);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    const uint64_t most = compression == COMPRESSION_NONE ? fileBytes : fileBytes * kMostCompression;
    if (needed > most)
        badInput(name + ": damaged or truncated TIFF: it declares " + std::to_string(shape.width) + " x " +
                 std::to_string(shape.height) + " " + typeName(shape.type) + " (" + std::to_string(needed) + " bytes" +
                 (compression == COMPRESSION_NONE ? "" : " before compression") + "), but the file has " +
                 std::to_string(fileBytes) + " bytes");
    const uint32_t strips = TIFFNumberOfStrips(tiff);
    for (uint32_t strip = 0; strip < strips; ++strip) {
        const uint64_t offset = TIFFGetStrileOffset(tiff, strip);
        const uint64_t bytes = TIFFGetStrileByteCount(tiff, strip);
        if (offset > fileBytes || bytes > fileBytes - offset)
            badInput(name + ": truncated TIFF: strip " + std::to_string(strip + 1) + " of " + std::to_string(strips) +
                     " ends at byte " + std::to_string(offset + bytes) + ", but the file has " +
                     std::to_string(fileBytes) + " bytes");
    }
}

uint64_t fileSize(const std::string& path)
{
    std::error_code error;
    const uint64_t bytes = std::filesystem::file_size(path, error);
    if (error) badInput("cannot read " + path + ": " + error.message());
    return bytes;
}

}  // namespace

bool haveTiff() { return true; }

ImageShape readTiffShape(const std::string& path)
{
    TiffFile tiff = openTiff(path);
    const uint64_t fileBytes = fileSize(path);
    const ImageShape first = pageShape(tiff.get(), path);
    ImageShape series = first;
    series.frames = 0;
    do {
        const std::string name = pageName(path, series.frames);
        const ImageShape page = pageShape(tiff.get(), name);
        checkDeclaredSize(tiff.get(), name, page, fileBytes);
        if (page.width != first.width || page.height != first.height || page.type != first.type)
            badInput(pageName(path, series.frames) + " holds " + std::to_string(page.width) + " x " +
                     std::to_string(page.height) + " " + typeName(page.type) + ", page 1 " +
                     std::to_string(first.width) + " x " + std::to_string(first.height) + " " + typeName(first.type) +
                     ": a multi-page TIFF is read as a series of one shape and type");
        ++series.frames;
    } while (TIFFReadDirectory(tiff.get()) == 1);
    return series;
}

Image readTiffPage(const std::string& path, uint32_t page)
{
    TiffFile tiff = openTiff(path);
    const std::string name = pageName(path, page);
    if (page > 0 && TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(page)) != 1)
        badInput(path + " has no page " + std::to_string(page + 1) + tiffDetail());
    const ImageShape shape = pageShape(tiff.get(), name);
    checkDeclaredSize(tiff.get(), name, shape, fileSize(path));
    Image image = Image::blank(shape.width, shape.height, shape.type);
    const std::size_t rowBytes = std::size_t{shape.width} * kx::elementSize(shape.type);
    if (static_cast<std::size_t>(TIFFScanlineSize(tiff.get())) != rowBytes)
        badInput(name + ": damaged TIFF scanline size");
    for (uint32_t row = 0; row < shape.height; ++row)
        if (TIFFReadScanline(tiff.get(), image.bytes.data() + row * rowBytes, row) < 0)
            badInput(name + ": damaged TIFF at row " + std::to_string(row) + tiffDetail());
    return image;
}

Image readTiff(const std::string& path) { return readTiffPage(path, 0); }

namespace {

// Writes image as the current page of tiff.
void writePage(TIFF* tiff, const std::string& path, const Image& image)
{
    const bool colour = image.type == KXD_RGB24;
    const SampleLayout* layout = nullptr;
    for (const SampleLayout& candidate : kLayouts)
        if (candidate.type == image.type) layout = &candidate;
    if (!colour && layout == nullptr)
        badInput("cannot write " + typeName(image.type) + " elements to TIFF (" + path + ")");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, colour ? 3 : 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, colour ? 8 : layout->bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, colour ? SAMPLEFORMAT_UINT : layout->format);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    const std::size_t rowBytes = std::size_t{image.width} * kx::elementSize(image.type);
    std::vector<unsigned char> row(rowBytes);
    for (uint32_t r = 0; r < image.height; ++r) {
        const unsigned char* source = image.bytes.data() + r * rowBytes;
        std::copy(source, source + rowBytes, row.begin());
        if (colour)  // the layers' pixels are blue, green, red; TIFF wants red first
            for (std::size_t i = 0; i + 2 < rowBytes; i += 3) std::swap(row[i], row[i + 2]);
        if (TIFFWriteScanline(tiff, row.data(), r, 0) < 0) badInput("cannot write " + path + tiffDetail());
    }
}

class TiffStackWriter : public SeriesWriter {
public:
    TiffStackWriter(const std::string& path, uint64_t totalBytes) : path_(path)
    {
        routeTiffMessages();
        // BigTIFF only where classic TIFF's 32-bit offsets cannot reach (with room for the
        // directories): more readers take classic files.
        constexpr uint64_t kClassicLimit = uint64_t{4000} << 20;
        tiff_.reset(TIFFOpen(path.c_str(), totalBytes < kClassicLimit ? "w" : "w8"));
        if (!tiff_) badInput("cannot create " + path + tiffDetail());
    }
    void append(const Image& image) override
    {
        routeTiffMessages();
        writePage(tiff_.get(), path_, image);
        if (TIFFWriteDirectory(tiff_.get()) != 1) badInput("cannot write " + path_ + tiffDetail());
    }
    void finish() override
    {
        routeTiffMessages();
        if (TIFFFlush(tiff_.get()) != 1) badInput("cannot write " + path_ + tiffDetail());
        tiff_.reset();
    }

private:
    std::string path_;
    TiffFile tiff_;
};

}  // namespace

std::unique_ptr<SeriesWriter> openTiffStack(const std::string& path, uint64_t totalBytes)
{
    return std::make_unique<TiffStackWriter>(path, totalBytes);
}

void writeTiff(const std::string& path, const Image& image)
{
    TiffStackWriter writer(path, image.bytes.size());
    writer.append(image);
    writer.finish();
}

}  // namespace kxhost
