#include "image_statistics.h"

#include <algorithm>
#include <cmath>

#include "host_error.h"

namespace kxhost {

namespace {

// Passes over the frame's own elements, skipping the non-finite ones: no
// copy of the frame (as doubles it would be eight times a u8 frame).
template <class T>
FrameStatistics statisticsOf(const Image& frame, std::size_t bins)
{
    FrameStatistics stats;
    stats.histogram.assign(std::max<std::size_t>(bins, 1), 0);
    const T* elements = frame.elements<T>();
    const std::size_t count = frame.elementCount();
    const auto forEachFinite = [&](auto&& use) {
        for (std::size_t i = 0; i < count; ++i) {
            const double v = static_cast<double>(elements[i]);
            if (std::isfinite(v)) use(v);
        }
    };
    double sum = 0;
    bool first = true;
    forEachFinite([&](double v) {
        if (first || v < stats.minimum) stats.minimum = v;
        if (first || v > stats.maximum) stats.maximum = v;
        first = false;
        sum += v;
        ++stats.count;
    });
    stats.nonFinite = count - stats.count;
    if (stats.count == 0) return stats;
    const auto finite = static_cast<double>(stats.count);
    stats.mean = sum / finite;
    // Doubles near their limits (f64 data of +-1e308) overflow the sum, the
    // squares and the span: those are then taken over scaled values.
    const double scale = std::max(std::fabs(stats.minimum), std::fabs(stats.maximum));
    if (!std::isfinite(stats.mean)) {
        stats.mean = 0;
        forEachFinite([&](double v) { stats.mean += v / finite; });
    }
    // Two passes: the deviations from the mean keep their precision where a running sum of squares would not.
    double squares = 0;
    forEachFinite([&](double v) { squares += (v - stats.mean) * (v - stats.mean); });
    stats.standardDeviation = std::sqrt(squares / finite);
    if (!std::isfinite(stats.standardDeviation)) {
        squares = 0;
        forEachFinite([&](double v) {
            const double deviation = v / scale - stats.mean / scale;
            squares += deviation * deviation;
        });
        stats.standardDeviation = std::sqrt(squares / finite) * scale;
    }

    const bool halved = !std::isfinite(stats.maximum - stats.minimum);
    const double span = halved ? stats.maximum / 2 - stats.minimum / 2 : stats.maximum - stats.minimum;
    const std::size_t last = stats.histogram.size() - 1;
    forEachFinite([&](double v) {
        const double offset = halved ? v / 2 - stats.minimum / 2 : v - stats.minimum;
        const std::size_t bin =
            span > 0 ? std::min(last, static_cast<std::size_t>(offset / span * static_cast<double>(last + 1))) : 0;
        ++stats.histogram[bin];
    });
    return stats;
}

}  // namespace

FrameStatistics frameStatistics(const Image& frame, std::size_t bins)
{
    switch (frame.type) {
    case KXD_I8: return statisticsOf<int8_t>(frame, bins);
    case KXD_I16: return statisticsOf<int16_t>(frame, bins);
    case KXD_I32: return statisticsOf<int32_t>(frame, bins);
    case KXD_F32: return statisticsOf<float>(frame, bins);
    case KXD_F64: return statisticsOf<double>(frame, bins);
    case KXD_U8: return statisticsOf<uint8_t>(frame, bins);
    case KXD_U16: return statisticsOf<uint16_t>(frame, bins);
    case KXD_U32: return statisticsOf<uint32_t>(frame, bins);
    default: badInput("statistics need numbers, not " + typeName(frame.type) + " elements");
    }
}

}  // namespace kxhost
