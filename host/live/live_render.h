// What the page sees of a frame: its histograms per colour of the mosaic,
// the frame mapped through the display limits into a PNG (grey, or colour
// through the math layer's typed Bayer interpolation), single values and
// line profiles in full precision.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "math_layer.h"

namespace kxhost {

constexpr std::size_t kHistogramBins = 256;

struct FrameSummary {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t type = 0;
    uint64_t finite = 0;
    double minimum = 0;
    double maximum = 0;
    double mean = 0;
    double standardDeviation = 0;  // of the population
    // Red, green and blue sites of the mosaic, bins of equal width from minimum to maximum.
    std::array<std::vector<uint32_t>, 3> histograms;
    std::array<double, 3> means{};
};

// pattern: the Bayer pattern code of the frame's layout (1 to 4).
FrameSummary summarise(const Image& frame, uint16_t pattern);

struct DisplaySettings {
    double minimum = 0;
    double maximum = 4095;
    double gamma = 1;  // the mapped value t (0 to 1) is shown as t^gamma
    bool log = false;  // t is first taken as log10(1 + 999 t) / 3
    bool colour = false;
};

// An integer frame can be shown in colour; the typed interpolation takes no floating mosaic.
bool showsInColour(uint32_t type);

// Bytes ready for the PNG encoder: grey, or blue, green, red pixels.
struct DisplayImage {
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 1;
    std::vector<uint8_t> pixels;
};

// The frame through the display limits and curve; in colour the limits
// become the interpolation's offsets and gains, so the layer stretches as it
// demosaics.
DisplayImage renderForDisplay(const MathLayer& layer, const Image& frame, uint16_t pattern,
                              const DisplaySettings& display);
// compress: Huffman coding of the filtered rows, for a network; else stored, for the loopback address.
std::string encodeDisplayPng(const DisplayImage& image, bool compress);

// The value at column x, row y (NaN outside the frame).
double valueAt(const Image& frame, int64_t x, int64_t y);

// Values along the line from (x0, y0) to (x1, y1), one per step of the longer axis.
std::vector<double> lineProfile(const Image& frame, int64_t x0, int64_t y0, int64_t x1, int64_t y1);

// Orientation of the pre-steps: the flips, then the quarter turn clockwise.
struct Orientation {
    bool flipVertical = false;
    bool flipHorizontal = false;
    bool rotate90 = false;
};

// The pattern code of a frame of width x height (before the pre-steps) after them.
uint16_t orientedPattern(uint16_t pattern, uint32_t width, uint32_t height, const Orientation& orientation);

// Where a position of the camera's frame lands after the pre-steps, and back.
std::array<int64_t, 2> toCorrected(int64_t x, int64_t y, uint32_t width, uint32_t height, const Orientation& o);
std::array<int64_t, 2> toRaw(int64_t x, int64_t y, uint32_t width, uint32_t height, const Orientation& o);

}  // namespace kxhost
