/*
 * Routes image reading and writing to the code for each file format. Input is recognised by
 * content: formatOf looks at the first bytes, and the matching reader then opens the path afresh.
 * Output is chosen by extension: outputFormatFor checks it and the element type against one table
 * before a file is created. A series goes either to a single-file writer or to NumberedFiles,
 * which sends its frames one by one through the same single-image paths.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "element_rules.h"
#include "host_error.h"
#include "image_files.h"
#include "output_names.h"

namespace kxhost {

namespace {

enum class FileFormat { Pgm, Tiff, Fits };

// The format by the file's first bytes.
FileFormat formatOf(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) badInput("cannot open " + path + ": " + std::strerror(errno));
    unsigned char magic[9] = {};
    const std::size_t got = std::fread(magic, 1, sizeof(magic), file);
    // Closed before anything is decided, since badInput throws and would otherwise leave the
    // handle open.
    std::fclose(file);
    // got guards each test, so a file shorter than a signature cannot match on the zeros magic
    // started with.
    if (got >= 2 && magic[0] == 'P' && magic[1] == '5') return FileFormat::Pgm;
    // Every FITS file starts with the card "SIMPLE  =".
    if (got == 9 && std::memcmp(magic, "SIMPLE  =", 9) == 0) return FileFormat::Fits;
    if (got >= 4 && ((magic[0] == 'I' && magic[1] == 'I' && magic[2] == 42 && magic[3] == 0) ||
                     (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && magic[3] == 42)))
        return FileFormat::Tiff;
    badInput(path + " is neither a TIFF, a FITS nor a binary PGM (P5) file");
}

// One row per extension: holds decides whether an element type fits, and holdsText says the same
// in the error message, so the two must change together.
struct OutputRule {
    const char* extension;
    OutputFormat format;
    bool (*holds)(uint32_t type);
    const char* holdsText;
};

bool anyNumericOrColour(uint32_t type) { return kx::isNumericType(type) || type == KXD_RGB24; }
bool greyOrColourBytes(uint32_t type) { return type == KXD_U8 || type == KXD_RGB24; }
bool greyU8OrU16(uint32_t type) { return type == KXD_U8 || type == KXD_U16; }
bool colourOnly(uint32_t type) { return type == KXD_RGB24; }

constexpr OutputRule kOutputRules[] = {
    {"tif", OutputFormat::Tiff, anyNumericOrColour, "any numeric type or rgb24"},
    {"tiff", OutputFormat::Tiff, anyNumericOrColour, "any numeric type or rgb24"},
    {"png", OutputFormat::Png, greyOrColourBytes, "u8 or rgb24"},
    {"pgm", OutputFormat::Pgm, greyU8OrU16, "u8 or u16"},
    {"ppm", OutputFormat::Ppm, colourOnly, "rgb24"},
    {"fits", OutputFormat::Fits, kx::isNumericType, "numeric types"},
    {"fit", OutputFormat::Fits, kx::isNumericType, "numeric types"},
    {"fts", OutputFormat::Fits, kx::isNumericType, "numeric types"},
};

}  // namespace

OutputFormat outputFormatFor(const std::string& path, uint32_t type)
{
    const std::string extension = extensionOf(path);
    for (const OutputRule& rule : kOutputRules) {
        if (extension != rule.extension) continue;
        // The first row with the extension settles the matter. A u16 image for out.png fails here
        // with ".png holds u8 or rgb24" and the advice to use .tif.
        if (!rule.holds(type))
            badArgument("cannot write " + typeName(type) + " elements to " + path + ": ." + extension + " holds " +
                        rule.holdsText + " (name the file .tif for " + typeName(type) + ")");
        return rule.format;
    }
    badArgument("cannot tell the format of " + path +
                " from its extension: name it .tif, .tiff, .fits, .png, .pgm or .ppm");
}

void writeImage(const std::string& path, const Image& image)
{
    switch (outputFormatFor(path, image.type)) {
    case OutputFormat::Tiff: writeTiff(path, image); return;
    case OutputFormat::Png: writePng(path, image); return;
    case OutputFormat::Pgm: writePgm(path, image); return;
    case OutputFormat::Ppm: writePpm(path, image); return;
    case OutputFormat::Fits: {
        // A single image is a cube of one frame with no history; finish must follow append, as it
        // reports a file that cannot be completed.
        const auto file = openFitsCube(path, {image.type, image.width, image.height, 1, false, {}});
        file->append(image);
        file->finish();
        return;
    }
    }
}

bool holdsSeries(OutputFormat format) { return format == OutputFormat::Tiff || format == OutputFormat::Fits; }

namespace {

// Holds no file open between calls: each append creates, fills and completes its own, which leaves
// finish nothing to do.
class NumberedFiles : public SeriesWriter {
public:
    NumberedFiles(const std::string& path, const SeriesDescription& series, OutputFormat format)
        : path_(path), series_(series), format_(format)
    {}
    void append(const Image& image) override
    {
        // written_ goes up before it is used, so the first file is number 1; the series count is
        // passed along with it.
        const std::string path = numberedPath(path_, ++written_, series_.count);
        // writeImage would pass an empty history, so FITS frames are opened here with the series'
        // own description instead.
        if (format_ != OutputFormat::Fits) return writeImage(path, image);
        SeriesDescription one = series_;  // each FITS file carries its history
        one.count = 1;
        const auto file = openFitsCube(path, one);
        file->append(image);
        file->finish();
    }
    void finish() override {}

private:
    std::string path_;
    SeriesDescription series_;
    OutputFormat format_;
    std::size_t written_ = 0;
};

}  // namespace

std::unique_ptr<SeriesWriter> openSeriesWriter(const std::string& path, const SeriesDescription& series)
{
    // Checks extension and element type for both kinds of series, so a wrong name fails before the
    // first result is written.
    const OutputFormat format = outputFormatFor(path, series.type);
    if (!series.stack) return std::make_unique<NumberedFiles>(path, series, format);
    if (!holdsSeries(format))
        badArgument("cannot write a series into the one file " + path + ": name it .tif, .tiff or .fits");
    if (format == OutputFormat::Fits) return openFitsCube(path, series);
    // Widened to 64 bits before multiplying: 1000 u16 frames of 2048 x 2048 come to 8388608000
    // bytes, more than 32 bits hold.
    const uint64_t frameBytes = uint64_t{series.width} * series.height * kx::elementSize(series.type);
    return openTiffStack(path, frameBytes * series.count);
}

Image readImage(const std::string& path) { return readFrame(path, 0); }

Image readFrame(const std::string& path, uint32_t index)
{
    const FileFormat format = formatOf(path);
    if (format == FileFormat::Tiff) return readTiffPage(path, index);
    if (format == FileFormat::Fits) return readFitsFrame(path, index);
    // index counts from 0 but the message counts from 1: asking a PGM for index 2 reports "not 3".
    if (index > 0) badInput(path + " holds one frame, not " + std::to_string(index + 1));
    return readPgm(path);
}

ImageShape readImageShape(const std::string& path)
{
    switch (formatOf(path)) {
    case FileFormat::Pgm: return readPgmShape(path);
    case FileFormat::Fits: return readFitsShape(path);
    case FileFormat::Tiff: break;
    }
    // TIFF leaves the switch to return here, so the function ends in a return whatever formatOf
    // gives.
    return readTiffShape(path);
}

}  // namespace kxhost
