/*
 * Prints kxhost's own version, then asks two layers for theirs, loading each from the settings'
 * directory. Each query runs inside a wrapper that turns a HostError into that layer's output
 * line, so a failure in the first does not keep the second from being asked.
 */
#include <cstdio>

#include "command.h"
#include "detector_layer.h"
#include "host_error.h"
#include "math_layer.h"

#ifndef KXHOST_VERSION
#define KXHOST_VERSION "unknown"
#endif

namespace kxhost {

namespace {

using VersionFn = KxeErrorCode (*)(uint32_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*);

void printLayerVersion(const char* name, const char* entryPoint, const std::string& path, VersionFn version)
{
    uint32_t part[4] = {};
    // Thrown before the printf, so a layer that refuses leaves no line of zeros.
    if (const KxeErrorCode rc = version(0, &part[0], &part[1], &part[2], &part[3]); rc != KXE_SUCCESS)
        throw LayerError(entryPoint, rc);
    std::printf("%-10s %u.%u.%u.%u (%s, %s)\n", name, part[0], part[1], part[2], part[3], entryPoint, path.c_str());
}

}  // namespace

int printVersions(const HostSettings& settings)
{
    std::printf("%-10s %s\n", "kxhost", KXHOST_VERSION);
    int status = kExitSuccess;
    const auto each = [&status](const char* name, auto&& print) {
        try {
            print();
        } catch (const HostError& error) {
            std::printf("%-10s %s\n", name, error.what());
            // The first failure is kept: when both layers fail, the framecalc error gives the exit
            // status.
            if (status == kExitSuccess) status = error.status();
        }
    };
    each("framecalc", [&] {
        const MathLayer math = loadMathLayer(settings.layerDirectory);
        printLayerVersion("framecalc", "MathVerOfDLL", math.path, math.version);
    });
    each("sensorlink", [&] {
        const DetectorLayer detector = loadDetectorLayer(settings.layerDirectory);
        printLayerVersion("sensorlink", "SPDVerOfDLL", detector.path, detector.require<spd::VersionFn>("SPDVerOfDLL"));
    });
    return status;
}

}  // namespace kxhost
