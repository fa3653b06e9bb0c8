// What turns an interpolated channel value into a colour byte. The mosaic
// walk hands every pixel's blue, green and red values to one of these.
#pragma once

#include <cstdint>

#include "value_rules.h"

namespace kx {

// The shift count of both transforms acts modulo 32; 0 (and 32) shift nothing.
constexpr unsigned shiftBitsOf(uint16_t shift) noexcept { return shift % 32u; }

// Offset, gain, right shift and saturation of one channel.
struct ChannelTransform {
    int32_t offset;
    double gain;

    constexpr uint8_t apply(int64_t v, unsigned shiftBits) const noexcept
    {
        if (v <= offset) return 0;
        // v - offset is at most 2^32 - 1 + 2^31 in 64 bits, exact in double.
        const double scaled = static_cast<double>(v - offset) * gain;
        // A negative gain gives a negative product, which becomes 0 here: an
        // arithmetic shift would keep it negative and its low byte would be
        // bright. A NaN gain lands here too. What is shifted below is thus
        // never negative.
        if (!(scaled > 0.0)) return 0;
        // Products of 2^63 or more stay above 255 after any shift of 31 or
        // less; they saturate instead of taking the store rule's 0.
        if (scaled >= kTwoTo63) return 255;
        const int64_t x = truncateToInt64(scaled) >> shiftBits;
        return x > 255 ? 255 : static_cast<uint8_t>(x);
    }
};

// The typed interpolation's transform, one set of parameters per channel.
struct SaturatingTransform {
    ChannelTransform blue;
    ChannelTransform green;
    ChannelTransform red;
    unsigned shiftBits;

    void put(uint8_t* pixel, int64_t b, int64_t g, int64_t r) const noexcept
    {
        pixel[0] = blue.apply(b, shiftBits);
        pixel[1] = green.apply(g, shiftBits);
        pixel[2] = red.apply(r, shiftBits);
    }
};

// The fixed-pattern conversions' transform: shift, then the low 8 bits with
// no saturation (256 after the shift is written as 0). Their values come
// from unsigned samples, so they are never negative.
struct LowByteTransform {
    unsigned shiftBits;

    void put(uint8_t* pixel, int64_t b, int64_t g, int64_t r) const noexcept
    {
        pixel[0] = lowBits<uint8_t>(b >> shiftBits);
        pixel[1] = lowBits<uint8_t>(g >> shiftBits);
        pixel[2] = lowBits<uint8_t>(r >> shiftBits);
    }
};

}  // namespace kx
