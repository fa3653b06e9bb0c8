// A build without CFITSIO: FITS files are refused with a clear message.
#include "host_error.h"
#include "image_files.h"

namespace kxhost {

namespace {

[[noreturn]] void refuse(const std::string& path)
{
    badInput("FITS not available: this kxhost was built without CFITSIO (libcfitsio-dev): " + path);
}

}  // namespace

bool haveFits() { return false; }

ImageShape readFitsShape(const std::string& path) { refuse(path); }

Image readFitsFrame(const std::string& path, uint32_t) { refuse(path); }

std::unique_ptr<SeriesWriter> openFitsCube(const std::string& path, const SeriesDescription&) { refuse(path); }

}  // namespace kxhost
