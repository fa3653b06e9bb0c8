// Opening a configured detector by its number, after checking that the
// configuration names it.
#pragma once

#include <cstdint>
#include <string>

#include "detector_layer.h"

namespace kxhost {

// Refuses a device number outside 1 to 16 (bad argument), before any layer call.
void checkDeviceNumber(uint32_t number);

// The configured name of device number. When it is not configured: a bad
// file when the configuration file is missing, empty or damaged for it (the
// message names the file and the cause), a bad argument when the file
// configures fewer devices.
std::string configuredDetectorName(const DetectorLayer& layer, const std::string& layerDirectory, uint32_t number);

// One line per variable: number, name, value, default, range, or why it failed.
void printVariable(Detector& detector, int32_t variable);

}  // namespace kxhost
