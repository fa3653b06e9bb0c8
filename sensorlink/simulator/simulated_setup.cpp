/*
 * Builds the simulated set-up once and hands out pointers into it. The first setup() call loads
 * the readouts from the configuration file, or makes one default readout when the file cannot be
 * opened; later calls return the same object, so settings made through one call are seen by the
 * next. openedReadout and detectorOf turn the 1-based numbers of the callers into array elements
 * and give null for numbers out of range.
 */
#include "simulator/simulated_setup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/sibling_path.h"

namespace arcsim {
namespace {

constexpr char kConfigurationFile[] = "arc_simulator.ini";

class ConfigurationReader {
public:
    explicit ConfigurationReader(const char* file) : file_(file) {}

    bool hasSection(const char* section) const
    {
        // Only zero or nonzero matters, so a cut result will do and the buffer can be tiny. A
        // section without lines counts as missing.
        char lines[4];
        return kx::platform::readProfileSection(file_, section, lines, sizeof(lines)) != 0;
    }

    void text(const char* section, const char* key, char* out, uint32_t size) const
    {
        char fallback[128];
        // out holds the default on entry and receives the result, so the default is copied away
        // first.
        std::snprintf(fallback, sizeof(fallback), "%s", out);
        kx::platform::readProfileString(file_, section, key, fallback, out, size);
    }

    double number(const char* section, const char* key, double fallback) const
    {
        char value[64];
        kx::platform::readProfileString(file_, section, key, "", value, sizeof(value));
        char* end = nullptr;
        const double parsed = std::strtod(value, &end);
        // The whole value must be a number: an empty value or "12abc" gives the fallback.
        return (end != value && *end == '\0') ? parsed : fallback;
    }

    int32_t integer(const char* section, const char* key, int32_t fallback, int32_t low, int32_t high) const
    {
        const double parsed = number(section, key, fallback);
        // Written as a negation so that NaN, which fails both comparisons, also gives the
        // fallback. Values out of range are not clamped: Detectors=9 leaves the default of 1.
        if (!(parsed >= low && parsed <= high)) return fallback;
        return static_cast<int32_t>(parsed);
    }

    bool flag(const char* section, const char* key, bool fallback) const
    {
        return integer(section, key, fallback ? 1 : 0, 0, 1) != 0;
    }

private:
    const char* file_;
};

void describeDefaultReadout(SimulatedReadout& readout, int32_t port)
{
    std::snprintf(readout.model, sizeof(readout.model), "ARC simulated readout");
    std::snprintf(readout.serial, sizeof(readout.serial), "SIM-%d", 1001 + port);
    // Mixing in the port gives each readout its own noise sequence, the same on every run.
    readout.noiseState = 0x9E3779B9u ^ static_cast<uint32_t>(port + 1);
}

// Each field's present value is its fallback, so describeDefaultReadout has to run first.
void readReadout(const ConfigurationReader& config, const char* section, SimulatedReadout& readout)
{
    config.text(section, "Model", readout.model, sizeof(readout.model));
    config.text(section, "Serial", readout.serial, sizeof(readout.serial));
    readout.detectorCount = config.integer(section, "Detectors", readout.detectorCount, 1, kMaxDetectors);
    readout.signal = config.number(section, "Signal", readout.signal);
    readout.dark = config.number(section, "Dark", readout.dark);
    readout.maxVolts = config.integer(section, "MaxVolts", readout.maxVolts, 1, 100000);
    readout.opens = config.flag(section, "Opens", readout.opens);
    readout.responds = config.flag(section, "Responds", readout.responds);
    readout.bipolarCapable = config.flag(section, "Bipolar", readout.bipolarCapable);
}

void load(SimulatedSetup& loaded)
{
    char file[kx::platform::kSiblingPathCapacity];
    // Opened only to learn whether the file is there; the reader works from its name.
    std::FILE* probe =
        kx::platform::siblingPath(kConfigurationFile, file, sizeof(file)) ? std::fopen(file, "rb") : nullptr;
    if (probe == nullptr) {
        // Without a file: one readout with the defaults, so a bare copy of
        // the library already answers.
        loaded.readoutCount = 1;
        describeDefaultReadout(loaded.readouts[0], 0);
        return;
    }
    std::fclose(probe);
    const ConfigurationReader config(file);
    for (int32_t port = 0; port < kMaxReadouts; ++port) {
        char section[16];
        std::snprintf(section, sizeof(section), "ReadOut%d", static_cast<int>(port + 1));
        // The first gap ends the list: with ReadOut1 and ReadOut3 only, one readout is loaded. A
        // file without ReadOut1 gives none.
        if (!config.hasSection(section)) break;
        describeDefaultReadout(loaded.readouts[port], port);
        readReadout(config, section, loaded.readouts[port]);
        loaded.readoutCount = port + 1;
    }
}

}  // namespace

SimulatedSetup& setup()
{
    static SimulatedSetup loaded;
    static bool isLoaded = false;
    if (!isLoaded) {
        load(loaded);
        isLoaded = true;
    }
    return loaded;
}

SimulatedReadout* openedReadout(int32_t reference)
{
    SimulatedSetup& s = setup();
    if (reference < 1 || reference > s.readoutCount) return nullptr;
    SimulatedReadout& readout = s.readouts[reference - 1];
    // Until ARC_Open_ReadOut succeeds, a reference in range still gives null.
    return readout.opened ? &readout : nullptr;
}

SimulatedDetector* detectorOf(SimulatedReadout& readout, int32_t detector)
{
    if (detector < 1 || detector > readout.detectorCount) return nullptr;
    return &readout.detectors[detector - 1];
}

}  // namespace arcsim
