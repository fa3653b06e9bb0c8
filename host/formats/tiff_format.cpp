// TIFF and BigTIFF through libtiff: one sample per pixel, in strips or
// tiles, in any compression libtiff decodes; a multi-page file is a series
// of frames of one shape and type. Results are written uncompressed, as
// BigTIFF once they pass what classic TIFF's 32-bit offsets reach; colour
// results as 8-bit RGB.
//
// A file is opened once and its directory chain walked once on opening:
// every page is checked then (layout, shape, strips inside the file and
// able to hold what the page declares), so that a damaged page 400 fails
// before any result is written, and reading frame k later jumps straight
// to its directory.
#include <tiffio.h>

#if defined(__linux__)
#include <fcntl.h>
#endif

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "element_rules.h"
#include "formats.h"
#include "host_error.h"
#include "ome_metadata.h"

namespace kxhost {

namespace {

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

// libtiff's messages for one open file. The first error of a call is its
// cause (later ones are consequences); a warning while pixels are decoded
// means the data is not what the file says (runs crossing rows, short
// strips), so it fails the read too. Warnings about tags are left alone.
struct TiffMessages {
    std::string error;
    std::string dataWarning;
    // libtiff replaces byte counts it finds too small for the page by what
    // the page would need, reading whatever follows as pixels (often the
    // directory itself, when a strip was cut): the page is damaged.
    std::string byteCountWarning;
    bool decoding = false;

    void clear()
    {
        error.clear();
        dataWarning.clear();
        byteCountWarning.clear();
    }
    std::string detail() const
    {
        const std::string& message = error.empty() ? dataWarning : error;
        return message.empty() ? std::string() : " (libtiff: " + message + ")";
    }
};

std::string formatted(const char* format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof(text), format, arguments);
    return text;
}

// The module libtiff names is one of its functions, which tells a user nothing; kxhost names the file itself.
int keepError(TIFF*, void* user, const char*, const char* format, va_list arguments)
{
    auto* messages = static_cast<TiffMessages*>(user);
    // libtiff says a write failed ("Write error at scanline 0"), not why (a full disk).
    if (messages->error.empty()) messages->error = formatted(format, arguments) + writeFailureCause();
    return 1;
}

int keepWarning(TIFF*, void* user, const char*, const char* format, va_list arguments)
{
    auto* messages = static_cast<TiffMessages*>(user);
    const std::string text = formatted(format, arguments);
    if (messages->decoding && messages->dataWarning.empty()) messages->dataWarning = text;
    if (messages->byteCountWarning.empty() && text.find("ByteCounts") != std::string::npos &&
        text.find("calculating") != std::string::npos)
        messages->byteCountWarning = text;
    return 1;
}

// Opens path with messages going to messages (which must outlive the file).
TiffFile openTiff(const std::string& file, const char* mode, TiffMessages& messages)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, keepWarning, &messages);
    TiffFile tiff(TIFFOpenExt(file.c_str(), mode, options));
    TIFFOpenOptionsFree(options);
    return tiff;
}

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

// The most a codec expands its bytes into samples: a page whose strips
// would need more is damaged, and is refused before it is allocated.
// PackBits turns 2 bytes into at most 128, deflate stops near 1032:1, LZW's
// codes stay below 4096:1; for the others (LZMA, ZSTD, JPEG ...) a bound
// no real file comes near.
uint64_t mostExpansion(uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1040;
    case COMPRESSION_LZW: return 4096;
    default: return 32768;
    }
}

// Compressed strips that decode to more than this, and to more than
// kHonestRatio times their bytes, are read row by row.
constexpr uint64_t kLargestStripDecoded = uint64_t{16} << 20;
constexpr uint64_t kHonestRatio = 64;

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
    checkFrameSize(name, shape.width, shape.height, shape.type);
    return shape;
}

