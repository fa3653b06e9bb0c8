// Binary PGM (P5): 8-bit samples when the maximum is below 256, else 16-bit
// samples, most significant byte first; several images in one file are a
// series. Colour results as binary PPM (P6).
// No library: the format is a short text header before the samples.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "formats.h"
#include "host_error.h"

namespace kxhost {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The next header number, skipping white space and comments; false when there is none.
bool readHeaderNumber(std::FILE* file, uint32_t& value)
{
    int c = std::fgetc(file);
    for (;;) {
        while (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = std::fgetc(file);
        if (c != '#') break;
        while (c != '\n' && c != EOF) c = std::fgetc(file);
    }
    if (c < '0' || c > '9') return false;
    uint64_t number = 0;
    while (c >= '0' && c <= '9') {
        number = number * 10 + static_cast<uint64_t>(c - '0');
        if (number > 0xFFFFFFFFu) return false;
        c = std::fgetc(file);
    }
    // Exactly one white-space character ends the last header number.
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    value = static_cast<uint32_t>(number);
    return true;
}

class PgmReader : public FrameReader {
public:
    PgmReader(const InputFile& input, ImageShape shape, File file, std::vector<long> starts)
        : FrameReader(input.path, shape), file_(std::move(file)), starts_(std::move(starts))
    {}

    void read(uint32_t index, Image& frame) override
    {
        const ImageShape& s = shape();
        if (index >= s.frames)
            badInput(path() + " holds " + std::to_string(s.frames) + " frame(s), not " + std::to_string(index + 1));
        frame.width = s.width;
        frame.height = s.height;
        frame.type = s.type;
        frame.bytes.resize(frame.elementCount() * (s.type == KXD_U8 ? 1 : 2));
        if (std::fseek(file_.get(), starts_[index], SEEK_SET) != 0 ||
            std::fread(frame.bytes.data(), 1, frame.bytes.size(), file_.get()) != frame.bytes.size())
            badInput(frameName(path(), index, s.frames) + ": truncated PGM file (fewer samples than " +
                     std::to_string(s.width) + " x " + std::to_string(s.height) + ")");
        if (frame.type == KXD_U16) {
            uint16_t* samples = frame.elements<uint16_t>();
            const unsigned char* raw = frame.bytes.data();
            for (std::size_t i = 0; i < frame.elementCount(); ++i)
                samples[i] = static_cast<uint16_t>((raw[2 * i] << 8) | raw[2 * i + 1]);
        }
    }

private:
    File file_;
    std::vector<long> starts_;  // offset of each image's first sample
};

// One image's header at the file's position ("P5", width, height, maximum),
// leaving the file at its first sample; name is the image in messages.
ImageShape readPgmHeader(std::FILE* file, const std::string& name)
{
    char magic[2] = {};
    uint32_t maximum = 0;
    ImageShape shape;
    if (std::fread(magic, 1, 2, file) != 2 || magic[0] != 'P' || magic[1] != '5')
        badInput(name + " is not a binary PGM (P5) file");
    if (!readHeaderNumber(file, shape.width) || !readHeaderNumber(file, shape.height) ||
        !readHeaderNumber(file, maximum))
        badInput(name + ": damaged PGM header");
    if (maximum == 0 || maximum > 65535) badInput(name + ": PGM maximum " + std::to_string(maximum) + " out of range");
    shape.type = maximum < 256 ? KXD_U8 : KXD_U16;
    checkFrameSize(name, shape.width, shape.height, shape.type);
    return shape;
}

// A PGM file may hold several images one after the other (as a camera's
// frames are piped out): each is a frame of the series, of one shape and
// type. Every header is read, and every image found to be in the file,
// before any frame is read; bytes after the last image that are not white
// space are said, not silently dropped.
std::unique_ptr<FrameReader> openPgm(const InputFile& input)
{
    const std::string& path = input.path;
    File file(std::fopen(input.file.c_str(), "rb"));
    if (!file) badInput("cannot open " + path + ": " + std::strerror(errno));
    ImageShape shape;
    std::vector<long> starts;
    for (;;) {
        const std::string name = starts.empty() ? path : path + " image " + std::to_string(starts.size() + 1);
        const ImageShape image = readPgmHeader(file.get(), name);
        if (starts.empty()) shape = image;
        if (image.width != shape.width || image.height != shape.height || image.type != shape.type)
            badInput(name + " holds " + std::to_string(image.width) + " x " + std::to_string(image.height) + " " +
                     typeName(image.type) + ", image 1 " + std::to_string(shape.width) + " x " +
                     std::to_string(shape.height) + " " + typeName(shape.type) +
                     ": the images of a PGM file are read as a series of one shape and type");
        // Compare with what the file holds before allocating: a damaged header may claim gigabytes.
        const long start = std::ftell(file.get());
        const uint64_t needed = uint64_t{shape.width} * shape.height * (shape.type == KXD_U8 ? 1 : 2);
        if (start < 0 || input.bytes < static_cast<uint64_t>(start) ||
            input.bytes - static_cast<uint64_t>(start) < needed)
            badInput(name + ": truncated PGM file (fewer samples than " + std::to_string(shape.width) + " x " +
                     std::to_string(shape.height) + ")");
        starts.push_back(start);
        if (starts.size() >= UINT32_MAX - 1) badInput(path + ": more images than kxhost counts");
        const uint64_t end = static_cast<uint64_t>(start) + needed;
        if (end == input.bytes) break;
        // Positions are a long (32 bits on Windows): one past its reach is not wrapped around.
        if (end > static_cast<uint64_t>(std::numeric_limits<long>::max()) ||
            std::fseek(file.get(), static_cast<long>(end), SEEK_SET) != 0)
            badInput("cannot read " + path + " past byte " + std::to_string(end) + " (the images after its " +
                     std::to_string(starts.size()) + " first)");
        int c = std::fgetc(file.get());
        while (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = std::fgetc(file.get());
        if (c == EOF) break;
        if (c != 'P') {
            warnAbout(path + ": " + std::to_string(input.bytes - end) + " bytes after its " +
                      (starts.size() == 1 ? std::string("image") : std::to_string(starts.size()) + " images") +
                      " are not another image, and are not read");
            break;
        }
        std::ungetc(c, file.get());
    }
    shape.frames = static_cast<uint32_t>(starts.size());
    return std::make_unique<PgmReader>(input, shape, std::move(file), std::move(starts));
}

bool isPgm(const unsigned char* head, std::size_t bytes) { return bytes >= 2 && head[0] == 'P' && head[1] == '5'; }

// One image per file: a series goes into numbered files.
class NetpbmWriter : public SeriesWriter {
public:
    NetpbmWriter(const std::string& file, const std::string& name, bool colour)
        : file_(file), name_(name), colour_(colour)
    {}

    void append(const Image& image) override
    {
        if (written_) badInput("cannot add a second image to " + name_);
        File file(std::fopen(file_.c_str(), "wb"));
        if (!file) badInput("cannot create " + name_ + ": " + std::strerror(errno));
        std::vector<unsigned char> raw(image.bytes);
        if (colour_) {
            std::fprintf(file.get(), "P6\n%u %u\n255\n", image.width, image.height);
            // The layers' pixels are blue, green, red; PPM wants red first.
            for (std::size_t i = 0; i + 2 < raw.size(); i += 3) std::swap(raw[i], raw[i + 2]);
        } else {
            std::fprintf(file.get(), "P5\n%u %u\n%u\n", image.width, image.height,
                         image.type == KXD_U8 ? 255U : 65535U);
            if (image.type == KXD_U16) {
                const uint16_t* samples = image.elements<uint16_t>();
                for (std::size_t i = 0; i < image.elementCount(); ++i) {
                    raw[2 * i] = static_cast<unsigned char>(samples[i] >> 8);
                    raw[2 * i + 1] = static_cast<unsigned char>(samples[i] & 0xFF);
                }
            }
        }
        if (std::fwrite(raw.data(), 1, raw.size(), file.get()) != raw.size() || std::fflush(file.get()) != 0 ||
            std::fclose(file.release()) != 0)
            badInput("cannot write " + name_ + ": " + std::strerror(errno));
        written_ = true;
    }
    void commit() override
    {
        if (!written_) badInput("no image written to " + name_);
    }

private:
    std::string file_;
    std::string name_;
    bool colour_;
    bool written_ = false;
};

bool greyU8OrU16(uint32_t type) { return type == KXD_U8 || type == KXD_U16; }
bool colourOnly(uint32_t type) { return type == KXD_RGB24; }

std::unique_ptr<SeriesWriter> openPgmWriter(const std::string& file, const std::string& name, const SeriesDescription&)
{
    return std::make_unique<NetpbmWriter>(file, name, false);
}

std::unique_ptr<SeriesWriter> openPpmWriter(const std::string& file, const std::string& name, const SeriesDescription&)
{
    return std::make_unique<NetpbmWriter>(file, name, true);
}

}  // namespace

const Format& pgmFormat()
{
    static const Format format{"binary PGM", "pgm",      nullptr, isPgm, openPgm, greyU8OrU16, "u8 or u16",
                               false,        openPgmWriter};
    return format;
}

const Format& ppmFormat()
{
    static const Format format{"PPM", "ppm", nullptr, nullptr, nullptr, colourOnly, "rgb24", false, openPpmWriter};
    return format;
}

}  // namespace kxhost
