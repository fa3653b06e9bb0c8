// Paths of files that live beside the module's own file: the layer's
// configuration and instrument library, the simulator's configuration.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace kx::platform {

// Room for the module's directory, a separator and a file name of up to 63 characters.
inline constexpr std::size_t kSiblingPathCapacity = kModulePathCapacity + 64;

// The module's own path cut at its last directory separator (whole when it
// has none), then a separator and fileName. False, with path empty, when the
// module's path is unknown or too long, or the result does not fit.
bool siblingPath(const char* fileName, char* path, std::size_t capacity);

}  // namespace kx::platform
