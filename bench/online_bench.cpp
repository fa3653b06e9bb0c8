// The online steps: dark + gain + sum of U16 camera frames into F32, the
// plain copy, the quarter turn, and a grid that looks for the worst case:
// every final step into F32, F64, U16, U8 and U32 from each input family,
// overwriting and summing, each beside the stream pass of its own bytes.
// render_results.py pairs every grid row with its stream anchor and the
// logarithm rows with the single-image logarithm of the same count.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench_support.h"
#include "element_rules.h"
#include "framecalc.h"
#include "online/online_frame.h"
#include "online/pre_steps.h"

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
    const kx::online::OnlineFrame frame{
        KX_ONLINE_DARK | KX_ONLINE_GAIN | KX_ONLINE_SUM, &in, nullptr, &darkRec, &gainRec, &out, 0.0, 0.0, 4, 2};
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

// The quarter turn as a frame pays for it: its temporary buffer reserved and
// released, the turn, and the copy back over the input.
void quarterTurnAlone(benchmark::State& state, uint32_t side, uint32_t width)
{
    std::vector<unsigned char> frame = kxbench::randomFrame<unsigned char>(std::size_t{side} * side * width, 0, 256, 4);
    const KxdDataStruct in = recordOf(frame.data(), side, KXD_U8);
    const kx::online::PreStepFrame geometry = *kx::online::preStepFrameOf(in, width);
    for (auto _ : state) {
        kx::online::TurnScratch scratch;
        if (!scratch.reserve(geometry.bytes())) state.SkipWithError("no memory");
        kx::online::runPreSteps(frame.data(), geometry, kx::online::Flip::None, true, scratch.data());
        benchmark::ClobberMemory();
    }
}

// The grid. Inputs use each family's whole range: the fast forms that hold
// only on part of the range must not hide the rest.
struct Family {
    const char* name;
    uint32_t inputType;
    uint32_t width;
    double high;  // input values drawn from [0, high)
    double darkLow, darkHigh;
};

constexpr Family kFamilies[] = {
    {"u16", KXD_U16, 2, 65536.0, 90, 110},
    {"u32", KXD_U32, 4, 4294967296.0, 90, 110},
    {"u8", KXD_U8, 1, 256.0, 4, 12},
    {"c24", KXD_C24, 3, 256.0, 4, 12},  // per sample
};

struct Output {
    const char* name;
    uint32_t type;
};

constexpr Output kOutputs[] = {{"f32", KXD_F32}, {"f64", KXD_F64}, {"u16", KXD_U16}, {"u8", KXD_U8}, {"u32", KXD_U32}};

struct Final {
    const char* name;
    uint32_t flag;
};

constexpr Final kFinals[] = {
    {"none", 0}, {"log", KX_ONLINE_LOG}, {"threshold", KX_ONLINE_THRESHOLD}, {"clip", KX_ONLINE_CLIP}};

