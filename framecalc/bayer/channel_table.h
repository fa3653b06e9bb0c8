// A channel's colour transform as a table of bytes, for the fast Bayer paths.
//
// Why a table gives exactly the transform's bytes: for a fixed offset, gain
// and shift, ChannelTransform::apply is non-decreasing in v. At or below the
// offset it is 0; above it, v - offset grows, the product with a positive
// gain (rounded) never decreases, and truncation, the right shift of a
// non-negative value and the saturation at 255 keep that order; a gain that
// is negative, zero or NaN gives 0 for every v, and an infinite one 255
// above the offset. So the transform takes at most 256 values in runs, every
// value between two values of the same byte has that byte too, and the
// table is filled run by run from the transform itself. Below `lo` every
// value has the byte of `lo`, above `hi` the byte of `hi`, so a lookup
// clamps v into [lo, hi] first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bayer/colour_transform.h"

namespace kx {

struct ChannelTable {
    int64_t lo;
    int64_t hi;
    const uint8_t* entries;  // hi - lo + 1 bytes, entries[t] = apply(lo + t)

    // The transform's byte of any value: values outside [lo, hi] share the
    // byte of the nearer end.
    uint8_t byteOf(int64_t v) const noexcept { return entries[(v < lo ? lo : (v > hi ? hi : v)) - lo]; }
};

// Values first to last share one byte.
struct ByteRun {
    int64_t first;
    int64_t last;
    uint8_t byte;
};

// The runs of a transform from lo to hi, lo and hi as in ChannelTable, in
// increasing order: at most 256, one per byte.
struct ChannelRuns {
    int64_t lo;
    int64_t hi;
    int count;
    ByteRun runs[256];
};

void channelRunsOf(const ChannelTransform& transform, unsigned shiftBits, int64_t domainMin, int64_t domainMax,
                   ChannelRuns& runs) noexcept;

// Builds the table of `transform` for channel values domainMin to domainMax
// in `storage`. Returns false, building nothing usable, when the values
// between the first and the last change of byte need more than `capacity`
// entries.
bool buildChannelTable(const ChannelTransform& transform, unsigned shiftBits, int64_t domainMin, int64_t domainMax,
                       uint8_t* storage, std::size_t capacity, ChannelTable& table) noexcept;

}  // namespace kx
