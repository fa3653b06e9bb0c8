/*
 * Turns frames of numbers into what a viewer can show: statistics with histograms, 8-bit pixels,
 * single values and line profiles. The element type is chosen by a switch, and typed templates
 * then do the work on doubles. For display, integer frames can go through the math layer's
 * demosaicing under its lock, while the grey route needs no layer at all. Both share one curve
 * table for gamma and logarithm. The last functions carry positions and mosaic patterns between
 * the camera's frame and the flipped and turned one, and must follow the same order of steps as
 * the pipeline.
 */
#include "live_render.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "bayer_conversion.h"
#include "host_error.h"
#include "math_layer_lock.h"
#include "png_stream.h"

namespace kxhost {

namespace {

// Colour of the site at (row, column) for a pattern code: 0 red, 1 green, 2 blue.
using Tile = std::array<std::array<int, 2>, 2>;

// A code outside 1 to 4 is treated as 4, so a lookup does not fail.
Tile tileOf(uint16_t pattern)
{
    switch (pattern) {
    case 1: return {{{0, 1}, {1, 2}}};   // R G / G B
    case 2: return {{{1, 2}, {0, 1}}};   // G B / R G
    case 3: return {{{2, 1}, {1, 0}}};   // B G / G R
    default: return {{{1, 0}, {2, 1}}};  // G R / B G
    }
}

// The inverse of tileOf(). A tile that matches none of the four layouts, as a frame one element
// wide can produce, gives 4.
uint16_t patternOf(const Tile& tile)
{
    for (uint16_t code = 1; code <= 4; ++code)
        if (tileOf(code) == tile) return code;
    return 4;
}

template <class T>
double elementAt(const Image& frame, std::size_t i)
{
    return static_cast<double>(frame.elements<T>()[i]);
}

// Chooses the type on each call, which suits single lookups; whole frames go through
// visitElements(), which chooses once. An unknown type reads as NaN here.
double elementValue(const Image& frame, std::size_t i)
{
    switch (frame.type) {
    case KXD_U8: return elementAt<uint8_t>(frame, i);
    case KXD_I8: return elementAt<int8_t>(frame, i);
    case KXD_U16: return elementAt<uint16_t>(frame, i);
    case KXD_I16: return elementAt<int16_t>(frame, i);
    case KXD_U32: return elementAt<uint32_t>(frame, i);
    case KXD_I32: return elementAt<int32_t>(frame, i);
    case KXD_F32: return elementAt<float>(frame, i);
    case KXD_F64: return elementAt<double>(frame, i);
    default: return std::numeric_limits<double>::quiet_NaN();
    }
}

// One pass over a frame of T, with the element type known to the loop.
template <class T, class Visit>
void forEachElement(const Image& frame, Visit&& visit)
{
    const T* values = frame.elements<T>();
    for (uint32_t row = 0; row < frame.height; ++row)
        for (uint32_t column = 0; column < frame.width; ++column)
            visit(row, column, static_cast<double>(values[std::size_t{row} * frame.width + column]));
}

template <class Visit>
void visitElements(const Image& frame, Visit&& visit)
{
    switch (frame.type) {
    case KXD_U8: return forEachElement<uint8_t>(frame, visit);
    case KXD_I8: return forEachElement<int8_t>(frame, visit);
    case KXD_U16: return forEachElement<uint16_t>(frame, visit);
    case KXD_I16: return forEachElement<int16_t>(frame, visit);
    case KXD_U32: return forEachElement<uint32_t>(frame, visit);
    case KXD_I32: return forEachElement<int32_t>(frame, visit);
    case KXD_F32: return forEachElement<float>(frame, visit);
    case KXD_F64: return forEachElement<double>(frame, visit);
    default: badInput("a frame of " + typeName(frame.type) + " elements has no values to show");
    }
}

// The display curve after the limits: 4096 steps of the mapped value to a byte.
std::array<uint8_t, 4096> curveTable(const DisplaySettings& display)
{
    std::array<uint8_t, 4096> table{};
    for (std::size_t k = 0; k < table.size(); ++k) {
        // Samples the middle of each step, so t is never 0 or 1. At gamma 1 step 0 gives byte 0,
        // and step 4095 gives 255.97, cut to 255.
        double t = (static_cast<double>(k) + 0.5) / static_cast<double>(table.size());
        // Keeps the ends in place: t = 0 stays 0, and t = 1 becomes log10(1000) / 3 = 1.
        if (display.log) t = std::log10(1.0 + 999.0 * t) / 3.0;
        t = std::pow(t, display.gamma);
        table[k] = static_cast<uint8_t>(std::clamp(t * 256.0, 0.0, 255.0));
    }
    return table;
}

DisplayImage renderGrey(const Image& frame, const DisplaySettings& display)
{
    const std::array<uint8_t, 4096> curve = curveTable(display);
    const double span = display.maximum - display.minimum;
    // Limits that coincide or are reversed give scale 0 instead of a division by zero; finite
    // values then take the first step of the curve. With limits 0 to 4095, value 2048 becomes step
    // 2048.5 and byte 128.
    const double scale = span > 0 ? 4096.0 / span : 0.0;
    DisplayImage image{frame.width, frame.height, 1, std::vector<uint8_t>(frame.elementCount())};
    uint8_t* grey = image.pixels.data();
    visitElements(frame, [&](uint32_t row, uint32_t column, double value) {
        const double step = (value - display.minimum) * scale;
        uint8_t shown = 0;  // NaN below the lower limit, as the page draws it
        // The comparisons must come before the cast: converting a negative, huge or NaN double to
        // an index is undefined. Values above the upper limit take the last step, those below the
        // lower one stay 0.
        if (step >= 4095.0)
            shown = curve[4095];
        else if (step >= 0.0)
            shown = curve[static_cast<std::size_t>(step)];
        grey[std::size_t{row} * frame.width + column] = shown;
    });
    return image;
}

DisplayImage renderColour(const MathLayer& layer, const Image& frame, uint16_t pattern, const DisplaySettings& display)
{
    BayerSettings bayer;
    bayer.pattern = pattern;
    bayer.shift = 0;
    // Limits less than one unit apart are widened to one, which keeps the gain at 256 or below.
    // Limits 0 to 4096 give a gain of 0.0625.
    const double span = std::max(display.maximum - display.minimum, 1.0);
    // Rounded down, since the cast alone would turn -0.5 into 0 and not -1, and clamped because a
    // double outside the 32-bit range cannot be cast.
    const double lowest = std::clamp(std::floor(display.minimum), -2147483648.0, 2147483647.0);
    bayer.offsets.fill(static_cast<int32_t>(lowest));
    bayer.gains.fill(256.0 / span);
    Image colour;
    {
        // Held for the demosaicing alone; the curve below works on our own buffer after the lock
        // is released.
        std::lock_guard<std::mutex> lock(mathLayerLock());
        colour = demosaic(layer, frame, bayer);
    }
    if (display.log || display.gamma != 1.0) {
        const std::array<uint8_t, 4096> curve = curveTable(display);
        // The layer has already stretched to bytes, so each byte looks up the middle of its 16
        // curve steps: 128 reads entry 2056 and 255 reads entry 4088. Limits are not applied a
        // second time.
        for (unsigned char& byte : colour.bytes) byte = curve[std::size_t{byte} * 16 + 8];
    }
    return {colour.width, colour.height, 3, std::move(colour.bytes)};
}

}  // namespace

namespace {

// NaN and infinities are left out of the statistics. For integer types the test is settled at
// compile time and costs the loops nothing.
template <class T>
bool counts(T value)
{
    if constexpr (std::is_floating_point_v<T>)
        return std::isfinite(value);
    else
        return true;
}

// Two passes over a frame of T: the extremes and sums, then the bins. The
// colours of a row alternate between two sites, known before the row starts.
template <class T>
void summariseTyped(const Image& frame, const Tile& tile, FrameSummary& summary)
{
    const T* values = frame.elements<T>();
    const uint32_t width = frame.width;
    // Starting from the infinities lets the first counted value replace both extremes.
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    double total = 0;
    double squares = 0;
    std::array<double, 3> totals{};
    std::array<uint64_t, 3> sites{};
    for (uint32_t row = 0; row < frame.height; ++row) {
        const T* line = values + std::size_t{row} * width;
        // Even and odd columns are walked separately, so each inner loop adds to one colour. In
        // row 0 of pattern 1, parity 0 is red and parity 1 green.
        for (uint32_t parity = 0; parity < 2; ++parity) {
            double sum = 0;
            uint64_t count = 0;
            for (uint32_t column = parity; column < width; column += 2) {
                const T value = line[column];
                if (!counts(value)) continue;
                const auto v = static_cast<double>(value);
                lowest = std::min(lowest, v);
                highest = std::max(highest, v);
                sum += v;
                squares += v * v;
                ++count;
            }
            const auto site = static_cast<std::size_t>(tile[row % 2][parity]);
            totals[site] += sum;
            sites[site] += count;
            total += sum;
            summary.finite += count;
        }
    }
    // Without a finite value the summary keeps its zeros and empty bins, and the divisions below
    // are not reached.
    if (summary.finite == 0) return;
    const auto finite = static_cast<double>(summary.finite);
    summary.minimum = lowest;
    summary.maximum = highest;
    summary.mean = total / finite;
    // Mean of the squares less the square of the mean: values 1 and 3 give 5 - 4 = 1. Rounding can
    // push the difference of a flat frame just below zero, where the root would be NaN.
    summary.standardDeviation = std::sqrt(std::max(0.0, squares / finite - summary.mean * summary.mean));
    for (std::size_t c = 0; c < 3; ++c)
        summary.means[c] = sites[c] > 0 ? totals[c] / static_cast<double>(sites[c]) : 0.0;
    const double binWidth = (highest - lowest) / static_cast<double>(kHistogramBins);
    // A frame of one single value has bins of width 0; the factor 0 then puts all its elements
    // into the first bin.
    const double perBin = binWidth > 0 ? 1.0 / binWidth : 0.0;
    for (uint32_t row = 0; row < frame.height; ++row) {
        const T* line = values + std::size_t{row} * width;
        for (uint32_t parity = 0; parity < 2; ++parity) {
            uint32_t* bins = summary.histograms[static_cast<std::size_t>(tile[row % 2][parity])].data();
            for (uint32_t column = parity; column < width; column += 2) {
                const T value = line[column];
                if (!counts(value)) continue;
                const auto bin = static_cast<std::size_t>((static_cast<double>(value) - lowest) * perBin);
                // The maximum itself lands one past the end: from 0 to 255, value 255 computes bin
                // 256 and is counted in bin 255.
                ++bins[std::min(bin, kHistogramBins - 1)];
            }
        }
    }
}

}  // namespace

FrameSummary summarise(const Image& frame, uint16_t pattern)
{
    FrameSummary summary;
    summary.width = frame.width;
    summary.height = frame.height;
    summary.type = frame.type;
    // Sized before the typed pass, which indexes the bins without checking. It also gives a frame
    // without finite values full-length histograms.
    for (auto& histogram : summary.histograms) histogram.assign(kHistogramBins, 0);
    const Tile tile = tileOf(pattern);
    switch (frame.type) {
    case KXD_U8: summariseTyped<uint8_t>(frame, tile, summary); break;
    case KXD_I8: summariseTyped<int8_t>(frame, tile, summary); break;
    case KXD_U16: summariseTyped<uint16_t>(frame, tile, summary); break;
    case KXD_I16: summariseTyped<int16_t>(frame, tile, summary); break;
    case KXD_U32: summariseTyped<uint32_t>(frame, tile, summary); break;
    case KXD_I32: summariseTyped<int32_t>(frame, tile, summary); break;
    case KXD_F32: summariseTyped<float>(frame, tile, summary); break;
    case KXD_F64: summariseTyped<double>(frame, tile, summary); break;
    default: badInput("a frame of " + typeName(frame.type) + " elements has no values to show");
    }
    return summary;
}

bool showsInColour(uint32_t type)
{
    // Signed bytes are not in the list, so they are shown in grey as the floating types are.
    return type == KXD_U8 || type == KXD_U16 || type == KXD_I16 || type == KXD_U32 || type == KXD_I32;
}

DisplayImage renderForDisplay(const MathLayer& layer, const Image& frame, uint16_t pattern,
                              const DisplaySettings& display)
{
    // A request for colour that the type cannot meet falls back to grey; the channel count of the
    // result tells which it was.
    if (display.colour && showsInColour(frame.type)) return renderColour(layer, frame, pattern, display);
    return renderGrey(frame, display);
}

std::string encodeDisplayPng(const DisplayImage& image, bool compress)
{
    return encodePng(image.pixels.data(), image.width, image.height, image.channels, image.channels == 3, compress);
}

double valueAt(const Image& frame, int64_t x, int64_t y)
{
    // Signed positions let a point left of or above the frame be recognised before it becomes an
    // index.
    if (x < 0 || y < 0 || x >= frame.width || y >= frame.height) return std::numeric_limits<double>::quiet_NaN();
    return elementValue(frame, static_cast<std::size_t>(y) * frame.width + static_cast<std::size_t>(x));
}

std::vector<double> lineProfile(const Image& frame, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    // Both ends are included: from (0, 0) to (4, 2) there are 4 steps and 5 values, with rows 0,
    // 1, 1, 2, 2, as halves round away from zero.
    const int64_t steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(steps) + 1);
    for (int64_t k = 0; k <= steps; ++k) {
        // A line whose ends coincide has no steps and yields its one value; the test avoids 0 / 0.
        const double f = steps == 0 ? 0.0 : static_cast<double>(k) / static_cast<double>(steps);
        const auto x = static_cast<int64_t>(std::llround(static_cast<double>(x0) + f * static_cast<double>(x1 - x0)));
        const auto y = static_cast<int64_t>(std::llround(static_cast<double>(y0) + f * static_cast<double>(y1 - y0)));
        values.push_back(valueAt(frame, x, y));
    }
    return values;
}

