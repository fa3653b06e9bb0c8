#include "detector_session.h"

#include <cstdio>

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

std::string configuredDetectorName(const DetectorLayer& layer, const std::string& layerDirectory, uint32_t number)
{
    // The table of opened detectors has 16 entries, one per device number.
    if (number < 1 || number > 16) badInput("detector number " + std::to_string(number) + " is not 1 to 16");
    const std::vector<DeviceEntry> devices = listDevices(layer.getDeviceCount, layer.getDeviceId);
    for (const DeviceEntry& device : devices)
        if (device.number == number && device.result == KXE_SUCCESS) return device.name;
    char buffer[256] = {};
    uint32_t id = 0;
    uint32_t deviceClass = 0;
    const int32_t rc = layer.getDeviceId(buffer, &id, &deviceClass, number);
    const std::string where = layerDirectory + "/sensorlink.ini";
    if (rc != KXE_SUCCESS)
        throw HostError(kExitLayerCode, "detector " + std::to_string(number) + " is not configured in " + where +
                                            " (" + describeLayerResult("GetDeviceID", rc) + ")");
    // GetDeviceCount stops at the first missing section, so a later one is not counted.
    throw HostError(kExitBadInput, "detector " + std::to_string(number) + " lies beyond the " +
                                       std::to_string(devices.size()) + " consecutive device(s) configured in " +
                                       where);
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
                name.c_str(), info.value, info.defaultValue, info.minimum, info.maximum, info.increment,
                info.valueType, fieldText(info.description, sizeof(info.description)).c_str());
}

}  // namespace kxhost
