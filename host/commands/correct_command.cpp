// kxhost correct: a series of frames through the online pipeline (dark,
// flat field, orientation, logarithm, threshold or clip, summing), each
// result written as TIFF.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "command.h"
#include "host_error.h"
#include "image_files.h"
#include "online_correction.h"
#include "output_names.h"
#include "progress_bar.h"

namespace kxhost {

namespace {

struct CorrectOptions {
    std::vector<std::string> frames;
    std::string output;
    std::string dark;
    std::string flat;
    std::string flatNormalisation = "mean";
    bool flipVertical = false;
    bool flipHorizontal = false;
    bool rotate90 = false;
    std::optional<double> logFactor;
    std::string logFactorFrame;
    std::optional<double> threshold;
    std::vector<double> clip;
    uint32_t sum = 1;
    std::string outputType = "f32";
};

std::optional<Image> readOptional(const std::string& path)
{
    if (path.empty()) return std::nullopt;
    return readImage(path);
}

int runCorrect(const CorrectOptions& options, const HostSettings& settings)
{
    const uint32_t outputType = numericTypeFromName(options.outputType);
    const MathLayer layer = loadMathLayer(settings.layerDirectory);
    const std::optional<Image> dark = readOptional(options.dark);
    const std::optional<Image> flat = readOptional(options.flat);
    const std::optional<Image> logFactorFrame = readOptional(options.logFactorFrame);

    CorrectionSteps steps;
    steps.dark = dark ? &*dark : nullptr;
    steps.flat = flat ? &*flat : nullptr;
    steps.flatByMaximum = options.flatNormalisation == "max";
    steps.logFactor = options.logFactor;
    steps.logFactorFrame = logFactorFrame ? &*logFactorFrame : nullptr;
    steps.flipVertical = options.flipVertical;
    steps.flipHorizontal = options.flipHorizontal;
    steps.rotate90 = options.rotate90;
    steps.threshold = options.threshold;
    if (options.clip.size() == 2) steps.clip = std::make_pair(options.clip[0], options.clip[1]);
    steps.sumFrames = options.sum;
    steps.outputType = outputType;

    // The first frame fixes the size and type of the series; a file that does
    // not fit is named before any work is done.
    const ImageShape series = readImageShape(options.frames.front());
    for (const std::string& path : options.frames) {
        const ImageShape shape = readImageShape(path);
        if (shape.width != series.width || shape.height != series.height || shape.type != series.type)
            badInput(path + " holds " + std::to_string(shape.width) + " x " + std::to_string(shape.height) + " " +
                     typeName(shape.type) + ", which differs from the series' " + std::to_string(series.width) +
                     " x " + std::to_string(series.height) + " " + typeName(series.type));
    }
    Image frame = readImage(options.frames.front());
    OnlineCorrection correction(layer, steps, frame.width, frame.height, frame.type);
    const std::size_t results = (options.frames.size() + options.sum - 1) / options.sum;
    std::size_t written = 0;
    const auto start = std::chrono::steady_clock::now();
    {
        ProgressBar progress("correct", options.frames.size());
        for (std::size_t k = 0; k < options.frames.size(); ++k) {
            if (k > 0) frame = readImage(options.frames[k]);
            const bool finished = correction.process(frame);
            progress.advance();
            if (finished || k + 1 == options.frames.size()) {
                if (!finished)
                    std::fprintf(stderr, "kxhost: the last result sums %u of %u frames\n", correction.framesInRun(),
                                 options.sum);
                writeTiff(numberedPath(options.output, ++written, results), correction.output());
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("corrected %zu frame(s) of %u x %u %s into %zu %s result(s) at %s (%.1f frames/s)\n",
                options.frames.size(), frame.width, frame.height, typeName(frame.type).c_str(), written,
                typeName(outputType).c_str(), numberedPath(options.output, 1, results).c_str(),
                seconds > 0 ? static_cast<double>(options.frames.size()) / seconds : 0.0);
    return kExitSuccess;
}

}  // namespace

Command addCorrectCommand(CLI::App& app)
{
    auto options = std::make_shared<CorrectOptions>();
    CLI::App* sub = app.add_subcommand("correct", "Correct a series of frames through the online pipeline");
    sub->add_option("frames", options->frames, "Frames in order (TIFF, or binary PGM for 8/16-bit)")
        ->required();
    sub->add_option("-o,--output", options->output,
                    "Result TIFF; with several results numbered out-0001.tif, out-0002.tif, ...")
        ->required();
    sub->add_option("--dark", options->dark, "Dark frame subtracted from every frame");
    sub->add_option("--flat", options->flat, "Flat field: every frame is multiplied by its normalised reciprocal");
    sub->add_option("--flat-norm", options->flatNormalisation, "Normalise the flat field by its mean or maximum")
        ->check(CLI::IsMember({"mean", "max"}))
        ->capture_default_str();
    sub->add_flag("--flip-vertical", options->flipVertical, "Reverse the order of the rows");
    sub->add_flag("--flip-horizontal", options->flipHorizontal, "Reverse each row");
    sub->add_flag("--rotate90", options->rotate90, "Turn each frame a quarter turn clockwise");
    auto* log = sub->add_option("--log", options->logFactor, "Final step: log10(value x FACTOR)");
    auto* logFrame = sub->add_option("--log-frame", options->logFactorFrame,
                                     "Final step: log10(value x factor), one factor per element from a file");
    auto* threshold = sub->add_option("--threshold", options->threshold, "Final step: 1 above A, else 0");
    auto* clip = sub->add_option("--clip", options->clip, "Final step: limit to MIN,MAX")->expected(2)->delimiter(',');
    log->excludes(logFrame);
    threshold->excludes(log)->excludes(logFrame);
    clip->excludes(log)->excludes(logFrame)->excludes(threshold);
    sub->add_option("--sum", options->sum, "Sum runs of N frames into one result")
        ->check(CLI::Range(1U, 1000000U))
        ->capture_default_str();
    sub->add_option("--type", options->outputType, "Result element type")
        ->check(CLI::IsMember({"i8", "i16", "i32", "f32", "f64", "u8", "u16", "u32"}))
        ->capture_default_str();
    return {sub, [options](const HostSettings& settings) { return runCorrect(*options, settings); }};
}

}  // namespace kxhost
