// The names binding resolves, as a table, and their positions in it.
#pragma once

#include <cstddef>

namespace kx {

struct InstrumentName {
    const char* name;
    bool optional;  // may be missing from the library
};

namespace instrument_detail {
inline constexpr bool kOptional_REQUIRED = false;
inline constexpr bool kOptional_OPTIONAL = true;
}  // namespace instrument_detail

inline constexpr InstrumentName kInstrumentNames[] = {
#define ARC_NAME(name, need, use) {#name, instrument_detail::kOptional_##need},
#include "instrument/instrument_names.def"
#undef ARC_NAME
};

// Position of each name in kInstrumentNames: kNameIndex_ARC_Ver and so on.
enum InstrumentNameIndex : std::size_t {
#define ARC_NAME(name, need, use) kNameIndex_##name,
#include "instrument/instrument_names.def"
#undef ARC_NAME
    kInstrumentNameCount
};

constexpr std::size_t optionalNameCount() noexcept
{
    std::size_t count = 0;
    for (const InstrumentName& n : kInstrumentNames) count += n.optional ? 1 : 0;
    return count;
}

static_assert(kInstrumentNameCount == 198, "the instrument library offers 198 names");
static_assert(optionalNameCount() == 23, "23 of them may be missing");

}  // namespace kx
