#include "bayer/channel_table.h"

#include <cstring>
#include <initializer_list>

namespace kx {
namespace {

struct Evaluate {
    const ChannelTransform& transform;
    unsigned shiftBits;

    uint8_t operator()(int64_t v) const noexcept { return transform.apply(v, shiftBits); }
};

// The last value in [from, to] whose byte is `byte`, the byte of `from`
// (the transform being non-decreasing, all values in between share it).
// Runs of one transform tend to have equal lengths, so the end a run of
// `guess` values would have is tried first: it is the end when its byte is
// `byte` and the next value's is not.
int64_t endOfRun(const Evaluate& f, uint8_t byte, int64_t from, int64_t to, int64_t guess) noexcept
{
    for (const int64_t length : {guess, guess + 1, guess - 1}) {
        const int64_t end = from + length - 1;
        if (length < 1 || end >= to) continue;
        if (f(end) == byte && f(end + 1) != byte) return end;
    }
    if (f(to) == byte) return to;
    int64_t same = from;  // f(same) == byte
    int64_t higher = to;  // f(higher) > byte
    while (higher - same > 1) {
        const int64_t middle = same + (higher - same) / 2;
        (f(middle) == byte ? same : higher) = middle;
    }
    return same;
}

}  // namespace

void channelRunsOf(const ChannelTransform& transform, unsigned shiftBits, int64_t domainMin, int64_t domainMax,
                   ChannelRuns& runs) noexcept
{
    const Evaluate f{transform, shiftBits};
    // lo: the last value with the byte of domainMin; hi: the first value
    // with the byte of domainMax.
    const int64_t lo = endOfRun(f, f(domainMin), domainMin, domainMax, 0);
    int64_t hi = domainMax;
    if (f(domainMax) != f(lo)) {
        const uint8_t top = f(domainMax);
        int64_t below = lo;  // f(below) < top
        while (hi - below > 1) {
            const int64_t middle = below + (hi - below) / 2;
            (f(middle) == top ? hi : below) = middle;
        }
    } else {
        hi = lo;
    }
    runs.lo = lo;
    runs.hi = hi;
    runs.count = 0;
    int64_t length = 1;
    for (int64_t v = lo; v <= hi;) {
        const uint8_t byte = f(v);
        const int64_t end = endOfRun(f, byte, v, hi, length);
        // Each run has a byte above the one before: 256 runs at most.
        runs.runs[runs.count++] = ByteRun{v, end, byte};
        length = end - v + 1;
        v = end + 1;
    }
}

bool buildChannelTable(const ChannelTransform& transform, unsigned shiftBits, int64_t domainMin, int64_t domainMax,
                       uint8_t* storage, std::size_t capacity, ChannelTable& table) noexcept
{
    ChannelRuns runs;
    channelRunsOf(transform, shiftBits, domainMin, domainMax, runs);
    if (static_cast<uint64_t>(runs.hi - runs.lo) >= capacity) return false;
    for (int r = 0; r < runs.count; ++r) {
        const ByteRun& run = runs.runs[r];
        std::memset(storage + (run.first - runs.lo), run.byte, static_cast<std::size_t>(run.last - run.first + 1));
    }
    table = ChannelTable{runs.lo, runs.hi, storage};
    return true;
}

}  // namespace kx
