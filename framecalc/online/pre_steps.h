// The orientation pre-steps: flips, half turn and quarter turn of the online
// input's buffer in place, moving whole elements of 1 to 4 bytes. The record
// keeps its sizes; only the buffer is rearranged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "kx_common.h"
#include "online/work_selection.h"

namespace kx::online {

// The quarter turn's temporary buffer. It is reserved before any pre-step
// runs, so a failed allocation leaves the input as the camera wrote it.
class TurnScratch {
public:
    TurnScratch() = default;
    ~TurnScratch();
    TurnScratch(const TurnScratch&) = delete;
    TurnScratch& operator=(const TurnScratch&) = delete;

    // False when the memory cannot be had; 0 bytes needs none and succeeds.
    bool reserve(std::size_t bytes) noexcept;
    unsigned char* data() const noexcept { return buffer_; }

private:
    unsigned char* buffer_ = nullptr;
};

// Where TurnScratch takes its memory (released with std::free). Tests swap
// in a failing allocator to reach that path; null restores std::malloc.
using ScratchAllocator = void* (*)(std::size_t bytes);
void setScratchAllocator(ScratchAllocator allocate) noexcept;

// The input as the pre-steps see it: `rows` rows of `columns` elements of
// `width` bytes. Only preStepFrameOf makes one from a record, so the record
// checks, the quarter turn's scratch and every pre-step work from the same
// checked sizes.
struct PreStepFrame {
    std::size_t columns = 0;
    std::size_t rows = 0;
    uint32_t width = 0;

    std::size_t elements() const noexcept { return columns * rows; }
    std::size_t bytes() const noexcept { return elements() * width; }  // also what the quarter turn's scratch holds
};

// The pre-steps walk the input's whole geometry, so its xSize * ySize is
// taken whole here, in 64 bits, never through the 32-bit count rule, whose
// wrapped count can be far smaller. Nothing when that product exceeds
// 2^31 - 1, the most elements any record can count, or when its bytes do
// not fit an address offset (32-bit builds).
std::optional<PreStepFrame> preStepFrameOf(const KxdDataStruct& input, uint32_t width) noexcept;

// Square frames of 3-byte elements of at least this many bytes turn in
// place, as do square frames of 4-byte elements of any size; the smaller
// 3-byte ones, like every other shape and width, turn through the scratch.
inline constexpr std::size_t kTurnInPlaceFromBytes = std::size_t{16} << 20;

// What the quarter turn's scratch must hold: nothing for a frame that is
// turned in place (above), else the whole frame.
std::size_t quarterTurnScratchBytes(const PreStepFrame& frame) noexcept;

// The flip, then the quarter turn (into scratch, which holds quarterTurnScratchBytes()),
// on the frame's elements at data.
void runPreSteps(void* data, const PreStepFrame& frame, Flip flip, bool quarterTurn, unsigned char* scratch) noexcept;

}  // namespace kx::online
