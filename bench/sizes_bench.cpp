// fltSave and fltLoad at the picture sizes of the side-by-side comparison, 640x480 to
// 8000x6000, so that the module's own cost can be seen to grow linearly with the picture (the
// whole processes add a fixed start). fltSave writes the grey picture through the kernel's grey
// conversion to a file; fltInfo and fltLoad read that file back into a row sink that checks
// one pixel a row and keeps nothing. Both report MB/s of EPS text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "eps/filter/entry_points.h"
#include "host/obrilk.h"
#include "platform/utf16.h"

namespace {

int32_t save(const std::u16string& name, BitmapRecord* bitmap) {
    FilterSaveParams params = greySaveParams(name, bitmap);
    return fltSave(&params);
}

void report(benchmark::State& state, long bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_fltSaveAtSize(benchmark::State& state) {
    GreyPicture picture(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    const std::string path = scratchFile("sizes", "save.eps");
    const std::u16string name = utf8ToUtf16(path);
    for (auto _ : state) {
        // A new file each time, as the tool writes one: overwriting would time the file
        // system's handling of a truncated file instead.
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
        if (save(name, &picture.bitmap) != RC_OK) {
            state.SkipWithError("fltSave failed");
            break;
        }
    }
    report(state, fileBytes(path));
    std::remove(path.c_str());
}

struct RowCheck {
    int32_t width;
    int32_t wrongRows = 0;
};

int32_t checkRow(FileInfoRecord*, BitmapRecord*, const uint8_t* row, uint32_t, int32_t rowIndex,
                 int32_t, uintptr_t userData) {
    auto* check = reinterpret_cast<RowCheck*>(userData);
    const int32_t x = rowIndex % check->width;
    if (row[x] != pixelAt(x, rowIndex))
        ++check->wrongRows;
    return RC_OK;
}

void BM_fltLoadAtSize(benchmark::State& state) {
    const auto width = static_cast<int32_t>(state.range(0));
    const std::string path = scratchFile("sizes", "load.eps");
    const std::u16string name = utf8ToUtf16(path);
    {
        GreyPicture picture(width, static_cast<int32_t>(state.range(1)));
        if (save(name, &picture.bitmap) != RC_OK) {
            state.SkipWithError("fltSave failed");
            return;
        }
    }
    for (auto _ : state) {
        const KernelHandle handle =
            kernelOpen(name.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
        FileInfoRecord info{};
        FilterInfoParams infoParams{handle, &info, nullptr};
        const int32_t probed = fltInfo(&infoParams);
        (void)kernelClose(handle);
        BitmapRecord bitmap{};
        kernelResetBitmap(&bitmap);
        bitmap.flags = BITMAP_FLAG_HAS_STORAGE; // the sink keeps nothing
        RowCheck check{width};
        FilterLoadParams params{};
        params.fileName = name.c_str();
        params.bitmap = &bitmap;
        params.rowCallback = checkRow;
        params.userData = reinterpret_cast<uintptr_t>(&check);
        params.bufferSize = 64 * 1024;
        params.fileInfo = &info;
        if (probed != RC_OK || fltLoad(&params) != RC_OK || check.wrongRows != 0) {
            state.SkipWithError("fltLoad failed or gave wrong rows");
            break;
        }
    }
    report(state, fileBytes(path));
    std::remove(path.c_str());
}

} // namespace

BENCHMARK(BM_fltSaveAtSize)->Apply(pictureSizes);
BENCHMARK(BM_fltLoadAtSize)->Apply(pictureSizes);

BENCHMARK_MAIN();
