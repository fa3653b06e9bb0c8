// Reading and writing image files. Frames come from TIFF (8, 16, 32-bit
// integers, 32 and 64-bit floats, one sample per pixel; a multi-page file
// is a series), FITS (images and cubes) or binary PGM (8 and 16-bit);
// results go to TIFF (any numeric type, or RGB), FITS (any numeric type),
// PNG (RGB or 8-bit grey), PGM or PPM. Every failure is a HostError naming
// the file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "image.h"

namespace kxhost {

// Size and element type of an image file's frames, read from its headers only.
struct ImageShape {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t type = 0;
    uint32_t frames = 1;  // pages of a multi-page TIFF
};

// Results written one after the other into one file (a multi-page TIFF) or
// into numbered files.
class SeriesWriter {
public:
    virtual ~SeriesWriter() = default;
    virtual void append(const Image& image) = 0;
    virtual void finish() = 0;  // HostError when the file cannot be completed
};

// The formats kxhost writes, named by a file's extension.
enum class OutputFormat { Tiff, Png, Pgm, Ppm, Fits };

// The format path's extension names (.tif .tiff .png .pgm .ppm .fits .fit .fts, any case).
// HostError (bad argument) for another extension, or for an element type
// that format cannot hold; checked before any work is done.
OutputFormat outputFormatFor(const std::string& path, uint32_t type);

// Writes image in the format its path's extension names.
void writeImage(const std::string& path, const Image& image);

// Whether the format holds a series of frames in one file.
bool holdsSeries(OutputFormat format);

// What a series of results will be, known before the first is written.
struct SeriesDescription {
    uint32_t type = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::size_t count = 1;
    bool stack = false;                // one file (multi-page TIFF, FITS cube), else numbered files
    std::vector<std::string> history;  // how the results were made: FITS HISTORY cards
};

// The results into path: one multi-page TIFF or FITS cube when stack (the
// format must hold a series), else path itself for one result and
// numbered files (out-0001.tif, ...) for more.
std::unique_ptr<SeriesWriter> openSeriesWriter(const std::string& path, const SeriesDescription& series);

// Reads a frame (the first of a multi-page file), recognising the format by its first bytes.
Image readImage(const std::string& path);
// Frame index (from 0) of a file.
Image readFrame(const std::string& path, uint32_t index);
// Reads only the header; HostError as readImage for a file it would refuse by its header.
ImageShape readImageShape(const std::string& path);

Image readPgm(const std::string& path);
ImageShape readPgmShape(const std::string& path);
void writePgm(const std::string& path, const Image& image);  // u8 or u16
void writePpm(const std::string& path, const Image& image);  // rgb24, as binary PPM (P6)

Image readTiff(const std::string& path);
Image readTiffPage(const std::string& path, uint32_t page);
// Every page must have the first one's shape and type.
ImageShape readTiffShape(const std::string& path);
void writeTiff(const std::string& path, const Image& image);  // a numeric type or rgb24
std::unique_ptr<SeriesWriter> openTiffStack(const std::string& path, uint64_t totalBytes);

void writePng(const std::string& path, const Image& image);  // rgb24 or u8

// FITS: the first image HDU, 2-D (one frame) or 3-D (NAXIS3 frames).
ImageShape readFitsShape(const std::string& path);
Image readFitsFrame(const std::string& path, uint32_t index);
// A 2-D image for one result, a cube of series.count frames for more.
std::unique_ptr<SeriesWriter> openFitsCube(const std::string& path, const SeriesDescription& series);

// Whether this build reads and writes TIFF, PNG and FITS (a Windows build may have netpbm only).
bool haveTiff();
bool havePng();
bool haveFits();

}  // namespace kxhost
