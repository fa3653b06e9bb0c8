#include "online/pre_steps.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "online/quarter_turn_avx2.h"
#include "simd/isa.h"

#ifdef KX_HAVE_SSE2
#include <emmintrin.h>
#endif

namespace kx::online {
namespace {

// Plain heap memory. Huge-page advice on the scratch made a 4096 x 4096
// turn faster on average but stalled single frames for 4x the time of the
// turn while the kernel compacted memory for it: a camera sees the stall.
void* allocateFromHeap(std::size_t bytes) { return std::malloc(bytes); }

ScratchAllocator gAllocate = &allocateFromHeap;

// Elements are moved by memcpy of W bytes: the buffer holds bytes, U16, U32
// or byte triples, and copying bytes is the access that is valid for all of them.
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
void turnElements(const unsigned char* data, std::size_t columns, std::size_t rows, unsigned char* scratch,
                  std::size_t r0, std::size_t rEnd, std::size_t c0, std::size_t cEnd) noexcept
{
    for (std::size_t r = r0; r < rEnd; ++r) {
        unsigned char* turned = scratch + r * rows * W;
        for (std::size_t c = c0; c < cEnd; ++c)
            std::memcpy(turned + c * W, data + ((rows - 1 - c) * columns + r) * W, W);
    }
}

#ifdef KX_HAVE_SSE2
// 8 x 8 elements of 16 bits (4 x 4 of 32 bits) turned in registers: old
// rows i0 to i0+7 are loaded last first, so that the transposed rows read
// in increasing column order are the new rows' columns rows-8-i0 to
// rows-1-i0. The new rows are written 16 bytes at a time.
template <std::size_t W>
struct TurnBlock {
    static constexpr std::size_t kSide = 1;
};

template <>
struct TurnBlock<2> {
    static constexpr std::size_t kSide = 8;

    static void turn(const unsigned char* data, std::size_t columns, std::size_t rows, unsigned char* scratch,
                     std::size_t i0, std::size_t j0) noexcept
    {
        __m128i a[8];
        for (std::size_t k = 0; k < 8; ++k)
            a[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + ((i0 + 7 - k) * columns + j0) * 2));
        const __m128i t0 = _mm_unpacklo_epi16(a[0], a[1]), t1 = _mm_unpackhi_epi16(a[0], a[1]);
        const __m128i t2 = _mm_unpacklo_epi16(a[2], a[3]), t3 = _mm_unpackhi_epi16(a[2], a[3]);
        const __m128i t4 = _mm_unpacklo_epi16(a[4], a[5]), t5 = _mm_unpackhi_epi16(a[4], a[5]);
        const __m128i t6 = _mm_unpacklo_epi16(a[6], a[7]), t7 = _mm_unpackhi_epi16(a[6], a[7]);
        const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
        const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
        const __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
        const __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
        const __m128i turned[8] = {_mm_unpacklo_epi64(u0, u4), _mm_unpackhi_epi64(u0, u4), _mm_unpacklo_epi64(u1, u5),
                                   _mm_unpackhi_epi64(u1, u5), _mm_unpacklo_epi64(u2, u6), _mm_unpackhi_epi64(u2, u6),
                                   _mm_unpacklo_epi64(u3, u7), _mm_unpackhi_epi64(u3, u7)};
        const std::size_t c = rows - 8 - i0;
        for (std::size_t k = 0; k < 8; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(scratch + ((j0 + k) * rows + c) * 2), turned[k]);
    }
};

template <>
struct TurnBlock<4> {
    static constexpr std::size_t kSide = 4;

    static void turn(const unsigned char* data, std::size_t columns, std::size_t rows, unsigned char* scratch,
                     std::size_t i0, std::size_t j0) noexcept
    {
        __m128i a[4];
        for (std::size_t k = 0; k < 4; ++k)
            a[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + ((i0 + 3 - k) * columns + j0) * 4));
        const __m128i t0 = _mm_unpacklo_epi32(a[0], a[1]), t1 = _mm_unpackhi_epi32(a[0], a[1]);
        const __m128i t2 = _mm_unpacklo_epi32(a[2], a[3]), t3 = _mm_unpackhi_epi32(a[2], a[3]);
        const __m128i turned[4] = {_mm_unpacklo_epi64(t0, t2), _mm_unpackhi_epi64(t0, t2), _mm_unpacklo_epi64(t1, t3),
                                   _mm_unpackhi_epi64(t1, t3)};
        const std::size_t c = rows - 4 - i0;
        for (std::size_t k = 0; k < 4; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(scratch + ((j0 + k) * rows + c) * 4), turned[k]);
    }
};
#endif

