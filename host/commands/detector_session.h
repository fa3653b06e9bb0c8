// Opening a configured detector by its number, after checking that the
// configuration names it.
#pragma once

#include <cstdint>
#include <string>

#include "detector_layer.h"

namespace kxhost {

// The configured name of device number; LayerError (6005 and the like) with
// a message naming the configuration file when it is not configured.
std::string configuredDetectorName(const DetectorLayer& layer, const std::string& layerDirectory, uint32_t number);

// One line per variable: number, name, value, default, range, or why it failed.
void printVariable(Detector& detector, int32_t variable);

}  // namespace kxhost
