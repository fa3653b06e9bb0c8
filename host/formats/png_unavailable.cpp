// A build without libpng: PNG results are refused by name.
#include "formats.h"

namespace kxhost {

namespace {

bool greyOrColourBytes(uint32_t type) { return type == KXD_U8 || type == KXD_RGB24; }

}  // namespace

const Format& pngFormat()
{
    static const Format format{"PNG", "png", "libpng (libpng-dev)", nullptr, nullptr, greyOrColourBytes,
                               "u8 or rgb24", false, nullptr};
    return format;
}

}  // namespace kxhost
