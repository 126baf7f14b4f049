// The machine's limits for the module's two inner jobs, measured beside the module in the same
// run: memcpy bandwidth over a buffer the size of a picture's EPS text, and plain table-driven
// hex encode and decode loops over exactly the text the writer produces for that picture
// (lines of 120 digits, each row ending with CR LF). Each loop runs twice: in memory (encode
// into a 1 MiB block that is reused, decode from the whole text), and with the text going to
// or coming from a file in 1 MiB blocks, which is what a whole process must at least do.
// Every benchmark takes the picture's width and height and reports MB/s of EPS text.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

constexpr size_t kBlockBytes = size_t{1} << 20;
constexpr size_t kBytesPerLine = 60; // 120 digits

// The grey picture the other benchmarks use: every pixel different from its neighbours.
std::vector<uint8_t> greyPicture(size_t width, size_t height) {
    std::vector<uint8_t> pixels(width * height);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x)
            pixels[y * width + x] = pixelAt(x, y);
    return pixels;
}

// Bytes of text that one row of `width` bytes becomes.
size_t rowTextBytes(size_t width) {
    return 2 * width + 2 * (width / kBytesPerLine + 1);
}

// One row as text: a table look-up and a two-byte store per byte, CR LF after every 120
// digits and at the end of the row. Returns the end of what was written.
char* encodeRow(const uint8_t* row, size_t width, char* out) {
    size_t x = 0;
    for (;;) {
        const size_t n = std::min(kBytesPerLine, width - x);
        for (size_t i = 0; i < n; ++i, out += 2)
            std::memcpy(out, kHexPairs[row[x + i]].data(), 2);
        *out++ = '\r';
        *out++ = '\n';
        x += n;
        if (n < kBytesPerLine)
            return out;
    }
}

std::string textOf(const std::vector<uint8_t>& pixels, size_t width, size_t height) {
    std::string text(rowTextBytes(width) * height, '\0');
    char* out = text.data();
    for (size_t y = 0; y < height; ++y)
        out = encodeRow(pixels.data() + y * width, width, out);
    text.resize(static_cast<size_t>(out - text.data()));
    return text;
}

// The plain decode: one table look-up per byte, anything but a digit skipped, digits paired.
struct PlainDecoder {
    uint8_t* out;
    uint8_t high = 0;
    bool haveHigh = false;
    void decode(const char* text, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            const uint8_t digit = kHexDigitValues[static_cast<uint8_t>(text[i])];
            if (digit > 0x0F)
                continue;
            if (haveHigh)
                *out++ = static_cast<uint8_t>(high << 4 | digit);
            else
                high = digit;
            haveHigh = !haveHigh;
        }
    }
};

struct Picture {
    size_t width;
    size_t height;
    std::vector<uint8_t> pixels;
    std::string text;
    explicit Picture(const benchmark::State& state)
        : width(static_cast<size_t>(state.range(0))), height(static_cast<size_t>(state.range(1))),
          pixels(greyPicture(width, height)), text(textOf(pixels, width, height)) {}
};

void report(benchmark::State& state, size_t textBytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * textBytes));
    state.counters["text_MB"] = static_cast<double>(textBytes) / 1e6;
}

void BM_memcpyBandwidth(benchmark::State& state) {
    const Picture picture(state);
    std::vector<char> copy(picture.text.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), picture.text.data(), picture.text.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    report(state, picture.text.size());
}

// Encodes row after row into a reused 1 MiB block, as a writer that hands the block on would.
void BM_plainHexEncodeLoop(benchmark::State& state) {
    const Picture picture(state);
    std::vector<char> block(kBlockBytes + rowTextBytes(picture.width));
    size_t written = 0;
    for (auto _ : state) {
        char* out = block.data();
        written = 0;
        for (size_t y = 0; y < picture.height; ++y) {
            char* end = encodeRow(picture.pixels.data() + y * picture.width, picture.width, out);
            written += static_cast<size_t>(end - out);
            out = end - block.data() >= static_cast<ptrdiff_t>(kBlockBytes) ? block.data() : end;
        }
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    if (written != picture.text.size())
        state.SkipWithError("the encode loop does not give the writer's data lines");
    report(state, picture.text.size());
}

void BM_plainHexEncodeToFile(benchmark::State& state) {
    const Picture picture(state);
    const std::string path = scratchFile("limits", "encode");
    std::vector<char> block(kBlockBytes + rowTextBytes(picture.width));
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        bool ok = fd >= 0;
        char* out = block.data();
        for (size_t y = 0; ok && y < picture.height; ++y) {
            out = encodeRow(picture.pixels.data() + y * picture.width, picture.width, out);
            const auto used = static_cast<size_t>(out - block.data());
            if (used >= kBlockBytes) {
                ok = writeAll(fd, block.data(), used);
                out = block.data();
            }
        }
        ok = ok && writeAll(fd, block.data(), static_cast<size_t>(out - block.data()));
        if (fd >= 0)
            ok = ::close(fd) == 0 && ok;
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
    }
    std::remove(path.c_str());
    report(state, picture.text.size());
}

void BM_plainHexDecodeLoop(benchmark::State& state) {
    const Picture picture(state);
    std::vector<uint8_t> decoded(picture.pixels.size());
    for (auto _ : state) {
        PlainDecoder decoder{decoded.data()};
        decoder.decode(picture.text.data(), picture.text.size());
        benchmark::DoNotOptimize(decoded.data());
        benchmark::ClobberMemory();
    }
    if (decoded != picture.pixels)
        state.SkipWithError("the decode loop does not give the picture back");
    report(state, picture.text.size());
}

void BM_plainHexDecodeFromFile(benchmark::State& state) {
    const Picture picture(state);
    const std::string path = scratchFile("limits", "decode");
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || !writeAll(fd, picture.text.data(), picture.text.size()) || ::close(fd) != 0) {
            state.SkipWithError("cannot write the text");
            return;
        }
    }
    std::vector<char> block(kBlockBytes);
    std::vector<uint8_t> decoded(picture.pixels.size());
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("cannot open the text");
            break;
        }
        PlainDecoder decoder{decoded.data()};
        ssize_t n = 0;
        while ((n = ::read(fd, block.data(), block.size())) > 0)
            decoder.decode(block.data(), static_cast<size_t>(n));
        ::close(fd);
        benchmark::DoNotOptimize(decoded.data());
    }
    if (decoded != picture.pixels)
        state.SkipWithError("the decode loop does not give the picture back");
    std::remove(path.c_str());
    report(state, picture.text.size());
}

} // namespace

BENCHMARK(BM_memcpyBandwidth)->Apply(pictureSizes);
BENCHMARK(BM_plainHexEncodeLoop)->Apply(pictureSizes);
BENCHMARK(BM_plainHexEncodeToFile)->Apply(pictureSizes);
BENCHMARK(BM_plainHexDecodeLoop)->Apply(pictureSizes);
BENCHMARK(BM_plainHexDecodeFromFile)->Apply(pictureSizes);

BENCHMARK_MAIN();
