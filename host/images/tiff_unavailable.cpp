// A build without libtiff: TIFF files are refused with a clear message.
#include "host_error.h"
#include "image_files.h"

namespace kxhost {

bool haveTiff() { return false; }

// badInput has to throw or end the process: this function and the others here that return a value
// have no return statement, and running off their end would be undefined behaviour.
Image readTiff(const std::string& path) { badInput("this kxhost was built without TIFF support: " + path); }

Image readTiffPage(const std::string& path, uint32_t)
{
    badInput("this kxhost was built without TIFF support: " + path);
}

// The refusal comes at opening, so a caller never holds a writer to append to.
std::unique_ptr<SeriesWriter> openTiffStack(const std::string& path, uint64_t)
{
    badInput("this kxhost was built without TIFF support: " + path);
}

ImageShape readTiffShape(const std::string& path) { badInput("this kxhost was built without TIFF support: " + path); }

void writeTiff(const std::string& path, const Image&)
{
    badInput("this kxhost was built without TIFF support: " + path);
}

}  // namespace kxhost
