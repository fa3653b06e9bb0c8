// The orientation pre-steps: flips, half turn and quarter turn of the online
// input's buffer in place, moving whole elements of 1 to 4 bytes. The record
// keeps its sizes; only the buffer is rearranged.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Bytes the quarter turn of this input needs: one frame of xSize * ySize
// elements, 0 when the record has no elements.
std::size_t turnScratchBytes(const KxdDataStruct& input, uint32_t width) noexcept;

// The flip, then the quarter turn (into scratch, which holds turnScratchBytes),
// on the first xSize * ySize elements of width bytes of input's buffer.
void runPreSteps(const KxdDataStruct& input, Flip flip, bool quarterTurn, uint32_t width,
                 unsigned char* scratch) noexcept;

}  // namespace kx::online
