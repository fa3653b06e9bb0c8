// The element kernels: one loop for each combination of input reader,
// OnlineDark, OnlineGain, final step, frame mode and output type, generated
// here and instantiated once per family in its own translation unit.
#pragma once

#include <type_traits>
#include <utility>

#include "online/dark_gain_u16_avx2.h"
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
        const auto v = elementValue<Dark, Gain, Final>(Reader::at(input, i), refs, i);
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

// The same loop compiled for AVX2: the compiler vectorises the same C++,
// and with contraction off it computes the same values. 16-bit frames with
// dark and gain into F32 take the hand-written loop of dark_gain_u16_avx2.h,
// and the tail it leaves takes the plain one.
template <class Reader, bool Dark, bool Gain, FinalStep Final, FrameMode Mode, class Dst>
KX_TARGET_AVX2 void elementKernelAvx2(const ElementArgs& args) noexcept
{
#ifdef KX_X86
    if constexpr (std::is_same_v<Reader, ReadUnsigned16> && Dark && Gain && Final == FinalStep::None &&
                  std::is_same_v<Dst, float>) {
        const int32_t done = darkGainIntoSingleAvx2<Mode == FrameMode::Add>(
            static_cast<const uint16_t*>(args.input), args.refs.dark, args.refs.gain, static_cast<float*>(args.output),
            args.n);
        ElementArgs rest = args;
        rest.n = args.n - done;
        rest.input = static_cast<const uint16_t*>(args.input) + done;
        rest.output = static_cast<float*>(args.output) + done;
        rest.refs.dark += done;
        rest.refs.gain += done;
        elementKernelBody<Reader, Dark, Gain, Final, Mode, Dst>(rest);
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
    return []<std::size_t... C>(std::index_sequence<C...>) {
        return KernelTable{(C == 0 ? LoopRow{} : typeTable<ElementLoop, MakeKernel<Reader, C, Avx2>>())...};
    }(std::make_index_sequence<kCombinationCount>{});
}

}  // namespace kx::online
