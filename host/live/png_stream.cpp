#include "png_stream.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <stdexcept>

namespace kxhost {

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void flushNothing(png_structp) {}

// libpng reports failure by longjmp, so nothing here owns a resource that
// needs a destructor; the caller's string is only appended to.
bool writeRows(png_structp png, png_infop info, std::string* out, const uint8_t* pixels, uint32_t width,
               uint32_t height, int channels, bool bgr, bool compress)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, appendBytes, flushNothing);
    png_set_IHDR(png, info, width, height, 8, channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Huffman coding alone runs twice as fast as the fastest matching level and loses little on noisy frames.
    png_set_compression_level(png, compress ? 1 : 0);
    png_set_compression_strategy(png, compress ? Z_HUFFMAN_ONLY : Z_DEFAULT_STRATEGY);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, compress ? PNG_FILTER_SUB : PNG_FILTER_NONE);
    png_write_info(png, info);
    if (bgr) png_set_bgr(png);
    const std::size_t stride = std::size_t{width} * static_cast<std::size_t>(channels);
    for (uint32_t row = 0; row < height; ++row) png_write_row(png, pixels + stride * row);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::string encodePng(const uint8_t* pixels, uint32_t width, uint32_t height, int channels, bool bgr, bool compress)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool written = info != nullptr && writeRows(png, info, &out, pixels, width, height, channels, bgr, compress);
    png_destroy_write_struct(&png, &info);
    if (!written)
        throw std::runtime_error("PNG encoding of a " + std::to_string(width) + " x " + std::to_string(height) +
                                 " frame failed");
    return out;
}

}  // namespace kxhost
