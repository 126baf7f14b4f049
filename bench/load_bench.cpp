// fltLoad of a 4000-pixel-wide grey picture in the writer's text format, beside a plain
// table-driven hex decode of the same text in memory; and fltInfo of a PostScript text that
// holds no image, which the statement reader walks one kernelRead per byte, beside a bare
// loop of one-byte kernelReads over the same file. All report MB/s of EPS text. fltLoad also
// reports memory: the heap in use at its peak during one load above what was in use before it
// (sampled at every row), and the bytes it took from kernelAlloc.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "eps/filter/entry_points.h"
#include "host/obrilk.h"
#include "host/test_controls.h"
#include "platform/utf16.h"

namespace {

constexpr int32_t kWidth = 4000;
constexpr int32_t kLoadBufferSize = 64 * 1024;

// The writer's text for a kWidth x height grey picture: header, rows of 120-digit lines each
// ending in CR LF, trailer. Written here, so the benchmark does not depend on the writer.
std::string writerText(int32_t height) {
    std::string text = writerHeader(kWidth, height);
    text.reserve(text.size() + static_cast<size_t>(height) * (2 * kWidth + 2 * 68) + 32);
    for (int32_t y = 0; y < height; ++y) {
        int32_t onLine = 0;
        for (int32_t x = 0; x < kWidth; ++x) {
            text.append(kHexPairs[pixelAt(x, y)].data(), 2);
            if (++onLine == 60) {
                text += "\r\n";
                onLine = 0;
            }
        }
        text += "\r\n";
    }
    return text + "%%Trailer\r\nshowpage\r\n";
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The row sink of the benchmark: checks one pixel of every row and keeps nothing, so that
// the memory measured is the loader's own. With sampleHeap it records the heap's peak.
struct RowSink {
    int32_t wrongRows = 0;
    bool sampleHeap = false;
    size_t peakHeap = 0;
};

int32_t sinkRow(FileInfoRecord*, BitmapRecord*, const uint8_t* row, uint32_t, int32_t rowIndex,
                int32_t, uintptr_t userData) {
    auto* sink = reinterpret_cast<RowSink*>(userData);
    const int32_t x = rowIndex % kWidth;
    if (row[x] != pixelAt(x, rowIndex))
        ++sink->wrongRows;
    if (sink->sampleHeap)
        sink->peakHeap = std::max(sink->peakHeap, heapInUse());
    return RC_OK;
}

// fltInfo then fltLoad of the file, as the kernel calls them.
int32_t infoAndLoad(const std::u16string& name, RowSink* sink) {
    const KernelHandle handle = kernelOpen(name.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    FileInfoRecord info{};
    FilterInfoParams infoParams{handle, &info, nullptr};
    const int32_t probed = fltInfo(&infoParams);
    (void)kernelClose(handle);
    if (probed != RC_OK)
        return probed;
    BitmapRecord bitmap{};
    kernelResetBitmap(&bitmap);
    bitmap.flags = BITMAP_FLAG_HAS_STORAGE; // no storage: the sink keeps nothing
    FilterLoadParams params{};
    params.fileName = name.c_str();
    params.bitmap = &bitmap;
    params.rowCallback = sinkRow;
    params.userData = reinterpret_cast<uintptr_t>(sink);
    params.bufferSize = kLoadBufferSize;
    params.fileInfo = &info;
    return fltLoad(&params);
}

void BM_fltLoad(benchmark::State& state) {
    const auto height = static_cast<int32_t>(state.range(0));
    const std::string text = writerText(height);
    const std::string path = scratchFile("load", "load_" + std::to_string(height) + ".eps");
    writeFile(path, text);
    const std::u16string name = utf8ToUtf16(path);

    // One untimed load measures memory.
    RowSink measured;
    measured.sampleHeap = true;
    long allocatedBytes = 0;
    const size_t heapBefore = heapInUse();
    kernelTestSetTrace(countAllocations, reinterpret_cast<uintptr_t>(&allocatedBytes));
    const int32_t first = infoAndLoad(name, &measured);
    kernelTestSetTrace(nullptr, 0);
    if (first != RC_OK || measured.wrongRows != 0) {
        state.SkipWithError("fltLoad failed or gave wrong rows");
        std::remove(path.c_str());
        return;
    }

    for (auto _ : state) {
        RowSink sink;
        if (infoAndLoad(name, &sink) != RC_OK || sink.wrongRows != 0) {
            state.SkipWithError("fltLoad failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["heap_peak_rise_kB"] =
        static_cast<double>(measured.peakHeap - heapBefore) / 1024.0;
    state.counters["kernelAlloc_kB"] = static_cast<double>(allocatedBytes) / 1024.0;
    std::remove(path.c_str());
}

// The plain decode over the text in memory: one table look-up per byte, anything but a digit
// skipped, digits paired into a row buffer that is handed on when full.
void BM_plainHexDecode(benchmark::State& state) {
    const auto height = static_cast<int32_t>(state.range(0));
    const std::string text = writerText(height);
    const size_t samplesStart = text.find("dopic\r\n0") + std::strlen("dopic\r\n");
    std::vector<uint8_t> row(kWidth);
    for (auto _ : state) {
        RowSink sink;
        int32_t rowIndex = 0;
        size_t filled = 0;
        uint8_t high = 0;
        bool haveHigh = false;
        for (size_t i = samplesStart; i < text.size() && rowIndex < height; ++i) {
            const uint8_t digit = kHexDigitValues[static_cast<uint8_t>(text[i])];
            if (digit > 0x0F)
                continue;
            if (!haveHigh) {
                high = digit;
                haveHigh = true;
                continue;
            }
            haveHigh = false;
            row[filled++] = static_cast<uint8_t>(high << 4 | digit);
            if (filled == row.size()) {
                (void)sinkRow(nullptr, nullptr, row.data(), 3, rowIndex++, 1,
                              reinterpret_cast<uintptr_t>(&sink));
                filled = 0;
            }
        }
        if (rowIndex != height || sink.wrongRows != 0) {
            state.SkipWithError("the plain decode gave wrong rows");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

// About 20 MB of drawing statements, a few definitions and comments, and no image operator.
std::string drawingText() {
    std::string text = "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 612 792\r\n"
                       "/lw 0.5 def\r\n/gray 0.25 def\r\n/bd {bind def} bind def\r\n"
                       "/box {newpath moveto lineto lineto closepath} bd\r\n";
    const char* lines[] = {
        "gsave lw setlinewidth gray setgray\r\n",
        "newpath 72 144 moveto 216 288 lineto 360 144 lineto closepath stroke\r\n",
        "  100 200 300 400 box fill\r\n",
        "(Statements without a raster operator) show\r\n",
        "%% a comment line between the drawing statements\r\n",
        "0 0 1 setrgbcolor 10 20 translate 45 rotate 1.5 1.5 scale\r\n",
        "grestore\r\n",
    };
    size_t line = 0;
    while (text.size() < 20 * 1000 * 1000)
        text += lines[line++ % (sizeof lines / sizeof lines[0])];
    return text + "showpage\r\n%%EOF\r\n";
}

void BM_fltInfoWithoutImage(benchmark::State& state) {
    const std::string text = drawingText();
    const std::string path = scratchFile("load", "drawing.eps");
    writeFile(path, text);
    const std::u16string name = utf8ToUtf16(path);
    const KernelHandle handle = kernelOpen(name.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    for (auto _ : state) {
        FileInfoRecord info{};
        FilterInfoParams params{handle, &info, nullptr};
        if (fltInfo(&params) != RC_FAILURE) {
            state.SkipWithError("fltInfo found an image");
            break;
        }
        // The probe reads to the end before it gives up.
        if (kernelSeek(handle, 0, KERNEL_SEEK_CUR) != static_cast<int32_t>(text.size())) {
            state.SkipWithError("fltInfo stopped before the end of the text");
            break;
        }
    }
    (void)kernelClose(handle);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
    std::remove(path.c_str());
}

// What the kernel's per-byte path costs alone: one-byte kernelReads over the same file.
void BM_kernelOneByteReads(benchmark::State& state) {
    const std::string text = drawingText();
    const std::string path = scratchFile("load", "bytes.eps");
    writeFile(path, text);
    const std::u16string name = utf8ToUtf16(path);
    const KernelHandle handle = kernelOpen(name.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    for (auto _ : state) {
        (void)kernelSeek(handle, 0, KERNEL_SEEK_SET);
        uint32_t sum = 0;
        uint8_t byte = 0;
        while (kernelRead(handle, &byte, 1) == 1)
            sum += byte;
        benchmark::DoNotOptimize(sum);
    }
    (void)kernelClose(handle);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
    std::remove(path.c_str());
}

} // namespace

BENCHMARK(BM_fltLoad)->Arg(3000)->Arg(6000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plainHexDecode)->Arg(3000)->Arg(6000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_fltInfoWithoutImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_kernelOneByteReads)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
