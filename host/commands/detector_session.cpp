#include "detector_session.h"

#include <cstdio>

#include "detector_configuration.h"
#include "host_error.h"

namespace kxhost {

namespace {

// The layer writes the texts without a terminating zero and may pad them with spaces.
std::string fieldText(const char* field, std::size_t size)
{
    std::size_t length = 0;
    while (length < size && field[length] != '\0') ++length;
    while (length > 0 && field[length - 1] == ' ') --length;
    return std::string(field, length);
}

}  // namespace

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
    for (const DeviceEntry& device : devices)
        if (device.number == number && device.result == KXE_SUCCESS) return device.name;
    const std::string where = detectorConfigurationPath(layerDirectory);
    if (devices.empty()) badInput("no detector is configured: " + unconfiguredReason(layerDirectory, 1));
    if (number <= devices.size())
        badInput("detector " + std::to_string(number) +
                 " is not usable: " + unconfiguredReason(layerDirectory, number));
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
