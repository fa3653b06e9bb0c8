// kxhost stats: a quick look at frames or results, per file and per frame
// (page) of a file: extremes, mean, standard deviation and a text
// histogram, or the same as JSON for scripts.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "command.h"
#include "element_rules.h"
#include "host_error.h"
#include "image_files.h"
#include "image_statistics.h"
#include "series_correction.h"
#include "usable_processors.h"

namespace kxhost {

namespace {

struct StatsOptions {
    std::vector<std::string> files;
    bool json = false;
    std::size_t bins = 16;
};

void printText(const std::string& path, uint32_t frame, uint32_t frames, const Image& image,
               const FrameStatistics& stats)
{
    std::printf("%s", printable(path).c_str());
    if (frames > 1) std::printf(" frame %u of %u", frame + 1, frames);
    std::printf(": %u x %u %s\n", image.width, image.height, typeName(image.type).c_str());
    std::printf("  min %.9g  max %.9g  mean %.9g  std dev %.9g", stats.minimum, stats.maximum, stats.mean,
                stats.standardDeviation);
    if (stats.nonFinite > 0)
        std::printf("  (%llu NaN or infinite left out)", static_cast<unsigned long long>(stats.nonFinite));
    std::printf("\n");
    if (stats.count == 0) return;
    constexpr uint64_t kBarWidth = 40;
    const uint64_t fullest = *std::max_element(stats.histogram.begin(), stats.histogram.end());
    const double width = (stats.maximum - stats.minimum) / static_cast<double>(stats.histogram.size());
    for (std::size_t k = 0; k < stats.histogram.size(); ++k) {
        const uint64_t bar = fullest > 0 ? (stats.histogram[k] * kBarWidth + fullest - 1) / fullest : 0;
        std::printf("  %14.6g  %-40s %llu\n", stats.minimum + width * static_cast<double>(k),
                    std::string(bar, '#').c_str(), static_cast<unsigned long long>(stats.histogram[k]));
    }
}

// Values that are not finite have no JSON form: nlohmann writes them as null.
nlohmann::ordered_json jsonFrame(uint32_t frame, const Image& image, const FrameStatistics& stats)
{
    return {{"frame", frame + 1},
            {"width", image.width},
            {"height", image.height},
            {"type", typeName(image.type)},
            {"count", stats.count},
            {"nonfinite", stats.nonFinite},
            {"min", stats.minimum},
            {"max", stats.maximum},
            {"mean", stats.mean},
            {"stddev", stats.standardDeviation},
            {"histogram", {{"lower", stats.minimum}, {"upper", stats.maximum}, {"counts", stats.histogram}}}};
}

// A frame's figures are worked out on threads of their own while the next
// frames are read, in order, on the calling thread: a file is read front to
// back once. Frames go in and come out in the same order; at most a few are
// held at once, within a memory budget, whatever the series' length.
class FrameFigures {
public:
    struct Done {
        Image image;  // its buffer goes back for the next frame once printed
        FrameStatistics stats;
    };

    FrameFigures(unsigned threads, std::size_t bins) : bins_(bins)
    {
        try {
            for (unsigned k = 0; k < threads; ++k) threads_.emplace_back([this] { work(); });
        } catch (...) {
            stop();
            throw;
        }
    }
    ~FrameFigures() { stop(); }
    FrameFigures(const FrameFigures&) = delete;
    FrameFigures& operator=(const FrameFigures&) = delete;

    void add(Image&& image)
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::make_shared<Job>());
        jobs_.back()->image = std::move(image);
        waiting_.push_back(jobs_.back());
        changed_.notify_all();
    }
    std::size_t held()
    {
        std::lock_guard lock(mutex_);
        return jobs_.size();
    }
    // The oldest frame's figures, once worked out; their failure is rethrown here.
    Done next()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return jobs_.front()->finished; });
        const std::shared_ptr<Job> job = jobs_.front();
        jobs_.pop_front();
        if (job->error) std::rethrow_exception(job->error);
        return {std::move(job->image), std::move(job->stats)};
    }