// The page's strips or tiles must lie inside the file and be able to hold
// the image its header declares (and the buffer one tile needs), before
// anything is allocated: a damaged header may claim gigabytes.
void checkDeclaredSize(TIFF* tiff, const std::string& name, const ImageShape& shape, uint64_t fileBytes)
{
    const uint64_t needed = uint64_t{shape.width} * shape.height * kx::elementSize(shape.type);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    const bool tiled = TIFFIsTiled(tiff) != 0;
    const char* piece = tiled ? "tile" : "strip";
    if (compression == COMPRESSION_NONE && needed > fileBytes)
        badInput(name + ": damaged or truncated TIFF: it declares " + std::to_string(shape.width) + " x " +
                 std::to_string(shape.height) + " " + typeName(shape.type) + " (" + std::to_string(needed) +
                 " bytes), but the file has " + std::to_string(fileBytes) + " bytes");
    const uint32_t pieces = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    uint64_t stored = 0;
    for (uint32_t k = 0; k < pieces; ++k) {
        const uint64_t offset = TIFFGetStrileOffset(tiff, k);
        const uint64_t bytes = TIFFGetStrileByteCount(tiff, k);
        if (offset > fileBytes || bytes > fileBytes - offset)
            badInput(name + ": truncated TIFF: " + piece + " " + std::to_string(k + 1) + " of " +
                     std::to_string(pieces) + " ends at byte " + std::to_string(offset + bytes) +
                     ", but the file has " + std::to_string(fileBytes) + " bytes");
        stored = std::min(stored + bytes, uint64_t{1} << 62);  // each piece lies inside the file: no wrap
    }
    uint64_t most = 0;
    if (!multiplyChecked(stored, mostExpansion(compression), most)) most = UINT64_MAX;
    const uint64_t tileBytes = tiled ? static_cast<uint64_t>(TIFFTileSize64(tiff)) : 0;
    if (needed > most || tileBytes > std::max<uint64_t>(most, 1 << 20))
        badInput(name + ": damaged or truncated TIFF: it declares " + std::to_string(shape.width) + " x " +
                 std::to_string(shape.height) + " " + typeName(shape.type) + " (" + std::to_string(needed) + " bytes" +
                 (compression == COMPRESSION_NONE ? "" : " before compression") + "), but " +
                 (compression == COMPRESSION_NONE
                      ? "its " + std::string(piece) + "s hold " + std::to_string(stored) + " bytes"
                      : "its " + std::string(piece) + "s' " + std::to_string(stored) + " bytes decode to at most " +
                            std::to_string(most)));
}

bool isTiff(const unsigned char* head, std::size_t bytes)
{
    // 42 classic TIFF, 43 BigTIFF, either byte order.
    return bytes >= 4 && ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
                          (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43)));
}

// The number of images an ImageJ description declares ("ImageJ=...
// images=N"), or 0 when the current page has none.
uint64_t imagejImages(TIFF* tiff)
{
    const char* text = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &text) != 1 || text == nullptr ||
        std::strncmp(text, "ImageJ=", 7) != 0)
        return 0;
    const char* images = std::strstr(text, "\nimages=");
    return images == nullptr ? 0 : std::strtoull(images + 8, nullptr, 10);
}

// The current page's ImageDescription, "" when it has none.
std::string firstDescription(TIFF* tiff)
{
    const char* text = nullptr;
    return TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &text) == 1 && text != nullptr ? std::string(text)
                                                                                       : std::string();
}

