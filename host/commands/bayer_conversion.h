// A Bayer mosaic to a colour image through the math layer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "image.h"
#include "math_layer.h"

namespace kxhost {

enum class BayerMethod {
    Interpolate,  // the typed interpolation (process 2001): pattern, shift, gains, offsets
    Simple,       // 2x2 tiles to one pixel (process 2000), fixed G R / B G layout, with shift
    Fixed,        // full-size interpolation of the fixed G R / B G layout, u16 with shift or u8
};

struct BayerSettings {
    BayerMethod method = BayerMethod::Interpolate;
    uint16_t pattern = 1;                        // 1 R G/G B, 2 G B/R G, 3 B G/G R, 4 G R/B G
    std::optional<uint16_t> shift;               // default: shiftIntoEightBits of the mosaic's largest sample
    std::array<double, 3> gains = {1, 1, 1};     // red, green, blue
    std::array<int32_t, 3> offsets = {0, 0, 0};  // red, green, blue
    // Only the (H-2) x (W-2) interior: the layer gives row 0 and the two edge
    // columns fixed rules whatever the pattern (and the last row one
    // neighbouring row), so on three of the four patterns that one-pixel
    // frame has wrong colours. Full-size methods only.
    bool cropBorder = false;
};

// The largest sample of an integer mosaic (0 when all are negative).
int64_t largestSample(const Image& mosaic);

// The smallest right shift that brings largest into 8 bits: a 12-bit
// camera's data in a 16-bit file takes 4, not the 8 its sample width would.
uint16_t shiftIntoEightBits(int64_t largest);

// An rgb24 image (half size for the simple method, two smaller each way with
// cropBorder). HostError for a mosaic the method cannot take, LayerError
// when the layer refuses.
Image demosaic(const MathLayer& layer, const Image& mosaic, const BayerSettings& settings);

BayerMethod bayerMethodFromName(const std::string& name);

// The colour image without its outermost rows and columns (at least 3 x 3).
Image interiorOf(const Image& colour);

}  // namespace kxhost
