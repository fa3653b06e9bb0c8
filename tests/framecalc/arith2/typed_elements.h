// Elements of any numeric type held in one buffer, written from and read back
// as doubles, so a table of cases can name a type code and plain numbers.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "kx_common.h"
#include "kx_test_support.h"

namespace arith2test {

// Element k of a buffer of the given type code, as a double (exact for every
// type; U32 read as unsigned here: this is what the destination holds).
inline double elementAt(const void* data, uint32_t type, std::size_t k)
{
    return kxtest::elementAsDouble(type, data, k);
}

// Stores v, which the caller keeps within the type's range, as element k.
inline void setElement(void* data, uint32_t type, std::size_t k, double v)
{
    auto* bytes = static_cast<unsigned char*>(data);
    auto put = [&](auto sample) { std::memcpy(bytes + k * sizeof(sample), &sample, sizeof(sample)); };
    switch (type) {
    case KXD_I8: put(static_cast<int8_t>(v)); break;
    case KXD_I16: put(static_cast<int16_t>(v)); break;
    case KXD_I32: put(static_cast<int32_t>(v)); break;
    case KXD_F32: put(static_cast<float>(v)); break;
    case KXD_F64: put(v); break;
    case KXD_U8: put(static_cast<uint8_t>(v)); break;
    case KXD_U16: put(static_cast<uint16_t>(v)); break;
    default: put(static_cast<uint32_t>(v)); break;
    }
}

// A buffer of n elements of any type (8 bytes reserved per element, so a
// record of a type outside 1 to 8 can point at it too) and its record.
class TypedElements {
public:
    TypedElements(uint32_t type, std::size_t n, uint32_t xSize = 0, uint32_t ySize = 1)
        : storage_(n == 0 ? 1 : n, 0xA5A5A5A5A5A5A5A5u)
    {
        record_.data = storage_.data();
        record_.xSize = xSize == 0 ? static_cast<uint32_t>(n) : xSize;
        record_.ySize = ySize;
        record_.type = type;
        record_.zSize = 1;
    }

    TypedElements(uint32_t type, const std::vector<double>& values) : TypedElements(type, values.size())
    {
        for (std::size_t k = 0; k < values.size(); ++k) setElement(storage_.data(), type, k, values[k]);
    }

    KxdDataStruct& record() { return record_; }
    double at(std::size_t k) const { return elementAt(storage_.data(), record_.type, k); }
    const std::vector<uint64_t>& raw() const { return storage_; }

private:
    std::vector<uint64_t> storage_;
    KxdDataStruct record_{};
};

}  // namespace arith2test