private:
    struct Job {
        Image image;
        FrameStatistics stats;
        std::exception_ptr error;
        bool finished = false;
    };

    void work()
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
                if (stopping_) return;
                job = waiting_.front();
                waiting_.pop_front();
            }
            try {
                job->stats = frameStatistics(job->image, bins_);
            } catch (...) {
                job->error = std::current_exception();
            }
            std::lock_guard lock(mutex_);
            job->finished = true;
            changed_.notify_all();
        }
    }
    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            changed_.notify_all();
        }
        for (std::thread& thread : threads_) thread.join();
    }

    const std::size_t bins_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Job>> jobs_;     // every frame held, oldest first
    std::deque<std::shared_ptr<Job>> waiting_;  // those no thread has taken yet
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Frames held at once beside the one being read: one per thread and one
// ready for the next free thread, within the budget; none (each frame
// worked out where it was read) when two frames do not fit.
std::size_t framesHeldFor(const ImageShape& shape, unsigned threads)
{
    const uint64_t elementBytes = std::max<std::size_t>(kx::elementSize(shape.type), 1);
    const uint64_t frameBytes = std::max<uint64_t>(uint64_t{shape.width} * shape.height * elementBytes, 1);
    const uint64_t fit = kDefaultSeriesMemory / frameBytes;
    // Handing a small frame to another thread costs more than its figures
    // (100,000 frames of 4 x 4 took 9 s handed over, 1 s where read).
    constexpr uint64_t kWorthHandingOver = uint64_t{64} << 10;
    if (fit < 2 || shape.frames < 2 || frameBytes < kWorthHandingOver) return 0;
    return static_cast<std::size_t>(std::min<uint64_t>(fit - 1, uint64_t{threads} + 1));
}

// Paths that are not UTF-8 are written with the replacement character rather than refused.
std::string jsonText(const nlohmann::ordered_json& value)
{
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

int runStats(const StatsOptions& options)
{
    // The document is kept as text, each frame's figures written as they
    // come: a series of 100,000 frames held as JSON values took 190 MB, as
    // text it is the size of what is printed. It is printed only once
    // complete, so a failure prints none of it.
    std::string document = "{\"files\":[";
    for (const std::string& path : options.files) {
        // Opened once and read in order, one frame at a time: a long stack is never all in memory.
        const std::unique_ptr<FrameReader> reader = openFrameReader(path);
        const ImageShape shape = reader->shape();
        if (options.json)
            document += std::string(&path == &options.files.front() ? "" : ",") + "{\"path\":" + jsonText(path) +
                        ",\"frames\":[";
        uint32_t shown = 0;
        const auto show = [&](const Image& image, const FrameStatistics& stats) {
            if (options.json)
                document += (shown == 0 ? "" : ",") + jsonText(jsonFrame(shown, image, stats));
            else
                printText(path, shown, shape.frames, image, stats);
            ++shown;
        };
        const unsigned threads = static_cast<unsigned>(std::min<uint64_t>(usableProcessors(), shape.frames));
        const std::size_t held = framesHeldFor(shape, threads);
        Image image;
        if (held == 0) {
            for (uint32_t k = 0; k < shape.frames; ++k) {
                reader->read(k, image);
                show(image, frameStatistics(image, options.bins));
            }
        } else {
            FrameFigures figures(static_cast<unsigned>(std::min<std::size_t>(threads, held)), options.bins);
            for (uint32_t k = 0; k < shape.frames; ++k) {
                try {
                    reader->read(k, image);
                } catch (...) {
                    // The frames before a damaged one are shown first, as when each was read and shown in turn.
                    while (figures.held() > 0) {
                        const FrameFigures::Done done = figures.next();
                        show(done.image, done.stats);
                    }
                    throw;
                }
                figures.add(std::move(image));
                image = Image{};
                if (figures.held() >= held) {
                    FrameFigures::Done done = figures.next();
                    show(done.image, done.stats);
                    image = std::move(done.image);  // the next frame is read into its buffer
                }
            }
            while (figures.held() > 0) {
                const FrameFigures::Done done = figures.next();
                show(done.image, done.stats);
            }
        }
        if (options.json) document += "]}";
    }
    if (options.json) std::printf("%s]}\n", document.c_str());
    return kExitSuccess;
}

}  // namespace

Command addStatsCommand(CLI::App& app)
{
    auto options = std::make_shared<StatsOptions>();
    CLI::App* sub = app.add_subcommand("stats", "Minimum, maximum, mean, standard deviation and histogram per frame");
    sub->add_option("files", options->files, "Image files: " + formatsRead() + " (a series frame by frame)")
        ->required();
    sub->add_flag("--json", options->json, "One JSON document on standard output, for scripts");
    sub->add_option("--bins", options->bins, "Histogram bins")->check(CLI::Range(1, 1000))->capture_default_str();
    return {sub, [options](const HostSettings&) { return runStats(*options); }};
}

}  // namespace kxhost
