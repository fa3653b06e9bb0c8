#include "live_loop.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <stdexcept>

#include "host_error.h"
#include "math_layer_lock.h"

namespace kxhost {

namespace {

// Frames a camera holds for a host that is late, as a frame grabber's ring does.
constexpr int kCameraBufferFrames = 4;

// How often a camera that stopped delivering is asked again.
constexpr std::chrono::milliseconds kCameraRetry(500);

// A frame the camera could not deliver, as opposed to one the pipeline could not take.
struct CameraStopped : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Long enough for the page to fetch the raw and the corrected image of one frame.
constexpr std::size_t kFramesHeld = 8;

template <class T>
void addFrame(std::vector<double>& sum, const Image& frame)
{
    const T* values = frame.elements<T>();
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += static_cast<double>(values[i]);
}

void accumulate(std::vector<double>& sum, const Image& frame)
{
    switch (frame.type) {
    case KXD_U8: return addFrame<uint8_t>(sum, frame);
    case KXD_U16: return addFrame<uint16_t>(sum, frame);
    case KXD_I16: return addFrame<int16_t>(sum, frame);
    case KXD_U32: return addFrame<uint32_t>(sum, frame);
    case KXD_I32: return addFrame<int32_t>(sum, frame);
    default: break;
    }
}

}  // namespace

std::mutex& mathLayerLock()
{
    static std::mutex lock;
    return lock;
}

double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

const FrameSummary& LiveFrame::rawSummary() const
{
    std::call_once(summarised_, [this] { summarise(); });
    return rawSummary_;
}

const FrameSummary& LiveFrame::correctedSummary() const
{
    std::call_once(summarised_, [this] { summarise(); });
    return correctedSummary_;
}

void LiveFrame::summarise() const
{
    rawSummary_ = kxhost::summarise(*raw, rawPattern);
    correctedSummary_ = kxhost::summarise(*corrected, correctedPattern);
}

void StepTimer::add(double milliseconds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    recent_ = count_ == 0 ? milliseconds : recent_ + (milliseconds - recent_) / 30.0;
    total_ += milliseconds;
    ++count_;
}

double StepTimer::recent() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return recent_;
}

double StepTimer::overall() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return count_ > 0 ? total_ / static_cast<double>(count_) : 0.0;
}

uint64_t StepTimer::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

void RateMeter::tick()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (total_ == 0) first_ = now;
    times_.push_back(now);
    while (!times_.empty() && now - times_.front() > std::chrono::seconds(2)) times_.pop_front();
    ++total_;
}

double RateMeter::perSecond() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    std::size_t count = 0;
    for (const auto& time : times_)
        if (now - time <= std::chrono::seconds(2)) ++count;
    // Over less than two seconds while the stream is younger than that.
    const double seconds = std::min(2.0, std::chrono::duration<double>(now - first_).count());
    return seconds > 0.5 ? static_cast<double>(count) / seconds : 0.0;
}

uint64_t RateMeter::total() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
}

LiveLoop::LiveLoop(const MathLayer& layer, std::unique_ptr<FrameSource> source, double framesPerSecond)
    : source_(std::move(source)), framesPerSecond_(framesPerSecond),
      pipeline_(layer, source_->width(), source_->height(), source_->type())
{
    requested_ = pipeline_.settings();
}

LiveLoop::~LiveLoop() { stop(); }

void LiveLoop::start()
{
    thread_ = std::thread([this] { run(); });
}

void LiveLoop::stop()
{
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

std::shared_ptr<const LiveFrame> LiveLoop::latest() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.empty() ? nullptr : frames_.back();
}

std::shared_ptr<const LiveFrame> LiveLoop::find(uint64_t sequence) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& frame : frames_)
        if (frame->sequence == sequence) return frame;
    return nullptr;
}

void LiveLoop::requestSettings(const PipelineSettings& settings)
{
    if (settings.sumFrames < 1 || settings.sumFrames > kMaxSumFrames)
        badArgument("sum " + std::to_string(settings.sumFrames) + ": the live view sums 1 to " +
                    std::to_string(kMaxSumFrames) + " frames");
    if (settings.outputType != KXD_I32 && settings.outputType != KXD_F32)
        badArgument("the live pipeline writes i32 or f32 results");
    for (const double value : {settings.threshold, settings.clipLow, settings.clipHigh, settings.logFactor})
        if (!std::isfinite(value)) badArgument("the constants of the final steps must be finite numbers");
    if (!(settings.logFactor > 0)) badArgument("the logarithm's factor must be above 0");
    std::lock_guard<std::mutex> lock(mutex_);
    // A captured frame reaches the instance before any change of the steps.
    if (settings.dark && !dark_) badArgument("no dark has been captured yet: capture one before switching it on");
    if (settings.gain && !flat_) badArgument("no flat has been captured yet: capture one before switching the gain on");
    requested_ = settings;
}

PipelineSettings LiveLoop::requestedSettings() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requested_;
}

void LiveLoop::requestCapture(CaptureKind kind, uint32_t frames)
{
    if (frames < 1 || frames > kMaxSumFrames)
        badArgument("frames " + std::to_string(frames) + ": a capture averages 1 to " + std::to_string(kMaxSumFrames) +
                    " frames");
    std::lock_guard<std::mutex> lock(mutex_);
    if (capture_.running) badArgument("a capture is already running");
    capture_ = {true, kind, frames, 0};
    captureSum_.assign(std::size_t{source_->width()} * source_->height(), 0.0);
}

