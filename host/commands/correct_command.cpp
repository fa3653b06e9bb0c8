// kxhost correct: a series of frames through the online pipeline (dark,
// flat field, orientation, logarithm, threshold or clip, summing) on
// several threads, the results written as numbered files or one stack.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "command.h"
#include "formats.h"
#include "host_error.h"
#include "image_files.h"
#include "online_correction.h"
#include "output_names.h"
#include "progress_bar.h"
#include "series_correction.h"

#ifndef KXHOST_VERSION
// Has to be a string literal: history() joins it to its neighbours by literal concatenation.
#define KXHOST_VERSION "unknown"
#endif

namespace kxhost {

namespace {

// The parsed command line, written by CLI11 and read by runCorrect. An empty path means the option
// was not given; the optionals tell a missing number from a given 0.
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
    // Empty, or the two values MIN and MAX; the code that uses it tests for a size of exactly 2.
    std::vector<double> clip;
    uint32_t sum = 1;
    std::string outputType = "f32";
    bool allowReshape = false;
    bool stack = false;
    unsigned threads = 0;  // 0: as many as help
    // Held in MiB, while the default constant and SeriesResources count bytes, hence the shift by
    // 20 here and back again in runCorrect.
    uint64_t memoryMiB = kDefaultSeriesMemory >> 20;
};

std::string shapeText(uint32_t width, uint32_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// What one file of several results is, in its format's terms.
const char* stackDescription(const Format& format)
{
    // Formats are told apart by address, so this works only while outputFormatFor hands out the
    // same objects as fitsFormat() and hdf5Format().
    if (&format == &fitsFormat()) return " (one FITS cube)";
    if (&format == &hdf5Format()) return " (one 3-D HDF5 dataset)";
    return " (one multi-page file)";
}

// A reference frame pairs with the (turned) frame element by element: a
// different shape would subtract or scale the wrong elements.
std::optional<Image> readReference(const std::string& path, const char* role, uint32_t width, uint32_t height,
                                   bool turned, bool allowReshape, std::vector<std::string>& linked)
{
    // No path means no reference, which runCorrect turns into a null pointer in the steps.
    if (path.empty()) return std::nullopt;
    const std::unique_ptr<FrameReader> reader = openFrameReader(path);
    // Files the reference links to join the caller's list even if the reference is refused further
    // down; the list later guards against overwriting them.
    for (const std::string& file : reader->linkedFiles()) linked.push_back(file);
    // A stack of darks is not averaged: the one frame used is said, so that it does not pass as the stack's mean.
    if (reader->shape().frames > 1)
        std::fprintf(stderr, "kxhost: warning: %s %s holds %u frames; only its first is used\n", role,
                     printable(path).c_str(), reader->shape().frames);
    Image reference = reader->read(0);
    // width and height are those after any quarter turn, so a reference must match the turned
    // frames, not the frames as stored.
    if (reference.width == width && reference.height == height) return reference;
    const std::string frames = shapeText(width, height) + (turned ? " after the quarter turn" : "");
    // Equal element counts do not make a match: 200 x 100 against 100 x 200 is refused unless
    // reshaping is allowed, and then a warning still says how the elements pair up.
    if (!allowReshape)
        badInput(std::string(role) + " " + path + " is " + shapeText(reference.width, reference.height) +
                 ", the frames are " + frames + " (--allow-reshape pairs the elements in memory order)");
    std::fprintf(stderr, "kxhost: warning: %s %s is %s, the frames are %s: paired in memory order\n", role,
                 printable(path).c_str(), shapeText(reference.width, reference.height).c_str(), frames.c_str());
    return reference;
}

// The processing steps in the order the pipeline applies them, for the
// results' header.
std::vector<std::string> history(const CorrectOptions& options, std::size_t frames, const ImageShape& series)
{
    // The size and type given here are those of the frames as read, before any turn or conversion;
    // the last line names the stored type.
    std::vector<std::string> lines = {"kxhost " KXHOST_VERSION " correct: " + std::to_string(frames) + " frame(s) of " +
                                      shapeText(series.width, series.height) + " " + typeName(series.type) + " from " +
                                      options.frames.front() +
                                      (options.frames.size() > 1 ? " and the files after it" : "")};
    if (options.flipVertical) lines.push_back("flip vertical");
    if (options.flipHorizontal) lines.push_back("flip horizontal");
    if (options.rotate90) lines.push_back("quarter turn clockwise");
    if (!options.dark.empty()) lines.push_back("dark frame subtracted: " + options.dark);
    if (!options.flat.empty())
        lines.push_back("gain from the flat field " + options.flat + " normalised by its " +
                        (options.flatNormalisation == "max" ? "maximum" : "mean"));
    // One buffer serves three lines, as push_back copies the text into a string each time. %.9g
    // writes at most 16 characters per number, so the longest line stays well under 96.
    char text[96];
    if (options.logFactor) {
        std::snprintf(text, sizeof(text), "log10(value x %.9g)", *options.logFactor);
        lines.push_back(text);
    }
    if (!options.logFactorFrame.empty())
        lines.push_back("log10(value x factor) with factors from " + options.logFactorFrame);
    if (options.threshold) {
        std::snprintf(text, sizeof(text), "threshold: 1 above %.9g, else 0", *options.threshold);
        lines.push_back(text);
    }
    if (options.clip.size() == 2) {
        std::snprintf(text, sizeof(text), "clipped to %.9g .. %.9g", options.clip[0], options.clip[1]);
        lines.push_back(text);
    }
    // A sum of 1 leaves each frame as its own result, so nothing is recorded for it.
    if (options.sum > 1) lines.push_back("sum of " + std::to_string(options.sum) + " frames per result");
    lines.push_back("stored as " + options.outputType + " (integers wrap)");
    return lines;
}

// Works in stages: open and check the inputs, settle the output names, load the layer and open the
// writer, run the series, then report. The checks come first so that a bad request ends before an
// output is opened.
int runCorrect(const CorrectOptions& options, const HostSettings& settings)
{
    // The type comes first because the choice of output format depends on it as well as on the
    // file name.
    const uint32_t outputType = numericTypeFromName(options.outputType);
    const Format& outputFormat = outputFormatFor(options.output, outputType);
    // Every file opened once, its headers checked, before any work.
    FrameSeries frames(options.frames);
    const ImageShape& series = frames.shape();
    // The shape stands for the whole series, so the message names the first file whichever one the
    // user had in mind.
    if (!onlineInputAccepts(series.type))
        badInput(options.frames.front() + " holds " + typeName(series.type) + " elements; the online pipeline takes " +
                 onlineInputTypes() + " frames");
    // The quarter turn leaves frames of height elements per row and width rows.
    const uint32_t width = options.rotate90 ? series.height : series.width;
    // Frames 640 wide and 480 high become 480 wide and 640 high. References and results use these
    // turned sizes, while the corrector is given the sizes as read.
    const uint32_t height = options.rotate90 ? series.width : series.height;
    // The files read, the data files HDF5 inputs link to among them: no result may land on one.
    std::vector<std::string> inputs = options.frames;
    // A reference that was not given adds an empty string, so refuseOverwritingInputs has to cope
    // with empty entries.
    inputs.insert(inputs.end(), {options.dark, options.flat, options.logFactorFrame});
    inputs.insert(inputs.end(), frames.linkedFiles().begin(), frames.linkedFiles().end());
    // This and the next two optionals own the reference images. The steps only point into them, so
    // they must live until the corrector has finished. Each read may also lengthen inputs, so all
    // three come before the overwrite check.
    const std::optional<Image> dark =
        readReference(options.dark, "dark frame", width, height, options.rotate90, options.allowReshape, inputs);
    const std::optional<Image> flat =
        readReference(options.flat, "flat field", width, height, options.rotate90, options.allowReshape, inputs);
    const std::optional<Image> logFactorFrame =
        readReference(options.logFactorFrame, "logarithm factor frame", width, height, options.rotate90,
                      options.allowReshape, inputs);

    // Rounds up so that leftover frames still give a result: 10 frames in sums of 4 make (10 + 3)
    // / 4 = 3 results, the last from 2 frames. The option's range keeps sum at 1 or more, so this
    // never divides by zero.
    const std::size_t results = (frames.count() + options.sum - 1) / options.sum;
    // A single file of several results is a stack; so is every result of a stack read in, where the
    // output's format holds one (the results of a stack go into numbered .pgm or .png files, as demosaic's do).
    const bool stack =
        options.stack || (results > 1 && options.frames.size() == 1 && series.frames > 1 && holdsSeries(outputFormat));
    std::vector<std::string> outputs;
    // Numbering starts at 1. A stack asks for a single path with a total of 1, however many
    // results go into it.
    for (std::size_t k = 1; k <= (stack ? 1 : results); ++k)
        outputs.push_back(numberedPath(options.output, k, stack ? 1 : results));
    // Must stay ahead of openSeriesWriter, so that a clash with an input is found before the
    // output is touched.
    refuseOverwritingInputs(outputs, inputs);

    CorrectionSteps steps;
    // A null pointer stands for a reference that was not given; the same goes for the flat field
    // and the factor frame below.
    steps.dark = dark ? &*dark : nullptr;
    steps.flat = flat ? &*flat : nullptr;
    // Any text other than "max" means the mean; the option's own check admits only the two words.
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
    // Asks for the counts behind the wrap-around warning printed after the run.
    steps.countWrapped = true;

    // Loaded only now, so mistakes in the inputs or names are reported without needing the layer.
    const MathLayer layer = loadMathLayer(settings.layerDirectory);
    // The writer is told the number of results up front, so it has to agree with the number of
    // append calls the run makes.
    const std::unique_ptr<SeriesWriter> writer = openSeriesWriter(
        options.output, {outputType, width, height, results, stack, history(options, frames.count(), series)});
    // The reported rate covers setting up the corrector, the run and the commit, but not loading
    // the layer, reading the references or opening the writer.
    const auto start = std::chrono::steady_clock::now();
    // Declared outside the block because the report reads it. The corrector and the progress bar
    // end with the block, before any message below is printed.
    SeriesOutcome outcome;
    {
        SeriesResources resources;
        resources.threads = options.threads;
        resources.memoryBudget = options.memoryMiB << 20;
        // Takes the size as read, because the turn is one of the steps the corrector itself
        // applies.
        SeriesCorrector corrector(layer, steps, series.width, series.height, series.type, resources);
        ProgressBar progress("correct", results);
        // Fills the image it is handed instead of returning a new one. frames is captured by
        // reference and outlives the run.
        const FrameSource source = [&frames](std::size_t k, Image& frame) { frames.read(k, frame); };
        // The result's index is ignored and append takes no position, so the file order is simply
        // the order in which results arrive here.
        outcome = corrector.run(frames.count(), source, [&](std::size_t, const Image& result) {
            writer->append(result);
            progress.advance();
        });
        // Reached only when the run returns normally; an exception from reading, correcting or
        // appending skips the commit.
        writer->commit();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Speaks up only when a thread count was asked for: the default of 0 is never greater than the
    // number of workers.
    if (outcome.limitedByBudget && options.threads > outcome.workers)
        std::fprintf(stderr,
                     "kxhost: %u thread(s) instead of %u: more would not fit in --memory %llu (MiB) at this frame "
                     "size\n",
                     outcome.workers, options.threads, static_cast<unsigned long long>(options.memoryMiB));
    // With 10 frames in sums of 4 this reports 2 of 4. A series that divides evenly prints
    // nothing.
    if (outcome.framesInLastResult < options.sum)
        std::fprintf(stderr, "kxhost: the last result sums %u of %u frames\n", outcome.framesInLastResult, options.sum);
    // Wrapped elements are a warning, not a failure: the results are already committed and the
    // exit status is still success.
    if (outcome.wrappedElements > 0)
        std::fprintf(stderr,
                     "kxhost: warning: %llu element(s) in %zu of %zu result(s) lay outside %s and wrapped around "
                     "(integer results keep their low bits); a wider --type keeps them\n",
                     static_cast<unsigned long long>(outcome.wrappedElements), outcome.resultsWithWrap, outcome.results,
                     typeName(outputType).c_str());
    // The summary goes to standard output and the notes above to standard error, so the two can be
    // redirected apart. For numbered files only the first name is shown.
    std::printf("corrected %zu frame(s) of %u x %u %s into %zu %s result(s) at %s%s on %u thread(s) (%.1f frames/s)\n",
                frames.count(), series.width, series.height, typeName(series.type).c_str(), outcome.results,
                typeName(outputType).c_str(), printable(outputs.front()).c_str(),
                stack && results > 1 ? stackDescription(outputFormat) : "", outcome.workers,
                seconds > 0 ? static_cast<double>(frames.count()) / seconds : 0.0);
    // Failures do not come back as a status from here; they leave as exceptions, so this is the
    // only return.
    return kExitSuccess;
}

}  // namespace

// Registers the options and returns the action without running it. CLI11 keeps references to the
// fields of options, so the object must outlive this call; the shared pointer captured by the
// returned function sees to that.
Command addCorrectCommand(CLI::App& app)
{
    auto options = std::make_shared<CorrectOptions>();
    CLI::App* sub = app.add_subcommand("correct", "Correct a series of frames through the online pipeline");
    // Being required, the list has at least one entry, which runCorrect and history() rely on when
    // they call front().
    sub->add_option("frames", options->frames,
                    "Frames in order: " + formatsRead() +
                        " (a multi-page TIFF, a FITS cube or a 3-D HDF5 dataset is a series; name an HDF5 dataset "
                        "as file.h5:/path)")
        ->required();
    sub->add_option("-o,--output", options->output,
                    "Result file, format by extension (.tif .tiff .fits .h5 .pgm .png); several results go into one "
                    "multi-page TIFF, FITS cube or HDF5 dataset when the frames came from one, else into numbered files "
                    "out-0001.tif, ...")
        ->required();
    sub->add_flag("--stack", options->stack,
                  "Write every result into the one file --output names: a multi-page TIFF, a FITS cube or an HDF5 dataset");
    sub->add_option("--dark", options->dark, "Dark frame subtracted from every frame");
    sub->add_option("--flat", options->flat, "Flat field: every frame is multiplied by its normalised reciprocal");
    sub->add_option("--flat-norm", options->flatNormalisation, "Normalise the flat field by its mean or maximum")
        ->check(CLI::IsMember({"mean", "max"}))
        ->capture_default_str();
    // These flags only switch steps on. Their order on the command line does not matter, as the
    // pipeline applies its steps in its own fixed order.
    sub->add_flag("--flip-vertical", options->flipVertical, "Reverse the order of the rows");
    sub->add_flag("--flip-horizontal", options->flipHorizontal, "Reverse each row");
    sub->add_flag("--rotate90", options->rotate90, "Turn each frame a quarter turn clockwise");
    // The option pointers are kept only to declare the exclusions below.
    auto* log = sub->add_option("--log", options->logFactor, "Final step: log10(value x FACTOR)");
    auto* logFrame = sub->add_option("--log-frame", options->logFactorFrame,
                                     "Final step: log10(value x factor), one factor per element from a file");
    auto* threshold = sub->add_option("--threshold", options->threshold, "Final step: 1 above A, else 0");
    auto* clip = sub->add_option("--clip", options->clip, "Final step: limit to MIN,MAX")->expected(2)->delimiter(',');
    // At most one final step may be given. Four options make six pairs, each declared once (1 + 2
    // + 3), since CLI11 applies an exclusion in both directions. A new final step has to exclude
    // all the others too.
    log->excludes(logFrame);
    threshold->excludes(log)->excludes(logFrame);
    clip->excludes(log)->excludes(logFrame)->excludes(threshold);
    // The lower bound matters beyond good sense: runCorrect divides by this number.
    sub->add_option("--sum", options->sum, "Sum runs of N frames into one result")
        ->check(CLI::Range(1U, 1000000U))
        ->capture_default_str();
    // Names added here must also be known to numericTypeFromName, which turns the text into the
    // layer's type.
    sub->add_option("--type", options->outputType, "Result element type")
        ->check(CLI::IsMember({"i8", "i16", "i32", "f32", "f64", "u8", "u16", "u32"}))
        ->capture_default_str();
    sub->add_flag("--allow-reshape", options->allowReshape,
                  "Take reference frames of another shape (but as many elements), paired in memory order");
    // An explicit 0 is refused by the range; the automatic mode is reached by leaving the option
    // out, which keeps the field's default of 0.
    sub->add_option("--threads", options->threads,
                    "Math instances working at once on independent frames or sums, beside one thread reading "
                    "and one writing (default: starts at one and adds more while they speed the series up, up "
                    "to the processors this process may use)")
        ->check(CLI::Range(1U, 64U));
    // The upper bound is 2^24 MiB, or 2^44 bytes, so the later shift by 20 cannot overflow 64
    // bits.
    sub->add_option("--memory", options->memoryMiB,
                    "MiB for what is in flight: the math instances' working copies and the frames and results "
                    "between reading and writing; bounds the threads, never the series' length")
        ->check(CLI::Range(uint64_t{16}, uint64_t{1} << 24))
        ->capture_default_str();
    // The shared settings arrive as an argument when the command runs, because they are not yet
    // parsed while the options are being registered.
    return {sub, [options](const HostSettings& settings) { return runCorrect(*options, settings); }};
}

}  // namespace kxhost
