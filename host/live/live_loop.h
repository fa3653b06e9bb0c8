// The acquisition loop of kxhost live: at the camera's rate it takes a
// frame, corrects it through the pipeline and publishes both as the latest
// frame. Nothing waits for the page: a frame nobody fetched before the next
// one is simply replaced, and the few last ones are kept so that the raw and
// the corrected image of one frame can be fetched one after the other.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "live_camera.h"
#include "live_pipeline.h"
#include "live_render.h"
#include "math_layer.h"

namespace kxhost {

// One published frame.
struct LiveFrame {
    uint64_t sequence = 0;
    std::shared_ptr<const Image> raw;
    std::shared_ptr<const Image> corrected;  // the last finished result (a sum ends every N frames)
    uint16_t rawPattern = 4;
    uint16_t correctedPattern = 4;
    Orientation orientation;  // of the corrected frame against the raw one

    // Histograms and extremes, worked out for the first request that needs them.
    const FrameSummary& rawSummary() const;
    const FrameSummary& correctedSummary() const;

private:
    mutable std::once_flag summarised_;
    mutable FrameSummary rawSummary_;
    mutable FrameSummary correctedSummary_;
    void summarise() const;
};

// CPU time of the calling thread in milliseconds: what a step costs its
// core, whatever else shares the core meanwhile.
double threadMilliseconds();

// Mean time of a recurring step, over the whole run and over the last moments.
class StepTimer {
public:
    void add(double milliseconds);
    double recent() const;   // exponentially weighted, about the last 30 samples
    double overall() const;  // mean since the start
    uint64_t count() const;

private:
    mutable std::mutex mutex_;
    double recent_ = 0;
    double total_ = 0;
    uint64_t count_ = 0;
};

// Events per second over the last two seconds.
class RateMeter {
public:
    void tick();
    double perSecond() const;
    uint64_t total() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::chrono::steady_clock::time_point> times_;
    std::chrono::steady_clock::time_point first_;
    uint64_t total_ = 0;
};

enum class CaptureKind { Dark, Flat };

struct CaptureState {
    bool running = false;
    CaptureKind kind = CaptureKind::Dark;
    uint32_t frames = 0;
    uint32_t done = 0;
};

class LiveLoop {
public:
    LiveLoop(const MathLayer& layer, std::unique_ptr<FrameSource> source, double framesPerSecond);
    ~LiveLoop();
    void start();
    void stop();

    std::shared_ptr<const LiveFrame> latest() const;
    // A frame still held (the last few), or null.
    std::shared_ptr<const LiveFrame> find(uint64_t sequence) const;

    // Checked here (HostError, bad argument) and applied before the next frame.
    void requestSettings(const PipelineSettings& settings);
    PipelineSettings requestedSettings() const;
    void requestCapture(CaptureKind kind, uint32_t frames);
    CaptureState capture() const;
    // The reference frames as captured (null before the first capture).
    std::shared_ptr<const Image> dark() const;
    std::shared_ptr<const Image> flat() const;

    FrameSource& source() { return *source_; }
    double framesPerSecond() const { return framesPerSecond_; }
    std::string failure() const;  // why the loop stopped or the camera delivers nothing, empty while it runs

    RateMeter camera;     // frames the camera delivered, taken or missed
    RateMeter processed;  // frames that went through the pipeline
    StepTimer cameraTime;
    StepTimer pipelineTime;
    std::atomic<uint64_t> missed{0};  // camera frames the loop was too late for

private:
    void run();
    void takeFrame(Image& raw);
    void finishCapture();

    std::unique_ptr<FrameSource> source_;
    double framesPerSecond_;
    LivePipeline pipeline_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;  // guards what follows
    std::deque<std::shared_ptr<const LiveFrame>> frames_;
    PipelineSettings requested_;
    CaptureState capture_;
    std::vector<double> captureSum_;
    std::shared_ptr<const Image> dark_;
    std::shared_ptr<const Image> flat_;
    std::shared_ptr<const Image> pendingDark_;
    std::shared_ptr<const Image> pendingFlat_;
    std::string failure_;
    uint64_t sequence_ = 0;
    std::shared_ptr<const Image> lastCorrected_;
};

}  // namespace kxhost
