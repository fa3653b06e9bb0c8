// A long series through the online pipeline on several threads. The series
// falls into independent runs (one frame each, or the frames one sum
// adds); each thread has its own math instance and corrects whole runs, so
// the results are those of one thread, bit for bit. Results are handed on
// in series order, and a thread waits rather than run far ahead of the
// writer: memory holds the threads' frames in flight, not the series.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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

// Frame k of a series into frame (the calling thread's own, which the
// pipeline then rearranges in place), on any thread.
using FrameSource = std::function<void(std::size_t k, Image& frame)>;

// Math instances for threads (at least 1) workers, made and deleted on the
// thread that owns this object: the layer's instance table is not guarded,
// so no other thread may call the layer meanwhile.
class SeriesCorrector {
public:
    SeriesCorrector(const MathLayer& layer, const CorrectionSteps& steps, uint32_t width, uint32_t height,
                    uint32_t inputType, unsigned threads);
    ~SeriesCorrector();
    SeriesCorrector(const SeriesCorrector&) = delete;
    SeriesCorrector& operator=(const SeriesCorrector&) = delete;

    // count frames of width x height inputType, on as many of the workers as
    // there are runs; deliver(k, result) is called for k = 0, 1, ... in order
    // on the calling thread. The first failure of any thread is rethrown.
    SeriesOutcome run(std::size_t count, const FrameSource& frameAt,
                      const std::function<void(std::size_t, const Image&)>& deliver);

    std::size_t workers() const { return corrections_.size(); }

private:
    std::size_t framesPerRun_;
    std::vector<std::unique_ptr<OnlineCorrection>> corrections_;
};

// The frames of files, read when a thread needs them.
FrameSource framesFromFiles(const std::vector<FrameLocation>& frames);

}  // namespace kxhost
