// The three channel tables a row of the typed interpolation reads, and
// where the tables have them, their formulas.
#pragma once

#include "bayer/channel_formula.h"
#include "bayer/channel_table.h"

namespace kx {

struct ChannelTables {
    ChannelTable blue;
    ChannelTable green;
    ChannelTable red;
    // The three tables as formulas (blue, green, red), or null when one of
    // them has none; the narrow ones only for 8-bit samples.
    const ChannelFormula* formulas;
    const NarrowChannelFormula* narrowFormulas;
};

}  // namespace kx
