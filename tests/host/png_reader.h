// Reads a PNG written by kxhost back as blue, green, red pixels.
#pragma once

#include <png.h>

#include <string>
#include <vector>

namespace kxtest {

struct ColourPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<unsigned char> bgr;  // 3 bytes per pixel, rows without gaps
    bool read = false;
};

inline ColourPicture readPngAsBgr(const std::string& path)
{
    ColourPicture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return picture;
    image.format = PNG_FORMAT_BGR;
    picture.width = image.width;
    picture.height = image.height;
    picture.bgr.resize(PNG_IMAGE_SIZE(image));
    picture.read = png_image_finish_read(&image, nullptr, picture.bgr.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return picture;
}

}  // namespace kxtest
