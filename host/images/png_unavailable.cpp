// A build without libpng: PNG output is refused with a clear message.
#include "host_error.h"
#include "image_files.h"

namespace kxhost {

bool havePng() { return false; }

void writePng(const std::string& path, const Image&) { badInput("this kxhost was built without PNG support: " + path); }

}  // namespace kxhost
