#include "synthetic_camera.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace kxhost {

namespace {

// The 24 patches of the common colour checker, in sRGB, 6 columns by 4 rows.
constexpr std::array<std::array<uint8_t, 3>, 24> kPatches = {{
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},   {133, 128, 177}, {103, 189, 170},
    {214, 126, 44},  {80, 91, 166},   {193, 90, 99},   {94, 60, 108},   {157, 188, 64},  {224, 163, 46},
    {56, 61, 150},   {70, 148, 73},   {175, 54, 60},   {231, 199, 31},  {187, 86, 149},  {8, 133, 161},
    {243, 243, 242}, {200, 200, 200}, {160, 160, 160}, {122, 122, 121}, {85, 85, 85},    {52, 52, 52},
}};

constexpr double kDarkLevel = 200.0;  // mean dark offset, in counts
constexpr double kSignalScale = kSyntheticSignalScale;
constexpr double kReadNoise = kSyntheticReadNoise;

// Which colour a sample sees in the G R / B G layout: 0 red, 1 green, 2 blue.
int channelAt(uint32_t row, uint32_t column)
{
    const bool evenRow = row % 2 == 0;
    const bool evenColumn = column % 2 == 0;
    if (evenRow == evenColumn) return 1;
    return evenRow ? 0 : 2;
}

// Reflectance of the chart at a sample, 0 to 1: patches on a dark grey card.
double chartAt(uint32_t row, uint32_t column, uint32_t width, uint32_t height, int channel)
{
    const double x = (column + 0.5) / width * 6.0;
    const double y = (row + 0.5) / height * 4.0;
    const double fx = x - std::floor(x);
    const double fy = y - std::floor(y);
    if (fx < 0.08 || fx > 0.92 || fy < 0.08 || fy > 0.92) return 0.12;
    const auto patch = static_cast<std::size_t>(std::floor(y)) * 6 + static_cast<std::size_t>(std::floor(x));
    return kPatches[std::min<std::size_t>(patch, 23)][static_cast<std::size_t>(channel)] / 255.0;
}

// Light falls off toward the corners as the fourth power of the cosine of the field angle.
double vignettingAt(uint32_t row, uint32_t column, uint32_t width, uint32_t height)
{
    const double dx = (column + 0.5 - width / 2.0) / (width / 2.0);
    const double dy = (row + 0.5 - height / 2.0) / (width / 2.0);
    const double tangentSquared = 0.45 * (dx * dx + dy * dy);
    const double cosine = 1.0 / std::sqrt(1.0 + tangentSquared);
    return cosine * cosine * cosine * cosine;
}

// Column-to-column offset differences, as a sensor's read-out amplifiers give.
double darkAt(uint32_t row, uint32_t column)
{
    return kDarkLevel + 12.0 * std::sin(column * 0.7) + 4.0 * std::cos(row * 0.13);
}

// A count stored in u16: rounded and held to the sensor's range, so the
// conversion never sees a value outside it.
uint16_t toSample(double counts)
{
    const double held = std::clamp(std::round(counts), 0.0, static_cast<double>(kSyntheticFullScale));
    return static_cast<uint16_t>(held);
}

// One frame of expected counts per sample plus shot and read noise (noise
// scaled by noiseScale: an averaged reference frame is quieter).
Image exposeFrame(uint32_t width, uint32_t height, std::mt19937& random, double noiseScale,
                  double (*scene)(uint32_t, uint32_t, uint32_t, uint32_t, int))
{
    Image frame = Image::blank(width, height, KXD_U16);
    uint16_t* samples = frame.elements<uint16_t>();
    std::normal_distribution<double> normal(0.0, 1.0);
    for (uint32_t row = 0; row < height; ++row)
        for (uint32_t column = 0; column < width; ++column) {
            const double signal = scene(row, column, width, height, channelAt(row, column)) * kSignalScale *
                                  vignettingAt(row, column, width, height);
            const double sigma = std::sqrt(kReadNoise * kReadNoise + signal) * noiseScale;
            samples[std::size_t{row} * width + column] =
                toSample(darkAt(row, column) + signal + sigma * normal(random));
        }
    return frame;
}

double coveredScene(uint32_t, uint32_t, uint32_t, uint32_t, int) { return 0.0; }
double whiteScene(uint32_t, uint32_t, uint32_t, uint32_t, int) { return 0.8; }

}  // namespace

SyntheticSeries makeSyntheticSeries(uint32_t width, uint32_t height, uint32_t frames, uint32_t seed)
{
    std::mt19937 random(seed);
    SyntheticSeries series;
    series.dark = exposeFrame(width, height, random, 0.1, coveredScene);
    series.flat = exposeFrame(width, height, random, 0.1, whiteScene);
    for (uint32_t k = 0; k < frames; ++k) series.frames.push_back(exposeFrame(width, height, random, 1.0, chartAt));
    return series;
}

int syntheticChannelAt(uint32_t row, uint32_t column) { return channelAt(row, column); }

double syntheticChartAt(uint32_t row, uint32_t column, uint32_t width, uint32_t height, int channel)
{
    return chartAt(row, column, width, height, channel);
}

double syntheticVignettingAt(uint32_t row, uint32_t column, uint32_t width, uint32_t height)
{
    return vignettingAt(row, column, width, height);
}

double syntheticDarkAt(uint32_t row, uint32_t column) { return darkAt(row, column); }

}  // namespace kxhost
