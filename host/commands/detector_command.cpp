// kxhost detector: opens a configured detector through the detector layer
// (by default device 1, which the instrument simulator answers), applies the
// settings given, reads everything back, reads values and describes the
// layer's variables.
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "command.h"
#include "detector_session.h"
#include "host_error.h"

namespace kxhost {

namespace {

struct DetectorOptions {
    uint32_t device = 1;
    int32_t channel = 1;      // channels count from 1; detector 0 is the read-out system itself
    std::string highVoltage;  // "on", "off" or empty
    std::optional<double> volts;
    std::optional<double> gain;
    std::optional<double> exposure;
    std::optional<int32_t> average;
    std::optional<int32_t> type;
    std::string polarity;  // "bipolar", "unipolar" or empty
    uint32_t reads = 1;
    std::vector<int32_t> readAll;
    bool variables = false;
};

// Arguments the layer would pass on unchecked, refused before any layer call.
void checkArguments(const DetectorOptions& options)
{
    checkDeviceNumber(options.device);
    if (options.channel < 1)
        badArgument("--channel " + std::to_string(options.channel) +
                    ": detector channels count from 1 (0 stands for the read-out system itself)");
    if (options.volts && !(*options.volts >= 0))
        badArgument("--volts " + std::to_string(*options.volts) + ": a high voltage is not negative");
}

// The detector describes the range of averaging and exposure through its
// variables; a value outside it would only come back as "instrument call failed".
void checkAgainstVariable(Detector& detector, int32_t variable, const char* option, double value)
{
    VariableInfo info{};
    if (detector.variableInfo(variable, info) != KXE_SUCCESS) return;
    if (value < info.minimum || value > info.maximum) {
        char text[200];
        std::snprintf(text, sizeof(text), "%s %g: the detector takes %g to %g", option, value, info.minimum,
                      info.maximum);
        badArgument(text);
    }
}

// SPDSetHV does not report whether the voltage was taken; reading it back
// does. A voltage the detector refused leaves the switch as it was.
void setHighVoltage(Detector& detector, const DetectorOptions& options)
{
    bool wasOn = false;
    double previousVolts = 0;
    detector.highVoltage(options.channel, wasOn, previousVolts);
    const bool on = options.highVoltage.empty() ? wasOn : options.highVoltage == "on";
    const double volts = options.volts.value_or(previousVolts);
    detector.setHighVoltage(options.channel, on, volts);
    bool nowOn = false;
    double nowVolts = 0;
    detector.highVoltage(options.channel, nowOn, nowVolts);
    // The layer hands the instrument whole volts, truncated toward zero.
    if (options.volts && nowVolts != std::trunc(volts)) {
        detector.setHighVoltage(options.channel, wasOn, previousVolts);
        char text[200];
        std::snprintf(text, sizeof(text),
                      "--volts %g: detector %d of device %u cannot set that voltage (it reports %g V); high voltage "
                      "left %s at %g V",
                      volts, options.channel, options.device, nowVolts, wasOn ? "on" : "off", previousVolts);
        badArgument(text);
    }
}

void applySettings(Detector& detector, const DetectorOptions& options)
{
    if (options.exposure) checkAgainstVariable(detector, SPD_VARIABLE_EXPOSURE_MS, "--exposure", *options.exposure);
    if (options.average) checkAgainstVariable(detector, SPD_VARIABLE_AVERAGE_READS, "--average", *options.average);
    if (!options.highVoltage.empty() || options.volts) setHighVoltage(detector, options);
    if (options.gain) detector.setGainRange(options.channel, *options.gain);
    if (options.exposure) detector.setExposure(*options.exposure);
    if (options.average) detector.setAveraging(*options.average);
    if (options.type || !options.polarity.empty()) {
        int32_t type = 1;
        bool bipolar = false;
        if (!options.type || options.polarity.empty()) detector.type(options.channel, type, bipolar);
        detector.setType(options.channel, options.type.value_or(type),
                         options.polarity.empty() ? bipolar : options.polarity == "bipolar");
    }
}

// Each reading on its own line; a failing one is reported and the others still run.
bool printState(Detector& detector, int32_t channel)
{
    bool ok = true;
    const auto line = [&ok](const char* what, auto&& read) {
        try {
            read();
        } catch (const HostError& error) {
            std::printf("  %-14s %s\n", what, error.what());
            ok = false;
        }
    };
    line("high voltage", [&] {
        bool on = false;
        double volts = 0;
        detector.highVoltage(channel, on, volts);
        std::printf("  %-14s %s, %g V\n", "high voltage", on ? "on" : "off", volts);
    });
    line("gain range", [&] {
        double range = 0, factor = 0;
        detector.gainRange(channel, range, factor);
        std::printf("  %-14s %g (factor %g)\n", "gain range", range, factor);
    });
    line("exposure", [&] { std::printf("  %-14s %g ms\n", "exposure", detector.exposure()); });
    line("averaging", [&] { std::printf("  %-14s %d read(s)\n", "averaging", detector.averaging()); });
    line("type", [&] {
        int32_t type = 0;
        bool bipolar = false;
        detector.type(channel, type, bipolar);
        std::printf("  %-14s %d, %s\n", "type", type, bipolar ? "bipolar" : "unipolar");
    });
    line("serial number", [&] { std::printf("  %-14s %s\n", "serial number", detector.serialNumber().c_str()); });
    return ok;
}

int runDetector(const DetectorOptions& options, const HostSettings& settings)
{
    checkArguments(options);
    const DetectorLayer layer = loadDetectorLayer(settings.layerDirectory);
    const std::string name = configuredDetectorName(layer, settings.layerDirectory, options.device);
    Detector detector(layer, options.device);
    std::printf("detector %u \"%s\", handle 0x%X, channel %d\n", options.device, name.c_str(), detector.handle(),
                options.channel);
    applySettings(detector, options);
    bool ok = printState(detector, options.channel);
    for (uint32_t k = 0; k < options.reads; ++k) {
        int32_t status = 0;
        const double value = detector.read(options.channel, status);
        std::printf("  read %u: %g (instrument status %d)\n", k + 1, value, status);
    }
    if (options.readAll.size() == 3)
        std::printf("  read all: instrument status %d\n",
                    detector.readAll(options.readAll[0], options.readAll[1], options.readAll[2]));
    if (options.variables) {
        std::printf("variables:\n");
        for (int32_t variable : {SPD_VARIABLE_AVERAGE_READS, SPD_VARIABLE_EXPOSURE_MS})
            printVariable(detector, variable);
    }
    return ok ? kExitSuccess : kExitLayerCode;
}

}  // namespace

Command addDetectorCommand(CLI::App& app)
{
    auto options = std::make_shared<DetectorOptions>();
    CLI::App* sub = app.add_subcommand("detector", "Open a configured detector, set and read it");
    sub->add_option("-d,--device", options->device, "Configured device number (section SPDn of sensorlink.ini)")
        ->capture_default_str();
    sub->add_option("-c,--channel", options->channel, "Detector channel of the read-out system")->capture_default_str();
    sub->add_option("--hv", options->highVoltage, "Switch the high voltage")->check(CLI::IsMember({"on", "off"}));
    sub->add_option("--volts", options->volts, "High voltage in volts");
    sub->add_option("--gain", options->gain, "Gain range");
    sub->add_option("--exposure", options->exposure, "Integration time in milliseconds");
    sub->add_option("--average", options->average, "Number of reads averaged in hardware");
    sub->add_option("--type", options->type, "Detector type (1 or 2)");
    sub->add_option("--polarity", options->polarity, "bipolar or unipolar")
        ->check(CLI::IsMember({"bipolar", "unipolar"}));
    sub->add_option("--reads", options->reads, "Values to read from the channel")->capture_default_str();
    sub->add_option("--read-all", options->readAll, "Read all detectors with three values A,B,C")
        ->expected(3)
        ->delimiter(',');
    sub->add_flag("--variables", options->variables, "Describe the layer's variables");
    return {sub, [options](const HostSettings& settings) { return runDetector(*options, settings); }};
}

}  // namespace kxhost
