// How each step family reads its input element. Every reader of the element
// kernels gives x as an unsigned 32-bit value; kWidth is the bytes of one
// input element, which is also what the pre-steps move as a whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::online {

// General step: every input type routed here is read as unsigned 16-bit, so
// an I16 -1 enters as 65535.
struct ReadUnsigned16 {
    static constexpr uint32_t kWidth = 2;
    static uint32_t at(const void* data, int32_t i) noexcept { return static_cast<const uint16_t*>(data)[i]; }
};

// 32-bit step: U32 and I32 alike enter the arithmetic unsigned.
struct ReadUnsigned32 {
    static constexpr uint32_t kWidth = 4;
    static uint32_t at(const void* data, int32_t i) noexcept { return static_cast<const uint32_t*>(data)[i]; }
};

// The 32-bit step's plain copy keeps an I32 input signed; only it uses this reader.
struct ReadSigned32 {
    static constexpr uint32_t kWidth = 4;
    static int32_t at(const void* data, int32_t i) noexcept { return static_cast<const int32_t*>(data)[i]; }
};

// 8-bit step, U8 input: the byte is the grey value.
struct ReadGreyByte {
    static constexpr uint32_t kWidth = 1;
    static uint32_t at(const void* data, int32_t i) noexcept { return static_cast<const uint8_t*>(data)[i]; }
};

// 8-bit step, C24 input: the grey value is the integer part of
// (s0 + s1 + s2 + 0.5) / 3, which for sums of 0 to 765 is exactly the sum
// divided by 3 and rounded down.
struct ReadGreyColour {
    static constexpr uint32_t kWidth = 3;
    static uint32_t at(const void* data, int32_t i) noexcept
    {
        const uint8_t* pixel = static_cast<const uint8_t*>(data) + static_cast<std::ptrdiff_t>(i) * 3;
        return (uint32_t{pixel[0]} + pixel[1] + pixel[2]) / 3u;
    }
};

}  // namespace kx::online
