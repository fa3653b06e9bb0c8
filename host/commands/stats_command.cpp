// kxhost stats: a quick look at frames or results, per file and per frame
// (page) of a file: extremes, mean, standard deviation and a text
// histogram, or the same as JSON for scripts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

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

// Numbers as JSON takes them: a value that is not finite has no JSON form.
std::string jsonNumber(double value)
{
    if (!std::isfinite(value)) return "null";
    char text[32];
    std::snprintf(text, sizeof(text), "%.17g", value);
    return text;
}

std::string jsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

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

std::string jsonFrame(uint32_t frame, const Image& image, const FrameStatistics& stats)
{
    std::string counts;
    for (std::size_t k = 0; k < stats.histogram.size(); ++k)
        counts += (k == 0 ? "" : ", ") + std::to_string(stats.histogram[k]);
    return "{\"frame\": " + std::to_string(frame + 1) + ", \"width\": " + std::to_string(image.width) +
           ", \"height\": " + std::to_string(image.height) + ", \"type\": " + jsonString(typeName(image.type)) +
           ", \"count\": " + std::to_string(stats.count) + ", \"nonfinite\": " + std::to_string(stats.nonFinite) +
           ", \"min\": " + jsonNumber(stats.minimum) + ", \"max\": " + jsonNumber(stats.maximum) +
           ", \"mean\": " + jsonNumber(stats.mean) + ", \"stddev\": " + jsonNumber(stats.standardDeviation) +
           ", \"histogram\": {\"lower\": " + jsonNumber(stats.minimum) + ", \"upper\": " + jsonNumber(stats.maximum) +
           ", \"counts\": [" + counts + "]}}";
}

int runStats(const StatsOptions& options)
{
    std::string json = "{\"files\": [";
    for (std::size_t f = 0; f < options.files.size(); ++f) {
        const std::string& path = options.files[f];
        // Opened once and read in order, one frame at a time: a long stack is never all in memory.
        const std::unique_ptr<FrameReader> reader = openFrameReader(path);
        const ImageShape shape = reader->shape();
        std::string frames;
        Image image;
        for (uint32_t k = 0; k < shape.frames; ++k) {
            reader->read(k, image);
            const FrameStatistics stats = frameStatistics(image, options.bins);
            if (options.json)
                frames += (k == 0 ? "" : ", ") + jsonFrame(k, image, stats);
            else
                printText(path, k, shape.frames, image, stats);
        }
        json +=
            (f == 0 ? "" : ", ") + std::string("{\"path\": ") + jsonString(path) + ", \"frames\": [" + frames + "]}";
    }
    if (options.json) std::printf("%s]}\n", json.c_str());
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
