#include "online/pre_steps.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "element_rules.h"

namespace kx::online {
namespace {

void* allocateFromHeap(std::size_t bytes) { return std::malloc(bytes); }

ScratchAllocator gAllocate = &allocateFromHeap;

// Elements are moved by memcpy of W bytes: the buffer holds U16, U32 or
// byte triples, and copying bytes is the access that is valid for all of them.
template <std::size_t W>
void swapElements(unsigned char* base, std::size_t a, std::size_t b) noexcept
{
    unsigned char held[W];
    std::memcpy(held, base + a * W, W);
    std::memcpy(base + a * W, base + b * W, W);
    std::memcpy(base + b * W, held, W);
}

template <std::size_t W>
void flipVertical(unsigned char* data, std::size_t columns, std::size_t rows) noexcept
{
    const std::size_t rowBytes = columns * W;
    for (std::size_t r = 0; r < rows / 2; ++r)
        std::swap_ranges(data + r * rowBytes, data + (r + 1) * rowBytes, data + (rows - 1 - r) * rowBytes);
}

template <std::size_t W>
void flipHorizontal(unsigned char* data, std::size_t columns, std::size_t rows) noexcept
{
    for (std::size_t r = 0; r < rows; ++r) {
        unsigned char* row = data + r * columns * W;
        for (std::size_t c = 0; c < columns / 2; ++c) swapElements<W>(row, c, columns - 1 - c);
    }
}

// Both flips at once: the whole sequence of elements reversed.
template <std::size_t W>
void halfTurn(unsigned char* data, std::size_t count) noexcept
{
    for (std::size_t k = 0; k < count / 2; ++k) swapElements<W>(data, k, count - 1 - k);
}

// Clockwise: the turned frame has `rows` elements per row and `columns` rows;
// its element (r, c) is the old element (rows - 1 - c, r).
template <std::size_t W>
void quarterTurn(unsigned char* data, std::size_t columns, std::size_t rows, unsigned char* scratch) noexcept
{
    for (std::size_t r = 0; r < columns; ++r)
        for (std::size_t c = 0; c < rows; ++c)
            std::memcpy(scratch + (r * rows + c) * W, data + ((rows - 1 - c) * columns + r) * W, W);
    std::memcpy(data, scratch, columns * rows * W);
}

template <std::size_t W>
void preStepsOfWidth(unsigned char* data, std::size_t columns, std::size_t rows, Flip flip, bool turn,
                     unsigned char* scratch) noexcept
{
    switch (flip) {
    case Flip::Vertical: flipVertical<W>(data, columns, rows); break;
    case Flip::Horizontal: flipHorizontal<W>(data, columns, rows); break;
    case Flip::HalfTurn: halfTurn<W>(data, columns * rows); break;
    case Flip::None: break;
    }
    if (turn) quarterTurn<W>(data, columns, rows, scratch);
}

using PreStepsFn = void (*)(unsigned char*, std::size_t, std::size_t, Flip, bool, unsigned char*) noexcept;
constexpr std::array<PreStepsFn, 4> kPreStepsByWidth = {&preStepsOfWidth<1>, &preStepsOfWidth<2>,
                                                        &preStepsOfWidth<3>, &preStepsOfWidth<4>};

}  // namespace

TurnScratch::~TurnScratch() { std::free(buffer_); }

bool TurnScratch::reserve(std::size_t bytes) noexcept
{
    if (bytes == 0) return true;
    buffer_ = static_cast<unsigned char*>(gAllocate(bytes));
    return buffer_ != nullptr;
}

void setScratchAllocator(ScratchAllocator allocate) noexcept { gAllocate = allocate ? allocate : &allocateFromHeap; }

std::size_t turnScratchBytes(const KxdDataStruct& input, uint32_t width) noexcept
{
    const int32_t count = elementCount(input);
    return count < 1 ? 0 : static_cast<std::size_t>(count) * width;
}

void runPreSteps(const KxdDataStruct& input, Flip flip, bool quarterTurn, uint32_t width,
                 unsigned char* scratch) noexcept
{
    if (elementCount(input) < 1 || width < 1 || width > kPreStepsByWidth.size()) return;
    if (flip == Flip::None && !quarterTurn) return;
    kPreStepsByWidth[width - 1](static_cast<unsigned char*>(input.data), input.xSize, input.ySize, flip, quarterTurn,
                                scratch);
}

}  // namespace kx::online
