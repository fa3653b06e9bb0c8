// A long series through the online pipeline on several threads. The series
// falls into independent runs (one frame each, or the frames one sum
// adds); each thread has its own math instance and corrects whole runs, so
// the results are those of one thread, bit for bit. Results are handed on
// in series order, and a thread waits rather than run far ahead of the
// writer: memory holds the threads' frames in flight, not the series.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image.h"
#include "math_layer.h"
#include "online_correction.h"

namespace kxhost {

// One frame of the series: a file, and the frame's index in it.
struct FrameLocation {
    std::string path;
    uint32_t index = 0;
};

struct SeriesOutcome {
    std::size_t results = 0;
    uint32_t framesInLastResult = 0;  // fewer than the sum asks when the series ends early
    uint64_t wrappedElements = 0;     // over every result, when counting wraps
    std::size_t resultsWithWrap = 0;
};

// Frames of width x height inputType, corrected with steps on threads (at
// least 1) instances; deliver(k, result) is called for k = 0, 1, ... in
// order on the calling thread. The first failure of any thread is rethrown.
SeriesOutcome correctSeries(const MathLayer& layer, const CorrectionSteps& steps,
                            const std::vector<FrameLocation>& frames, uint32_t width, uint32_t height,
                            uint32_t inputType, unsigned threads,
                            const std::function<void(std::size_t, const Image&)>& deliver);

}  // namespace kxhost