// Tiles of old rows and columns small enough that the cache lines of a tile
// stay in the first-level cache: one miss per line instead of one per element
// when whole columns of a large frame are walked.
inline constexpr std::size_t kTurnTile = 16;

// A square frame turned where it lies, with no scratch: the element at
// (i, j) moves to (j, n-1-i), that one to (n-1-i, n-1-j), that one to
// (n-1-j, i) and that one back to (i, j), so each cycle of four is one read
// and one write per element. Every cycle has one element in the top-left
// quarter (rows below n/2, columns below (n+1)/2; the centre of an odd
// side stays). That quarter is walked in tiles of kSquareTile x kSquareTile,
// whose four images are each a tile of the frame too. Eight rows a tile:
// the rows of a 4096-wide frame lie a power of two apart, so they share one
// set of the 8-way first-level cache, and taller tiles evicted their own
// lines (32 rows took 2.5x the time).
inline constexpr std::size_t kSquareTile = 8;

// The 1- and 2-byte turns into the scratch, in AVX2 registers, stay faster
// than this walk at every size. The 4-byte walk moves each element with one
// load and one store and was faster than the turn through the scratch at
// 1024 and 4096 square (0.5 against 0.8-1.6 ms at 1024) and no slower at
// 2048, so square 4-byte frames always turn in place (at 1200-1700 the
// scratch was faster in most runs: not a size rule, so not taken on two
// noisy runs). A 3-byte element takes two loads and
// two stores, and while the frame and a scratch as large both fit the
// last-level cache (32 MiB here, 16-36 MiB on current desktop and server
// parts: frames below 16 MiB) those operations, not memory, bound the walk;
// the turn into the scratch and the copy back, from the cache, were about as
// fast at 1024 and 2048 and 1.5-3x faster at 1200-1700 square. Once they no
// longer fit, the scratch's first touch and the copy back stream twice the
// frame through memory and the walk in place takes half the time (4096).
constexpr bool turnsInPlace(std::size_t width, std::size_t columns, std::size_t rows) noexcept
{
    if (columns != rows) return false;
    return width == 4 || (width == 3 && columns * rows * width >= kTurnInPlaceFromBytes);
}

// One element of W bytes as an integer in a register (memcpy of 3 bytes into
// a stack array kept the four elements of a cycle in memory).
template <std::size_t W>
uint32_t loadElement(const unsigned char* p) noexcept
{
    if constexpr (W == 3) {
        uint16_t low = 0;
        std::memcpy(&low, p, 2);
        return uint32_t{low} | uint32_t{p[2]} << 16;
    } else {
        static_assert(W == 4);
        uint32_t v = 0;
        std::memcpy(&v, p, 4);
        return v;
    }
}

template <std::size_t W>
void storeElement(unsigned char* p, uint32_t v) noexcept
{
    if constexpr (W == 3) {
        const auto low = static_cast<uint16_t>(v);
        std::memcpy(p, &low, 2);
        p[2] = static_cast<unsigned char>(v >> 16);
    } else {
        std::memcpy(p, &v, 4);
    }
}

template <std::size_t W>
void quarterTurnSquare(unsigned char* data, std::size_t n) noexcept
{
    const auto at = [data, n](std::size_t r, std::size_t c) { return data + (r * n + c) * W; };
    const std::size_t halfRows = n / 2, halfColumns = (n + 1) / 2;
    for (std::size_t i0 = 0; i0 < halfRows; i0 += kSquareTile)
        for (std::size_t j0 = 0; j0 < halfColumns; j0 += kSquareTile) {
            const std::size_t i1 = std::min(halfRows, i0 + kSquareTile);
            const std::size_t j1 = std::min(halfColumns, j0 + kSquareTile);
            for (std::size_t i = i0; i < i1; ++i)
                for (std::size_t j = j0; j < j1; ++j) {
                    const uint32_t p0 = loadElement<W>(at(i, j));
                    const uint32_t p1 = loadElement<W>(at(j, n - 1 - i));
                    const uint32_t p2 = loadElement<W>(at(n - 1 - i, n - 1 - j));
                    const uint32_t p3 = loadElement<W>(at(n - 1 - j, i));
                    storeElement<W>(at(j, n - 1 - i), p0);
                    storeElement<W>(at(n - 1 - i, n - 1 - j), p1);
                    storeElement<W>(at(n - 1 - j, i), p2);
                    storeElement<W>(at(i, j), p3);
                }
        }
}

