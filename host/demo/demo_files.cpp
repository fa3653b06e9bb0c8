/*
 * Picks the file extension by what the build supports and leaves the writing to writeImage.
 */
#include "demo_files.h"

#include "image_files.h"

namespace kxhost {

std::string writeDemoFrame(const std::string& directory, const std::string& stem, const Image& frame)
{
    // directory must not be empty: "" with stem "a" gives /a.tif, at the root.
    const std::string path = directory + "/" + stem + (haveTiff() ? ".tif" : ".pgm");
    writeImage(path, frame);  // PGM refuses what it cannot hold, naming the type
    return path;
}

std::string writeDemoColour(const std::string& directory, const std::string& stem, const Image& colour)
{
    const std::string path = directory + "/" + stem + (havePng() ? ".png" : ".ppm");
    writeImage(path, colour);
    return path;
}

}  // namespace kxhost