// ImageJ writes a stack past 4 GB with one directory, its images one after
// the other from the first page's data on. Where the first page says it is
// one of images such images, they must all be in the file: the offset of
// the first, or HostError (read as one page, the stack would pass as a
// single frame).
uint64_t imagejStackStart(TIFF* tiff, const std::string& path, const ImageShape& shape, uint64_t images,
                          uint64_t fileBytes)
{
    const uint64_t frameBytes = uint64_t{shape.width} * shape.height * kx::elementSize(shape.type);
    const std::string declared = path + ": its ImageJ description declares " + std::to_string(images) + " images of " +
                                 std::to_string(frameBytes) + " bytes, one after the other from its one page's data on";
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_NONE || TIFFIsTiled(tiff))
        badInput(declared + ", but the page is " + (TIFFIsTiled(tiff) ? "tiled" : "compressed") +
                 ": the file is damaged");
    const uint32_t strips = TIFFNumberOfStrips(tiff);
    const uint64_t start = TIFFGetStrileOffset(tiff, 0);
    for (uint32_t k = 1; k < strips; ++k)
        if (TIFFGetStrileOffset(tiff, k) != TIFFGetStrileOffset(tiff, k - 1) + TIFFGetStrileByteCount(tiff, k - 1))
            badInput(declared + ", but the page's strips are not one after the other: the file is damaged");
    uint64_t bytes = 0;
    if (images > UINT32_MAX - 1 || !multiplyChecked(frameBytes, images, bytes) || start > fileBytes ||
        bytes > fileBytes - start)
        badInput(declared + " (from byte " + std::to_string(start) + "), but the file has " +
                 std::to_string(fileBytes) + " bytes: it is truncated");
    // ImageJ puts the directory before the images: one among them means they are not there.
    const uint64_t directory = TIFFCurrentDirOffset(tiff);
    if (directory >= start && directory - start < bytes)
        badInput(declared + ", but the page's directory lies among them (at byte " + std::to_string(directory) +
                 "): the file is truncated or damaged");
    return start;
}

// libtiff replaced the page's byte count by an estimate (warning says
// why). A count too small for the page is a strip cut short, and the
// estimate would read what follows it as pixels: damaged. A count missing
// (some old writers leave out the required tag) on an uncompressed page is
// estimated as exactly the bytes the page needs, which checkDeclaredSize
// has found inside the file: read, with a warning. A compressed strip's
// size cannot be estimated.
void acceptEstimatedByteCount(TIFF* tiff, const std::string& name, const ImageShape& page, const std::string& warning)
{
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (warning.find("missing required") == std::string::npos || TIFFIsTiled(tiff))
        badInput(name + ": damaged TIFF: its strip or tile byte counts do not cover the page (libtiff: " + warning +
                 ")");
    if (compression != COMPRESSION_NONE)
        badInput(name +
                 ": damaged TIFF: it has no StripByteCounts, and a compressed strip's size cannot be told "
                 "without it (libtiff: " +
                 warning + ")");
    const uint64_t bytes = uint64_t{page.width} * page.height * kx::elementSize(page.type);
    warnAbout(name +
              ": it has no StripByteCounts (a tag TIFF requires): its one uncompressed strip is taken to hold the "
              "page's " +
              std::to_string(bytes) + " bytes from byte " + std::to_string(TIFFGetStrileOffset(tiff, 0)));
}

class TiffReader : public FrameReader {
public:
    TiffReader(const InputFile& input, std::unique_ptr<TiffMessages> messages, TiffFile tiff, ImageShape shape,
               std::vector<uint64_t> directories, uint64_t stackStart)
        : FrameReader(input.path, shape),
          messages_(std::move(messages)),
          tiff_(std::move(tiff)),
          directories_(std::move(directories)),
          current_(static_cast<uint32_t>(directories_.size() - 1)),
          stackStart_(stackStart)
    {}

