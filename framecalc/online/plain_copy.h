// The plain copy: input elements converted to the output type with no
// arithmetic, over every plane of the output.
#pragma once

#include <cstring>
#include <type_traits>

#include "online/element_loop.h"
#include "value_rules.h"

namespace kx::online {

// Low 8 or 16 bits, the 32 bits, or the value rounded once to F32 / exact in
// F64: exactly what storing x as an integer does. A signed reader keeps the
// sign into the floating outputs; integer outputs get the same low bits
// either way.
template <class Reader, class Dst>
void plainCopy(const ElementArgs& args) noexcept
{
    const void* const input = args.input;
    const int32_t n = args.n;
    Dst* const out = static_cast<Dst*>(args.output);
    if constexpr (std::is_integral_v<Dst> && sizeof(Dst) == Reader::kWidth && Reader::kWidth != 3) {
        // Same width into an integer: the low bits are all the bits, whatever the signedness.
        std::memmove(out, input, static_cast<std::size_t>(n) * sizeof(Dst));
    } else {
        for (int32_t i = 0; i < n; ++i) out[i] = storeInteger<Dst>(int64_t{Reader::at(input, i)});
    }
}

template <class Reader>
struct MakePlainCopy {
    template <class Dst>
    static constexpr ElementLoop entry()
    {
        return &plainCopy<Reader, Dst>;
    }
};

template <class Reader>
constexpr LoopRow makePlainCopyRow()
{
    return typeTable<ElementLoop, MakePlainCopy<Reader>>();
}

}  // namespace kx::online
