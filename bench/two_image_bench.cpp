// Two-image arithmetic: U16 + U16 into F32 and F32 / F32 into F32.
#include <cstdint>
#include <vector>

#include "arith2/two_image.h"
#include "bench_support.h"
#include "framecalc.h"

namespace {

// Nothing ties the type codes to the template arguments: the records carry untyped pointers, so
// each caller must pass the code that matches A, B and Dst, or a record would misdescribe its
// buffer.
template <class A, class B, class Dst>
void twoImage(benchmark::State& state, uint32_t side, int32_t process, uint32_t aType, uint32_t bType, uint32_t dstType,
              double low, double high)
{
    // Widening side before multiplying keeps the product from wrapping at 32 bits, as 65536 *
    // 65536 would.
    const std::size_t n = std::size_t{side} * side;
    std::vector<A> a = kxbench::randomFrame<A>(n, low, high, 1);
    std::vector<B> b = kxbench::randomFrame<B>(n, low, high, 2);
    std::vector<Dst> dst(n);
    const KxdDataStruct ra{a.data(), side, side, aType, 1, 0, 0, 0, 0};
    const KxdDataStruct rb{b.data(), side, side, bType, 1, 0, 0, 0, 0};
    const KxdDataStruct rd{dst.data(), side, side, dstType, 1, 0, 0, 0, 0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(kx::runTwoImage(process, rd, ra, rb));
        // Makes the stores into dst count as observed, so they cannot be optimized away.
        benchmark::ClobberMemory();
    }
}

const bool kRegistered = [] {
    kxbench::registerOp("add_u16_u16_f32", "ours", [](benchmark::State& st, uint32_t side) {
        twoImage<uint16_t, uint16_t, float>(st, side, KX_PROCESS_ADD, KXD_U16, KXD_U16, KXD_F32, 0, 4096);
    });
    // Values start at 1, not 0 as for the sum, because a zero divisor is a domain error.
    kxbench::registerOp("divide_f32_f32_f32", "ours", [](benchmark::State& st, uint32_t side) {
        twoImage<float, float, float>(st, side, KX_PROCESS_DIVIDE, KXD_F32, KXD_F32, KXD_F32, 1, 4096);
    });
    return true;
}();

}  // namespace