    void read(uint32_t index, Image& frame) override
    {
        const ImageShape& s = shape();
        const std::string name = frameName(path(), index, s.frames);
        if (index >= s.frames)
            badInput(path() + " holds " + std::to_string(s.frames) + " frame(s), not " + std::to_string(index + 1));
        if (index > 0 && stackStart_ != 0) return readFromStack(index, name, frame);
        moveTo(index, name);
        frame.width = s.width;
        frame.height = s.height;
        frame.type = s.type;
        const std::size_t rowBytes = std::size_t{s.width} * kx::elementSize(s.type);
        if (static_cast<std::size_t>(TIFFScanlineSize64(tiff_.get())) != rowBytes)
            badInput(name + ": damaged TIFF scanline size");
        if (TIFFIsTiled(tiff_.get())) {
            frame.bytes.clear();  // grown as rows arrive: a lying page costs what it decodes to
            readTiles(name, frame, rowBytes);
        } else {
            readStrips(name, frame, rowBytes);
        }
    }

private:
    // Image index of an ImageJ stack beyond its one directory: uncompressed
    // samples in the file's byte order, at their place after the first.
    void readFromStack(uint32_t index, const std::string& name, Image& frame)
    {
        const ImageShape& s = shape();
        const std::size_t elementBytes = kx::elementSize(s.type);
        frame.width = s.width;
        frame.height = s.height;
        frame.type = s.type;
        frame.bytes.resize(std::size_t{s.width} * s.height * elementBytes);
        const uint64_t offset = stackStart_ + uint64_t{index} * frame.bytes.size();
        const thandle_t handle = TIFFClientdata(tiff_.get());
        const auto bytes = static_cast<tmsize_t>(frame.bytes.size());
        if (TIFFGetSeekProc(tiff_.get())(handle, offset, SEEK_SET) != offset ||
            TIFFGetReadProc(tiff_.get())(handle, frame.bytes.data(), bytes) != bytes)
            badInput(name + ": cannot read its data at byte " + std::to_string(offset) + ": the file is truncated");
        if (TIFFIsByteSwapped(tiff_.get()) == 0 || elementBytes == 1) return;
        const auto count = static_cast<tmsize_t>(frame.elementCount());
        if (elementBytes == 2) TIFFSwabArrayOfShort(reinterpret_cast<uint16_t*>(frame.bytes.data()), count);
        if (elementBytes == 4) TIFFSwabArrayOfLong(reinterpret_cast<uint32_t*>(frame.bytes.data()), count);
        if (elementBytes == 8) TIFFSwabArrayOfLong8(reinterpret_cast<uint64_t*>(frame.bytes.data()), count);
    }

    void moveTo(uint32_t index, const std::string& name)
    {
        if (index == current_) return;
        messages_->clear();
        // The next page follows the chain; another is a jump to its directory, found on opening.
        const int read = index == current_ + 1 ? TIFFReadDirectory(tiff_.get())
                                               : TIFFSetSubDirectory(tiff_.get(), directories_[index]);
        if (read != 1 || TIFFCurrentDirOffset(tiff_.get()) != directories_[index]) {
            current_ = UINT32_MAX;
            badInput(name + ": its directory cannot be read" + messages_->detail());
        }
        current_ = index;
    }

    // Runs one decoding call; HostError naming what failed when it reports
    // an error, a warning about the data, or fewer bytes than asked.
    void decode(const std::string& what, tmsize_t (*call)(TIFF*, uint32_t, void*, tmsize_t), uint32_t piece,
                void* into, tmsize_t bytes)
    {
        messages_->clear();
        messages_->decoding = true;
        const tmsize_t got = call(tiff_.get(), piece, into, bytes);
        messages_->decoding = false;
        if (got != bytes || !messages_->error.empty() || !messages_->dataWarning.empty())
            badInput(what + " does not decode" +
                     (messages_->detail().empty() ? std::string(": the data ends early") : messages_->detail()));
    }

