// The general online step on U16 camera frames: dark + gain + sum into F32
// (a later frame of a run, so it reads the running sum), the plain copy into
// U16, and the quarter turn followed by the plain copy.
#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "framecalc.h"
#include "online/online_frame.h"

namespace {

KxdDataStruct recordOf(void* data, uint32_t side, uint32_t type)
{
    return KxdDataStruct{data, side, side, type, 1, 0, 0, 0, 0};
}

void darkGainSum(benchmark::State& state, uint32_t side)
{
    const std::size_t n = std::size_t{side} * side;
    std::vector<uint16_t> camera = kxbench::randomFrame<uint16_t>(n, 0, 4096, 1);
    std::vector<int32_t> dark = kxbench::randomFrame<int32_t>(n, 90, 110, 2);
    std::vector<float> gain = kxbench::randomFrame<float>(n, 0.8, 1.25, 3);
    std::vector<float> sum(n, 0.0f);
    KxdDataStruct in = recordOf(camera.data(), side, KXD_U16);
    KxdDataStruct darkRec = recordOf(dark.data(), side, KXD_I32);
    KxdDataStruct gainRec = recordOf(gain.data(), side, KXD_F32);
    KxdDataStruct out = recordOf(sum.data(), side, KXD_F32);
    const kx::online::OnlineFrame frame{KX_ONLINE_DARK | KX_ONLINE_GAIN | KX_ONLINE_SUM, &in, nullptr, &darkRec,
                                        &gainRec, &out, 0.0, 0.0, 4, 2};
    for (auto _ : state) {
        benchmark::DoNotOptimize(kx::online::runOnlineFrame(frame));
        benchmark::ClobberMemory();
    }
}

void copyOut(benchmark::State& state, uint32_t side, uint32_t flags)
{
    const std::size_t n = std::size_t{side} * side;
    std::vector<uint16_t> camera = kxbench::randomFrame<uint16_t>(n, 0, 4096, 1);
    std::vector<uint16_t> image(n);
    KxdDataStruct in = recordOf(camera.data(), side, KXD_U16);
    KxdDataStruct out = recordOf(image.data(), side, KXD_U16);
    const kx::online::OnlineFrame frame{flags, &in, nullptr, nullptr, nullptr, &out, 0.0, 0.0, 1, 1};
    for (auto _ : state) {
        benchmark::DoNotOptimize(kx::online::runOnlineFrame(frame));
        benchmark::ClobberMemory();
    }
}

const bool kRegistered = [] {
    kxbench::registerOp("online_dark_gain_sum_u16_f32", "ours", darkGainSum);
    kxbench::registerOp("plain_copy_u16_u16", "ours",
                        [](benchmark::State& st, uint32_t side) { copyOut(st, side, 0); });
    kxbench::registerOp("quarter_turn_u16", "ours",
                        [](benchmark::State& st, uint32_t side) { copyOut(st, side, KX_ONLINE_ROTATE90); });
    return true;
}();

}  // namespace
