// OpenCV's nearest equivalents of the operations, single-threaded. Built
// only when CMake finds OpenCV; the binary then says in its context whether
// these ran.
#include "bench_support.h"

#ifdef KX_BENCH_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// The fixed seed gives the same matrix on every run. For integer types high is exclusive, so
// bounds of 0 and 4096 give 0 to 4095; with three channels the one pair of bounds serves each
// channel.
cv::Mat randomMat(uint32_t side, int type, double low, double high, unsigned seed)
{
    cv::Mat m(static_cast<int>(side), static_cast<int>(side), type);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, low, high);
    return m;
}

// Callers build and fill their matrices first and pass only the OpenCV call as body, so set-up
// stays outside the timed loop.
template <class Body>
void measure(benchmark::State& state, Body body)
{
    // This setting is process-wide, so it is made here, before the loop, rather than relying on an
    // earlier case to have run.
    cv::setNumThreads(1);
    for (auto _ : state) {
        body();
        benchmark::ClobberMemory();
    }
}

// dst already has the result's size and type, so OpenCV keeps its buffer and no allocation is
// timed. Narrowing saturates: at alpha 1 a U16 sample of 300 becomes 255 in U8.
void convertTo(benchmark::State& state, uint32_t side, int srcType, int dstDepth, double alpha, double low, double high)
{
    cv::Mat src = randomMat(side, srcType, low, high, 1);
    cv::Mat dst(src.size(), CV_MAKETYPE(dstDepth, 1));
    measure(state, [&] { src.convertTo(dst, dstDepth, alpha); });
}

// cv::log is the natural logarithm, and the log10 rows use it too, without a scaling step. low
// must be above 0 to stay in the logarithm's domain.
void logarithm(benchmark::State& state, uint32_t side, double low, double high)
{
    cv::Mat src = randomMat(side, CV_32F, low, high, 1);
    cv::Mat dst(src.size(), CV_32F);
    measure(state, [&] { cv::log(src, dst); });
}

// Subtract the dark frame into F32, then add its product with the gain map
// to the running sum: OpenCV's fastest single-threaded composition (faster
// than subtract, multiply and accumulate as three passes).
void onlineStep(benchmark::State& state, uint32_t side)
{
    cv::Mat camera = randomMat(side, CV_16U, 0, 4096, 1);
    cv::Mat dark = randomMat(side, CV_32S, 90, 110, 2);
    cv::Mat gain = randomMat(side, CV_32F, 0.8, 1.25, 3);
    // accumulateProduct adds to what is already there, so the sum must start at zero; it then
    // keeps growing over the iterations.
    cv::Mat sum = cv::Mat::zeros(camera.size(), CV_32F);
    cv::Mat corrected(camera.size(), CV_32F);
    measure(state, [&] {
        // The inputs differ in type, so the output depth has to be given. F32 also keeps negative
        // differences: 50 - 100 stays -50.
        cv::subtract(camera, dark, corrected, cv::noArray(), CV_32F);
        cv::accumulateProduct(corrected, gain, sum);
    });
}

void rotate(benchmark::State& state, uint32_t side, int type)
{
    cv::Mat a = randomMat(side, type, 0, 256, 1);
    // A quarter turn swaps rows and columns; a.size() fits the result only because the frame is
    // square.
    cv::Mat dst(a.size(), type);
    measure(state, [&] { cv::rotate(a, dst, cv::ROTATE_90_CLOCKWISE); });
}

void bayer(benchmark::State& state, uint32_t side, int depth)
{
    cv::Mat src = randomMat(side, CV_MAKETYPE(depth, 1), 0, depth == CV_16U ? 4096 : 256, 1);
    cv::Mat bgr(src.size(), CV_MAKETYPE(depth, 3));
    cv::Mat bytes(src.size(), CV_8UC3);
    measure(state, [&] {
        // OpenCV names the pattern from the second row and column, so BayerBG is the mosaic whose
        // first row starts red, green, as in RGGB.
        cv::cvtColor(src, bgr, cv::COLOR_BayerBG2BGR);
        // The 16-bit demosaic keeps 16-bit output, so a second pass brings 12-bit values to bytes:
        // 4095 / 16 is 255.9, which rounds to 256 and saturates to 255. For 8-bit input bgr is
        // already the result.
        if (depth == CV_16U) cv::convertScaleAbs(bgr, bytes, 1.0 / 16);
    });
}

