#include "bayer/channel_formula.h"

#include <cmath>
#include <initializer_list>

namespace kx {
namespace {

template <class Formula>
bool matchesTable(const Formula& f, const ChannelTable& table) noexcept
{
    for (int32_t v = f.lo; v <= f.hi; ++v)
        if (f.apply(v) != table.entries[v - f.lo]) return false;
    return true;
}

bool matchesEightBitValues(const NarrowChannelFormula& f, const ChannelTable& table) noexcept
{
    for (int32_t v = 0; v <= 255; ++v)
        if (f.apply(v) != table.byteOf(v)) return false;
    return true;
}

}  // namespace

bool fitChannelFormula(const ChannelTable& table, int32_t offset, double gain, unsigned shiftBits,
                       ChannelFormula& formula) noexcept
{
    // Sample values of at most 16 bits, and an offset that keeps x - offset
    // far inside 32 bits.
    if (table.lo < -32768 || table.hi > 65535) return false;
    if (offset < -(1 << 24) || offset > (1 << 24)) return false;
    const auto lo = static_cast<int32_t>(table.lo);
    const auto hi = static_cast<int32_t>(table.hi);
    // A gain that is not positive and finite, or an offset at or above
    // every value: the bytes are those of factor 0 or of no formula.
    const int64_t span = int64_t{hi} - offset > 0 ? int64_t{hi} - offset : 0;
    if (!(gain > 0.0) || !std::isfinite(gain) || span == 0) {
        const ChannelFormula zero{lo, hi, offset, 0, 0};
        if (!matchesTable(zero, table)) return false;
        formula = zero;
        return true;
    }
    // factor / 2^shift next to gain / 2^shiftBits, at the finest scale at
    // which span * factor stays below 2^32. Only that scale is tried: the
    // coarser ones approximate the gain less closely; without a match the
    // table serves.
    for (int shift = 31; shift >= 0; --shift) {
        const double ceiling = std::ceil(std::ldexp(gain, shift - static_cast<int>(shiftBits)));
        if (ceiling * static_cast<double>(span) >= 4294967296.0) continue;
        for (const double candidate : {ceiling, ceiling - 1.0}) {
            if (candidate < 0.0) continue;
            const ChannelFormula f{lo, hi, offset, static_cast<uint32_t>(candidate), static_cast<unsigned>(shift)};
            if (matchesTable(f, table)) {
                formula = f;
                return true;
            }
        }
        return false;
    }
    return false;
}

bool fitNarrowChannelFormula(const ChannelTable& table, int32_t offset, double gain, unsigned shiftBits,
                             NarrowChannelFormula& formula) noexcept
{
    if (offset < -65000 || offset > 65000) return false;
    const auto plus = static_cast<uint16_t>(offset < 0 ? -offset : 0);
    const auto minus = static_cast<uint16_t>(offset > 0 ? offset : 0);
    const int64_t span = int64_t{255} + plus - minus;
    if (!(gain > 0.0) || !std::isfinite(gain) || span <= 0) {
        const NarrowChannelFormula zero{plus, minus, 0, 0, 0};
        if (!matchesEightBitValues(zero, table)) return false;
        formula = zero;
        return true;
    }
    if (span > 65535) return false;
    unsigned preShift = 0;
    while ((span << (preShift + 1)) <= 65535) ++preShift;
    // factor / 2^(16 + postShift - preShift) next to gain / 2^shiftBits,
    // with the largest post shift that keeps the factor in 16 bits.
    for (int postShift = 15; postShift >= 0; --postShift) {
        const int exponent = 16 + postShift - static_cast<int>(preShift) - static_cast<int>(shiftBits);
        const double ceiling = std::ceil(std::ldexp(gain, exponent));
        if (ceiling > 65535.0) continue;
        for (const double candidate : {ceiling, ceiling - 1.0}) {
            if (candidate < 0.0) continue;
            const NarrowChannelFormula f{plus, minus, static_cast<uint16_t>(candidate), preShift,
                                         static_cast<unsigned>(postShift)};
            if (matchesEightBitValues(f, table)) {
                formula = f;
                return true;
            }
        }
        return false;
    }
    return false;
}

}  // namespace kx
