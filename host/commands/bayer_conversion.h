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
    uint16_t pattern = 1;                    // 1 R G/G B, 2 G B/R G, 3 B G/G R, 4 G R/B G
    std::optional<uint16_t> shift;           // default: the sample width above 8 bits
    std::array<double, 3> gains = {1, 1, 1};   // red, green, blue
    std::array<int32_t, 3> offsets = {0, 0, 0};  // red, green, blue
};

// The shift that brings samples of this type to 8 bits: 0, 8 or 24.
uint16_t defaultShift(uint32_t type);

// An rgb24 image (half size for the simple method). HostError for a mosaic
// the method cannot take, LayerError when the layer refuses.
Image demosaic(const MathLayer& layer, const Image& mosaic, const BayerSettings& settings);

BayerMethod bayerMethodFromName(const std::string& name);

}  // namespace kxhost
