#include "bayer/two_step_formula.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace kx {
namespace {

// The least multiple of 2^16 among the constants C that give every run its byte with factor F at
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
    // A multiple of 2^16, so that the low step adds no constant.
    const int64_t rounded = (lowest + 0xFFFF) & ~int64_t{0xFFFF};
    if (rounded > highest) return false;
    constant = rounded;
    return true;
}

}  // namespace

bool fitTwoStepFormula(const ChannelRuns& runs, double gain, unsigned shiftBits, TwoStepFormula& formula) noexcept
{
    const int64_t span = runs.hi - runs.lo;  // the largest x
    if (runs.lo < -32768 || runs.hi > 65535 || span > 65535) return false;
    // The slope of the bytes: gain / 2^shift, or none for a constant; then
    // the slope between the first run's last value and the last run's first,
    // which a steep step (a huge gain) or a narrow span of runs needs.
    double slopes[2] = {0.0, -1.0};
    if (runs.count > 1) {
        const ByteRun& first = runs.runs[0];
        const ByteRun& last = runs.runs[runs.count - 1];
        const double between =
            static_cast<double>(last.byte - first.byte) / static_cast<double>(last.first - first.last);
        const double scaled = std::ldexp(gain, -static_cast<int>(shiftBits));
        slopes[0] = gain > 0.0 && std::isfinite(gain) && scaled < 256.0 ? scaled : between;
        slopes[1] = between;
    }
    for (const double slope : slopes) {
        if (slope < 0.0) continue;
        // The finest scale first: K = 16 + k with k from 22 down, as long as
        // the largest sum stays below 2^31 (checked for the fitted F and C).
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
                const auto ch = static_cast<uint64_t>(constant) >> 16;
                const auto x = static_cast<uint64_t>(span);
                // The sums at the largest x bound every other (all terms grow
                // with x); below 2^31 they are also positive as int32, as the
                // vector pack that saturates them at 255 reads them.
                if (x * fh + ch + ((x * fl) >> 16) >= (uint64_t{1} << 31)) continue;
                formula = TwoStepFormula{static_cast<int32_t>(runs.lo), static_cast<int32_t>(runs.hi),
                                         static_cast<uint32_t>(fh),     static_cast<uint32_t>(fl),
                                         static_cast<uint32_t>(ch),     static_cast<unsigned>(k)};
                return true;
            }
        }
    }
    return false;
}

}  // namespace kx