template <std::size_t W>
void quarterTurn(unsigned char* data, std::size_t columns, std::size_t rows, unsigned char* scratch) noexcept
{
    if constexpr (W >= 3) {
        if (turnsInPlace(W, columns, rows)) {
            quarterTurnSquare<W>(data, columns);
            return;
        }
    }
    if (quarterTurnIntoAvx2(data, columns, rows, W, scratch)) {
        std::memcpy(data, scratch, columns * rows * W);
        return;
    }
#ifdef KX_HAVE_SSE2
    constexpr std::size_t side = TurnBlock<W>::kSide;
    if constexpr (side > 1) {
        // Strips of `side` old rows, block by block along the row; the
        // columns and rows left over at the ends element by element.
        const std::size_t fullRows = rows - rows % side;
        const std::size_t fullColumns = columns - columns % side;
        for (std::size_t i0 = 0; i0 < fullRows; i0 += side) {
            for (std::size_t j0 = 0; j0 < fullColumns; j0 += side)
                TurnBlock<W>::turn(data, columns, rows, scratch, i0, j0);
            // Old rows i0.. are new columns rows-side-i0 to rows-1-i0.
            turnElements<W>(data, columns, rows, scratch, fullColumns, columns, rows - side - i0, rows - i0);
        }
        turnElements<W>(data, columns, rows, scratch, 0, columns, 0, rows - fullRows);
        std::memcpy(data, scratch, columns * rows * W);
        return;
    }
#endif
    for (std::size_t r0 = 0; r0 < columns; r0 += kTurnTile)
        for (std::size_t c0 = 0; c0 < rows; c0 += kTurnTile)
            turnElements<W>(data, columns, rows, scratch, r0, std::min(columns, r0 + kTurnTile), c0,
                            std::min(rows, c0 + kTurnTile));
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
constexpr std::array<PreStepsFn, 4> kPreStepsByWidth = {&preStepsOfWidth<1>, &preStepsOfWidth<2>, &preStepsOfWidth<3>,
                                                        &preStepsOfWidth<4>};

}  // namespace

TurnScratch::~TurnScratch() { std::free(buffer_); }

bool TurnScratch::reserve(std::size_t bytes) noexcept
{
    if (bytes == 0) return true;
    buffer_ = static_cast<unsigned char*>(gAllocate(bytes));
    return buffer_ != nullptr;
}

void setScratchAllocator(ScratchAllocator allocate) noexcept { gAllocate = allocate ? allocate : &allocateFromHeap; }

std::size_t quarterTurnScratchBytes(const PreStepFrame& frame) noexcept
{
    return turnsInPlace(frame.width, frame.columns, frame.rows) ? 0 : frame.bytes();
}

std::optional<PreStepFrame> preStepFrameOf(const KxdDataStruct& input, uint32_t width) noexcept
{
    // Both sizes are below 2^32, so their product is exact in 64 bits; once
    // it is below 2^31, so is its product with a width of at most 4.
    const uint64_t elements = uint64_t{input.xSize} * input.ySize;
    if (elements > uint64_t{INT32_MAX} || width > 4) return std::nullopt;
    if (elements * width > uint64_t{PTRDIFF_MAX}) return std::nullopt;
    return PreStepFrame{input.xSize, input.ySize, width};
}

void runPreSteps(void* data, const PreStepFrame& frame, Flip flip, bool quarterTurn, unsigned char* scratch) noexcept
{
    if (frame.elements() == 0 || frame.width < 1 || frame.width > kPreStepsByWidth.size()) return;
    if (flip == Flip::None && !quarterTurn) return;
    kPreStepsByWidth[frame.width - 1](static_cast<unsigned char*>(data), frame.columns, frame.rows, flip, quarterTurn,
                                      scratch);
}

}  // namespace kx::online
