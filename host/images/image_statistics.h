// Summary statistics of one frame, for a quick look at a result: extremes,
// mean, standard deviation and a histogram over the finite values.
#pragma once

#include <cstdint>
#include <vector>

#include "image.h"

namespace kxhost {

struct FrameStatistics {
    uint64_t count = 0;      // finite values
    uint64_t nonFinite = 0;  // NaN and infinities of a floating frame, left out of the rest
    double minimum = 0;
    double maximum = 0;
    double mean = 0;
    double standardDeviation = 0;     // of the population: the frame is all there is
    std::vector<uint64_t> histogram;  // bins of equal width from minimum to maximum, the last one closed
};

// HostError (bad file) for an element type without numbers (colour).
FrameStatistics frameStatistics(const Image& frame, std::size_t bins);

}  // namespace kxhost
