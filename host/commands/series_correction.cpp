#include "series_correction.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "image_files.h"

namespace kxhost {

namespace {

struct FinishedRun {
    Image result;
    uint32_t frames = 0;
    uint64_t wrapped = 0;
};

// What the threads share: the next run to take, the finished runs waiting
// for the writer, and the first failure.
class RunQueue {
public:
    RunQueue(std::size_t runs, std::size_t window) : runs_(runs), window_(window) {}

    // The next run to correct, or false when there is none left (or a thread failed).
    // Waits while it would run more than the window ahead of the writer.
    bool take(std::size_t& run)
    {
        std::unique_lock lock(mutex_);
        if (failed_ || next_ >= runs_) return false;
        run = next_++;
        changed_.wait(lock, [&] { return failed_ || run < delivered_ + window_; });
        return !failed_;
    }

    void finish(std::size_t run, FinishedRun&& finished)
    {
        std::lock_guard lock(mutex_);
        waiting_.emplace(run, std::move(finished));
        changed_.notify_all();
    }

    void fail(std::exception_ptr error)
    {
        std::lock_guard lock(mutex_);
        if (!failed_) error_ = error;
        failed_ = true;
        changed_.notify_all();
    }

    // The run the writer needs next, once corrected; false after a failure.
    bool nextInOrder(FinishedRun& finished)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failed_ || waiting_.count(delivered_) > 0; });
        if (failed_) return false;
        const auto it = waiting_.find(delivered_);
        finished = std::move(it->second);
        waiting_.erase(it);
        ++delivered_;
        changed_.notify_all();
        return true;
    }

    std::exception_ptr error() const { return error_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t runs_;
    std::size_t window_;
    std::size_t next_ = 0;
    std::size_t delivered_ = 0;
    std::map<std::size_t, FinishedRun> waiting_;
    bool failed_ = false;
    std::exception_ptr error_;
};

}  // namespace

SeriesOutcome correctSeries(const MathLayer& layer, const CorrectionSteps& steps,
                            const std::vector<FrameLocation>& frames, uint32_t width, uint32_t height,
                            uint32_t inputType, unsigned threads,
                            const std::function<void(std::size_t, const Image&)>& deliver)
{
    const std::size_t perRun = std::max(steps.sumFrames, 1U);
    const std::size_t runs = (frames.size() + perRun - 1) / perRun;
    const std::size_t workers = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(runs, 1));
    // The layer's instance table is not guarded: instances are made and
    // deleted on this thread only, while no other thread calls the layer.
    std::vector<std::unique_ptr<OnlineCorrection>> corrections;
    for (std::size_t k = 0; k < workers; ++k)
        corrections.push_back(std::make_unique<OnlineCorrection>(layer, steps, width, height, inputType));

    // Two runs per thread keep every thread busy while the writer catches up.
    RunQueue queue(runs, 2 * workers);
    const auto work = [&](OnlineCorrection& correction) {
        try {
            std::size_t run = 0;
            while (queue.take(run)) {
                correction.restartRun();
                const std::size_t first = run * perRun;
                const std::size_t last = std::min(frames.size(), first + perRun);
                for (std::size_t k = first; k < last; ++k)
                    correction.process(readFrame(frames[k].path, frames[k].index));
                queue.finish(run, {correction.output(), static_cast<uint32_t>(last - first),
                                   correction.wrappedInOutput()});
            }
        } catch (...) {
            queue.fail(std::current_exception());
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t k = 0; k < workers; ++k) pool.emplace_back(work, std::ref(*corrections[k]));

    SeriesOutcome outcome;
    try {
        FinishedRun finished;
        while (outcome.results < runs && queue.nextInOrder(finished)) {
            deliver(outcome.results, finished.result);
            ++outcome.results;
            outcome.framesInLastResult = finished.frames;
            outcome.wrappedElements += finished.wrapped;
            outcome.resultsWithWrap += finished.wrapped > 0 ? 1 : 0;
        }
    } catch (...) {
        queue.fail(std::current_exception());
    }
    for (std::thread& thread : pool) thread.join();
    if (queue.error()) std::rethrow_exception(queue.error());
    return outcome;
}

}  // namespace kxhost
