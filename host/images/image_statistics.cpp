#include "image_statistics.h"

#include <algorithm>
#include <cmath>

#include "host_error.h"

namespace kxhost {

namespace {

template <class T>
std::vector<double> finiteValues(const Image& frame, uint64_t& nonFinite)
{
    const T* elements = frame.elements<T>();
    std::vector<double> values;
    values.reserve(frame.elementCount());
    for (std::size_t i = 0; i < frame.elementCount(); ++i) {
        const double v = static_cast<double>(elements[i]);
        if (std::isfinite(v))
            values.push_back(v);
        else
            ++nonFinite;
    }
    return values;
}

std::vector<double> valuesOf(const Image& frame, uint64_t& nonFinite)
{
    switch (frame.type) {
    case KXD_I8: return finiteValues<int8_t>(frame, nonFinite);
    case KXD_I16: return finiteValues<int16_t>(frame, nonFinite);
    case KXD_I32: return finiteValues<int32_t>(frame, nonFinite);
    case KXD_F32: return finiteValues<float>(frame, nonFinite);
    case KXD_F64: return finiteValues<double>(frame, nonFinite);
    case KXD_U8: return finiteValues<uint8_t>(frame, nonFinite);
    case KXD_U16: return finiteValues<uint16_t>(frame, nonFinite);
    case KXD_U32: return finiteValues<uint32_t>(frame, nonFinite);
    default: badInput("statistics need numbers, not " + typeName(frame.type) + " elements");
    }
}

}  // namespace

FrameStatistics frameStatistics(const Image& frame, std::size_t bins)
{
    FrameStatistics stats;
    const std::vector<double> values = valuesOf(frame, stats.nonFinite);
    stats.count = values.size();
    stats.histogram.assign(std::max<std::size_t>(bins, 1), 0);
    if (values.empty()) return stats;
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    stats.minimum = *lowest;
    stats.maximum = *highest;
    // Two passes: the deviations from the mean keep their precision where a running sum of squares would not.
    double sum = 0;
    for (double v : values) sum += v;
    stats.mean = sum / static_cast<double>(values.size());
    double squares = 0;
    for (double v : values) squares += (v - stats.mean) * (v - stats.mean);
    stats.standardDeviation = std::sqrt(squares / static_cast<double>(values.size()));

    const double span = stats.maximum - stats.minimum;
    const std::size_t last = stats.histogram.size() - 1;
    for (double v : values) {
        const std::size_t bin =
            span > 0
                ? std::min(last, static_cast<std::size_t>((v - stats.minimum) / span * static_cast<double>(last + 1)))
                : 0;
        ++stats.histogram[bin];
    }
    return stats;
}

}  // namespace kxhost
