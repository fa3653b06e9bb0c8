// A synthetic colour camera for the demo: a test chart of 24 colour patches
// seen through a G R / B G Bayer mosaic, with a dark offset that varies from
// column to column, lens vignetting and noise, as 12-bit samples in u16.
#pragma once

#include <cstdint>
#include <vector>

#include "image.h"

namespace kxhost {

struct SyntheticSeries {
    Image dark;                 // the offset a covered sensor shows, averaged over many frames
    Image flat;                 // an even white field through the same lens, with the offset
    std::vector<Image> frames;  // the chart, each frame with its own noise
};

// The mosaic layout of the synthetic sensor: pattern code 4, G R / B G.
constexpr uint16_t kSyntheticPattern = 4;

// Full scale of the sensor's samples.
constexpr uint32_t kSyntheticFullScale = 4095;

// Counts of a white patch at the centre, and the read noise (standard deviation, counts).
constexpr double kSyntheticSignalScale = 3200.0;
constexpr double kSyntheticReadNoise = 6.0;

// The model behind the frames, for a camera that makes its own as it runs (kxhost live).
int syntheticChannelAt(uint32_t row, uint32_t column);  // 0 red, 1 green, 2 blue
// Reflectance of the chart, 0 to 1.
double syntheticChartAt(uint32_t row, uint32_t column, uint32_t width, uint32_t height, int channel);
double syntheticVignettingAt(uint32_t row, uint32_t column, uint32_t width, uint32_t height);
double syntheticDarkAt(uint32_t row, uint32_t column);  // counts

// The same seed gives the same series.
SyntheticSeries makeSyntheticSeries(uint32_t width, uint32_t height, uint32_t frames, uint32_t seed);

}  // namespace kxhost
