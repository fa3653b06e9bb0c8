// A channel's transform over 8- and 16-bit sample values as integer
// arithmetic in 32-bit lanes with a 48-bit factor: with x = clamp(v, lo, hi)
// - lo (below 2^16), factor F = fh 2^16 + fl (fl below 2^16) and constant
// C = ch 2^16,
//
//   byte = min(255, floor((x F + C) / 2^(16 + k)))
//        = min(255, (x fh + ch + ((x fl) >> 16)) >> k),
//
// the second line being the first exactly (floor((a 2^16 + b) / 2^16) =
// a + floor(b / 2^16) for integers, and floors of floors by powers of two
// compose), with every intermediate below 2^31; x fl >> 16 is the high half
// of a 16 x 16-bit product. F and C are fitted to the
// transform's runs of equal bytes: the formula is non-decreasing in x, so
// when it gives each run's byte at the run's first and last value (at least
// 255 at the first value of a run of 255) it gives it on the whole run, and
// so equals the transform at every value.
#pragma once

#include <cstdint>

#include "bayer/channel_table.h"

namespace kx {

struct TwoStepFormula {
    int32_t lo;
    int32_t hi;
    uint32_t fh, fl, ch;
    unsigned k;

    constexpr uint8_t apply(int32_t v) const noexcept
    {
        const auto x = static_cast<uint32_t>((v < lo ? lo : (v > hi ? hi : v)) - lo);
        const uint32_t low = (x * fl) >> 16;
        const uint32_t byte = (x * fh + ch + low) >> k;
        return static_cast<uint8_t>(byte > 255u ? 255u : byte);
    }
};

// Fits a formula to the runs of a transform whose values lo to hi lie in
// 16 bits (signed or not); false when none of the factors tried fits.
bool fitTwoStepFormula(const ChannelRuns& runs, double gain, unsigned shiftBits, TwoStepFormula& formula) noexcept;

}  // namespace kx
