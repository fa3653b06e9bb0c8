// TIFF frames through libtiff: one sample per pixel, read and written a
// scanline at a time; colour results as 8-bit RGB.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "element_rules.h"
#include "host_error.h"
#include "image_files.h"

namespace kxhost {

namespace {

// libtiff reports through a global handler; kxhost keeps the last message
// for the error it throws rather than letting libtiff print.
std::string& lastTiffMessage()
{
    static std::string message;
    return message;
}

void keepTiffError(const char* module, const char* format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof(text), format, arguments);
    lastTiffMessage() = module != nullptr ? std::string(module) + ": " + text : std::string(text);
}

void ignoreTiffWarning(const char*, const char*, va_list) {}

void routeTiffMessages()
{
    TIFFSetErrorHandler(keepTiffError);
    TIFFSetWarningHandler(ignoreTiffWarning);
    lastTiffMessage().clear();
}

std::string tiffDetail()
{
    return lastTiffMessage().empty() ? std::string() : " (" + lastTiffMessage() + ")";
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
    {SAMPLEFORMAT_UINT, 8, KXD_U8},    {SAMPLEFORMAT_INT, 8, KXD_I8},     {SAMPLEFORMAT_UINT, 16, KXD_U16},
    {SAMPLEFORMAT_INT, 16, KXD_I16},   {SAMPLEFORMAT_UINT, 32, KXD_U32},  {SAMPLEFORMAT_INT, 32, KXD_I32},
    {SAMPLEFORMAT_IEEEFP, 32, KXD_F32}, {SAMPLEFORMAT_IEEEFP, 64, KXD_F64},
};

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

}  // namespace

bool haveTiff() { return true; }

namespace {

// Opens the file and checks its layout: one sample per pixel, a sample format kxhost takes.
TiffFile openTiff(const std::string& path, ImageShape& shape)
{
    routeTiffMessages();
    TiffFile tiff(TIFFOpen(path.c_str(), "r"));
    if (!tiff) badInput("cannot read " + path + " as TIFF" + tiffDetail());
    uint16_t samplesPerPixel = 1, bits = 1, format = SAMPLEFORMAT_UINT;
    if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &shape.width) != 1 ||
        TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &shape.height) != 1)
        badInput(path + ": TIFF without image size");
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &format);
    if (samplesPerPixel != 1)
        badInput(path + ": " + std::to_string(samplesPerPixel) +
                 " samples per pixel; frames must have one sample per pixel");
    shape.type = 0;
    for (const SampleLayout& layout : kLayouts)
        if (layout.format == format && layout.bits == bits) shape.type = layout.type;
    if (shape.type == 0)
        badInput(path + ": unsupported sample format: " + std::to_string(bits) + "-bit " + formatName(format) +
                 " (kxhost reads 8, 16 and 32-bit integers and 32 and 64-bit floats)");
    return tiff;
}

}  // namespace

ImageShape readTiffShape(const std::string& path)
{
    ImageShape shape;
    openTiff(path, shape);
    return shape;
}

Image readTiff(const std::string& path)
{
    ImageShape shape;
    TiffFile tiff = openTiff(path, shape);
    const uint32_t width = shape.width, height = shape.height, type = shape.type;
    if (TIFFIsTiled(tiff.get())) badInput(path + ": tiled TIFF files are not supported; use strips");
    Image image = Image::blank(width, height, type);
    const std::size_t rowBytes = std::size_t{width} * kx::elementSize(type);
    if (static_cast<std::size_t>(TIFFScanlineSize(tiff.get())) != rowBytes) badInput(path + ": damaged TIFF scanline size");
    for (uint32_t row = 0; row < height; ++row)
        if (TIFFReadScanline(tiff.get(), image.bytes.data() + row * rowBytes, row) < 0)
            badInput(path + ": truncated or damaged TIFF at row " + std::to_string(row) + tiffDetail());
    return image;
}

void writeTiff(const std::string& path, const Image& image)
{
    routeTiffMessages();
    const bool colour = image.type == KXD_RGB24;
    const SampleLayout* layout = nullptr;
    for (const SampleLayout& candidate : kLayouts)
        if (candidate.type == image.type) layout = &candidate;
    if (!colour && layout == nullptr) badInput("cannot write " + typeName(image.type) + " elements to TIFF (" + path + ")");
    TiffFile tiff(TIFFOpen(path.c_str(), "w"));
    if (!tiff) badInput("cannot create " + path + tiffDetail());
    TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, colour ? 3 : 1);
    TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, colour ? 8 : layout->bits);
    TIFFSetField(tiff.get(), TIFFTAG_SAMPLEFORMAT, colour ? SAMPLEFORMAT_UINT : layout->format);
    TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff.get(), 0));
    const std::size_t rowBytes = std::size_t{image.width} * kx::elementSize(image.type);
    std::vector<unsigned char> row(rowBytes);
    for (uint32_t r = 0; r < image.height; ++r) {
        const unsigned char* source = image.bytes.data() + r * rowBytes;
        std::copy(source, source + rowBytes, row.begin());
        if (colour)  // the layers' pixels are blue, green, red; TIFF wants red first
            for (std::size_t i = 0; i + 2 < rowBytes; i += 3) std::swap(row[i], row[i + 2]);
        if (TIFFWriteScanline(tiff.get(), row.data(), r, 0) < 0) badInput("cannot write " + path + tiffDetail());
    }
    if (TIFFFlush(tiff.get()) != 1) badInput("cannot write " + path + tiffDetail());
}

}  // namespace kxhost
