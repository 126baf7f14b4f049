// The tool's PNG encoder on a 4000x2667 RGB picture with the texture of a rendered photograph
// (smooth shading, noise, every fourth row repeated as scaling to 96 dpi makes), at each level,
// on one thread and on all, beside libpng writing the same rows with its default settings.
// Reports MB/s of raw RGB and the file's size.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "cli/codecs/png/png_stream.h"

namespace {

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 2667;
constexpr size_t kRowBytes = size_t{kWidth} * 3;

const std::vector<uint8_t>& photoRows() {
    static const std::vector<uint8_t> rows = [] {
        std::vector<uint8_t> p(kRowBytes * kHeight);
        std::mt19937 random(7);
        for (int32_t y = 0; y < kHeight; ++y) {
            uint8_t* row = p.data() + size_t(y) * kRowBytes;
            if (y % 4 == 3) {
                std::memcpy(row, row - kRowBytes, kRowBytes);
                continue;
            }
            for (int32_t x = 0; x < kWidth; ++x) {
                const int base = (x / 7 + y / 5 + ((x * y) >> 12)) & 0xFF;
                for (int c = 0; c < 3; ++c)
                    row[3 * x + c] = static_cast<uint8_t>(base * (c + 1) / 3 + random() % 7);
            }
        }
        return p;
    }();
    return rows;
}

void report(benchmark::State& state, const std::string& path) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kRowBytes * kHeight));
    state.counters["file_bytes"] = double(fileBytes(path));
    std::remove(path.c_str());
}

// range(0): the level; range(1): the most worker threads (0 one per processor, 1 none).
void BM_pngStream(benchmark::State& state) {
    const auto& rows = photoRows();
    const std::string path = scratchFile("png", "stream.png");
    PngLayout layout;
    layout.width = kWidth;
    layout.height = kHeight;
    layout.colorType = PNG_COLOR_TYPE_RGB;
    PngStreamTuning tuning;
    tuning.maxThreads = static_cast<unsigned>(state.range(1));
    if (tuning.maxThreads == 1)
        tuning.parallelBytes = SIZE_MAX;
    unsigned threads = 0;
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        PngStream png;
        std::string error;
        bool written =
            png.begin(file, layout, static_cast<PngLevel>(state.range(0)), &error, tuning);
        for (int32_t y = 0; written && y < kHeight; ++y) {
            std::memcpy(png.row(), rows.data() + size_t(y) * kRowBytes, kRowBytes);
            written = png.putRow(&error);
        }
        written = written && png.finish(&error);
        threads = png.threads();
        if (std::fclose(file) != 0 || !written) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.counters["threads"] = threads;
    report(state, path);
}
BENCHMARK(BM_pngStream)
    ->ArgNames({"level", "threads"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// libpng's own row writer with its default filters and zlib level: the writer the tool had.
void BM_libpngDefault(benchmark::State& state) {
    const auto& rows = photoRows();
    const std::string path = scratchFile("png", "libpng.png");
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, file);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < kHeight; ++y)
            png_write_row(png, rows.data() + size_t(y) * kRowBytes);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
    }
    report(state, path);
}
BENCHMARK(BM_libpngDefault)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

BENCHMARK_MAIN();
