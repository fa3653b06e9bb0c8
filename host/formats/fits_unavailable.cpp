// A build without CFITSIO: FITS files are refused by name.
#include <cstring>

#include "element_rules.h"
#include "formats.h"

namespace kxhost {

namespace {

bool isFits(const unsigned char* head, std::size_t bytes)
{
    return bytes >= 9 && std::memcmp(head, "SIMPLE  =", 9) == 0;
}

}  // namespace

const Format& fitsFormat()
{
    static const Format format{"FITS", "fits fit fts", "CFITSIO (libcfitsio-dev)", isFits, nullptr,
                               kx::isNumericType, "numeric types", true, nullptr};
    return format;
}

}  // namespace kxhost
