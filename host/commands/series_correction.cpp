#include "series_correction.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "element_rules.h"
#include "usable_processors.h"

namespace kxhost {

namespace {

using Clock = std::chrono::steady_clock;

struct FinishedRun {
    Image result;
    uint32_t frames = 0;
    uint64_t wrapped = 0;
};

// How long the stages waited for each other, for deciding whether one more
// worker would help.
struct Waits {
    Clock::duration readerBlocked{};  // the reader, for a free frame buffer: the workers are behind
    Clock::duration writerWaited{};   // the writer, for the next result: the writer is not behind
    std::size_t framesCorrected = 0;
};

// What fresh memory costs here and now: the time the first result image
// took to make (zeroing it touches every page for the first time) over its bytes.
struct FreshMemory {
    Clock::duration took{};
    uint64_t bytes = 0;
    double secondsPerByte() const
    {
        return bytes > 0 ? std::chrono::duration<double>(took).count() / static_cast<double>(bytes) : 0.0;
    }
};

// What the reader, the workers and the writer share, under one lock. Frame
// buffers and result images go round between them instead of being made
// anew: at most frameSlots frames and resultSlots + 1 results exist at once
// (one per slot and the one being written), whoever makes them.
class Pipeline {
public:
    Pipeline(std::size_t count, std::size_t perRun, std::size_t frameSlots, std::size_t resultSlots)
        : count_(count), perRun_(perRun), runs_((count + perRun - 1) / perRun), frameSlots_(frameSlots),
          resultSlots_(resultSlots)
    {}

    // Reader: a buffer to read the next frame into (an empty image when it
    // is the reader's to make); false after a failure.
    bool freeFrame(Image& frame)
    {
        std::unique_lock lock(mutex_);
        if (free_.empty() && framesMade_ >= frameSlots_) {
            const auto start = Clock::now();
            changed_.wait(lock, [&] { return failed_ || !free_.empty() || framesMade_ < frameSlots_; });
            waits_.readerBlocked += Clock::now() - start;
        }
        if (failed_) return false;
        if (free_.empty()) {
            ++framesMade_;
            frame = Image{};
        } else {
            frame = std::move(free_.back());
            free_.pop_back();
        }
        return true;
    }
    void frameRead(std::size_t k, Image&& frame)
    {
        std::lock_guard lock(mutex_);
        read_.emplace(k, std::move(frame));
        changed_.notify_all();
    }

