// Binary PGM (P5): 8-bit samples when the maximum is below 256, else 16-bit
// samples, most significant byte first. Colour results as binary PPM (P6).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "host_error.h"
#include "image_files.h"

namespace kxhost {

namespace {

// Closes the file on every way out, exceptions included. unique_ptr skips the deleter for a null
// pointer, so a failed fopen needs no special case.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The next header number, skipping white space and comments; false when there is none.
bool readHeaderNumber(std::FILE* file, uint32_t& value)
{
    int c = std::fgetc(file);
    // Each round skips white space and then one comment, so several comment lines in a row are
    // passed over. At the end of the file c is EOF, which leaves both loops and fails the digit
    // test.
    for (;;) {
        while (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = std::fgetc(file);
        if (c != '#') break;
        while (c != '\n' && c != EOF) c = std::fgetc(file);
    }
    if (c < '0' || c > '9') return false;
    uint64_t number = 0;
    while (c >= '0' && c <= '9') {
        number = number * 10 + static_cast<uint64_t>(c - '0');
        // Tested after each digit, so number never exceeds 32 bits before the next multiplication
        // and the 64-bit sum cannot wrap; 4294967295 passes, 4294967296 fails.
        if (number > 0xFFFFFFFFu) return false;
        c = std::fgetc(file);
    }
    // Exactly one white-space character ends the last header number.
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    // value is set only on success. The character after the digits has already been consumed, so
    // after the maximum the file stands at the first sample byte.
    value = static_cast<uint32_t>(number);
    return true;
}

// Opens the file and reads its header, leaving the file at the first sample.
File openPgm(const std::string& path, ImageShape& shape)
{
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) badInput("cannot open " + path + ": " + std::strerror(errno));
    char magic[2] = {};
    uint32_t maximum = 0;
    if (std::fread(magic, 1, 2, file.get()) != 2 || magic[0] != 'P' || magic[1] != '5')
        badInput(path + " is not a binary PGM (P5) file");
    // The order is fixed by the format: width, height, maximum. || stops at the first number that
    // fails.
    if (!readHeaderNumber(file.get(), shape.width) || !readHeaderNumber(file.get(), shape.height) ||
        !readHeaderNumber(file.get(), maximum))
        badInput(path + ": damaged PGM header");
    if (maximum == 0 || maximum > 65535) badInput(path + ": PGM maximum " + std::to_string(maximum) + " out of range");
    // The maximum only picks the sample width: 255 gives u8, 256 gives u16. Samples are not
    // rescaled, so data with maximum 4095 keeps its stored values in a u16 image.
    shape.type = maximum < 256 ? KXD_U8 : KXD_U16;
    // Compare with what the file holds before allocating: a damaged header may claim gigabytes.
    const long start = std::ftell(file.get());
    std::fseek(file.get(), 0, SEEK_END);
    const long end = std::ftell(file.get());
    std::fseek(file.get(), start, SEEK_SET);
    const uint64_t needed = uint64_t{shape.width} * shape.height * (shape.type == KXD_U8 ? 1 : 2);
    // Bytes beyond the needed ones are accepted. A negative start or an end before it means the
    // position could not be told, and is refused too.
    if (start < 0 || end < start || static_cast<uint64_t>(end - start) < needed)
        badInput(path + ": truncated PGM file (fewer samples than " + std::to_string(shape.width) + " x " +
                 std::to_string(shape.height) + ")");
    return file;
}

}  // namespace

ImageShape readPgmShape(const std::string& path)
{
    ImageShape shape;
    // The returned File is a temporary, so the file is closed at once; only shape is kept.
    openPgm(path, shape);
    return shape;
}

Image readPgm(const std::string& path)
{
    ImageShape shape;
    File file = openPgm(path, shape);
    const uint32_t width = shape.width, height = shape.height;
    // blank also refuses a zero width or height, which the header parser lets through.
    Image image = Image::blank(width, height, shape.type);
    if (std::fread(image.bytes.data(), 1, image.bytes.size(), file.get()) != image.bytes.size())
        badInput(path + ": truncated PGM file (fewer samples than " + std::to_string(width) + " x " +
                 std::to_string(height) + ")");
    if (image.type == KXD_U16) {
        uint16_t* samples = image.elements<uint16_t>();
        const unsigned char* raw = image.bytes.data();
        // Converts in place: both bytes of sample i are read before the same two are overwritten.
        // Bytes 0x12 0x34 become 0x1234 whatever the machine's byte order.
        for (std::size_t i = 0; i < image.elementCount(); ++i)
            samples[i] = static_cast<uint16_t>((raw[2 * i] << 8) | raw[2 * i + 1]);
    }
    return image;
}

void writePgm(const std::string& path, const Image& image)
{
    if (image.type != KXD_U8 && image.type != KXD_U16)
        badInput("PGM holds u8 or u16 samples, not " + typeName(image.type) + " (" + path + ")");
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) badInput("cannot create " + path + ": " + std::strerror(errno));
    // The maximum follows the element type, not the brightest sample, so readPgm gets the same
    // type back: 255 for u8, 65535 for u16.
    std::fprintf(file.get(), "P5\n%u %u\n%u\n", image.width, image.height, image.type == KXD_U8 ? 255U : 65535U);
    // The image is const, so the byte order is changed in a copy.
    std::vector<unsigned char> raw(image.bytes);
    if (image.type == KXD_U16) {
        const uint16_t* samples = image.elements<uint16_t>();
        for (std::size_t i = 0; i < image.elementCount(); ++i) {
            // 0x1234 is written as 0x12, then 0x34.
            raw[2 * i] = static_cast<unsigned char>(samples[i] >> 8);
            raw[2 * i + 1] = static_cast<unsigned char>(samples[i] & 0xFF);
        }
    }
    // The flush brings out errors on buffered data while they can still be reported; FileCloser
    // drops the result of fclose.
    if (std::fwrite(raw.data(), 1, raw.size(), file.get()) != raw.size() || std::fflush(file.get()) != 0)
        badInput("cannot write " + path + ": " + std::strerror(errno));
}

void writePpm(const std::string& path, const Image& image)
{
    if (image.type != KXD_RGB24) badInput("PPM holds rgb24 pixels, not " + typeName(image.type) + " (" + path + ")");
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) badInput("cannot create " + path + ": " + std::strerror(errno));
    std::fprintf(file.get(), "P6\n%u %u\n255\n", image.width, image.height);
    // Red and blue are exchanged in this copy, leaving the caller's pixels in the layers' order.
    std::vector<unsigned char> raw(image.bytes);
    // The layers' pixels are blue, green, red; PPM wants red first.
    for (std::size_t i = 0; i + 2 < raw.size(); i += 3) std::swap(raw[i], raw[i + 2]);
    if (std::fwrite(raw.data(), 1, raw.size(), file.get()) != raw.size() || std::fflush(file.get()) != 0)
        badInput("cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace kxhost
