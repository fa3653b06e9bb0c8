// kxhost demo: the whole road of a camera series through the layers, with no
// arguments needed. A synthetic colour camera makes a dark frame, a flat
// field and a series of test-chart frames (written to demo-out/raw); the math
// layer takes the dark off the flat field, corrects and sums the series and
// demosaics it; the results go to demo-out/ as TIFF and PNG; the detector
// layer drives the simulated instrument through a short acquisition. A stage
// the layers cannot do is skipped and named in the summary, and the demo
// then fails: with the simulator beside the layers, every stage must run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "bayer_conversion.h"
#include "command.h"
#include "demo_files.h"
#include "demo_report.h"
#include "detector_session.h"
#include "host_error.h"
#include "image_files.h"
#include "online_correction.h"
#include "output_names.h"
#include "synthetic_camera.h"

namespace kxhost {

namespace {

struct DemoOptions {
    std::string out = "demo-out";
    uint32_t width = 320;
    uint32_t height = 240;
    uint32_t frames = 8;
    uint32_t seed = 2026;
    uint32_t reads = 10;
};

// Detector channels count from 1; detector 0 stands for the read-out system itself.
constexpr int32_t kChannel = 1;

// The sensor's samples have 12 bits.
constexpr uint16_t kRawShift = 4;

std::string join(const std::string& directory, const std::string& name) { return directory + "/" + name; }

// The results' directory, named in the error when it cannot be made.
void makeOutputDirectory(const std::string& out, const std::string& rawDirectory)
{
    std::error_code error;
    if (std::filesystem::exists(out, error) && !std::filesystem::is_directory(out, error))
        throw HostError(kExitUsage, "demo --out " + out + ": that is a file, not a directory");
    std::filesystem::create_directories(rawDirectory, error);
    if (error) badInput("cannot make the directory " + rawDirectory + ": " + error.message());
}

// The flat field's signal: the flat field minus the dark frame, in f32, by the two-image arithmetic.
Image flatMinusDark(const MathLayer& layer, const Image& flat, const Image& dark)
{
    Image minuend = flat;
    Image subtrahend = dark;
    KxdDataStruct first = minuend.record();
    KxdDataStruct second = subtrahend.record();
    Image signal = Image::blank(flat.width, flat.height, KXD_F32);
    KxdDataStruct result = signal.record();
    MathInstance instance(layer);
    instance.setData(KX_DATA_OPERAND0, first);
    instance.setData(KX_DATA_OPERAND1, second);
    instance.setProcess(KX_PROCESS_SUBTRACT);
    instance.process(result);
    return signal;
}

// Runs the series through one online correction; returns the frame rate.
double correctSeries(const MathLayer& layer, const CorrectionSteps& steps, const std::vector<Image>& frames,
                     std::size_t count, Image& result)
{
    const Image& first = frames.front();
    OnlineCorrection correction(layer, steps, first.width, first.height, first.type);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t k = 0; k < count; ++k) correction.process(frames[k]);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result = correction.output();
    return seconds > 0 ? static_cast<double>(count) / seconds : 0.0;
}

// Gains that bring the bright end of a u32 image (its 99.8th percentile, so
// that a few noisy samples do not set the scale) to 255, with no shift.
double gainToEightBits(const Image& image)
{
    std::vector<uint32_t> samples(image.elements<uint32_t>(), image.elements<uint32_t>() + image.elementCount());
    const auto bright = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() * 998 / 1000);
    std::nth_element(samples.begin(), bright, samples.end());
    return *bright > 0 ? 255.0 / *bright : 1.0;
}

// Demosaics and says how long the layer took, apart from writing the file.
Image timedDemosaic(const MathLayer& layer, const Image& mosaic, const BayerSettings& settings, double& milliseconds)
{
    const auto start = std::chrono::steady_clock::now();
    Image colour = demosaic(layer, mosaic, settings);
    milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return colour;
}

std::string layerTime(double milliseconds)
{
    char text[48];
    std::snprintf(text, sizeof(text), " (layer %.2f ms)", milliseconds);
    return text;
}

std::string megapixelRate(double framesPerSecond, const Image& frame)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%.0f frames/s, %.1f Mpixel/s", framesPerSecond,
                  framesPerSecond * static_cast<double>(frame.elementCount()) / 1e6);
    return text;
}