    // Worker: the next run to correct, waiting while it would run more than
    // the result slots ahead of the writer; false when none is left or after a failure.
    bool claimRun(std::size_t& run)
    {
        std::unique_lock lock(mutex_);
        if (failed_ || next_ >= runs_) return false;
        run = next_++;
        changed_.wait(lock, [&] { return failed_ || run < delivered_ + resultSlots_; });
        return !failed_;
    }
    bool takeFrame(std::size_t k, Image& frame)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failed_ || read_.count(k) > 0; });
        if (failed_) return false;
        const auto it = read_.find(k);
        frame = std::move(it->second);
        read_.erase(it);
        return true;
    }
    void frameCorrected(Image&& frame)
    {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(frame));
        ++waits_.framesCorrected;
        changed_.notify_all();
    }
    enum class Take { Spare, MakeOne, Failed };
    // Worker: a result image to correct a run into: a spare one, or room to
    // make one (MakeOne), waiting while every image is in use.
    Take takeResult(Image& image)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failed_ || !spares_.empty() || resultsMade_ < resultSlots_ + 1; });
        if (failed_) return Take::Failed;
        if (spares_.empty()) {
            ++resultsMade_;
            return Take::MakeOne;
        }
        image = std::move(spares_.back());
        spares_.pop_back();
        return Take::Spare;
    }

    // Making buffers ahead: room for one more frame buffer or result image
    // the series will use, counted at once; the buffer follows with ...Ahead().
    bool reserveFrame()
    {
        std::lock_guard lock(mutex_);
        if (failed_ || framesMade_ >= std::min(frameSlots_, count_)) return false;
        ++framesMade_;
        return true;
    }
    void frameAhead(Image&& frame)
    {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(frame));
        changed_.notify_all();
    }
    bool reserveResult()
    {
        std::lock_guard lock(mutex_);
        if (failed_ || resultsMade_ >= std::min(resultSlots_ + 1, runs_)) return false;
        ++resultsMade_;
        return true;
    }
    void resultAhead(Image&& result)
    {
        std::lock_guard lock(mutex_);
        spares_.push_back(std::move(result));
        changed_.notify_all();
    }
    void resultMade(Clock::duration took, uint64_t bytes)
    {
        std::lock_guard lock(mutex_);
        if (fresh_.bytes == 0) fresh_ = {took, bytes};
    }
    FreshMemory freshMemory()
    {
        std::lock_guard lock(mutex_);
        return fresh_;
    }
    void finish(std::size_t run, FinishedRun&& finished)
    {
        std::lock_guard lock(mutex_);
        finished_.emplace(run, std::move(finished));
        changed_.notify_all();
    }

    // The layer's instance table is not guarded: workers call the layer
    // between enterLayer and leaveLayer, and a joining worker makes its
    // instance only while none is inside.
    bool enterLayer()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failed_ || !pausing_; });
        if (failed_) return false;
        ++inLayer_;
        return true;
    }
    void leaveLayer()
    {
        std::lock_guard lock(mutex_);
        --inLayer_;
        changed_.notify_all();
    }
    void pauseLayer()
    {
        std::unique_lock lock(mutex_);
        pausing_ = true;
        changed_.wait(lock, [&] { return inLayer_ == 0; });
    }
    // Resumes the workers, with room for one more of them.
    void resumeLayer(bool widen)
    {
        std::lock_guard lock(mutex_);
        pausing_ = false;
        if (widen) {
            ++frameSlots_;
            ++resultSlots_;
        }
        changed_.notify_all();
    }

    enum class Next { Result, Waiting, Failed };
    // Writer: the run it needs next, once corrected; Waiting when patience ran out first.
    Next nextInOrder(FinishedRun& finished, Clock::duration patience)
    {
        std::unique_lock lock(mutex_);
        const auto start = Clock::now();
        const bool ready = changed_.wait_for(lock, patience, [&] { return failed_ || finished_.count(delivered_); });
        waits_.writerWaited += Clock::now() - start;
        if (failed_) return Next::Failed;
        if (!ready) return Next::Waiting;
        const auto it = finished_.find(delivered_);
        finished = std::move(it->second);
        finished_.erase(it);
        ++delivered_;
        changed_.notify_all();
        return Next::Result;
    }
    void resultWritten(Image&& result)
    {
        std::lock_guard lock(mutex_);
        spares_.push_back(std::move(result));
        changed_.notify_all();
    }

    // A worker added while the series runs counts itself in once its instance is ready.
    void workerJoined()
    {
        std::lock_guard lock(mutex_);
        ++joined_;
    }
    unsigned joined()
    {
        std::lock_guard lock(mutex_);
        return joined_;
    }

    bool runsUnclaimed()
    {
        std::lock_guard lock(mutex_);
        return next_ < runs_;
    }
    Waits waits()
    {
        std::lock_guard lock(mutex_);
        return waits_;
    }

    void fail(std::exception_ptr error)
    {
        std::lock_guard lock(mutex_);
        if (!failed_) error_ = error;
        failed_ = true;
        changed_.notify_all();
    }
    std::exception_ptr error()
    {
        std::lock_guard lock(mutex_);
        return error_;
    }

    std::size_t count() const { return count_; }
    std::size_t perRun() const { return perRun_; }
    std::size_t runs() const { return runs_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::size_t count_;
    const std::size_t perRun_;
    const std::size_t runs_;
    std::size_t frameSlots_;
    std::size_t resultSlots_;
    std::size_t framesMade_ = 0;
    std::vector<Image> free_;
    std::map<std::size_t, Image> read_;
    std::size_t next_ = 0;
    std::size_t delivered_ = 0;
    std::map<std::size_t, FinishedRun> finished_;
    std::vector<Image> spares_;
    std::size_t resultsMade_ = 0;
    FreshMemory fresh_;
    bool pausing_ = false;
    unsigned inLayer_ = 0;
    unsigned joined_ = 0;
    Waits waits_;
    bool failed_ = false;
    std::exception_ptr error_;
};

