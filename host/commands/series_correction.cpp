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

    // Result images go round between the threads and the writer instead of
    // being copied: at most one per run in flight.
    Image spareOutput(const OnlineCorrection& correction)
    {
        std::lock_guard lock(mutex_);
        if (spares_.empty()) return correction.blankOutput();
        Image spare = std::move(spares_.back());
        spares_.pop_back();
        return spare;
    }
    void returnOutput(Image&& image)
    {
        std::lock_guard lock(mutex_);
        spares_.push_back(std::move(image));
    }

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
    std::vector<Image> spares_;
};

}  // namespace

FrameSource framesFromFiles(const std::vector<FrameLocation>& frames)
{
    return [&frames](std::size_t k, Image& frame) { frame = readFrame(frames[k].path, frames[k].index); };
}

SeriesCorrector::SeriesCorrector(const MathLayer& layer, const CorrectionSteps& steps, uint32_t width, uint32_t height,
                                 uint32_t inputType, unsigned threads)
    : framesPerRun_(std::max(steps.sumFrames, 1U))
{
    for (unsigned k = 0; k < std::max(threads, 1U); ++k)
        corrections_.push_back(std::make_unique<OnlineCorrection>(layer, steps, width, height, inputType));
}

SeriesCorrector::~SeriesCorrector() = default;

SeriesOutcome SeriesCorrector::run(std::size_t count, const FrameSource& frameAt,
                                   const std::function<void(std::size_t, const Image&)>& deliver)
{
    const std::size_t perRun = framesPerRun_;
    const std::size_t runs = (count + perRun - 1) / perRun;
    const std::size_t workers = std::clamp<std::size_t>(runs, 1, corrections_.size());
    // Two runs per thread keep every thread busy while the writer catches up.
    RunQueue queue(runs, 2 * workers);
    const auto work = [&](OnlineCorrection& correction) {
        try {
            std::size_t run = 0;
            Image frame;
            while (queue.take(run)) {
                correction.restartRun();
                Image output = queue.spareOutput(correction);
                const std::size_t first = run * perRun;
                const std::size_t last = std::min(count, first + perRun);
                for (std::size_t k = first; k < last; ++k) {
                    frameAt(k, frame);
                    correction.processInto(frame, output);
                }
                queue.finish(run,
                             {std::move(output), static_cast<uint32_t>(last - first), correction.wrappedInOutput()});
            }
        } catch (...) {
            queue.fail(std::current_exception());
        }
    };
    std::vector<std::thread> pool;
    SeriesOutcome outcome;
    try {
        for (std::size_t k = 0; k < workers; ++k) pool.emplace_back(work, std::ref(*corrections_[k]));
        FinishedRun finished;
        while (outcome.results < runs && queue.nextInOrder(finished)) {
            deliver(outcome.results, finished.result);
            queue.returnOutput(std::move(finished.result));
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
