// PNG in memory for the page, through libpng: a frame is encoded once and
// thrown away a few milliseconds later, so speed comes before size.
#pragma once

#include <cstdint>
#include <string>

namespace kxhost {

// channels is 1 (grey) or 3; with bgr the three samples are in blue, green,
// red order, as RGB24 holds them. compress: the rows filtered and Huffman
// coded (a third smaller, 25 ms for 1024 x 1024 colour); else stored as they
// are (4 ms).
std::string encodePng(const uint8_t* pixels, uint32_t width, uint32_t height, int channels, bool bgr, bool compress);

}  // namespace kxhost