class LayerPass {
public:
    explicit LayerPass(Pipeline& pipeline) : pipeline_(pipeline), entered_(pipeline.enterLayer()) {}
    ~LayerPass()
    {
        if (entered_) pipeline_.leaveLayer();
    }
    LayerPass(const LayerPass&) = delete;
    LayerPass& operator=(const LayerPass&) = delete;
    explicit operator bool() const { return entered_; }

private:
    Pipeline& pipeline_;
    bool entered_;
};

void readFrames(Pipeline& pipeline, const FrameSource& frameAt)
{
    try {
        for (std::size_t k = 0; k < pipeline.count(); ++k) {
            Image frame;
            if (!pipeline.freeFrame(frame)) return;
            frameAt(k, frame);
            pipeline.frameRead(k, std::move(frame));
        }
    } catch (...) {
        pipeline.fail(std::current_exception());
    }
}

// A result image in fresh memory, its cost noted for the growth's reckoning.
template <class Blank>
Image freshResult(Pipeline& pipeline, const Blank& blank)
{
    const auto start = Clock::now();
    Image result = blank();
    pipeline.resultMade(Clock::now() - start, result.bytes.size());
    return result;
}

// The frame buffers and result images the pipeline will hold, made on a
// thread of their own while the first frames go through: each is fresh
// memory, and its first touches (at 2048 x 2048 about 7 ms for a u16 frame
// and 14 ms for an f32 result here, longer than reading and correcting the
// frame) would otherwise hold the reader and the worker up in turn, and the
// writer with them. The reader and the workers make their own where this
// has not got to yet; the count of them is the pipeline's either way.
void makeBuffersAhead(Pipeline& pipeline, const CorrectionSteps& steps, uint32_t width, uint32_t height,
                      uint32_t inputType)
{
    try {
        for (bool made = true; made;) {
            made = false;
            if (pipeline.reserveResult()) {
                pipeline.resultAhead(
                    freshResult(pipeline, [&] { return OnlineCorrection::blankOutput(steps, width, height); }));
                made = true;
            }
            if (pipeline.reserveFrame()) {
                pipeline.frameAhead(Image::blank(width, height, inputType));
                made = true;
            }
        }
    } catch (...) {
        pipeline.fail(std::current_exception());
    }
}

void correctRuns(Pipeline& pipeline, OnlineCorrection& correction)
{
    try {
        std::size_t run = 0;
        Image frame;
        while (pipeline.claimRun(run)) {
            Image output;
            const Pipeline::Take take = pipeline.takeResult(output);
            if (take == Pipeline::Take::Failed) return;
            if (take == Pipeline::Take::MakeOne)
                output = freshResult(pipeline, [&] { return correction.blankOutput(); });
            {
                const LayerPass pass(pipeline);
                if (!pass) return;
                correction.restartRun();
            }
            const std::size_t first = run * pipeline.perRun();
            const std::size_t last = std::min(pipeline.count(), first + pipeline.perRun());
            for (std::size_t k = first; k < last; ++k) {
                if (!pipeline.takeFrame(k, frame)) return;
                {
                    const LayerPass pass(pipeline);
                    if (!pass) return;
                    correction.processInto(frame, output);
                }
                pipeline.frameCorrected(std::move(frame));
            }
            pipeline.finish(run,
                            {std::move(output), static_cast<uint32_t>(last - first), correction.wrappedInOutput()});
        }
    } catch (...) {
        pipeline.fail(std::current_exception());
    }
}

