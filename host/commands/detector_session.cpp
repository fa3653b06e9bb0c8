/*
 * Finds the configured name of a detector, applies set-points to an opened one and describes its
 * variables. Arguments are checked first without the layer, then the name is looked up, and only
 * then are settings written. Writing a setting that shares a layer call with another one starts by
 * reading the current pair, so the half not given is kept. Problems leave as exceptions through
 * badArgument or badInput, except in printVariable, which prints them.
 */
#include "detector_session.h"

#include <cmath>
#include <cstdio>

#include "detector_configuration.h"
#include "host_error.h"

namespace kxhost {

namespace {

// The layer writes the texts without a terminating zero and may pad them with spaces.
std::string fieldText(const char* field, std::size_t size)
{
    // The first loop stops at a zero or at the end of the field, so a completely filled field is
    // never read past its size. The second drops trailing spaces: "ABC" followed by two spaces
    // goes from length 5 to 3, and a field of spaces gives an empty string.
    std::size_t length = 0;
    while (length < size && field[length] != '\0') ++length;
    while (length > 0 && field[length - 1] == ' ') --length;
    return std::string(field, length);
}

// The detector describes the range of averaging and exposure through its
// variables; a value outside it would only come back as "instrument call failed".
void checkAgainstVariable(Detector& detector, int32_t variable, const char* option, double value)
{
    VariableInfo info{};
    // Without a description there is no range to check against, so the value goes on to the layer
    // unchecked.
    if (detector.variableInfo(variable, info) != KXE_SUCCESS) return;
    // Both limits are allowed: with a range of 1 to 100, 100 passes and 101 is refused.
    if (value < info.minimum || value > info.maximum) {
        char text[200];
        std::snprintf(text, sizeof(text), "%s %g: the detector takes %g to %g", option, value, info.minimum,
                      info.maximum);
        badArgument(text);
    }
}

// SPDSetHV does not report whether the voltage was taken; reading it back
// does. A voltage the detector refused leaves the switch as it was.
void setHighVoltage(Detector& detector, const DetectorSettings& settings, uint32_t device)
{
    // The state before the change serves twice: it fills in whichever of --hv and --volts was not
    // given, and it is what gets restored if the voltage is refused.
    bool wasOn = false;
    double previousVolts = 0;
    detector.highVoltage(settings.channel, wasOn, previousVolts);
    const bool on = settings.highVoltage.empty() ? wasOn : settings.highVoltage == "on";
    const double volts = settings.volts.value_or(previousVolts);
    detector.setHighVoltage(settings.channel, on, volts);
    // The result is judged by this second reading. With --volts 250.7 a reported 250 counts as
    // taken, while a reported 0 leads to the restore below. When only --hv was given the voltage
    // is not compared.
    bool nowOn = false;
    double nowVolts = 0;
    detector.highVoltage(settings.channel, nowOn, nowVolts);
    // The layer hands the instrument whole volts, truncated toward zero.
    if (settings.volts && nowVolts != std::trunc(volts)) {
        // Restored before the exception is raised, because badArgument does not return.
        detector.setHighVoltage(settings.channel, wasOn, previousVolts);
        char text[200];
        std::snprintf(text, sizeof(text),
                      "--volts %g: detector %d of device %u cannot set that voltage (it reports %g V); high voltage "
                      "left %s at %g V",
                      volts, settings.channel, device, nowVolts, wasOn ? "on" : "off", previousVolts);
        badArgument(text);
    }
}

}  // namespace

void checkDetectorSettings(const DetectorSettings& settings)
{
    if (settings.channel < 1)
        badArgument("--channel " + std::to_string(settings.channel) +
                    ": detector channels count from 1 (0 stands for the read-out system itself)");
    // Written as a negated comparison so that NaN, which fails every comparison, is refused as
    // well; 0 is allowed.
    if (settings.volts && !(*settings.volts >= 0))
        badArgument("--volts " + std::to_string(*settings.volts) + ": a high voltage is not negative");
}

void applyDetectorSettings(Detector& detector, const DetectorSettings& settings, uint32_t device)
{
    // Both range checks stand before the first write, so a bad --average cannot leave the voltage
    // or the exposure already changed.
    if (settings.exposure) checkAgainstVariable(detector, SPD_VARIABLE_EXPOSURE_MS, "--exposure", *settings.exposure);
    if (settings.average) checkAgainstVariable(detector, SPD_VARIABLE_AVERAGE_READS, "--average", *settings.average);
    // The voltage goes first among the writes: if it is refused, the exception leaves gain,
    // exposure, averaging and type untouched.
    if (!settings.highVoltage.empty() || settings.volts) setHighVoltage(detector, settings, device);
    if (settings.gain) detector.setGainRange(settings.channel, *settings.gain);
    if (settings.exposure) detector.setExposure(*settings.exposure);
    if (settings.average) detector.setAveraging(*settings.average);
    if (settings.type || !settings.polarity.empty()) {
        int32_t type = 1;
        bool bipolar = false;
        // setType writes type and polarity together, so a missing half is read first. With
        // --polarity bipolar on a unipolar detector of type 2, the call becomes type 2, bipolar.
        // When both are given, nothing is read.
        if (!settings.type || settings.polarity.empty()) detector.type(settings.channel, type, bipolar);
        detector.setType(settings.channel, settings.type.value_or(type),
                         settings.polarity.empty() ? bipolar : settings.polarity == "bipolar");
    }
}

void checkDeviceNumber(uint32_t number)
{
    // The layer's table of opened detectors has 16 entries, one per device number.
    if (number < 1 || number > 16)
        badArgument("--device " + std::to_string(number) + ": device numbers run from 1 to 16");
}

std::string configuredDetectorName(const DetectorLayer& layer, const std::string& layerDirectory, uint32_t number)
{
    checkDeviceNumber(number);
    const std::vector<DeviceEntry> devices = listDevices(layer.getDeviceCount, layer.getDeviceId);
    // A device that is listed but whose own query failed does not match, and is explained further
    // down.
    for (const DeviceEntry& device : devices)
        if (device.number == number && device.result == KXE_SUCCESS) return device.name;
    const std::string where = detectorConfigurationPath(layerDirectory);
    if (devices.empty()) badInput("no detector is configured: " + unconfiguredReason(layerDirectory, 1));
    // The number is within the counted devices, yet the loop did not return it, so its query must
    // have failed.
    if (number <= devices.size())
        badInput("detector " + std::to_string(number) +
                 " is not usable: " + unconfiguredReason(layerDirectory, number));
    // Asks for the number directly, past the counted ones. With sections 1, 2 and 4 the count is
    // 2: device 4 answers here and is reported as out of sequence, while device 3 falls through to
    // the last message.
    char buffer[256] = {};
    uint32_t id = 0;
    uint32_t deviceClass = 0;
    if (layer.getDeviceId(buffer, &id, &deviceClass, number) == KXE_SUCCESS)
        // GetDeviceCount stops at the first missing section, so a later one is not counted.
        badInput("detector " + std::to_string(number) + " lies beyond the " + std::to_string(devices.size()) +
                 " consecutive device(s) configured in " + where);
    badArgument("detector " + std::to_string(number) + " is not configured: " + where + " configures device(s) 1 to " +
                std::to_string(devices.size()));
}

void printVariable(Detector& detector, int32_t variable)
{
    VariableInfo info{};
    const KxeErrorCode rc = detector.variableInfo(variable, info);
    // Taken before the result is checked, so the failure line can carry the name too; the record
    // starts zeroed, so a name that was not filled in prints as empty.
    const std::string name = fieldText(info.name, sizeof(info.name));
    if (rc != KXE_SUCCESS) {
        std::printf("  variable %d: %s: %s\n", variable, name.c_str(),
                    describeLayerResult("SPDGetVariableInfo", rc).c_str());
        return;
    }
    std::printf("  variable %d: %s = %g (default %g, %g to %g in steps of %g, type %d)\n      %s\n", variable,
                name.c_str(), info.value, info.defaultValue, info.minimum, info.maximum, info.increment, info.valueType,
                fieldText(info.description, sizeof(info.description)).c_str());
}

}  // namespace kxhost
