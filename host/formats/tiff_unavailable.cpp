// A build without libtiff: TIFF files are refused by name.
#include "element_rules.h"
#include "formats.h"

namespace kxhost {

namespace {

bool anyNumericOrColour(uint32_t type) { return kx::isNumericType(type) || type == KXD_RGB24; }

// The byte order mark comes first, then 42 for TIFF or 43 for BigTIFF in that order; a head
// shorter than four bytes is no match and is not read.
bool isTiff(const unsigned char* head, std::size_t bytes)
{
    return bytes >= 4 && ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
                          (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43)));
}

}  // namespace

const Format& tiffFormat()
{
    // Built on the first call and kept until exit, so the reference handed out stays valid.
    static const Format format{"TIFF and BigTIFF", "tif tiff", "libtiff (libtiff-dev)", isTiff, nullptr,
                               anyNumericOrColour, "any numeric type or rgb24", true, nullptr};
    return format;
}

}  // namespace kxhost
