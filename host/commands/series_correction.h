// A long series through the online pipeline, with reading, correcting and
// writing overlapped: one reader thread takes the frames in order, workers
// (each with its own math instance) correct whole runs (one frame each, or
// the frames one sum adds), and the calling thread writes the results in
// series order; while the first frames go through, a short-lived thread
// makes the frame buffers and result images the pipeline will hold. The
// results are those of one thread, bit for bit.
//
// What is in flight is bounded by a memory budget, never by the length of
// the series: the workers' instances and a few frames and results each. By
// default the workers start at one and grow only while one more measurably
// helps (the reader waits for the workers, and the frames corrected per
// second rise): a series bound by the disk or the memory bus keeps few.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image.h"
#include "math_layer.h"
#include "online_correction.h"

namespace kxhost {

struct SeriesOutcome {
    std::size_t results = 0;
    uint32_t framesInLastResult = 0;  // fewer than the sum asks when the series ends early
    uint64_t wrappedElements = 0;     // over every result, when counting wraps
    std::size_t resultsWithWrap = 0;
    unsigned workers = 0;          // the most that corrected at once
    bool limitedByBudget = false;  // fewer workers than asked for, to stay within the memory budget
};

// Frame k of a series into frame. Called for k = 0, 1, ... in order, on one
// thread of its own, so a source may read a file front to back; frame may
// hold an earlier frame's buffer, to be reused or replaced. The pipeline
// then rearranges the frame in place.
using FrameSource = std::function<void(std::size_t k, Image& frame)>;

inline constexpr uint64_t kDefaultSeriesMemory = uint64_t{384} << 20;

struct SeriesResources {
    unsigned threads = 0;  // workers; 0: as many as help, up to the processors
    uint64_t memoryBudget = kDefaultSeriesMemory;
    unsigned processors = 0;  // 0: those this process may use
};

// The bytes a series holds: the fixed part is the reader's and the writer's
// frame and result beyond the workers'; each worker adds its instance's
// copies, its frame and its result.
struct SeriesFootprint {
    uint64_t frame = 0;
    uint64_t result = 0;
    uint64_t instance = 0;  // an estimate: the instance's buffers and its copies of the references
    uint64_t perWorker() const { return instance + frame + result; }
    uint64_t fixed() const { return 2 * (frame + result); }
};

struct SeriesPlan {
    unsigned first = 1;  // workers at the start
    unsigned most = 1;   // workers it may grow to
    bool grows = false;  // more are added while they help
    bool limitedByBudget = false;
};

// Never more workers than runs, nor (by default) than processors; never more
// than the budget holds, but always one.
SeriesPlan planSeries(const SeriesResources& resources, std::size_t runs, const SeriesFootprint& footprint);

// Math instances are made in run() on the thread that owns this object
// before the workers start (the constructor checks the frames and
// references only), or on the thread of a worker added later while no
// other worker is inside the layer (its instance table is not guarded), and
// are deleted with this object.
class SeriesCorrector {
public:
    SeriesCorrector(const MathLayer& layer, const CorrectionSteps& steps, uint32_t width, uint32_t height,
                    uint32_t inputType, const SeriesResources& resources = {});
    ~SeriesCorrector();
    SeriesCorrector(const SeriesCorrector&) = delete;
    SeriesCorrector& operator=(const SeriesCorrector&) = delete;

    // count frames of width x height inputType; deliver(k, result) is called
    // for k = 0, 1, ... in order on the calling thread. The first failure of
    // any thread (the source's, a worker's, deliver's) stops the others and
    // is rethrown.
    SeriesOutcome run(std::size_t count, const FrameSource& frameAt,
                      const std::function<void(std::size_t, const Image&)>& deliver);

    const SeriesFootprint& footprint() const { return footprint_; }

private:
    OnlineCorrection& addInstance();

    const MathLayer& layer_;
    CorrectionSteps steps_;
    uint32_t width_;
    uint32_t height_;
    uint32_t inputType_;
    SeriesResources resources_;
    std::size_t framesPerRun_;
    SeriesFootprint footprint_;
    std::vector<std::unique_ptr<OnlineCorrection>> corrections_;
    std::chrono::steady_clock::duration instanceCost_{};  // how long the first instance took to make
};

}  // namespace kxhost
