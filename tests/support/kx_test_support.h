// Shared helpers for the tests: readable error codes and records built in code.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "kx_common.h"

// Failures print "8003 (domain)" rather than a bare number.
inline void PrintTo(KxeErrorCode code, std::ostream* os)
{
    *os << static_cast<int>(code) << " (" << KxeDescribeError(code).name << ")";
}

namespace kxtest {

// A record over a vector the test owns.
template <class T>
KxdDataStruct recordOf(std::vector<T>& elements, uint32_t type, uint32_t xSize, uint32_t ySize = 1)
{
    KxdDataStruct rec{};
    rec.data = elements.data();
    rec.xSize = xSize;
    rec.ySize = ySize;
    rec.type = type;
    rec.zSize = 1;
    return rec;
}

template <class T>
KxdDataStruct recordOf(std::vector<T>& elements, uint32_t type)
{
    return recordOf(elements, type, static_cast<uint32_t>(elements.size()), 1);
}

// Element k of a buffer of a numeric type code, as a double (exact for every
// type; U32 read as unsigned, as the element holds it).
inline double elementAsDouble(uint32_t type, const void* data, std::size_t k)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    auto get = [&](auto sample) {
        std::memcpy(&sample, bytes + k * sizeof(sample), sizeof(sample));
        return static_cast<double>(sample);
    };
    switch (type) {
    case KXD_I8: return get(int8_t{});
    case KXD_I16: return get(int16_t{});
    case KXD_I32: return get(int32_t{});
    case KXD_F32: return get(float{});
    case KXD_F64: return get(double{});
    case KXD_U8: return get(uint8_t{});
    case KXD_U16: return get(uint16_t{});
    default: return get(uint32_t{});
    }
}

// Bit-exact equality for floating values (NaN equal to NaN, -0.0 unequal to +0.0).
template <class T>
bool sameBits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace kxtest
