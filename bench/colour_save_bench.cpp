// The colour writer in process, on 4000-pixel-wide RGB pictures: rows from a streaming source
// that holds one row (as a streaming reader would hand them), at three heights, and rows read
// from a whole kernel bitmap through the tool's colour rows. Each reports MB/s of EPS text and
// memory: how far the process's peak (VmHWM) rose during the saves and the bytes taken from
// kernelAlloc in one save. The streaming rise staying level across heights is what "memory
// flat in the height" means for the writer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_support.h"
#include "cli/colour_rows.h"
#include "host/obrilk.h"
#include "host/test_controls.h"
#include "platform/utf16.h"
#include "writers/colour_eps.h"

namespace {

constexpr int32_t kWidth = 4000;

// A row source without a picture behind it: sixteen rows made once and handed out in turn,
// so that the source costs a copy a row and the same memory whatever the height.
constexpr int32_t kSourceRows = 16;

int32_t beginPattern(BitmapRecord* source, BitmapRecord** work, int32_t, uint32_t*,
                     uint8_t** rowBuffer, int32_t, uintptr_t, uintptr_t, uintptr_t* context) {
    const int32_t rowBytes = 3 * source->width;
    *work = nullptr;
    *rowBuffer = static_cast<uint8_t*>(kernelAlloc(rowBytes));
    auto* rows = static_cast<uint8_t*>(kernelAlloc(kSourceRows * rowBytes));
    if (*rowBuffer == nullptr || rows == nullptr) {
        kernelFree(rows);
        return RC_NO_MEMORY;
    }
    for (int32_t y = 0; y < kSourceRows; ++y)
        for (int32_t x = 0; x < rowBytes; ++x)
            rows[size_t(y) * rowBytes + x] = pixelAt(size_t(x), size_t(y));
    *context = reinterpret_cast<uintptr_t>(rows);
    return RC_OK;
}

int32_t patternRow(BitmapRecord* source, BitmapRecord*, uint8_t* rowBuffer, int32_t rowIndex,
                   int32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t context) {
    const size_t rowBytes = 3 * size_t(source->width);
    std::memcpy(rowBuffer,
                reinterpret_cast<const uint8_t*>(context) +
                    size_t(rowIndex % kSourceRows) * rowBytes,
                rowBytes);
    return RC_OK;
}

int32_t endPattern(BitmapRecord*, BitmapRecord**, uint32_t*, uint8_t** rowBuffer,
                   uintptr_t* context) {
    kernelFree(*rowBuffer);
    kernelFree(reinterpret_cast<void*>(*context));
    *rowBuffer = nullptr;
    *context = 0;
    return RC_OK;
}

// Times writeColourEps with params; reports the figures above.
void timeSaves(benchmark::State& state, FilterSaveParams& params, const std::string& path) {
    long allocatedBytes = 0;
    kernelTestSetTrace(countAllocations, reinterpret_cast<uintptr_t>(&allocatedBytes));
    const int32_t first = writeColourEps(&params, 0);
    kernelTestSetTrace(nullptr, 0);
    if (first != RC_OK) {
        state.SkipWithError("writeColourEps failed");
        return;
    }
    const bool peakReset = resetPeakMemory();
    const long residentBefore = statusKb("VmRSS");
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
        if (writeColourEps(&params, 0) != RC_OK) {
            state.SkipWithError("writeColourEps failed");
            break;
        }
    }
    const long peak = statusKb("VmHWM");
    const long bytes = fileBytes(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    if (peakReset)
        state.counters["save_peak_rise_kB"] = static_cast<double>(peak - residentBefore);
    state.counters["kernelAlloc_B"] = static_cast<double>(allocatedBytes);
    std::remove(path.c_str());
}

void BM_colourWriterStreaming(benchmark::State& state) {
    BitmapRecord picture;
    kernelResetBitmap(&picture);
    picture.width = kWidth;
    picture.height = static_cast<int32_t>(state.range(0));
    picture.viewPerspective = VIEW_TOP_DOWN;
    const std::string path = scratchFile("colour_save", "streaming.eps");
    const std::u16string name = utf8ToUtf16(path);
    FilterSaveParams params{};
    params.fileName = name.c_str();
    params.bitmap = &picture;
    params.bitsPerPixel = 24;
    params.beginConvert = beginPattern;
    params.convertRow = patternRow;
    params.endConvert = endPattern;
    timeSaves(state, params, path);
}

void BM_colourWriterFromBitmap(benchmark::State& state) {
    BitmapRecord picture;
    kernelResetBitmap(&picture);
    const auto height = static_cast<int32_t>(state.range(0));
    if (kernelInitBitmap(&picture, picture.recordSize, kWidth, height, 24) != RC_OK) {
        state.SkipWithError("no bitmap");
        return;
    }
    picture.viewPerspective = VIEW_TOP_DOWN;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = picture.pixels + size_t(y) * size_t(picture.rowStride);
        for (int32_t x = 0; x < 3 * kWidth; ++x)
            row[x] = pixelAt(size_t(x), size_t(y));
    }
    const std::string path = scratchFile("colour_save", "bitmap.eps");
    const std::u16string name = utf8ToUtf16(path);
    FilterSaveParams params;
    initColourSave(&params, name.c_str(), &picture, 24);
    timeSaves(state, params, path);
    kernelFreeBitmap(&picture);
}

} // namespace

BENCHMARK(BM_colourWriterStreaming)
    ->Arg(750)
    ->Arg(3000)
    ->Arg(12000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_colourWriterFromBitmap)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
