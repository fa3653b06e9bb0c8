// A Bayer pattern code reduced to the two facts the interior needs.
#pragma once

#include <array>
#include <cstdint>

#include "framecalc.h"

namespace kx {

// The layout of the interior as seen from an even row: whether its even
// columns hold green, and whether its other samples are blue (else red).
// Both flip from one row to the next.
struct InteriorLayout {
    bool valid;  // false: a code outside 1 to 4, the interior repeats column 0
    bool evenRowGreenFirst;
    bool evenRowBlue;
};

// Indexed by pattern code - KX_BAYER_RGGB, in the order of the codes.
inline constexpr std::array<InteriorLayout, 4> kPatternLayouts = {{
    {true, false, false},  // KX_BAYER_RGGB
    {true, true, true},    // KX_BAYER_GBRG
    {true, false, true},   // KX_BAYER_BGGR
    {true, true, false},   // KX_BAYER_GRBG
}};
static_assert(KX_BAYER_GRBG - KX_BAYER_RGGB + 1 == kPatternLayouts.size());

// The fixed-pattern conversions' layout.
inline constexpr uint16_t kFixedPattern = KX_BAYER_GRBG;

constexpr InteriorLayout interiorLayoutOf(uint16_t pattern) noexcept
{
    if (pattern < KX_BAYER_RGGB || pattern > KX_BAYER_GRBG) return {false, false, false};
    return kPatternLayouts[pattern - KX_BAYER_RGGB];
}

// Which colour the edges take for the non-green samples of even rows. The
// edges keep one layout whatever the pattern code: G B / R G for the typed
// interpolation, G R / B G for the fixed-pattern conversions.
enum class EdgeLayout { BlueInEvenRows, RedInEvenRows };

}  // namespace kx
