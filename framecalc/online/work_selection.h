// What one online frame asks for, read from the online flags and the frame
// counter once per call. Nothing here looks at records.
#pragma once

#include <cstdint>

#include "framecalc.h"

namespace kx::online {

enum class FinalStep : uint8_t { None, Log, Threshold, Clip };
enum class FrameMode : uint8_t { Overwrite, Add };

// The flips combine into one rearrangement: both flips are the half turn.
enum class Flip : uint8_t { None, Vertical, Horizontal, HalfTurn };

struct OnlineWork {
    Flip flip;
    bool quarterTurn;  // after the flip
    bool conflict;     // logarithm with threshold or clip: 8002 once the pre-steps have run
    bool dark;
    bool gain;
    FinalStep finalStep;
    FrameMode frameMode;

    // Nothing to compute: the input is copied as it is. Flags 0 always land
    // here with no pre-step, so they need no case of their own.
    constexpr bool plainCopy() const noexcept
    {
        return !dark && !gain && finalStep == FinalStep::None && frameMode == FrameMode::Overwrite;
    }
    constexpr bool anyPreStep() const noexcept { return flip != Flip::None || quarterTurn; }
};

constexpr OnlineWork selectWork(uint32_t flags, uint32_t frameCounter) noexcept
{
    const bool vertical = (flags & KX_ONLINE_FLIP_VERTICAL) != 0;
    const bool horizontal = (flags & KX_ONLINE_FLIP_HORIZONTAL) != 0;
    const bool log = (flags & KX_ONLINE_LOG) != 0;
    const bool threshold = (flags & KX_ONLINE_THRESHOLD) != 0;
    const bool clip = (flags & KX_ONLINE_CLIP) != 0;

    OnlineWork work{};
    work.flip = vertical && horizontal ? Flip::HalfTurn
                : vertical             ? Flip::Vertical
                : horizontal           ? Flip::Horizontal
                                       : Flip::None;
    work.quarterTurn = (flags & KX_ONLINE_ROTATE90) != 0;
    work.conflict = log && (threshold || clip);
    work.dark = (flags & KX_ONLINE_DARK) != 0;
    work.gain = (flags & KX_ONLINE_GAIN) != 0;
    // The logarithm outranks the threshold, which outranks the clip.
    work.finalStep = log ? FinalStep::Log : threshold ? FinalStep::Threshold : clip ? FinalStep::Clip : FinalStep::None;
    // The counter was already incremented, so the first frame of a run sees 1.
    work.frameMode = ((flags & KX_ONLINE_SUM) != 0 && frameCounter != 1) ? FrameMode::Add : FrameMode::Overwrite;
    return work;
}

}  // namespace kx::online
