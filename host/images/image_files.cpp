#include <cerrno>
#include <cstdio>
#include <cstring>

#include "element_rules.h"
#include "host_error.h"
#include "image_files.h"
#include "output_names.h"

namespace kxhost {

namespace {

enum class FileFormat { Pgm, Tiff };

// The format by the file's first bytes.
FileFormat formatOf(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) badInput("cannot open " + path + ": " + std::strerror(errno));
    unsigned char magic[4] = {};
    const std::size_t got = std::fread(magic, 1, sizeof(magic), file);
    std::fclose(file);
    if (got >= 2 && magic[0] == 'P' && magic[1] == '5') return FileFormat::Pgm;
    if (got == 4 && ((magic[0] == 'I' && magic[1] == 'I' && magic[2] == 42 && magic[3] == 0) ||
                     (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && magic[3] == 42)))
        return FileFormat::Tiff;
    badInput(path + " is neither a TIFF nor a binary PGM (P5) file");
}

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
};

}  // namespace

OutputFormat outputFormatFor(const std::string& path, uint32_t type)
{
    const std::string extension = extensionOf(path);
    for (const OutputRule& rule : kOutputRules) {
        if (extension != rule.extension) continue;
        if (!rule.holds(type))
            badArgument("cannot write " + typeName(type) + " elements to " + path + ": ." + extension + " holds " +
                        rule.holdsText + " (name the file .tif for " + typeName(type) + ")");
        return rule.format;
    }
    badArgument("cannot tell the format of " + path +
                " from its extension: name it .tif, .tiff, .png, .pgm or .ppm");
}

void writeImage(const std::string& path, const Image& image)
{
    switch (outputFormatFor(path, image.type)) {
    case OutputFormat::Tiff: writeTiff(path, image); return;
    case OutputFormat::Png: writePng(path, image); return;
    case OutputFormat::Pgm: writePgm(path, image); return;
    case OutputFormat::Ppm: writePpm(path, image); return;
    }
}

bool holdsSeries(OutputFormat format) { return format == OutputFormat::Tiff; }

namespace {

class NumberedFiles : public SeriesWriter {
public:
    NumberedFiles(const std::string& path, std::size_t count) : path_(path), count_(count) {}
    void append(const Image& image) override { writeImage(numberedPath(path_, ++written_, count_), image); }
    void finish() override {}

private:
    std::string path_;
    std::size_t count_;
    std::size_t written_ = 0;
};

}  // namespace

std::unique_ptr<SeriesWriter> openSeriesWriter(const std::string& path, uint32_t type, std::size_t count,
                                               uint64_t totalBytes, bool stack)
{
    const OutputFormat format = outputFormatFor(path, type);
    if (!stack) return std::make_unique<NumberedFiles>(path, count);
    if (!holdsSeries(format)) badArgument("cannot write a series into one " + path + ": name it .tif or .tiff");
    return openTiffStack(path, totalBytes);
}

Image readImage(const std::string& path) { return readFrame(path, 0); }

Image readFrame(const std::string& path, uint32_t index)
{
    if (formatOf(path) == FileFormat::Tiff) return readTiffPage(path, index);
    if (index > 0) badInput(path + " holds one frame, not " + std::to_string(index + 1));
    return readPgm(path);
}

ImageShape readImageShape(const std::string& path)
{
    return formatOf(path) == FileFormat::Pgm ? readPgmShape(path) : readTiffShape(path);
}

}  // namespace kxhost