void runDetectorStages(DemoReport& report, const DemoOptions& options, const HostSettings& settings)
{
    const char* const kOpen = "detector: open and set up";
    const char* const kAcquire = "detector: short acquisition";
    const char* const kVariables = "detector: variables";
    std::optional<DetectorLayer> layer;
    if (!report.stage("detector layer: load and list", [&] {
            layer = loadDetectorLayer(settings.layerDirectory);
            const std::string name = configuredDetectorName(*layer, settings.layerDirectory, 1);
            return "device 1 is \"" + name + "\" (" + settings.layerDirectory + "/sensorlink.ini)";
        })) {
        for (const char* name : {kOpen, kAcquire, kVariables})
            report.skip(name, "the detector layer or its device 1 is not there", kExitLayerMissing);
        return;
    }
    std::optional<Detector> detector;
    if (!report.stage(kOpen, [&] {
            // High voltage goes on: never on an instrument that is not the simulator.
            detector.emplace(*layer, 1, SimulatorUse::Only);
            detector->setHighVoltage(kChannel, true, 900);
            detector->setGainRange(kChannel, 2);
            detector->setExposure(50);
            detector->setAveraging(4);
            detector->setType(kChannel, 1, true);
            char text[160];
            std::snprintf(text, sizeof(text),
                          "handle 0x%X: high voltage on at 900 V, gain range 2, 50 ms, 4 reads averaged",
                          detector->handle());
            if (!detector->simulator().empty()) return std::string(text) + " (simulator " + detector->simulator() + ")";
            return std::string(text);
        })) {
        for (const char* name : {kAcquire, kVariables})
            report.skip(name, "detector 1 could not be opened and set up", kExitLayerCode);
        return;
    }
    report.stage(kAcquire, [&] {
        double sum = 0;
        int32_t failed = 0;
        for (uint32_t k = 0; k < options.reads; ++k) {
            int32_t status = 0;
            sum += detector->read(kChannel, status);
            // Only the low 16 bits of the instrument's answer count; zero is a good read.
            failed += (status & 0xFFFF) != 0 ? 1 : 0;
        }
        bool on = false;
        double volts = 0;
        detector->highVoltage(kChannel, on, volts);
        char text[160];
        std::snprintf(text, sizeof(text), "%u reads of channel 1: mean %g, %d failed; %g V, %g ms", options.reads,
                      sum / std::max(options.reads, 1U), failed, volts, detector->exposure());
        if (failed > 0) throw HostError(kExitLayerCode, text);
        return std::string(text);
    });
    report.stage(kVariables, [&] {
        std::printf("\n");
        for (int32_t variable : {SPD_VARIABLE_AVERAGE_READS, SPD_VARIABLE_EXPOSURE_MS})
            printVariable(*detector, variable);
        return std::string("described variables 1 and 2");
    });
}

// The TIFF written; a build without TIFF keeps f32, u32 and colour results in memory only.
std::string keepResult(const std::string& directory, const std::string& stem, const Image& image)
{
    if (!haveTiff()) return stem + " kept in memory (this build writes no TIFF)";
    return writeDemoFrame(directory, stem, image);
}