// A worker added to a running series: its instance is made here, on its
// own thread, while the other workers wait outside the layer (whose
// instance table is not guarded) but the reader and the writer go on.
void joinRuns(Pipeline& pipeline, OnlineCorrection* ready, const std::function<OnlineCorrection&()>& make)
{
    OnlineCorrection* correction = ready;
    try {
        if (correction == nullptr) {
            pipeline.pauseLayer();
            try {
                correction = &make();
            } catch (...) {
                pipeline.resumeLayer(false);
                throw;
            }
        }
        pipeline.resumeLayer(true);
    } catch (...) {
        pipeline.fail(std::current_exception());
        return;
    }
    pipeline.workerJoined();
    correctRuns(pipeline, *correction);
}

// Decides, on the writer's thread, when one more worker would help: over
// the last stretch both the reader (for a free frame buffer) and the writer
// (for the next result) waited for the workers for a good part of it. A worker that did not raise the
// frames corrected per second by at least a third of what one more could
// give ends the growth: the series is bound by the memory bus or by other
// processes on the machine. Nor is one added when what it could save of
// the rest of the series would not pay for it: making an instance stops the
// workers for as long as the first one took, and the new worker's frame and
// result are fresh memory, at the cost the first result image took; near the
// end of a series, or where the writer is close to being what holds it up, a
// worker costs more than it gains.
class Growth {
public:
    Growth(Pipeline& pipeline, Clock::duration instanceCost, uint64_t freshBytesPerWorker)
        : pipeline_(pipeline), instanceCost_(instanceCost), freshBytesPerWorker_(freshBytesPerWorker)
    {
        restart();
    }

    // Called once the pipeline is full, when every result image it holds has
    // been out once: until then the writer waits for it to fill, the reader
    // for its few buffers, and each result is made in fresh memory (at 2048 x
    // 2048 into f32 the first touches took longer than correcting the frame),
    // whatever bounds the series, and that would pass for workers falling behind.
    void begin()
    {
        begun_ = true;
        restart();
        begunAt_ = start_;
        sinceBegun_ = since_;
    }

    bool wantsAnother(unsigned workers)
    {
        if (stopped_ || !begun_) return false;
        const auto now = Clock::now();
        const Waits waits = pipeline_.waits();
        const std::size_t frames = waits.framesCorrected - since_.framesCorrected;
        const auto elapsed = now - start_;
        if (elapsed < std::chrono::milliseconds(50) || frames < 2) return false;
        const double seconds = std::chrono::duration<double>(elapsed).count();
        const double rate = static_cast<double>(frames) / seconds;
        const double readerBlocked = std::chrono::duration<double>(waits.readerBlocked - since_.readerBlocked).count();
        const double writerWaited = std::chrono::duration<double>(waits.writerWaited - since_.writerWaited).count();
        restart();
        if (settling_) {
            settling_ = false;
            if (rate < rateBefore_ * (1.0 + 1.0 / (3.0 * (workers - 1)))) {
                stopped_ = true;
                return false;
            }
        }
        if (readerBlocked < 0.3 * seconds || writerWaited < 0.3 * seconds) return false;
        // The same over the whole series so far: a writer held up by the kernel's write-back in turns
        // waits for the workers for a stretch after each hold-up, but for little of the series.
        const double sinceBegun = std::chrono::duration<double>(now - begunAt_).count();
        if (std::chrono::duration<double>(waits.writerWaited - sinceBegun_.writerWaited).count() < 0.3 * sinceBegun)
            return false;
        // One more worker speeds the rest up by at most (w + 1) / w, and never past the writer's own
        // pace: a writer busy 60% of the stretch gains at most 1 / 0.6. It costs the other workers the
        // pause while its instance is made, and the first touches of its frame and result; it must
        // save twice that, counting on half of the bound only (large frames' workers share the memory
        // bus and the kernel's page allocator with the reader and the writer: a second worker on a
        // 2048 x 2048 stack into f32 gained nothing).
        constexpr double kPayback = 2 * 2;
        const double cost = std::chrono::duration<double>(instanceCost_).count() +
                            pipeline_.freshMemory().secondsPerByte() * static_cast<double>(freshBytesPerWorker_);
        const double secondsLeft = static_cast<double>(pipeline_.count() - waits.framesCorrected) / rate;
        const double writerBusy = std::max(1.0 - writerWaited / seconds, 0.01);
        const double speedUp = std::min((workers + 1.0) / workers, 1.0 / writerBusy);
        if (secondsLeft * (1.0 - 1.0 / speedUp) < kPayback * cost) return false;
        rateBefore_ = rate;
        return true;
    }
    // After a worker joined: the next stretch tells whether it helped.
    void added()
    {
        settling_ = true;
        restart();
    }
    void stop() { stopped_ = true; }

private:
    void restart()
    {
        start_ = Clock::now();
        since_ = pipeline_.waits();
    }

