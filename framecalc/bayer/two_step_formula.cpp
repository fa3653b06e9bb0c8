#include "bayer/two_step_formula.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace kx {
namespace {

// The range of constants C that give every run its byte with factor F at
// scale 2^K: C >= byte 2^K - first F at each run's first value, C <
// (byte + 1) 2^K - last F at its last, except for byte 255, which the
// saturation at 255 keeps. Values are offsets from runs.lo. Every term is
// below 2^56 for the factors tried, so int64 holds them.
bool constantFor(const ChannelRuns& runs, int64_t factor, int scale, int64_t& constant) noexcept
{
    int64_t lowest = 0;
    int64_t highest = INT64_MAX;
    for (int r = 0; r < runs.count; ++r) {
        const ByteRun& run = runs.runs[r];
        const int64_t byte = run.byte;
        const int64_t below = (byte << scale) - (run.first - runs.lo) * factor;
        const int64_t above = ((byte + 1) << scale) - (run.last - runs.lo) * factor - 1;
        if (below > lowest) lowest = below;
        if (byte < 255 && above < highest) highest = above;
    }
    if (lowest > highest) return false;
    constant = lowest;
    return true;
}

}  // namespace

bool fitTwoStepFormula(const ChannelRuns& runs, double gain, unsigned shiftBits, TwoStepFormula& formula) noexcept
{
    const int64_t span = runs.hi - runs.lo;  // the largest x
    if (runs.lo < -32768 || runs.hi > 65535 || span > 65535) return false;
    // The slope of the bytes: gain / 2^shift, or none for a constant; for a
    // step too steep for the factors (a huge gain), the slope between the
    // first run's last value and the last run's first.
    double slope = 0.0;
    if (runs.count > 1) {
        const ByteRun& first = runs.runs[0];
        const ByteRun& last = runs.runs[runs.count - 1];
        slope = static_cast<double>(last.byte - first.byte) / static_cast<double>(last.first - first.last);
        if (gain > 0.0 && std::isfinite(gain) && std::ldexp(gain, -static_cast<int>(shiftBits)) < 256.0)
            slope = std::ldexp(gain, -static_cast<int>(shiftBits));
    }
    // The finest scale first: K = 16 + k with k from 22 down, as long as the
    // largest sum stays below 2^31 (checked below for the fitted F and C).
    for (int k = 22; k >= 0; --k) {
        const int scale = 16 + k;
        const double ideal = std::ldexp(slope, scale);
        if (ideal * static_cast<double>(span + 1) >= 0x1p52) continue;
        const auto base = static_cast<int64_t>(ideal);
        for (const int64_t factor : {base, base + 1, base - 1, base + 2, base - 2}) {
            if (factor < 0 || factor >= (int64_t{1} << 48)) continue;
            int64_t constant = 0;
            if (!constantFor(runs, factor, scale, constant) || constant >= (int64_t{1} << 48)) continue;
            const auto fh = static_cast<uint64_t>(factor) >> 16, fl = static_cast<uint64_t>(factor) & 0xFFFF;
            const auto ch = static_cast<uint64_t>(constant) >> 16, cl = static_cast<uint64_t>(constant) & 0xFFFF;
            const auto x = static_cast<uint64_t>(span);
            // The sums at the largest x bound every other (all terms grow with
            // x); below 2^31 they are also positive as int32, as the vector
            // pack that saturates them at 255 reads them.
            if (x * fh + ch + ((x * fl + cl) >> 16) >= (uint64_t{1} << 31)) continue;
            formula = TwoStepFormula{static_cast<int32_t>(runs.lo), static_cast<int32_t>(runs.hi),
                                     static_cast<uint32_t>(fh), static_cast<uint32_t>(fl),
                                     static_cast<uint32_t>(ch), static_cast<uint32_t>(cl),
                                     static_cast<unsigned>(k)};
            return true;
        }
    }
    return false;
}

}  // namespace kx
