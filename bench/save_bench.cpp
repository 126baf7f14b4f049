// fltSave of a 4000-pixel-wide grey picture through the kernel's grey conversion, beside a
// plain table-driven hex encode of the same picture into the same bytes, written to a file in
// large blocks without the kernel. Both report MB/s of EPS text; fltSave also reports memory:
// the process's peak (VmHWM), how far the peak rose during the saves, and the bytes it took
// from kernelAlloc in one save.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

bool sameContents(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary);
    std::ifstream y(b, std::ios::binary);
    std::vector<char> bx(1 << 20), by(1 << 20);
    while (x && y) {
        x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
        y.read(by.data(), static_cast<std::streamsize>(by.size()));
        if (x.gcount() != y.gcount() || std::memcmp(bx.data(), by.data(), x.gcount()) != 0)
            return false;
    }
    return !x && !y;
}

void BM_fltSave(benchmark::State& state) {
    const auto height = static_cast<int32_t>(state.range(0));
    GreyPicture picture(kWidth, height);
    const std::string path = scratchFile("save", "writer.eps");
    const std::u16string name = utf8ToUtf16(path);
    FilterSaveParams params = greySaveParams(name, &picture.bitmap);

    long allocatedBytes = 0;
    kernelTestSetTrace(countAllocations, reinterpret_cast<uintptr_t>(&allocatedBytes));
    const int32_t first = fltSave(&params);
    kernelTestSetTrace(nullptr, 0);
    if (first != RC_OK) {
        state.SkipWithError("fltSave failed");
        return;
    }

    const bool peakReset = resetPeakMemory();
    const long residentBefore = statusKb("VmRSS");
    for (auto _ : state) {
        // A new file each time: overwriting would also time the file system's write-back of
        // the truncated file at close.
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
        if (fltSave(&params) != RC_OK) {
            state.SkipWithError("fltSave failed");
            break;
        }
    }
    const long peak = statusKb("VmHWM");
    const long bytes = fileBytes(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["VmHWM_MB"] = static_cast<double>(peak) / 1024.0;
    if (peakReset)
        state.counters["save_peak_rise_kB"] = static_cast<double>(peak - residentBefore);
    state.counters["kernelAlloc_B"] = static_cast<double>(allocatedBytes);
    std::remove(path.c_str());
}

// The writer's text, the plain way: a digit-pair table, one big block buffer, large writes.
class BlockWriter {
  public:
    explicit BlockWriter(int fd) : fd_(fd), block_(kBlockBytes) {}
    void put(const char* text, size_t length) {
        if (used_ + length > block_.size())
            flush();
        std::memcpy(block_.data() + used_, text, length);
        used_ += length;
    }
    char* reserve(size_t length) {
        if (used_ + length > block_.size())
            flush();
        return block_.data() + used_;
    }
    void commit(size_t length) { used_ += length; }
    bool flush() {
        const bool written = writeAll(fd_, block_.data(), used_);
        used_ = 0;
        return written;
    }

  private:
    static constexpr size_t kBlockBytes = 1 << 20;
    int fd_;
    std::vector<char> block_;
    size_t used_ = 0;
};

void putLine(BlockWriter& out, const std::string& line) {
    out.put(line.data(), line.size());
}

bool plainHexFile(const std::string& path, const BitmapRecord& bitmap) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    BlockWriter out(fd);
    putLine(out, writerHeader(bitmap.width, bitmap.height));
    const size_t width = static_cast<size_t>(bitmap.width);
    for (int32_t y = 0; y < bitmap.height; ++y) {
        const uint8_t* row = bitmap.pixels + static_cast<size_t>(y) * bitmap.rowStride;
        // Each row: lines of 120 digits, then the rest, each with CR LF.
        size_t x = 0;
        for (;;) {
            const size_t n = std::min<size_t>(60, width - x);
            char* text = out.reserve(2 * n + 2);
            for (size_t i = 0; i < n; ++i)
                std::memcpy(text + 2 * i, kHexPairs[row[x + i]].data(), 2);
            text[2 * n] = '\r';
            text[2 * n + 1] = '\n';
            out.commit(2 * n + 2);
            x += n;
            if (n < 60)
                break;
        }
    }
    putLine(out, "%%Trailer\r\nshowpage\r\n");
    const bool written = out.flush();
    return ::close(fd) == 0 && written;
}

void BM_plainHexEncode(benchmark::State& state) {
    const auto height = static_cast<int32_t>(state.range(0));
    GreyPicture picture(kWidth, height);
    const std::string path = scratchFile("save", "plain.eps");

    // Same bytes as the writer's file, checked once before timing.
    const std::string writerPath = scratchFile("save", "check.eps");
    const std::u16string writerName = utf8ToUtf16(writerPath);
    FilterSaveParams params = greySaveParams(writerName, &picture.bitmap);
    const bool same = fltSave(&params) == RC_OK && plainHexFile(path, picture.bitmap) &&
                      sameContents(path, writerPath);
    std::remove(writerPath.c_str());
    if (!same) {
        state.SkipWithError("the plain encode does not give the writer's bytes");
        return;
    }

    for (auto _ : state) {
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
        if (!plainHexFile(path, picture.bitmap)) {
            state.SkipWithError("write failed");
            break;
        }
    }
    const long bytes = fileBytes(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    std::remove(path.c_str());
}

} // namespace

BENCHMARK(BM_fltSave)->Arg(3000)->Arg(12000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plainHexEncode)->Arg(3000)->Arg(12000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