    Pipeline& pipeline_;
    const Clock::duration instanceCost_;
    const uint64_t freshBytesPerWorker_;  // the frame and the result one more worker brings
    Clock::time_point start_;
    Waits since_;
    Clock::time_point begunAt_;
    Waits sinceBegun_;
    bool begun_ = false;
    bool settling_ = false;
    bool stopped_ = false;
    double rateBefore_ = 0;
};

uint64_t elementsOf(uint32_t width, uint32_t height) { return uint64_t{width} * height; }

SeriesFootprint footprintOf(const CorrectionSteps& steps, uint32_t width, uint32_t height, uint32_t inputType)
{
    const uint64_t elements = elementsOf(width, height);
    SeriesFootprint footprint;
    footprint.frame = elements * kx::elementSize(inputType);
    footprint.result = elements * kx::elementSize(steps.outputType);
    // The layer keeps 32-bit copies of the references; a worker's instance corrects its frames in the
    // frame's own buffer into its result, and makes no camera or output image of its own.
    const uint64_t references = (steps.dark ? 1U : 0U) + (steps.flat ? 1U : 0U) +
                                (steps.logFactor || steps.logFactorFrame ? 1U : 0U) + (steps.rotate90 ? 1U : 0U);
    footprint.instance = references * elements * 4;
    // Integer results are counted for wraps by a twin instance into f64, which copies each frame into
    // a camera image of its own.
    if (steps.countWrapped && steps.outputType != KXD_F32 && steps.outputType != KXD_F64)
        footprint.instance += footprint.frame + references * elements * 4 + elements * 8;
    return footprint;
}

}  // namespace

SeriesPlan planSeries(const SeriesResources& resources, std::size_t runs, const SeriesFootprint& footprint)
{
    const uint64_t room = resources.memoryBudget > footprint.fixed() ? resources.memoryBudget - footprint.fixed() : 0;
    const uint64_t perWorker = std::max<uint64_t>(footprint.perWorker(), 1);
    const uint64_t byBudget = std::max<uint64_t>(room / perWorker, 1);
    const uint64_t processors = resources.processors > 0 ? resources.processors : usableProcessors();
    const uint64_t asked = resources.threads > 0 ? resources.threads : processors;
    const uint64_t byRuns = std::max<std::size_t>(runs, 1);
    SeriesPlan plan;
    plan.most = static_cast<unsigned>(std::min({asked, byRuns, byBudget}));
    plan.limitedByBudget = byBudget < std::min(asked, byRuns);
    plan.grows = resources.threads == 0 && plan.most > 1;
    plan.first = plan.grows ? 1 : plan.most;
    return plan;
}

SeriesCorrector::SeriesCorrector(const MathLayer& layer, const CorrectionSteps& steps, uint32_t width, uint32_t height,
                                 uint32_t inputType, const SeriesResources& resources)
    : layer_(layer), steps_(steps), width_(width), height_(height), inputType_(inputType), resources_(resources),
      framesPerRun_(std::max(steps.sumFrames, 1U)), footprint_(footprintOf(steps, width, height, inputType))
{
    // The frames and references are checked before any thread starts; the first instance is made
    // once the reader has started, so that the two overlap.
    OnlineCorrection::check(steps, width, height, inputType);
}

