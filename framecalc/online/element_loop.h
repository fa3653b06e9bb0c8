// One online element from input to output, in the order of the element
// loop: how each family reads its input element, the dark, gain and final
// step in their fixed order, and how the value is stored or added to the
// running sum. Every choice is a template parameter, so a loop built from
// these decides nothing per element. Then the shape every loop shares, the
// tables they are picked from, and the families that own them.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "online/work_selection.h"
#include "ops/double_log.h"
#include "type_dispatch.h"
#include "value_rules.h"

namespace kx::online {

// Every reader of the element kernels gives x as an unsigned 32-bit value;
// kWidth is the bytes of one input element, which is also what the
// pre-steps move as a whole.

// General family: every input type routed here is read as unsigned 16-bit,
// so an I16 -1 enters as 65535.
struct ReadUnsigned16 {
    static constexpr uint32_t kWidth = 2;
    static uint32_t at(const void* data, int32_t i) noexcept { return static_cast<const uint16_t*>(data)[i]; }
};

// 32-bit family: U32 and I32 alike enter the arithmetic unsigned.
struct ReadUnsigned32 {
    static constexpr uint32_t kWidth = 4;
    static uint32_t at(const void* data, int32_t i) noexcept { return static_cast<const uint32_t*>(data)[i]; }
};

// The plain copy of an I32 input keeps it signed; only it uses this reader.
struct ReadSigned32 {
    static constexpr uint32_t kWidth = 4;
    static int32_t at(const void* data, int32_t i) noexcept { return static_cast<const int32_t*>(data)[i]; }
};

// 8-bit family, U8 input: the byte is the grey value.
struct ReadGreyByte {
    static constexpr uint32_t kWidth = 1;
    static uint32_t at(const void* data, int32_t i) noexcept { return static_cast<const uint8_t*>(data)[i]; }
};

// 8-bit family, C24 input: the grey value is the integer part of
// (s0 + s1 + s2 + 0.5) / 3, which for sums of 0 to 765 is exactly the sum
// divided by 3 and rounded down.
struct ReadGreyColour {
    static constexpr uint32_t kWidth = 3;
    static uint32_t at(const void* data, int32_t i) noexcept
    {
        const uint8_t* pixel = static_cast<const uint8_t*>(data) + static_cast<std::ptrdiff_t>(i) * 3;
        return (uint32_t{pixel[0]} + pixel[1] + pixel[2]) / 3u;
    }
};

// The reference elements and constants an element may use. A pointer is read
// only by the steps that need it; the others may be null.
struct ElementRefs {
    const int32_t* dark;  // integer copy
    const float* gain;    // reciprocal copy
    const float* factor;  // float copy
    double a;
    double b;
};

// The element stays an integer until a floating factor or constant enters
// (gain, logarithm, clip); the threshold gives the integers 1 and 0 again.
template <bool Gain, FinalStep Final>
inline constexpr bool kFloatingValue = Final == FinalStep::Log || Final == FinalStep::Clip ||
                                       (Gain && Final == FinalStep::None);

template <bool Gain, FinalStep Final>
using ElementValue = std::conditional_t<kFloatingValue<Gain, Final>, double, int64_t>;

// The logarithm step's log10: into F32 the C library's, whose results
// rounded to F32 these outputs have always had (the vector loop settles a
// lane only far from an F32 rounding boundary, and leaves the rest to it);
// into every other output the layer's own, which the vector loop computes
// to the same bits into F64 and truncates alike into integer outputs.
template <class Dst>
double log10Step(double p) noexcept
{
    if constexpr (std::is_same_v<Dst, float>)
        return std::log10(p);
    else
        return double_log::log10(p);
}

template <FinalStep Final, class Dst, class V>
auto applyFinalStep(V v, const ElementRefs& refs, int32_t i) noexcept
{
    if constexpr (Final == FinalStep::None) {
        return v;
    } else if constexpr (Final == FinalStep::Log) {
        // A product of 0 gives minus infinity, a negative one NaN, as log10 does.
        return log10Step<Dst>(static_cast<double>(v) * static_cast<double>(refs.factor[i]));
    } else if constexpr (Final == FinalStep::Threshold) {
        return int64_t{static_cast<double>(v) > refs.a ? 1 : 0};  // a NaN value is not above A
    } else {
        // B is tested first, so with A > B a value above B still becomes B.
        const double r = static_cast<double>(v);
        return r > refs.b ? refs.b : (r < refs.a ? refs.a : r);
    }
}

template <bool Dark, bool Gain, FinalStep Final, class Dst>
ElementValue<Gain, Final> elementValue(uint32_t x, const ElementRefs& refs, int32_t i) noexcept
{
    int64_t v = x;
    if constexpr (Dark) {
        // x - d wraps as a signed 32-bit value: the uint32 subtraction is
        // modular, and lowBits reads its 32 bits as int32. Kept in 32 bits
        // so that the vectorised loop stays as narrow as its data.
        v = lowBits<int32_t>(x - static_cast<uint32_t>(refs.dark[i]));
    }
    if constexpr (Gain)
        return applyFinalStep<Final, Dst>(static_cast<double>(v) * static_cast<double>(refs.gain[i]), refs, i);
    else
        return applyFinalStep<Final, Dst>(v, refs, i);
}

// Overwrite: rounded once for floating outputs, low bits for integer outputs.
template <class Dst>
Dst storeElement(int64_t v) noexcept
{
    return storeInteger<Dst>(v);
}
template <class Dst>
Dst storeElement(double v) noexcept
{
    return storeReal<Dst>(v);
}

// Add to the running sum: floating outputs round stored + v once; integer
// outputs add the value (truncated first when floating) in their own width.
// A stored NaN stays the sum's NaN whatever v is: when both are NaN, the
// hardware returns one operand's NaN, and which operand that is depends on
// the order the compiler chose, so the choice is made here (stored + 0 is
// the stored NaN, quieted) and the vector loops make the same one.
template <class Dst, class V>
Dst addElement(Dst stored, V v) noexcept
{
    if constexpr (std::is_floating_point_v<Dst>) {
        const double sum = static_cast<double>(stored);
        return storeReal<Dst>(sum + (sum != sum ? 0.0 : static_cast<double>(v)));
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

struct ElementArgs {
    const void* input;
    void* output;
    int32_t n;  // elements to write
    ElementRefs refs;
};

using ElementLoop = void (*)(const ElementArgs& args);

// One loop per output type, indexed by type code - 1.
using LoopRow = std::array<ElementLoop, kNumericTypeCount>;

// OnlineDark, OnlineGain, final step and frame mode: 2 x 2 x 4 x 2 combinations.
inline constexpr std::size_t kCombinationCount = 32;
using KernelTable = std::array<LoopRow, kCombinationCount>;

constexpr std::size_t combinationIndex(bool dark, bool gain, FinalStep finalStep, FrameMode mode) noexcept
{
    return (dark ? 1u : 0u) | (gain ? 2u : 0u) | (static_cast<std::size_t>(finalStep) << 2) |
           (static_cast<std::size_t>(mode) << 4);
}

// A family: how its input is read, as the loops built for that reader. The
// loops are split over family_*.cpp so that the 32 combinations times 8
// output types of each reader compile apart.
struct OnlineFamily {
    uint32_t inputWidth;  // bytes per input element, moved whole by the pre-steps
    const KernelTable* kernels;
    const LoopRow* plainCopy;
    const KernelTable* kernelsAvx2;  // the same loops for AVX2, or null (the kernels above serve)
};

// U16, I16 and every input type not named below.
const OnlineFamily& generalFamily();
// The 32-bit kernels read U32 and I32 alike; only their plain copies differ.
const OnlineFamily& unsignedThirtyTwoBitFamily();
const OnlineFamily& signedThirtyTwoBitFamily();
const OnlineFamily& greyByteFamily();
const OnlineFamily& greyColourFamily();

}  // namespace kx::online