    void readStrips(const std::string& name, Image& frame, std::size_t rowBytes)
    {
        const uint32_t height = shape().height;
        uint32_t rowsPerStrip = height;
        TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::clamp(rowsPerStrip, 1U, height);
        const uint32_t strips = TIFFNumberOfStrips(tiff_.get());
        if (uint64_t{strips} * rowsPerStrip < height) badInput(name + ": damaged TIFF: too few strips for its height");
        uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_COMPRESSION, &compression);
        // Uncompressed strips were found on opening to lie inside the file and to hold the whole page:
        // the frame takes its full size at once, and a buffer of the series' frame size is reused as it is
        // rather than cleared and zeroed again strip by strip. A compressed page grows as strips decode:
        // a lying one costs what it decodes to.
        if (compression == COMPRESSION_NONE)
            frame.bytes.resize(std::size_t{height} * rowBytes);
        else
            frame.bytes.clear();
        if (compression != COMPRESSION_NONE && stripsMayLie(uint64_t{rowsPerStrip} * rowBytes, strips))
            return readRows(name, frame, rowBytes, rowsPerStrip, strips);
        for (uint32_t strip = 0; strip * uint64_t{rowsPerStrip} < height; ++strip) {
            const uint32_t first = strip * rowsPerStrip;
            const uint32_t rows = std::min(rowsPerStrip, height - first);
            if (compression != COMPRESSION_NONE) frame.bytes.resize(std::size_t{first + rows} * rowBytes);
            decode(name + ": strip " + std::to_string(strip + 1) + " of " + std::to_string(strips), TIFFReadEncodedStrip,
                   strip, frame.bytes.data() + std::size_t{first} * rowBytes, static_cast<tmsize_t>(rows * rowBytes));
        }
    }

    // Whether a strip would decode to much more than a camera's data
    // compresses to (and to more than a few frames' worth): its page is
    // then read row by row.
    bool stripsMayLie(uint64_t stripDecoded, uint32_t strips) const
    {
        if (stripDecoded <= kLargestStripDecoded) return false;
        for (uint32_t strip = 0; strip < strips; ++strip)
            if (stripDecoded > kHonestRatio * TIFFGetStrileByteCount(tiff_.get(), strip)) return true;
        return false;
    }

    // A compressed strip of many rows (a whole frame is often one strip) is
    // decoded row by row, the frame growing as rows arrive: a strip that
    // declares gigabytes but holds little costs what it decodes to. Slower
    // than whole strips, so only for strips that may lie.
    void readRows(const std::string& name, Image& frame, std::size_t rowBytes, uint32_t rowsPerStrip, uint32_t strips)
    {
        const auto readRow = [](TIFF* tiff, uint32_t row, void* into, tmsize_t bytes) -> tmsize_t {
            return TIFFReadScanline(tiff, into, row, 0) == 1 ? bytes : -1;
        };
        for (uint32_t row = 0; row < shape().height; ++row) {
            frame.bytes.resize(std::size_t{row + 1} * rowBytes);
            decode(name + ": strip " + std::to_string(row / rowsPerStrip + 1) + " of " + std::to_string(strips) +
                       " (row " + std::to_string(row + 1) + ")",
                   readRow, row, frame.bytes.data() + std::size_t{row} * rowBytes, static_cast<tmsize_t>(rowBytes));
        }
    }

    void readTiles(const std::string& name, Image& frame, std::size_t rowBytes)
    {
        const ImageShape& s = shape();
        uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(tiff_.get(), TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff_.get(), TIFFTAG_TILELENGTH, &tileHeight);
        if (tileWidth == 0 || tileHeight == 0) badInput(name + ": damaged TIFF: tiles of no size");
        const std::size_t elementBytes = kx::elementSize(s.type);
        const std::size_t tileRowBytes = std::size_t{tileWidth} * elementBytes;
        const uint32_t tiles = TIFFNumberOfTiles(tiff_.get());
        for (uint32_t top = 0; top < s.height; top += std::min(tileHeight, s.height - top)) {
            const uint32_t rows = std::min(tileHeight, s.height - top);
            for (uint32_t left = 0; left < s.width; left += std::min(tileWidth, s.width - left)) {
                const uint32_t tile = TIFFComputeTile(tiff_.get(), left, top, 0, 0);
                readTile(name + ": tile " + std::to_string(tile + 1) + " of " + std::to_string(tiles), tile,
                         tileRowBytes, tileHeight);
                // The frame grows once the row's first tile has decoded: a lying tile costs what it decodes to.
                frame.bytes.resize(std::size_t{top + rows} * rowBytes);
                const std::size_t columns = std::min(tileWidth, s.width - left) * elementBytes;
                for (uint32_t r = 0; r < rows; ++r)
                    std::memcpy(frame.bytes.data() + std::size_t{top + r} * rowBytes + left * elementBytes,
                                tile_.data() + std::size_t{r} * tileRowBytes, columns);
                if (left + tileWidth >= s.width) break;
            }
            if (top + tileHeight >= s.height) break;
        }
    }

    // One tile into tile_. A compressed tile that would decode to far more
    // than its bytes (as a lying one does) is decoded in growing parts
    // first, each from its start: it costs at most about twice what it
    // really decodes to, where one call would allocate all it declares.
    void readTile(const std::string& what, uint32_t tile, std::size_t tileRowBytes, uint32_t tileHeight)
    {
        const uint64_t full = uint64_t{tileRowBytes} * tileHeight;
        uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(tiff_.get(), TIFFTAG_COMPRESSION, &compression);
        uint64_t part = full;
        const uint64_t honest = kHonestRatio * TIFFGetStrileByteCount(tiff_.get(), tile);
        if (compression != COMPRESSION_NONE && full > kLargestStripDecoded && full > honest)
            part = std::max(kLargestStripDecoded, honest) / tileRowBytes * tileRowBytes;  // whole rows
        for (;;) {
            part = std::min(std::max<uint64_t>(part, tileRowBytes), full);
            tile_.resize(static_cast<std::size_t>(part));
            decode(what, TIFFReadEncodedTile, tile, tile_.data(), static_cast<tmsize_t>(part));
            if (part == full) return;
            part *= 4;
        }
    }

    std::unique_ptr<TiffMessages> messages_;
    TiffFile tiff_;
    std::vector<uint64_t> directories_;  // offset of each page's directory
    uint32_t current_;
    uint64_t stackStart_;  // offset of the first image of an ImageJ stack of one directory, else 0
    std::vector<unsigned char> tile_;
};

