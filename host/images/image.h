// An image held by the host: its elements in a buffer the host owns, and a
// record describing them that a layer may borrow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kx_common.h"

namespace kxhost {

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t type = KXD_U16;  // a KxdElementType code
    std::vector<unsigned char> bytes;

    // A zeroed image; HostError when the element count would not fit the
    // layers' signed 32-bit count.
    static Image blank(uint32_t width, uint32_t height, uint32_t type);

    // A record over this image's buffer: the image must outlive every use
    // a layer makes of it, and must not be resized meanwhile.
    KxdDataStruct record();

    std::size_t elementCount() const { return std::size_t{width} * height; }

    template <class T>
    T* elements()
    {
        return reinterpret_cast<T*>(bytes.data());
    }
    template <class T>
    const T* elements() const
    {
        return reinterpret_cast<const T*>(bytes.data());
    }
};

// "u16", "f32", "rgb24" ...; "type 9" for a code without a short name.
std::string typeName(uint32_t type);

// The code of a short name ("i8" ... "u32"); 0 when unknown.
uint32_t numericTypeFromName(const std::string& name);

}  // namespace kxhost
