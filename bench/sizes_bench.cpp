// fltSave and fltLoad at the picture sizes of the side-by-side comparison, 640x480 to
// 8000x6000, so that the module's own cost can be seen to grow linearly with the picture (the
// whole processes add a fixed start). fltSave writes the grey picture through the kernel's grey
// conversion to a file; fltInfo and fltLoad read that file back into a row sink that checks
// one pixel a row and keeps nothing. Both report MB/s of EPS text.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "eps/filter/entry_points.h"
#include "host/obrilk.h"
#include "platform/utf16.h"

namespace {

std::string scratchFile(const std::string& stem) {
    const char* dir = std::getenv("TMPDIR");
    std::string path = dir != nullptr && dir[0] != 0 ? dir : "/tmp";
    if (path.back() != '/')
        path += '/';
    return path + "eps_sizes_bench_" + std::to_string(getpid()) + "_" + stem + ".eps";
}

uint8_t pixelAt(int32_t x, int32_t y) {
    return static_cast<uint8_t>((x * 7 + y * 13) ^ (x >> 3));
}

struct GreyPicture {
    BitmapRecord bitmap{};
    GreyPicture(int32_t width, int32_t height) {
        kernelResetBitmap(&bitmap);
        if (kernelInitBitmap(&bitmap, bitmap.recordSize, width, height, 8) != RC_OK)
            std::abort();
        bitmap.viewPerspective = VIEW_TOP_DOWN;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                bitmap.pixels[static_cast<size_t>(y) * bitmap.rowStride + x] = pixelAt(x, y);
    }
    ~GreyPicture() { kernelFreeBitmap(&bitmap); }
    GreyPicture(const GreyPicture&) = delete;
    GreyPicture& operator=(const GreyPicture&) = delete;
};

int32_t save(const std::u16string& name, BitmapRecord* bitmap) {
    FilterSaveParams params{};
    params.fileName = name.c_str();
    params.bitmap = bitmap;
    params.bitsPerPixel = 8;
    params.beginConvert = kernelBeginGreyConvert;
    params.convertRow = kernelConvertGreyRow;
    params.endConvert = kernelEndGreyConvert;
    return fltSave(&params);
}

long fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<long>(in.tellg()) : -1;
}

void report(benchmark::State& state, long bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_fltSaveAtSize(benchmark::State& state) {
    GreyPicture picture(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    const std::string path = scratchFile("save");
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
    const std::string path = scratchFile("load");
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

void pictureSizes(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"width", "height"});
    for (const auto& [width, height] :
         {std::pair{640, 480}, std::pair{1000, 1000}, std::pair{2000, 1500}, std::pair{4000, 3000},
          std::pair{8000, 6000}})
        bench->Args({width, height});
    bench->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_fltSaveAtSize)->Apply(pictureSizes);
BENCHMARK(BM_fltLoadAtSize)->Apply(pictureSizes);

BENCHMARK_MAIN();
