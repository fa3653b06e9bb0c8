// kxhost devices: what each layer reports through GetDeviceCount and
// GetDeviceID, with its version. The detector names come from the
// sensorlink.ini file beside the detector layer.
#include <cstdio>

#include "command.h"
#include "detector_configuration.h"
#include "detector_layer.h"
#include "host_error.h"
#include "math_layer.h"

namespace kxhost {

namespace {

// A device whose query failed keeps its line, with the reason in place of name, identifier and
// class, so the lines always add up to the count in the heading.
void printDevices(const char* layerName, const std::vector<DeviceEntry>& devices)
{
    std::printf("%s: %zu device(s)\n", layerName, devices.size());
    for (const DeviceEntry& device : devices) {
        if (device.result != KXE_SUCCESS)
            std::printf("  %u: %s\n", device.number, describeLayerResult("GetDeviceID", device.result).c_str());
        else
            std::printf("  %u: \"%s\" id 0x%X class %u\n", device.number, device.name.c_str(), device.id,
                        device.deviceClass);
    }
}

void printVersion(const char* layerName, KxeErrorCode (*version)(uint32_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*))
{
    // A layer without a version entry gets no version line, and the listing goes on.
    if (version == nullptr) return;
    uint32_t part[4] = {};
    // A failing version call is printed, not thrown, so the devices are still listed after it.
    if (const KxeErrorCode rc = version(0, &part[0], &part[1], &part[2], &part[3]); rc != KXE_SUCCESS)
        std::printf("%s version: %s\n", layerName, describeLayerResult("version", rc).c_str());
    else
        std::printf("%s version %u.%u.%u.%u\n", layerName, part[0], part[1], part[2], part[3]);
}

int runDevices(const HostSettings& settings)
{
    // Each layer has its own try block, so a failure in the first does not hide the second. The
    // exit status is that of the first failure: the sensorlink block sets it only while it still
    // says success.
    int status = kExitSuccess;
    try {
        const MathLayer math = loadMathLayer(settings.layerDirectory);
        printVersion("framecalc", math.version);
        printDevices("framecalc", listDevices(math.getDeviceCount, math.getDeviceId));
    } catch (const HostError& error) {
        std::fprintf(stderr, "kxhost: framecalc: %s\n", error.what());
        status = error.status();
    }
    try {
        const DetectorLayer detector = loadDetectorLayer(settings.layerDirectory);
        printVersion("sensorlink", detector.library->entry<spd::VersionFn>("SPDVerOfDLL"));
        // Printed before the devices are queried, so the path is on screen even when the listing
        // fails or is empty.
        std::printf("sensorlink configuration: %s\n", detectorConfigurationPath(settings.layerDirectory).c_str());
        const std::vector<DeviceEntry> devices = listDevices(detector.getDeviceCount, detector.getDeviceId);
        printDevices("sensorlink", devices);
        // Thrown after the listing has been printed and caught just below, so the user sees both
        // the empty list and its cause, and the status is set in one place.
        if (devices.empty()) badInput("no detector is configured: " + unconfiguredReason(settings.layerDirectory, 1));
        // The first unusable device ends the loop and decides the status; the others have already
        // been shown by printDevices.
        for (const DeviceEntry& device : devices)
            if (device.result != KXE_SUCCESS)
                badInput("detector " + std::to_string(device.number) +
                         " is not usable: " + unconfiguredReason(settings.layerDirectory, device.number));
    } catch (const HostError& error) {
        std::fprintf(stderr, "kxhost: sensorlink: %s\n", error.what());
        if (status == kExitSuccess) status = error.status();
    }
    return status;
}

}  // namespace

Command addDevicesCommand(CLI::App& app)
{
    Command command;
    command.app = app.add_subcommand("devices", "List every device of both layers with its identifier and class");
    // The command has no options of its own, so the plain function serves as the callback.
    command.run = runDevices;
    return command;
}

}  // namespace kxhost