CaptureState LiveLoop::capture() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return capture_;
}

std::shared_ptr<const Image> LiveLoop::dark() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dark_;
}

std::shared_ptr<const Image> LiveLoop::flat() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return flat_;
}

std::string LiveLoop::failure() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

// Called with mutex_ held, once the last frame of a capture has been added.
void LiveLoop::finishCapture()
{
    const double frames = capture_.frames;
    const uint32_t width = source_->width();
    const uint32_t height = source_->height();
    if (capture_.kind == CaptureKind::Dark) {
        // The layer keeps a dark as whole counts: the average is rounded here rather than truncated there.
        Image dark = Image::blank(width, height, KXD_I32);
        int32_t* values = dark.elements<int32_t>();
        for (std::size_t i = 0; i < captureSum_.size(); ++i)
            values[i] = static_cast<int32_t>(std::lround(captureSum_[i] / frames));
        dark_ = std::make_shared<const Image>(std::move(dark));
        pendingDark_ = dark_;
    } else {
        // The gain map comes from the light alone: the dark, when there is one, is taken off the flat.
        Image flat = Image::blank(width, height, KXD_F32);
        float* values = flat.elements<float>();
        const int32_t* dark = dark_ ? dark_->elements<int32_t>() : nullptr;
        for (std::size_t i = 0; i < captureSum_.size(); ++i)
            values[i] = static_cast<float>(captureSum_[i] / frames - (dark != nullptr ? dark[i] : 0));
        flat_ = std::make_shared<const Image>(std::move(flat));
        pendingFlat_ = flat_;
    }
    capture_.running = false;
}

void LiveLoop::takeFrame(Image& raw)
{
    double start = threadMilliseconds();
    try {
        source_->next(raw);
    } catch (const std::exception& error) {
        throw CameraStopped(error.what());
    }
    cameraTime.add(threadMilliseconds() - start);
    camera.tick();

    PipelineSettings settings;
    std::shared_ptr<const Image> newDark;
    std::shared_ptr<const Image> newFlat;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        settings = requested_;
        newDark.swap(pendingDark_);
        newFlat.swap(pendingFlat_);
        if (capture_.running) {
            accumulate(captureSum_, raw);
            if (++capture_.done == capture_.frames) finishCapture();
        }
    }
    auto frame = std::make_shared<LiveFrame>();
    frame->raw = std::make_shared<const Image>(raw);
    std::shared_ptr<const Image> corrected;
    {
        std::lock_guard<std::mutex> layerLock(mathLayerLock());
        start = threadMilliseconds();
        // Every change reaches the instance between two frames, as a host makes it.
        if (newDark) pipeline_.setDark(*newDark);
        if (newFlat) pipeline_.setFlat(*newFlat);
        if (!(settings == pipeline_.settings())) pipeline_.apply(settings);
        corrected = pipeline_.process(raw);
        pipelineTime.add(threadMilliseconds() - start);
    }
    processed.tick();
    if (corrected) lastCorrected_ = corrected;
    if (!lastCorrected_) return;  // the first summing run has not finished yet

    const PipelineSettings& applied = pipeline_.settings();
    frame->orientation = {applied.flipVertical, applied.flipHorizontal, applied.rotate90};
    frame->corrected = lastCorrected_;
    frame->rawPattern = source_->pattern();
    frame->correctedPattern = orientedPattern(source_->pattern(), raw.width, raw.height, frame->orientation);
    std::lock_guard<std::mutex> lock(mutex_);
    frame->sequence = ++sequence_;
    frames_.push_back(std::move(frame));
    while (frames_.size() > kFramesHeld) frames_.pop_front();
}

void LiveLoop::run()
{
    using Clock = std::chrono::steady_clock;
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / framesPerSecond_));
    Image raw = Image::blank(source_->width(), source_->height(), source_->type());
    auto due = Clock::now();
    bool cameraStopped = false;
    while (!stopping_) {
        try {
            takeFrame(raw);
        } catch (const CameraStopped& error) {
            // A camera that stops delivering (unplugged, its file gone) may
            // come back: the page says so meanwhile, and the frames go on,
            // the message gone, once it delivers again.
            {
                std::lock_guard<std::mutex> lock(mutex_);
                failure_ = std::string("the camera delivers no frames (") + error.what() + "); trying again";
            }
            cameraStopped = true;
            const auto retry = Clock::now() + kCameraRetry;
            while (!stopping_ && Clock::now() < retry) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            due = Clock::now();
            continue;
        } catch (const std::exception& error) {
            std::lock_guard<std::mutex> lock(mutex_);
            failure_ = error.what();
            return;
        }
        if (cameraStopped) {
            cameraStopped = false;
            std::lock_guard<std::mutex> lock(mutex_);
            failure_.clear();
        }
        due += period;
        // A camera holds a few frames for a host that falls behind; once they are full, the oldest are lost.
        const auto oldestHeld = Clock::now() - period * kCameraBufferFrames;
        if (due < oldestHeld) {
            const auto lost = static_cast<uint64_t>((oldestHeld - due) / period) + 1;
            missed += lost;
            // The rate looks two seconds back: more ticks than that would only fill its queue.
            const auto counted = std::min<uint64_t>(lost, static_cast<uint64_t>(2 * framesPerSecond_) + 1);
            for (uint64_t k = 0; k < counted; ++k) camera.tick();
            due += period * static_cast<long>(lost);
        }
        // Returns at once while frames wait in the camera's buffer.
        std::this_thread::sleep_until(due);
    }
}

}  // namespace kxhost