std::unique_ptr<FrameReader> openTiffReader(const InputFile& input)
{
    const std::string& path = input.path;
    auto messages = std::make_unique<TiffMessages>();
    // Read, not mapped ("m"): the pages of a mapped file count as resident, and a long stack read
    // through its map held all it had passed (4 GB for 480 frames of 2048 x 2048 u16).
    TiffFile tiff = openTiff(input.file, "rm", *messages);
    // The first directory of a TIFF that kxhost or most programs write follows the image data: a cut file loses it.
    if (!tiff) badInput("cannot read " + path + " as TIFF: the file is truncated or damaged" + messages->detail());
    const ImageShape first = pageShape(tiff.get(), path);
    const uint64_t imagej = imagejImages(tiff.get());
    const std::vector<std::string> otherFiles =
        omeDatasetFiles(firstDescription(tiff.get()), std::filesystem::path(input.file).filename().string());
    std::vector<uint64_t> directories;
    for (;;) {
        const std::string name = pageName(path, static_cast<uint32_t>(directories.size()));
        const ImageShape page = pageShape(tiff.get(), name);
        checkDeclaredSize(tiff.get(), name, page, input.bytes);
        if (!messages->byteCountWarning.empty())
            acceptEstimatedByteCount(tiff.get(), name, page, messages->byteCountWarning);
        if (page.width != first.width || page.height != first.height || page.type != first.type) {
            // A preview or a pyramid level in the chain says so itself.
            uint32_t subfileType = 0;
            const bool reduced = TIFFGetField(tiff.get(), TIFFTAG_SUBFILETYPE, &subfileType) == 1 &&
                                 (subfileType & FILETYPE_REDUCEDIMAGE) != 0;
            badInput(name + " holds " + std::to_string(page.width) + " x " + std::to_string(page.height) + " " +
                     typeName(page.type) + (reduced ? " (marked a reduced-resolution copy)" : "") + ", page 1 " +
                     std::to_string(first.width) + " x " + std::to_string(first.height) + " " + typeName(first.type) +
                     ": a multi-page TIFF is read as a series of one shape and type");
        }
        directories.push_back(TIFFCurrentDirOffset(tiff.get()));
        // Only the end of the chain ends the series: a directory it points to must be read.
        if (TIFFLastDirectory(tiff.get())) break;
        messages->clear();
        if (TIFFReadDirectory(tiff.get()) != 1)
            badInput(pageName(path, static_cast<uint32_t>(directories.size())) +
                     ": the directory the chain points to cannot be read: the file is truncated or damaged" +
                     messages->detail());
        if (directories.size() >= UINT32_MAX - 1) badInput(path + ": more pages than kxhost counts");
    }
    ImageShape shape = first;
    shape.frames = static_cast<uint32_t>(directories.size());
    uint64_t stackStart = 0;
    if (imagej > directories.size()) {
        if (directories.size() != 1)
            badInput(path + ": its ImageJ description declares " + std::to_string(imagej) + " images, but it has " +
                     std::to_string(directories.size()) +
                     " pages: the file is truncated or damaged, or the rest are in other files (acquisition programs "
                     "split large stacks into several; name them all)");
        stackStart = imagejStackStart(tiff.get(), path, first, imagej, input.bytes);
        shape.frames = static_cast<uint32_t>(imagej);
    }
    if (!otherFiles.empty()) {
        std::string named;
        for (std::size_t k = 0; k < otherFiles.size() && k < 3; ++k) named += (k == 0 ? "" : ", ") + otherFiles[k];
        if (otherFiles.size() > 3) named += " and " + std::to_string(otherFiles.size() - 3) + " more";
        warnAbout(path + ": its OME-XML metadata names " + std::to_string(otherFiles.size()) +
                  " other file(s) of its dataset (" + named + "): only the " + std::to_string(shape.frames) +
                  " page(s) of this file are read; name the files in order to read the whole series");
    }
    return std::make_unique<TiffReader>(input, std::move(messages), std::move(tiff), shape, std::move(directories),
                                        stackStart);
}

