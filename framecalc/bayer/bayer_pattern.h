// A Bayer pattern code reduced to the two facts the interior needs.
#pragma once

#include <array>
#include <cstdint>

namespace kx {

// The layout of the interior as seen from an even row: whether its even
// columns hold green, and whether its other samples are blue (else red).
// Both flip from one row to the next.
struct InteriorLayout {
    bool valid;  // false: a code outside 1 to 4, the interior repeats column 0
    bool evenRowGreenFirst;
    bool evenRowBlue;
};

// Indexed by pattern code - 1. Code 1 R G / G B, 2 G B / R G, 3 B G / G R, 4 G R / B G.
inline constexpr std::array<InteriorLayout, 4> kPatternLayouts = {{
    {true, false, false},
    {true, true, true},
    {true, false, true},
    {true, true, false},
}};

inline constexpr uint16_t kFixedPattern = 4;  // G R / B G, the fixed-pattern conversions' layout

constexpr InteriorLayout interiorLayoutOf(uint16_t pattern) noexcept
{
    if (pattern < 1 || pattern > kPatternLayouts.size()) return {false, false, false};
    return kPatternLayouts[pattern - 1u];
}

// Which colour the edges take for the non-green samples of even rows. The
// edges keep one layout whatever the pattern code: G B / R G for the typed
// interpolation, G R / B G for the fixed-pattern conversions.
enum class EdgeLayout { BlueInEvenRows, RedInEvenRows };

}  // namespace kx