SeriesCorrector::~SeriesCorrector() = default;

OnlineCorrection& SeriesCorrector::addInstance()
{
    corrections_.push_back(std::make_unique<OnlineCorrection>(layer_, steps_, width_, height_, inputType_));
    return *corrections_.back();
}

SeriesOutcome SeriesCorrector::run(std::size_t count, const FrameSource& frameAt,
                                   const std::function<void(std::size_t, const Image&)>& deliver)
{
    SeriesOutcome outcome;
    if (count == 0) return outcome;
    const std::size_t runs = (count + framesPerRun_ - 1) / framesPerRun_;
    const SeriesPlan plan = planSeries(resources_, runs, footprint_);
    outcome.limitedByBudget = plan.limitedByBudget;
    // Those of workers added later are made on their own threads, into room kept now so that the
    // table of them never moves.
    corrections_.reserve(plan.most);
    const std::function<OnlineCorrection&()> make = [this]() -> OnlineCorrection& { return addInstance(); };
    unsigned awaitedJoins = 0;  // the joined count at which the worker added last is in; 0: none awaited
    unsigned workers = plan.first;
    Pipeline pipeline(count, framesPerRun_, workers + 2, workers + 1);
    // The result images in the pipeline at most: one per result slot, and the one being written.
    const std::size_t resultImages = std::min<std::size_t>(workers + 2, runs);

    std::vector<std::thread> threads;
    try {
        // The reader and the buffers go ahead while the instances are made (most of which is the
        // first touches of the layer's copies of the references); no worker is in the layer yet.
        threads.emplace_back(readFrames, std::ref(pipeline), std::cref(frameAt));
        threads.emplace_back(makeBuffersAhead, std::ref(pipeline), std::cref(steps_), width_, height_, inputType_);
        if (corrections_.empty()) {
            const auto start = Clock::now();
            addInstance();
            instanceCost_ = Clock::now() - start;
        }
        while (corrections_.size() < plan.first) addInstance();
        for (unsigned k = 0; k < workers; ++k)
            threads.emplace_back(correctRuns, std::ref(pipeline), std::ref(*corrections_[k]));
        Growth growth(pipeline, instanceCost_, footprint_.frame + footprint_.result);
        if (!plan.grows) growth.stop();
        FinishedRun finished;
        while (outcome.results < runs) {
            const auto next = pipeline.nextInOrder(finished, std::chrono::milliseconds(20));
            if (next == Pipeline::Next::Failed) break;
            if (next == Pipeline::Next::Result) {
                deliver(outcome.results, finished.result);
                pipeline.resultWritten(std::move(finished.result));
                if (++outcome.results == resultImages) growth.begin();
                outcome.framesInLastResult = finished.frames;
                outcome.wrappedElements += finished.wrapped;
                outcome.resultsWithWrap += finished.wrapped > 0 ? 1 : 0;
            }
            if (awaitedJoins > 0 && pipeline.joined() == awaitedJoins) {
                awaitedJoins = 0;
                growth.added();
            }
            if (awaitedJoins == 0 && workers < plan.most && growth.wantsAnother(workers) && pipeline.runsUnclaimed()) {
                // An instance from an earlier run() of this corrector is used as it is.
                OnlineCorrection* ready = corrections_.size() > workers ? corrections_[workers].get() : nullptr;
                threads.emplace_back(joinRuns, std::ref(pipeline), ready, std::cref(make));
                ++workers;
                awaitedJoins = pipeline.joined() + 1;
            }
        }
    } catch (...) {
        pipeline.fail(std::current_exception());
    }
    for (std::thread& thread : threads) thread.join();
    if (const std::exception_ptr error = pipeline.error()) std::rethrow_exception(error);
    outcome.workers = workers;
    return outcome;
}

}  // namespace kxhost
