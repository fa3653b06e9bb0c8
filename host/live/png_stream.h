// PNG in memory for the page, through libpng: fast compression, since a
// frame is encoded once and thrown away a few milliseconds later.
#pragma once

#include <cstdint>
#include <string>

namespace kxhost {

// channels is 1 (grey) or 3; with bgr the three samples are in blue, green,
// red order, as RGB24 holds them.
std::string encodePng(const uint8_t* pixels, uint32_t width, uint32_t height, int channels, bool bgr);

}  // namespace kxhost
