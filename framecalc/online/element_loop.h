// The shape every element loop of the online steps shares, and the tables
// they are picked from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "online/element_value.h"
#include "type_dispatch.h"

namespace kx::online {

struct ElementArgs {
    const void* input;
    void* output;
    int32_t n;  // elements to write
    ElementRefs refs;
};

using ElementLoop = void (*)(const ElementArgs& args);

// One loop per output type, indexed by type code - 1.
using LoopRow = std::array<ElementLoop, kNumericTypeCount>;

// OnlineDark, OnlineGain, final step and frame mode: 2 x 2 x 4 x 2 combinations.
inline constexpr std::size_t kCombinationCount = 32;
using KernelTable = std::array<LoopRow, kCombinationCount>;

constexpr std::size_t combinationIndex(bool dark, bool gain, FinalStep finalStep, FrameMode mode) noexcept
{
    return (dark ? 1u : 0u) | (gain ? 2u : 0u) | (static_cast<std::size_t>(finalStep) << 2) |
           (static_cast<std::size_t>(mode) << 4);
}

}  // namespace kx::online