// Width and height are those of the camera's frame. In a frame 4 wide and 3 high, a turn alone
// moves (0, 0) to (2, 0). Positions are not checked, so a point outside stays outside.
std::array<int64_t, 2> toCorrected(int64_t x, int64_t y, uint32_t width, uint32_t height, const Orientation& o)
{
    const int64_t w = width;
    const int64_t h = height;
    if (o.flipVertical) y = h - 1 - y;
    if (o.flipHorizontal) x = w - 1 - x;
    // Turned clockwise: the element at row y, column x moves to row x, column h-1-y.
    if (o.rotate90) return {h - 1 - y, x};
    return {x, y};
}

// Undoes the steps in reverse order, the turn before the flips, with the camera frame's width and
// height. In the 4 x 3 example (2, 0) comes back to (0, 0).
std::array<int64_t, 2> toRaw(int64_t x, int64_t y, uint32_t width, uint32_t height, const Orientation& o)
{
    const int64_t w = width;
    const int64_t h = height;
    int64_t rawX = x;
    int64_t rawY = y;
    if (o.rotate90) {
        rawX = y;
        rawY = h - 1 - x;
    }
    if (o.flipVertical) rawY = h - 1 - rawY;
    if (o.flipHorizontal) rawX = w - 1 - rawX;
    return {rawX, rawY};
}

// Asks where the top left 2 x 2 sites came from. Pattern 1 flipped horizontally in a frame 4 wide
// starts at column 3, a green site, and becomes pattern 4; in a frame 5 wide it starts at column 4
// and stays 1.
uint16_t orientedPattern(uint16_t pattern, uint32_t width, uint32_t height, const Orientation& orientation)
{
    const Tile tile = tileOf(pattern);
    Tile oriented{};
    // Where each of the four parities of the oriented frame came from in the camera's.
    const uint32_t outWidth = orientation.rotate90 ? height : width;
    const uint32_t outHeight = orientation.rotate90 ? width : height;
    for (uint32_t row = 0; row < 2; ++row)
        for (uint32_t column = 0; column < 2; ++column) {
            // The remainder keeps the position inside a frame only one element wide or high.
            const std::array<int64_t, 2> from =
                toRaw(column % std::max(outWidth, 1U), row % std::max(outHeight, 1U), width, height, orientation);
            oriented[row][column] = tile[static_cast<std::size_t>(from[1] % 2)][static_cast<std::size_t>(from[0] % 2)];
        }
    return patternOf(oriented);
}

}  // namespace kxhost