int runDemo(const DemoOptions& options, const HostSettings& settings)
{
    const MathLayer math = loadMathLayer(settings.layerDirectory);
    const std::string& out = options.out;
    const std::string rawDirectory = join(out, "raw");
    makeOutputDirectory(out, rawDirectory);
    std::printf("kxhost demo: a synthetic %u x %u camera (12-bit, G R / B G mosaic), %u frames, into %s/\n",
                options.width, options.height, options.frames, out.c_str());
    std::printf("layers from %s\n\n", settings.layerDirectory.c_str());

    DemoReport report;
    SyntheticSeries series;
    report.stage("make the synthetic series", [&] {
        series = makeSyntheticSeries(options.width, options.height, options.frames, options.seed);
        const std::string dark = writeDemoFrame(out, "dark", series.dark);
        const std::string flat = writeDemoFrame(out, "flat", series.flat);
        for (std::size_t k = 0; k < series.frames.size(); ++k)
            writeDemoFrame(rawDirectory, numberedPath("frame", k + 1, series.frames.size()), series.frames[k]);
        return std::to_string(series.frames.size()) + " u16 frames in " + rawDirectory + "/, " + dark + ", " + flat;
    });

    Image flatSignal;
    const Image* flatForGain = &series.flat;
    if (report.stage("flat field minus dark (arithmetic)", [&] {
            flatSignal = flatMinusDark(math, series.flat, series.dark);
            flatForGain = &flatSignal;
            return keepResult(out, "flat-signal", flatSignal) + " (f32)";
        }) == false)
        std::printf("    the gain map is made from the flat field as it is, dark offset included\n");

    CorrectionSteps steps;
    steps.dark = &series.dark;
    steps.flat = flatForGain;
    Image corrected;
    report.stage("correct frame 1 (online: dark, gain)", [&] {
        steps.outputType = KXD_F32;
        correctSeries(math, steps, series.frames, 1, corrected);
        return keepResult(out, "corrected-0001", corrected) + " (f32)";
    });
    Image sum;
    const bool haveSum = report.stage("correct and sum the series (online)", [&] {
        steps.outputType = KXD_U32;
        steps.sumFrames = options.frames;
        const double rate = correctSeries(math, steps, series.frames, series.frames.size(), sum);
        return keepResult(out, "corrected-sum", sum) + " (u32 sum of " + std::to_string(options.frames) + "), " +
               megapixelRate(rate, sum);
    });

    BayerSettings typed;
    typed.pattern = kSyntheticPattern;
    typed.shift = kRawShift;
    report.stage("demosaic raw frame 1 (typed)", [&] {
        double milliseconds = 0;
        const Image colour = timedDemosaic(math, series.frames.front(), typed, milliseconds);
        return writeDemoColour(out, "raw-colour", colour) + ": as the sensor saw it" + layerTime(milliseconds);
    });
    if (haveSum)
        report.stage("demosaic the corrected sum (typed)", [&] {
            BayerSettings scaled = typed;
            scaled.shift = 0;
            const double gain = gainToEightBits(sum);
            scaled.gains = {gain, gain, gain};
            double milliseconds = 0;
            const Image colour = timedDemosaic(math, sum, scaled, milliseconds);
            const std::string tiff = haveTiff() ? ", " + writeDemoFrame(out, "corrected-colour", colour) : "";
            return writeDemoColour(out, "corrected-colour", colour) + tiff + layerTime(milliseconds);
        });
    else
        report.skip("demosaic the corrected sum (typed)", "there is no corrected sum", kExitLayerCode);
    report.stage("half-size preview (simple)", [&] {
        BayerSettings simple;
        simple.method = BayerMethod::Simple;
        simple.shift = kRawShift;
        double milliseconds = 0;
        const Image colour = timedDemosaic(math, series.frames.front(), simple, milliseconds);
        return writeDemoColour(out, "preview-half", colour) + layerTime(milliseconds);
    });
    report.stage("fixed-pattern interpolation", [&] {
        BayerSettings fixed;
        fixed.method = BayerMethod::Fixed;
        fixed.shift = kRawShift;
        double milliseconds = 0;
        const Image colour = timedDemosaic(math, series.frames.front(), fixed, milliseconds);
        return writeDemoColour(out, "fixed-colour", colour) + layerTime(milliseconds);
    });

    runDetectorStages(report, options, settings);
    report.print();
    if (report.exitStatus() != kExitSuccess)
        std::fprintf(stderr, "kxhost: demo: %zu stage(s) skipped; the layers in %s should do every stage\n",
                     report.skipped(), settings.layerDirectory.c_str());
    return report.exitStatus();
}

}  // namespace

Command addDemoCommand(CLI::App& app)
{
    auto options = std::make_shared<DemoOptions>();
    CLI::App* sub = app.add_subcommand("demo", "Synthetic camera series through both layers (no arguments needed)");
    sub->add_option("--out", options->out, "Directory for the results")->capture_default_str();
    sub->add_option("--width", options->width, "Frame width")->check(CLI::Range(4U, 8192U))->capture_default_str();
    sub->add_option("--height", options->height, "Frame height")->check(CLI::Range(4U, 8192U))->capture_default_str();
    sub->add_option("--frames", options->frames, "Frames in the series")
        ->check(CLI::Range(1U, 1000U))
        ->capture_default_str();
    sub->add_option("--seed", options->seed, "Seed of the noise")->capture_default_str();
    sub->add_option("--reads", options->reads, "Detector reads in the acquisition")->capture_default_str();
    return {sub, [options](const HostSettings& settings) { return runDemo(*options, settings); }};
}

}  // namespace kxhost