// Runs during static initialisation. Each name must be in opShapes(), because shapeOf aborts on an
// unknown one when the benchmark runs.
const bool kRegistered = [] {
    kxbench::registerOp("convert_u16_f32", "opencv",
                        [](benchmark::State& st, uint32_t side) { convertTo(st, side, CV_16U, CV_32F, 1, 0, 4096); });
    kxbench::registerOp("convert_u16_u8", "opencv",
                        [](benchmark::State& st, uint32_t side) { convertTo(st, side, CV_16U, CV_8U, 1, 0, 4096); });
    // The factor 1.7 makes convertTo multiply; at 1 the same depth would be a plain copy.
    kxbench::registerOp("multiply_f32_f32", "opencv",
                        [](benchmark::State& st, uint32_t side) { convertTo(st, side, CV_32F, CV_32F, 1.7, 0, 4096); });
    const auto wide = [](benchmark::State& st, uint32_t side) { logarithm(st, side, 0.001, 65536); };
    const auto nearOne = [](benchmark::State& st, uint32_t side) { logarithm(st, side, 0.9, 1.1); };
    kxbench::registerOp("log10_f32_f32", "opencv", wide);
    kxbench::registerOp("ln_f32_f32", "opencv", wide);
    kxbench::registerOp("log10_f32_f32_near_one", "opencv", nearOne);
    kxbench::registerOp("ln_f32_f32_near_one", "opencv", nearOne);
    kxbench::registerOp("add_u16_u16_f32", "opencv", [](benchmark::State& st, uint32_t side) {
        cv::Mat a = randomMat(side, CV_16U, 0, 4096, 1), b = randomMat(side, CV_16U, 0, 4096, 2);
        cv::Mat dst(a.size(), CV_32F);
        measure(st, [&] { cv::add(a, b, dst, cv::noArray(), CV_32F); });
    });
    kxbench::registerOp("divide_f32_f32_f32", "opencv", [](benchmark::State& st, uint32_t side) {
        // The lower bound of 1 keeps zero out of the divisor.
        cv::Mat a = randomMat(side, CV_32F, 1, 4096, 1), b = randomMat(side, CV_32F, 1, 4096, 2);
        cv::Mat dst(a.size(), CV_32F);
        measure(st, [&] { cv::divide(a, b, dst); });
    });
    kxbench::registerOp("online_dark_gain_sum_u16_f32", "opencv", onlineStep);
    kxbench::registerOp("plain_copy_u16_u16", "opencv", [](benchmark::State& st, uint32_t side) {
        cv::Mat a = randomMat(side, CV_16U, 0, 4096, 1);
        cv::Mat dst(a.size(), CV_16U);
        measure(st, [&] { a.copyTo(dst); });
    });
    // The same rotation as quarter_turn_w2, but credited with that operation's own traffic: 2 + 4
    // = 6 bytes per element instead of 2 + 2 = 4.
    kxbench::registerOp("quarter_turn_u16", "opencv",
                        [](benchmark::State& st, uint32_t side) { rotate(st, side, CV_16UC1); });
    kxbench::registerOp("quarter_turn_w1", "opencv",
                        [](benchmark::State& st, uint32_t side) { rotate(st, side, CV_8UC1); });
    kxbench::registerOp("quarter_turn_w2", "opencv",
                        [](benchmark::State& st, uint32_t side) { rotate(st, side, CV_16UC1); });
    kxbench::registerOp("quarter_turn_w3", "opencv",
                        [](benchmark::State& st, uint32_t side) { rotate(st, side, CV_8UC3); });
    kxbench::registerOp("quarter_turn_w4", "opencv",
                        [](benchmark::State& st, uint32_t side) { rotate(st, side, CV_32SC1); });
    kxbench::registerOp("bayer_u8", "opencv", [](benchmark::State& st, uint32_t side) { bayer(st, side, CV_8U); });
    kxbench::registerOp("bayer_u16", "opencv", [](benchmark::State& st, uint32_t side) { bayer(st, side, CV_16U); });
    // OpenCV has no 32-bit demosaic: the 32-bit grids meet the 16-bit anchor.
    for (const char* op : {"bayer_grid_u8", "bayer_fixed_u8"})
        kxbench::registerOp(op, "opencv", [](benchmark::State& st, uint32_t side) { bayer(st, side, CV_8U); });
    // One row per side serves all cases of a grid. Bytes still follow the grid's shape, so the
    // 32-bit grids count 4 + 3 = 7 per element although this call reads 2-byte samples.
    for (const char* op : {"bayer_grid_u16", "bayer_grid_i16", "bayer_grid_u32", "bayer_grid_i32", "bayer_fixed_u16",
                           "bayer_fixed_strided"})
        kxbench::registerOp(op, "opencv", [](benchmark::State& st, uint32_t side) { bayer(st, side, CV_16U); });
    benchmark::AddCustomContext("opencv", CV_VERSION);
    return true;
}();

}  // namespace
#else
namespace {
// Uses the same context key as the OpenCV build, so the key is present either way.
const bool kRegistered = [] {
    benchmark::AddCustomContext("opencv", "absent: built without OpenCV, no comparison");
    return true;
}();
}  // namespace
#endif
