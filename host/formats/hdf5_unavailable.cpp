// A build without libhdf5: HDF5 files are refused by name.
#include <cstring>

#include "element_rules.h"
#include "formats.h"

namespace kxhost {

namespace {

bool isHdf5(const unsigned char* head, std::size_t bytes)
{
    return bytes >= 8 && std::memcmp(head, "\x89HDF\r\n\x1a\n", 8) == 0;
}

}  // namespace

const Format& hdf5Format()
{
    static const Format format{"HDF5", "h5 hdf5 nxs", "libhdf5 (libhdf5-dev)", isHdf5, nullptr,
                               kx::isNumericType, "numeric types", true, nullptr};
    return format;
}

}  // namespace kxhost
