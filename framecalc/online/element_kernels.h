// The element kernels: one loop for each combination of input reader,
// OnlineDark, OnlineGain, final step, frame mode and output type, generated
// here and instantiated once per family in its own translation unit.
#pragma once

#include <type_traits>
#include <utility>

#include "online/element_kernels_avx2.h"
#include "online/element_loop.h"
#include "simd/isa.h"

namespace kx::online {

template <class Reader, bool Dark, bool Gain, FinalStep Final, FrameMode Mode, class Dst>
KX_KERNEL_BODY void elementKernelBody(const ElementArgs& args) noexcept
{
    static_assert(std::is_same_v<decltype(Reader::at(nullptr, 0)), uint32_t>, "kernels read x unsigned");
    // Local copies: stores through Dst* (a char type for I8/U8) could
    // otherwise alias the argument record and force reloads every element.
    const void* const input = args.input;
    const ElementRefs refs = args.refs;
    const int32_t n = args.n;
    Dst* const out = static_cast<Dst*>(args.output);
    for (int32_t i = 0; i < n; ++i) {
        const auto v = elementValue<Dark, Gain, Final, Dst>(Reader::at(input, i), refs, i);
        if constexpr (Mode == FrameMode::Add)
            out[i] = addElement<Dst>(out[i], v);
        else
            out[i] = storeElement<Dst>(v);
    }
}

template <class Reader, bool Dark, bool Gain, FinalStep Final, FrameMode Mode, class Dst>
void elementKernel(const ElementArgs& args) noexcept
{
    elementKernelBody<Reader, Dark, Gain, Final, Mode, Dst>(args);
}

// Elements first to first + count - 1 by the plain loop: what the vector
// loops leave (their tails, and groups whose logarithm they cannot settle).
template <class Reader, bool Dark, bool Gain, FinalStep Final, FrameMode Mode, class Dst>
KX_NOINLINE void elementKernelRange(const ElementArgs& args, int32_t first, int32_t count) noexcept
{
    ElementArgs part = args;
    part.n = count;
    part.input = static_cast<const unsigned char*>(args.input) + static_cast<std::ptrdiff_t>(first) * Reader::kWidth;
    part.output = static_cast<Dst*>(args.output) + first;
    if constexpr (Dark) part.refs.dark += first;
    if constexpr (Gain) part.refs.gain += first;
    if constexpr (Final == FinalStep::Log) part.refs.factor += first;
    elementKernelBody<Reader, Dark, Gain, Final, Mode, Dst>(part);
}

// The AVX2 loops of element_kernels_avx2.h, eight elements per step; the
// tail they leave, and every loop they do not have, take the plain one.
template <class Reader, bool Dark, bool Gain, FinalStep Final, FrameMode Mode, class Dst>
KX_TARGET_AVX2 void elementKernelAvx2(const ElementArgs& args) noexcept
{
#ifdef KX_X86
    if constexpr (kHasVectorLoop<Dark, Gain, Final, Mode, Dst>) {
        auto plain = [&args](int32_t first, int32_t count) {
            elementKernelRange<Reader, Dark, Gain, Final, Mode, Dst>(args, first, count);
        };
        const int32_t done = vectorElementLoop<Reader::kWidth, Dark, Gain, Final, Mode, Dst>(args.input, args.output,
                                                                                             args.n, args.refs, plain);
        plain(done, args.n - done);
        return;
    }
#endif
    elementKernelBody<Reader, Dark, Gain, Final, Mode, Dst>(args);
}

template <class Reader, std::size_t Combination, bool Avx2>
struct MakeKernel {
    static constexpr bool kDark = (Combination & 1u) != 0;
    static constexpr bool kGain = (Combination & 2u) != 0;
    static constexpr FinalStep kFinal = static_cast<FinalStep>((Combination >> 2) & 3u);
    static constexpr FrameMode kMode = static_cast<FrameMode>((Combination >> 4) & 1u);
    static_assert(combinationIndex(kDark, kGain, kFinal, kMode) == Combination);

    template <class Dst>
    static constexpr ElementLoop entry()
    {
        if constexpr (Avx2)
            return &elementKernelAvx2<Reader, kDark, kGain, kFinal, kMode, Dst>;
        else
            return &elementKernel<Reader, kDark, kGain, kFinal, kMode, Dst>;
    }
};

// Combination 0 (no dark, no gain, no final step, overwrite) is the plain
// copy, which has its own loops; its row stays empty.
static_assert(combinationIndex(false, false, FinalStep::None, FrameMode::Overwrite) == 0);

template <class Reader, bool Avx2 = false>
constexpr KernelTable makeKernelTable()
{
    return []<std::size_t... C>(std::index_sequence<C...>)
    {
        return KernelTable{(C == 0 ? LoopRow{} : typeTable<ElementLoop, MakeKernel<Reader, C, Avx2>>())...};
    }
    (std::make_index_sequence<kCombinationCount>{});
}

}  // namespace kx::online
