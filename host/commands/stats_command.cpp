// kxhost stats: a quick look at frames or results, per file and per frame
// (page) of a file: extremes, mean, standard deviation and a text
// histogram, or the same as JSON for scripts.
#include <algorithm>
#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include "command.h"
#include "host_error.h"
#include "image_files.h"
#include "image_statistics.h"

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
    std::printf("%s", path.c_str());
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

int runStats(const StatsOptions& options)
{
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const std::string& path : options.files) {
        // Opened once and read in order, one frame at a time: a long stack is never all in memory.
        const std::unique_ptr<FrameReader> reader = openFrameReader(path);
        const ImageShape shape = reader->shape();
        nlohmann::ordered_json frames = nlohmann::ordered_json::array();
        Image image;
        for (uint32_t k = 0; k < shape.frames; ++k) {
            reader->read(k, image);
            const FrameStatistics stats = frameStatistics(image, options.bins);
            if (options.json)
                frames.push_back(jsonFrame(k, image, stats));
            else
                printText(path, k, shape.frames, image, stats);
        }
        files.push_back({{"path", path}, {"frames", std::move(frames)}});
    }
    // Paths that are not UTF-8 are written with the replacement character rather than refused.
    if (options.json)
        std::printf("%s\n", nlohmann::ordered_json{{"files", std::move(files)}}
                                .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                                .c_str());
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
