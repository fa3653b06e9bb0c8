// The two anchors of every operation, on the operation's own bytes:
// memcpy of half its traffic (memcpy reads and writes each byte it counts),
// and a stream pass that reads every input byte and writes every output byte
// with no arithmetic beyond folding the loads together so they are not
// optimised away. For operations that read more than they write, the stream
// pass is the true limit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "simd/isa.h"

#if KX_HAVE_AVX2_TARGET
#include <immintrin.h>
#endif

namespace {

using kxbench::OpShape;

// Elements per chunk: every width of 1 to 4 bytes makes a whole number of
// 32-byte vectors of it.
constexpr std::size_t kChunk = 512;

struct StreamBuffers {
    std::vector<std::vector<unsigned char>> inputs;
    std::vector<unsigned char> output;
};

#if KX_HAVE_AVX2_TARGET
KX_TARGET_AVX2 void streamPass(const OpShape& shape, StreamBuffers& b, std::size_t elements)
{
    for (std::size_t c = 0; c < elements; c += kChunk) {
        __m256i fold = _mm256_setzero_si256();
        for (std::size_t i = 0; i < shape.reads.size(); ++i) {
            const std::size_t w = shape.reads[i];
            const unsigned char* from = b.inputs[i].data() + c * w;
            for (std::size_t k = 0; k < kChunk * w; k += 32)
                fold = _mm256_xor_si256(fold, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + k)));
        }
        unsigned char* to = b.output.data() + c * shape.writes;
        for (std::size_t k = 0; k < kChunk * shape.writes; k += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + k), fold);
    }
}
#else
void streamPass(const OpShape& shape, StreamBuffers& b, std::size_t elements)
{
    for (std::size_t c = 0; c < elements; c += kChunk) {
        uint64_t fold = 0;
        for (std::size_t i = 0; i < shape.reads.size(); ++i) {
            const std::size_t w = shape.reads[i];
            const unsigned char* from = b.inputs[i].data() + c * w;
            for (std::size_t k = 0; k < kChunk * w; k += 8) {
                uint64_t word;
                std::memcpy(&word, from + k, 8);
                fold ^= word;
            }
        }
        unsigned char* to = b.output.data() + c * shape.writes;
        for (std::size_t k = 0; k < kChunk * shape.writes; k += 8) std::memcpy(to + k, &fold, 8);
    }
}
#endif

}  // namespace

void kxbench::streamAnchor(benchmark::State& state, const OpShape& shape, uint32_t side)
{
    const std::size_t elements = kxbench::elementsOf(shape, side);
    StreamBuffers b;
    for (std::size_t w : shape.reads) b.inputs.emplace_back(elements * w, 1);
    b.output.resize(elements * shape.writes);
    for (auto _ : state) {
        streamPass(shape, b, elements);
        benchmark::DoNotOptimize(b.output.data());
        benchmark::ClobberMemory();
    }
}

namespace {

const bool kRegistered = [] {
    for (const OpShape& shape : kxbench::opShapes()) {
        kxbench::registerOp(shape.name, "memcpy", [&shape](benchmark::State& state, uint32_t side) {
            kxbench::memcpyAnchor(state, kxbench::elementsOf(shape, side) * kxbench::bytesPerElement(shape) / 2);
        });
        kxbench::registerOp(shape.name, "stream",
                            [&shape](benchmark::State& state, uint32_t side) { streamAnchor(state, shape, side); });
    }
    return true;
}();

}  // namespace
