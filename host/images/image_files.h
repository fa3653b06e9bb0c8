// Reading and writing image files. Frames come from TIFF (8, 16, 32-bit
// integers, 32 and 64-bit floats, one sample per pixel) or binary PGM (8 and
// 16-bit); results go to TIFF (any numeric type, or RGB), PNG (RGB or 8-bit
// grey) or PGM. Every failure is a HostError naming the file.
#pragma once

#include <string>

#include "image.h"

namespace kxhost {

// Size and element type of an image file, read from its header only.
struct ImageShape {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t type = 0;
};

// Reads a frame, recognising the format by its first bytes.
Image readImage(const std::string& path);
// Reads only the header; HostError as readImage for a file it would refuse by its header.
ImageShape readImageShape(const std::string& path);

Image readPgm(const std::string& path);
ImageShape readPgmShape(const std::string& path);
void writePgm(const std::string& path, const Image& image);  // u8 or u16
void writePpm(const std::string& path, const Image& image);  // rgb24, as binary PPM (P6)

Image readTiff(const std::string& path);
ImageShape readTiffShape(const std::string& path);
void writeTiff(const std::string& path, const Image& image);  // a numeric type or rgb24

void writePng(const std::string& path, const Image& image);  // rgb24 or u8

// Whether this build reads and writes TIFF and PNG (a Windows build may have netpbm only).
bool haveTiff();
bool havePng();

}  // namespace kxhost
