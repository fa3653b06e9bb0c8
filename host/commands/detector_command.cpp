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

// Values of one detector command, filled in by the command-line parser. The options are bound to
// these fields by reference, so the object has to stay at one address until parsing is over. The
// initial values are also what applies when an option is not given; an empty readAll means no such
// read was asked for.
struct DetectorOptions {
    uint32_t device = 1;
    DetectorSettings settings;
    uint32_t reads = 1;
    std::vector<int32_t> readAll;
    bool variables = false;
};

// Each reading on its own line; a failing one is reported and the others still run.
bool printState(Detector& detector, int32_t channel)
{
    bool ok = true;
    // Runs one reading and turns a HostError into a line of its own, with the error text where the
    // value would stand. The flag is captured by reference, so a single failure makes the whole
    // function return false; exceptions of other kinds pass through.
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
    // Both argument checks come before the layer is loaded, so a wrong number is reported even
    // where no layer can be loaded.
    checkDeviceNumber(options.device);
    checkDetectorSettings(options.settings);
    const DetectorLayer layer = loadDetectorLayer(settings.layerDirectory);
    // Looked up before the detector is opened, so a missing or damaged configuration is reported
    // with its cause instead of as a failed open.
    const std::string name = configuredDetectorName(layer, settings.layerDirectory, options.device);
    Detector detector(layer, options.device);
    const int32_t channel = options.settings.channel;
    std::printf("detector %u \"%s\", handle 0x%X, channel %d\n", options.device, name.c_str(), detector.handle(),
                channel);
    // Not a camera: said before any setting reaches it.
    if (!detector.simulator().empty())
        std::printf("  no instrument library found: driving the instrument simulator %s\n",
                    detector.simulator().c_str());
    applyDetectorSettings(detector, options.settings, options.device);
    // Read after the settings are applied, so the lines show what the detector reports, not what
    // was asked for. A failed reading does not stop the value reads below; it only changes the
    // exit code at the end.
    bool ok = printState(detector, channel);
    // With --reads 0 the loop is skipped. Unlike in printState, an exception from a read is not
    // caught here and ends the command.
    for (uint32_t k = 0; k < options.reads; ++k) {
        int32_t status = 0;
        const double value = detector.read(channel, status);
        std::printf("  read %u: %g (instrument status %d)\n", k + 1, value, status);
    }
    // The parser accepts three values or none, so the size test asks whether --read-all was given.
    if (options.readAll.size() == 3)
        std::printf("  read all: instrument status %d\n",
                    detector.readAll(options.readAll[0], options.readAll[1], options.readAll[2]));
    // A variable that cannot be described is reported on its own line by printVariable and leaves
    // the exit code alone.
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
    // Shared because the options must outlive this function: the parser writes into the fields
    // later, and the returned callback reads them after that. The callback's copy of the pointer
    // keeps them alive.
    auto options = std::make_shared<DetectorOptions>();
    CLI::App* sub = app.add_subcommand("detector", "Open a configured detector, set and read it");
    sub->add_option("-d,--device", options->device, "Configured device number (section SPDn of sensorlink.ini)")
        ->capture_default_str();
    sub->add_option("-c,--channel", options->settings.channel, "Detector channel of the read-out system")
        ->capture_default_str();
    // Limited to the two words because setHighVoltage compares with "on" alone and would take any
    // other text as off. Not given, the string stays empty and the switch is kept.
    sub->add_option("--hv", options->settings.highVoltage, "Switch the high voltage")
        ->check(CLI::IsMember({"on", "off"}));
    sub->add_option("--volts", options->settings.volts, "High voltage in volts");
    sub->add_option("--gain", options->settings.gain, "Gain range");
    sub->add_option("--exposure", options->settings.exposure, "Integration time in milliseconds");
    sub->add_option("--average", options->settings.average, "Number of reads averaged in hardware");
    sub->add_option("--type", options->settings.type, "Detector type (1 or 2)");
    sub->add_option("--polarity", options->settings.polarity, "bipolar or unipolar")
        ->check(CLI::IsMember({"bipolar", "unipolar"}));
    sub->add_option("--reads", options->reads, "Values to read from the channel")->capture_default_str();
    // The comma splits one argument, so --read-all 1,2,3 gives the vector {1, 2, 3}, passed to
    // readAll in that order.
    sub->add_option("--read-all", options->readAll, "Read all detectors with three values A,B,C")
        ->expected(3)
        ->delimiter(',');
    sub->add_flag("--variables", options->variables, "Describe the layer's variables");
    return {sub, [options](const HostSettings& settings) { return runDetector(*options, settings); }};
}

}  // namespace kxhost
