// Single-image operations: conversion 509 U16 -> F32 and U16 -> U8,
// multiplication by a constant 503 and the logarithms 505 and 506, F32 -> F32
// (also of values near 1).
#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "ops/single_image.h"

namespace {

template <class Src, class Dst>
void singleImage(benchmark::State& state, uint32_t side, int32_t op, uint32_t srcType, uint32_t dstType, double low,
                 double high, double a)
{
    std::vector<Src> src = kxbench::randomFrame<Src>(std::size_t{side} * side, low, high, 1);
    std::vector<Dst> dst(src.size());
    const KxdDataStruct s{src.data(), side, side, srcType, 1, 0, 0, 0, 0};
    const KxdDataStruct d{dst.data(), side, side, dstType, 1, 0, 0, 0, 0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(kx::runSingleImage(op, d, s, a, 0.0));
        benchmark::ClobberMemory();
    }
}

const bool kRegistered = [] {
    // 12-bit camera data; F32 frames of positive values for the logarithms.
    kxbench::registerOp("convert_u16_f32", "ours", [](benchmark::State& st, uint32_t side) {
        singleImage<uint16_t, float>(st, side, KX_PROCESS_CONVERT, KXD_U16, KXD_F32, 0, 4096, 0);
    });
    kxbench::registerOp("convert_u16_u8", "ours", [](benchmark::State& st, uint32_t side) {
        singleImage<uint16_t, uint8_t>(st, side, KX_PROCESS_CONVERT, KXD_U16, KXD_U8, 0, 4096, 0);
    });
    // 1.7 is not a single-precision value, so the product needs double precision.
    kxbench::registerOp("multiply_f32_f32", "ours", [](benchmark::State& st, uint32_t side) {
        singleImage<float, float>(st, side, KX_PROCESS_MULTIPLY_CONSTANT, KXD_F32, KXD_F32, 0, 4096, 1.7);
    });
    kxbench::registerOp("log10_f32_f32", "ours", [](benchmark::State& st, uint32_t side) {
        singleImage<float, float>(st, side, KX_PROCESS_LOG10, KXD_F32, KXD_F32, 0.001, 65536, 0);
    });
    kxbench::registerOp("ln_f32_f32", "ours", [](benchmark::State& st, uint32_t side) {
        singleImage<float, float>(st, side, KX_PROCESS_LN, KXD_F32, KXD_F32, 0.001, 65536, 0);
    });
    // The logarithms' worst case: values near 1, where more results lie
    // close to an F32 rounding boundary and take the double lanes.
    kxbench::registerOp("log10_f32_f32_near_one", "ours", [](benchmark::State& st, uint32_t side) {
        singleImage<float, float>(st, side, KX_PROCESS_LOG10, KXD_F32, KXD_F32, 0.9, 1.1, 0);
    });
    kxbench::registerOp("ln_f32_f32_near_one", "ours", [](benchmark::State& st, uint32_t side) {
        singleImage<float, float>(st, side, KX_PROCESS_LN, KXD_F32, KXD_F32, 0.9, 1.1, 0);
    });
    return true;
}();

}  // namespace
