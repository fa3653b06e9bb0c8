// Paths of files that live beside the layer's own file: its configuration
// and the instrument library.
#pragma once

#include <cstddef>

namespace kx {

// The layer's own path is read into 512 bytes: at most 511 characters.
inline constexpr std::size_t kModulePathCapacity = 512;
// Room for that directory, a separator and a file name of up to 63 characters.
inline constexpr std::size_t kSiblingPathCapacity = kModulePathCapacity + 64;

// The layer's own path cut at its last directory separator (whole when it
// has none), then a separator and fileName. False, with path empty, when the
// layer's path is unknown or too long, or the result does not fit.
bool siblingPath(const char* fileName, char* path, std::size_t capacity);

// The configuration file: "sensorlink.ini" beside the layer.
bool configurationPath(char* path, std::size_t capacity);

}  // namespace kx
