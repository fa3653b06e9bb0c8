// The value of one output element: dark, gain and final step in their fixed
// order, and how that value is stored or added. Every choice is a template
// parameter, so a kernel built from these decides nothing per element.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "online/work_selection.h"
#include "value_rules.h"

namespace kx::online {

// The reference elements and constants an element may use. A pointer is read
// only by the steps that need it; the others may be null.
struct ElementRefs {
    const int32_t* dark;    // integer copy
    const float* gain;      // reciprocal copy
    const float* factor;    // float copy
    double a;
    double b;
};

// The element stays an integer until a floating factor or constant enters
// (gain, logarithm, clip); the threshold gives the integers 1 and 0 again.
template <bool Gain, FinalStep Final>
inline constexpr bool kFloatingValue =
    Final == FinalStep::Log || Final == FinalStep::Clip || (Gain && Final == FinalStep::None);

template <bool Gain, FinalStep Final>
using ElementValue = std::conditional_t<kFloatingValue<Gain, Final>, double, int64_t>;

template <FinalStep Final, class V>
auto applyFinalStep(V v, const ElementRefs& refs, int32_t i) noexcept
{
    if constexpr (Final == FinalStep::None) {
        return v;
    } else if constexpr (Final == FinalStep::Log) {
        // A product of 0 gives minus infinity, a negative one NaN, as log10 does.
        return std::log10(static_cast<double>(v) * static_cast<double>(refs.factor[i]));
    } else if constexpr (Final == FinalStep::Threshold) {
        return int64_t{static_cast<double>(v) > refs.a ? 1 : 0};  // a NaN value is not above A
    } else {
        // B is tested first, so with A > B a value above B still becomes B.
        const double r = static_cast<double>(v);
        return r > refs.b ? refs.b : (r < refs.a ? refs.a : r);
    }
}

template <bool Dark, bool Gain, FinalStep Final>
ElementValue<Gain, Final> elementValue(uint32_t x, const ElementRefs& refs, int32_t i) noexcept
{
    int64_t v = x;
    if constexpr (Dark) {
        // x - d wraps as a signed 32-bit value: subtracting in uint32 is
        // modular, and so is the conversion to int32, with no signed overflow.
        v = static_cast<int32_t>(x - static_cast<uint32_t>(refs.dark[i]));
    }
    if constexpr (Gain)
        return applyFinalStep<Final>(static_cast<double>(v) * static_cast<double>(refs.gain[i]), refs, i);
    else
        return applyFinalStep<Final>(v, refs, i);
}

// Overwrite: rounded once for floating outputs, low bits for integer outputs.
template <class Dst>
Dst storeElement(int64_t v) noexcept { return storeInteger<Dst>(v); }
template <class Dst>
Dst storeElement(double v) noexcept { return storeReal<Dst>(v); }

// Add: floating outputs round stored + v once; integer outputs add the value
// (truncated first when floating) in their own width.
template <class Dst, class V>
Dst addElement(Dst stored, V v) noexcept
{
    if constexpr (std::is_floating_point_v<Dst>) {
        return storeReal<Dst>(static_cast<double>(stored) + static_cast<double>(v));
    } else {
        int64_t term = 0;
        if constexpr (std::is_floating_point_v<V>)
            term = truncateToInt64(v);
        else
            term = v;
        // The sum is formed in uint64 (modular) so it cannot overflow a signed
        // type; its low bits are the wrapped sum in the output's width.
        const uint64_t sum = static_cast<uint64_t>(int64_t{stored}) + static_cast<uint64_t>(term);
        return lowBits<Dst>(static_cast<int64_t>(sum));
    }
}

}  // namespace kx::online
