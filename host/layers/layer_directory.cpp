/*
 * Tests a short list of directories for the math layer's file, checking only that it exists, and
 * returns the first match in normalized form.
 */
#include "layer_directory.h"

#include <array>
#include <filesystem>

#include "layer_loader.h"

#ifndef KXHOST_INSTALL_LIBDIR
#define KXHOST_INSTALL_LIBDIR "lib"
#endif

namespace kxhost {

std::string defaultLayerDirectory()
{
    const std::string bin = executableDirectory();
    // With the program in /opt/kx/bin, the first candidate is /opt/kx/bin/../lib, returned as
    // /opt/kx/lib on a match.
    const std::array<std::string, 3> candidates = {bin + "/../lib", bin + "/../" KXHOST_INSTALL_LIBDIR, bin};
    for (const std::string& directory : candidates)
        if (fileExists(directory + "/" + layerFileName("framecalc")))
            return std::filesystem::path(directory).lexically_normal().string();
    return candidates[0];
}

}  // namespace kxhost
