// Where the demo writes its images, in the best format this build has:
// TIFF for frames and PNG for colour, or netpbm (PGM, PPM) when it was
// built without libtiff or libpng.
#pragma once

#include <string>

#include "image.h"

namespace kxhost {

// Writes a frame as directory/stem.tif (or stem.pgm); returns the path.
// HostError when neither format holds the element type.
std::string writeDemoFrame(const std::string& directory, const std::string& stem, const Image& frame);

// Writes an rgb24 image as directory/stem.png (or stem.ppm); returns the path.
std::string writeDemoColour(const std::string& directory, const std::string& stem, const Image& colour);

}  // namespace kxhost