// Writes image as the current page of tiff.
void writePage(TIFF* tiff, TiffMessages& messages, const std::string& name, const Image& image)
{
    const bool colour = image.type == KXD_RGB24;
    const SampleLayout* layout = nullptr;
    for (const SampleLayout& candidate : kLayouts)
        if (candidate.type == image.type) layout = &candidate;
    if (!colour && layout == nullptr)
        badInput("cannot write " + typeName(image.type) + " elements to TIFF (" + name + ")");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, colour ? 3 : 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, colour ? 8 : layout->bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, colour ? SAMPLEFORMAT_UINT : layout->format);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    const std::size_t rowBytes = std::size_t{image.width} * kx::elementSize(image.type);
    // Strips of about 1 MiB rather than libtiff's default 8 KiB: a stack of large frames otherwise
    // takes a write (and a seek) per 8 KiB, and the kernel's per-write cost made writing it twice as slow.
    const auto rowsPerStrip =
        static_cast<uint32_t>(std::clamp<std::size_t>((std::size_t{1} << 20) / rowBytes, 1, image.height));
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (!colour && !TIFFIsByteSwapped(tiff)) {
        // The image's bytes are already what the strips hold: each strip goes from the image to the
        // file in one write, where row by row they were copied twice first (a third of a long stack's time).
        for (uint32_t strip = 0, first = 0; first < image.height; ++strip, first += rowsPerStrip) {
            const std::size_t bytes = std::size_t{std::min(rowsPerStrip, image.height - first)} * rowBytes;
            // libtiff takes a mutable pointer but only writes the bytes out: nothing is swapped or reversed here.
            void* data = const_cast<unsigned char*>(image.bytes.data() + std::size_t{first} * rowBytes);
            if (TIFFWriteRawStrip(tiff, strip, data, static_cast<tmsize_t>(bytes)) != static_cast<tmsize_t>(bytes))
                badInput("cannot write " + name + messages.detail());
        }
        return;
    }
    std::vector<unsigned char> row(rowBytes);
    for (uint32_t r = 0; r < image.height; ++r) {
        const unsigned char* source = image.bytes.data() + r * rowBytes;
        std::copy(source, source + rowBytes, row.begin());
        if (colour)  // the layers' pixels are blue, green, red; TIFF wants red first
            for (std::size_t i = 0; i + 2 < rowBytes; i += 3) std::swap(row[i], row[i + 2]);
        if (TIFFWriteScanline(tiff, row.data(), r, 0) < 0) badInput("cannot write " + name + messages.detail());
    }
}