// A fast deterministic fill (the frames of 4096 x 4096 are large).
template <class T>
std::vector<T> fastFrame(std::size_t count, double low, double high, uint64_t seed)
{
    std::vector<T> v(count);
    uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
    for (T& x : v) {
        s += 0x9E3779B97F4A7C15ull;
        uint64_t z = (s ^ (s >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        const double u = static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1p-53;
        x = static_cast<T>(low + u * (high - low));
    }
    return v;
}

// Frames made once per side and shared by every row (random interleaving
// visits the rows in any order).
struct GridFrames {
    std::vector<int32_t> dark;
    std::vector<float> gain;
    std::vector<float> factor;
    std::map<std::string, std::vector<unsigned char>> inputs;
};

GridFrames& gridFrames(uint32_t side)
{
    static std::map<uint32_t, std::unique_ptr<GridFrames>> cache;
    std::unique_ptr<GridFrames>& frames = cache[side];
    if (!frames) {
        const std::size_t n = std::size_t{side} * side;
        frames = std::make_unique<GridFrames>();
        frames->gain = fastFrame<float>(n, 0.8, 1.25, 3);
        frames->factor = fastFrame<float>(n, 1e-5, 1e-4, 4);  // absorbance: v x f up to about 1
    }
    return *frames;
}

const std::vector<unsigned char>& gridInput(uint32_t side, const Family& family)
{
    GridFrames& frames = gridFrames(side);
    std::vector<unsigned char>& bytes = frames.inputs[family.name];
    if (bytes.empty()) {
        const std::size_t n = std::size_t{side} * side;
        if (family.width == 4) {
            const std::vector<uint32_t> v = fastFrame<uint32_t>(n, 0, family.high, 1);
            bytes.assign(reinterpret_cast<const unsigned char*>(v.data()),
                         reinterpret_cast<const unsigned char*>(v.data() + n));
        } else if (family.width == 2) {
            const std::vector<uint16_t> v = fastFrame<uint16_t>(n, 0, family.high, 1);
            bytes.assign(reinterpret_cast<const unsigned char*>(v.data()),
                         reinterpret_cast<const unsigned char*>(v.data() + n));
        } else {
            bytes = fastFrame<unsigned char>(n * family.width, 0, family.high, 1);
        }
    }
    return bytes;
}

const std::vector<int32_t>& gridDark(uint32_t side, const Family& family)
{
    // Two dark frames per side: the 8-bit families' darks sit below their range.
    static std::map<std::pair<uint32_t, bool>, std::vector<int32_t>> darks;
    std::vector<int32_t>& dark = darks[{side, family.width == 1 || family.width == 3}];
    if (dark.empty()) dark = fastFrame<int32_t>(std::size_t{side} * side, family.darkLow, family.darkHigh, 2);
    return dark;
}

void gridRow(benchmark::State& state, uint32_t side, const Family& family, const Output& output, const Final& final,
             bool sum)
{
    const std::size_t n = std::size_t{side} * side;
    GridFrames& frames = gridFrames(side);
    const std::vector<int32_t>& dark = gridDark(side, family);
    std::vector<unsigned char> input = gridInput(side, family);  // the step reads it; no pre-step runs
    std::vector<unsigned char> result(n * kx::elementSize(output.type), 0);
    KxdDataStruct in = recordOf(input.data(), side, family.inputType);
    KxdDataStruct darkRec = recordOf(const_cast<int32_t*>(dark.data()), side, KXD_I32);
    KxdDataStruct gainRec = recordOf(frames.gain.data(), side, KXD_F32);
    KxdDataStruct factorRec = recordOf(frames.factor.data(), side, KXD_F32);
    KxdDataStruct out = recordOf(result.data(), side, output.type);
    const uint32_t flags = KX_ONLINE_DARK | KX_ONLINE_GAIN | final.flag | (sum ? uint32_t{KX_ONLINE_SUM} : 0u);
    // A later frame of a run of 4 adds; frame 1 overwrites.
    const kx::online::OnlineFrame frame{flags, &in,    &factorRec, &darkRec, &gainRec,
                                        &out,  1000.0, 50000.0,    4,        sum ? 2u : 1u};
    if (kx::online::runOnlineFrame(frame) != KXE_SUCCESS) state.SkipWithError("the step refused the frame");
    for (auto _ : state) {
        benchmark::DoNotOptimize(kx::online::runOnlineFrame(frame));
        benchmark::ClobberMemory();
    }
}

// Bytes per element of one grid row: input, dark, gain, factor for the
// logarithm, the running sum read back when summing; the output written.
kxbench::OpShape gridShape(const Family& family, const Output& output, const Final& final, bool sum)
{
    kxbench::OpShape shape{"", {family.width, 4, 4}, kx::elementSize(output.type)};
    if (final.flag == KX_ONLINE_LOG) shape.reads.push_back(4);
    if (sum) shape.reads.push_back(kx::elementSize(output.type));
    return shape;
}

std::string streamName(const kxbench::OpShape& shape)
{
    std::string name = "stream";
    // Appended piece by piece: GCC 12 reports `"_" + std::to_string(r)` as an
    // overlapping copy (-Wrestrict) that cannot happen.
    for (std::size_t r : shape.reads) {
        name += '_';
        name += std::to_string(r);
    }
    return name + "_w" + std::to_string(shape.writes);
}

// Few iterations per row: the grid has 160 rows per side.
constexpr double kGridMinTime = 0.05;

void registerGrid()
{
    std::map<std::string, kxbench::OpShape> anchors;
    for (const Family& family : kFamilies)
        for (const Output& output : kOutputs)
            for (const Final& final : kFinals)
                for (bool sum : {false, true}) {
                    const kxbench::OpShape shape = gridShape(family, output, final, sum);
                    anchors.emplace(streamName(shape), shape);
                    const std::string op = std::string("online_") + family.name + "_" + output.name + "_" + final.name +
                                           (sum ? "_sum" : "_overwrite");
                    for (uint32_t side : kxbench::kSides)
                        kxbench::registerShaped(
                            op, "ours", shape, side,
                            [&family, &output, &final, sum](benchmark::State& st, uint32_t s) {
                                gridRow(st, s, family, output, final, sum);
                            },
                            kGridMinTime);
                }
    for (const auto& [name, shape] : anchors)
        for (uint32_t side : kxbench::kSides)
            kxbench::registerShaped(
                name, "stream", shape, side,
                [shape](benchmark::State& st, uint32_t s) { kxbench::streamAnchor(st, shape, s); }, kGridMinTime);
}

const bool kRegistered = [] {
    kxbench::registerOp("online_dark_gain_sum_u16_f32", "ours", darkGainSum);
    kxbench::registerOp("plain_copy_u16_u16", "ours",
                        [](benchmark::State& st, uint32_t side) { copyOut(st, side, 0); });
    kxbench::registerOp("quarter_turn_u16", "ours",
                        [](benchmark::State& st, uint32_t side) { copyOut(st, side, KX_ONLINE_ROTATE90); });
    for (uint32_t width = 1; width <= 4; ++width)
        kxbench::registerOp(kxbench::shapeOf("quarter_turn_w" + std::to_string(width)).name, "ours",
                            [width](benchmark::State& st, uint32_t side) { quarterTurnAlone(st, side, width); });
    registerGrid();
    return true;
}();

}  // namespace
