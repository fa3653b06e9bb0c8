#include "demo_files.h"

#include "image_files.h"

namespace kxhost {

std::string writeDemoFrame(const std::string& directory, const std::string& stem, const Image& frame)
{
    const std::string path = directory + "/" + stem + (haveTiff() ? ".tif" : ".pgm");
    if (haveTiff())
        writeTiff(path, frame);
    else
        writePgm(path, frame);  // refuses what PGM cannot hold, naming the type
    return path;
}

std::string writeDemoColour(const std::string& directory, const std::string& stem, const Image& colour)
{
    const std::string path = directory + "/" + stem + (havePng() ? ".png" : ".ppm");
    if (havePng())
        writePng(path, colour);
    else
        writePpm(path, colour);
    return path;
}

}  // namespace kxhost