class TiffStackWriter : public SeriesWriter {
public:
    TiffStackWriter(const std::string& file, const std::string& name, uint64_t totalBytes) : name_(name)
    {
        // BigTIFF only where classic TIFF's 32-bit offsets cannot reach (with room for the
        // directories): more readers take classic files.
        constexpr uint64_t kClassicLimit = uint64_t{4000} << 20;
        tiff_ = openTiff(file, totalBytes < kClassicLimit ? "w" : "w8", messages_);
        if (!tiff_) badInput("cannot create " + name + messages_.detail());
        reserve(totalBytes);
    }
    void append(const Image& image) override
    {
        messages_.clear();
        writePage(tiff_.get(), messages_, name_, image);
        if (TIFFWriteDirectory(tiff_.get()) != 1) badInput("cannot write " + name_ + messages_.detail());
    }
    void commit() override
    {
        messages_.clear();
        if (TIFFFlush(tiff_.get()) != 1) badInput("cannot write " + name_ + messages_.detail());
        tiff_.reset();
        if (!messages_.error.empty()) badInput("cannot write " + name_ + messages_.detail());
    }

private:
    // The blocks for the pixels are set aside at once, past the end of the
    // file so that its size and libtiff's appending are unchanged: writing a
    // long stack then fills blocks already there instead of reserving
    // space page by page (a quarter of the write time on ext4). The pixels
    // alone are fewer bytes than the file, so nothing is left over past the
    // last page. Where the file system cannot, the writes reserve as before.
    void reserve(uint64_t pixelBytes) const
    {
#if defined(__linux__)
        constexpr uint64_t kWorthReserving = uint64_t{64} << 20;
        if (pixelBytes < kWorthReserving || pixelBytes > static_cast<uint64_t>(INT64_MAX)) return;
        static_cast<void>(fallocate(TIFFFileno(tiff_.get()), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(pixelBytes)));
#else
        static_cast<void>(pixelBytes);
#endif
    }

    std::string name_;
    TiffMessages messages_;
    TiffFile tiff_;
};

bool anyNumericOrColour(uint32_t type) { return kx::isNumericType(type) || type == KXD_RGB24; }

std::unique_ptr<SeriesWriter> openTiffWriter(const std::string& file, const std::string& name,
                                             const SeriesDescription& series)
{
    const uint64_t frameBytes = uint64_t{series.width} * series.height * kx::elementSize(series.type);
    return std::make_unique<TiffStackWriter>(file, name, frameBytes * std::max<std::size_t>(series.count, 1));
}

}  // namespace

const Format& tiffFormat()
{
    static const Format format{"TIFF and BigTIFF", "tif tiff",     nullptr, isTiff, openTiffReader, anyNumericOrColour,
                               "any numeric type or rgb24", true, openTiffWriter};
    return format;
}

}  // namespace kxhost
