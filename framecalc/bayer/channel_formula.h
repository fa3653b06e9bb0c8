// A channel's table replaced, where it can be, by integer arithmetic that
// vectorises: byte = min(255, (max(clamp(v, lo, hi) - offset, 0) * factor)
// >> shift) in 32-bit unsigned lanes. A formula is only used after it has
// been compared with the table at every value from lo to hi (the table being
// exact, see channel_table.h), so it gives exactly the transform's bytes.
#pragma once

#include <cstdint>

#include "bayer/channel_table.h"

namespace kx {

struct ChannelFormula {
    int32_t lo;
    int32_t hi;
    int32_t offset;
    uint32_t factor;
    unsigned shift;

    constexpr uint8_t apply(int32_t v) const noexcept
    {
        const int32_t x = v < lo ? lo : (v > hi ? hi : v);
        const uint32_t above = x > offset ? static_cast<uint32_t>(x - offset) : 0u;
        const uint32_t scaled = (above * factor) >> shift;
        return static_cast<uint8_t>(scaled > 255u ? 255u : scaled);
    }
};

// The same for 8-bit samples in 16-bit lanes, over all values 0 to 255 so
// that no clamp is needed: byte = min(255, ((max(v + plus - minus, 0) <<
// preShift) * factor) >> 16 >> postShift), every intermediate below 2^16.
struct NarrowChannelFormula {
    uint16_t plus;
    uint16_t minus;
    uint16_t factor;
    unsigned preShift;
    unsigned postShift;

    constexpr uint8_t apply(int32_t v) const noexcept
    {
        const uint32_t x = static_cast<uint32_t>(v) + plus;
        const uint32_t above = x > minus ? x - minus : 0u;
        const uint32_t scaled = (((above << preShift) * factor) >> 16) >> postShift;
        return static_cast<uint8_t>(scaled > 255u ? 255u : scaled);
    }
};

// `table` must cover the values 0 to 255 (clamped at its ends).
bool fitNarrowChannelFormula(const ChannelTable& table, int32_t offset, double gain, unsigned shiftBits,
                             NarrowChannelFormula& formula) noexcept;

// Finds a formula equal to `table` over [table.lo, table.hi] for the
// transform of `offset`, `gain` and `shiftBits`; false when none of the
// candidates matches everywhere (or the values are not 8- or 16-bit).
bool fitChannelFormula(const ChannelTable& table, int32_t offset, double gain, unsigned shiftBits,
                       ChannelFormula& formula) noexcept;

}  // namespace kx
