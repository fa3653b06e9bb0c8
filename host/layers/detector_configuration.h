// Why the detector layer offers no detector n: the layer only counts what its
// sensorlink.ini holds and says nothing about the file, so kxhost reads the
// file itself, with the layer's own INI rules, to name the cause.
#pragma once

#include <cstdint>
#include <string>

namespace kxhost {

// The configuration file the detector layer in layerDirectory reads.
std::string detectorConfigurationPath(const std::string& layerDirectory);

// What keeps device number from being configured: the file is missing,
// cannot be read, is empty, has no [SPDn] section or one without lines, or
// its Name is missing or NONE. Empty when the file does configure it.
std::string configurationProblem(const std::string& layerDirectory, uint32_t number);

// The problem, or, when kxhost sees none, that the layer still does not offer the device.
std::string unconfiguredReason(const std::string& layerDirectory, uint32_t number);

}  // namespace kxhost
