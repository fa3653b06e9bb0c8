// Records, reference copies and the four input families for the online tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "element_rules.h"
#include "kx_common.h"
#include "online/online_frame.h"

namespace onlinetest {

enum class Family { General, ThirtyTwoBit, GreyByte, GreyColour };

inline const char* nameOf(Family f)
{
    switch (f) {
    case Family::General: return "general";
    case Family::ThirtyTwoBit: return "32-bit";
    case Family::GreyByte: return "8-bit U8";
    default: return "8-bit C24";
    }
}

// A byte buffer holding `count` elements of `type`, aligned for any element.
struct Buffer {
    Buffer(uint32_t type, std::size_t count) : bytes(count * kx::elementSize(type) + 8) {}
    std::vector<unsigned char> bytes;
    void* data() { return bytes.data(); }
};

// An element of a numeric type read or written as a double (exact for every
// integer value the tests use, and for F32).
inline double readElement(uint32_t type, const void* data, std::size_t i)
{
    return kxtest::elementAsDouble(type, data, i);
}

// Writes the bits of an integer value (or the value, for F32/F64) in the type's width.
inline void writeElement(uint32_t type, void* data, std::size_t i, double value)
{
    auto* p = static_cast<unsigned char*>(data) + i * kx::elementSize(type);
    auto put = [p](auto v) { std::memcpy(p, &v, sizeof v); };
    const auto bits = static_cast<uint64_t>(static_cast<int64_t>(value));
    switch (type) {
    case KXD_I8:
    case KXD_U8: put(static_cast<uint8_t>(bits)); break;
    case KXD_I16:
    case KXD_U16: put(static_cast<uint16_t>(bits)); break;
    case KXD_I32:
    case KXD_U32: put(static_cast<uint32_t>(bits)); break;
    case KXD_F32: put(static_cast<float>(value)); break;
    case KXD_F64: put(value); break;
    case KXD_C24: {
        const auto c = static_cast<uint32_t>(bits);
        const unsigned char pixel[3] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                                        static_cast<unsigned char>(c >> 16)};
        std::memcpy(p, pixel, 3);
        break;
    }
    default: break;
    }
}

// NaN equals NaN; otherwise exact (so 1.0 and 0.99999994 differ).
inline bool sameValue(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// A record over a Buffer, one plane unless said otherwise.
inline KxdDataStruct recordOver(Buffer& buffer, uint32_t type, uint32_t xSize, uint32_t ySize = 1, uint32_t zSize = 1)
{
    KxdDataStruct rec{};
    rec.data = buffer.data();
    rec.xSize = xSize;
    rec.ySize = ySize;
    rec.type = type;
    rec.zSize = zSize;
    return rec;
}

// The three reference copies as MathSetData leaves them: I32 dark, F32 gain, F32 factor.
struct Copies {
    explicit Copies(std::vector<int32_t> d, std::vector<float> g, std::vector<float> f)
        : dark(std::move(d)), gain(std::move(g)), factor(std::move(f))
    {
        darkRec = {dark.data(), static_cast<uint32_t>(dark.size()), 1, KXD_I32, 1, 0, 0, 0, 0};
        gainRec = {gain.data(), static_cast<uint32_t>(gain.size()), 1, KXD_F32, 1, 0, 0, 0, 0};
        factorRec = {factor.data(), static_cast<uint32_t>(factor.size()), 1, KXD_F32, 1, 0, 0, 0, 0};
    }
    std::vector<int32_t> dark;
    std::vector<float> gain;
    std::vector<float> factor;
    KxdDataStruct darkRec{}, gainRec{}, factorRec{};
};

inline kx::online::OnlineFrame frameOf(uint32_t flags, KxdDataStruct& input, Copies* copies, KxdDataStruct& output,
                                       double a = 0.0, double b = 0.0, uint32_t frameCounter = 1)
{
    return kx::online::OnlineFrame{flags,
                                   &input,
                                   copies ? &copies->factorRec : nullptr,
                                   copies ? &copies->darkRec : nullptr,
                                   copies ? &copies->gainRec : nullptr,
                                   &output,
                                   a,
                                   b,
                                   1,
                                   frameCounter};
}

}  // namespace onlinetest
