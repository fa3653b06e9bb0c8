// A destination of 3-byte pixels followed by guard bytes, all preset, so a
// test sees both what was written and anything written past the end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kx_common.h"

namespace bayer_test {

class PixelBuffer {
public:
    static constexpr std::size_t kGuardBytes = 48;
    static constexpr uint8_t kFill = 0xA5;

    explicit PixelBuffer(std::size_t pixels) : pixelBytes_(3 * pixels), bytes_(pixelBytes_ + kGuardBytes, kFill) {}

    // A destination record; Bayer functions read only its data (and
    // MathBayerSimple its sizes).
    KxdDataStruct record(uint32_t xSize = 0, uint32_t ySize = 0)
    {
        return KxdDataStruct{bytes_.data(), xSize, ySize, KXD_RGB24, 1, 0, 0, 0, 0};
    }

    uint8_t* data() { return bytes_.data(); }
    std::vector<uint8_t> pixels() const { return {bytes_.begin(), bytes_.begin() + pixelBytes_}; }
    std::vector<uint8_t> pixelBytes(std::size_t from, std::size_t count) const
    {
        return {bytes_.begin() + from, bytes_.begin() + from + count};
    }

    bool guardIntact() const
    {
        return std::all_of(bytes_.begin() + pixelBytes_, bytes_.end(), [](uint8_t b) { return b == kFill; });
    }
    bool untouched() const
    {
        return std::all_of(bytes_.begin(), bytes_.end(), [](uint8_t b) { return b == kFill; });
    }

private:
    std::size_t pixelBytes_;
    std::vector<uint8_t> bytes_;
};

}  // namespace bayer_test
