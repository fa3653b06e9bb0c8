// Reading every page of a long multi-page TIFF through kxhost's reader (open
// once, check every directory, then read the pages in order) beside
// libtiff's own walk down the same directory chain, which reads the
// directories and nothing else (the floor for any reader, in the same run).
//
//   build/release/bin/kxhost_page_walk_bench --benchmark_repetitions=3
//
// 10,000 and 20,000 pages of 16 x 16 u16: the time per page must stay flat
// (one walk, not one per frame).
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <filesystem>
#include <string>

#include "image_files.h"

namespace {

const std::string& stackOf(uint32_t pages)
{
    static std::string paths[2];
    std::string& path = paths[pages > 10000 ? 1 : 0];
    if (!path.empty()) return path;
    path = (std::filesystem::temp_directory_path() / ("kxhost-page-walk-" + std::to_string(pages) + ".tif")).string();
    const auto writer = kxhost::openSeriesWriter(path, {KXD_U16, 16, 16, pages, true, {}});
    const kxhost::Image frame = kxhost::Image::blank(16, 16, KXD_U16);
    for (uint32_t k = 0; k < pages; ++k) writer->append(frame);
    writer->commit();
    return path;
}

void BM_kxhost_reader(benchmark::State& state)
{
    const std::string& path = stackOf(static_cast<uint32_t>(state.range(0)));
    kxhost::Image frame;
    for (auto _ : state) {
        const auto reader = kxhost::openFrameReader(path);
        for (uint32_t k = 0; k < reader->shape().frames; ++k) reader->read(k, frame);
        benchmark::DoNotOptimize(frame.bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_libtiff_directory_walk(benchmark::State& state)
{
    const std::string& path = stackOf(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        int pages = 1;
        while (TIFFReadDirectory(tiff) == 1) ++pages;
        TIFFClose(tiff);
        benchmark::DoNotOptimize(pages);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_kxhost_reader)->Arg(10000)->Arg(20000)->ArgName("pages")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libtiff_directory_walk)->Arg(10000)->Arg(20000)->ArgName("pages")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
