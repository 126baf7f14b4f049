// Helpers shared by the benchmarks: scratch paths, the grey test picture, the writer's header
// text, the hex tables of the plain loops, and small file and measurement helpers.
#pragma once

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "eps/filter/filter_types.h"

// $TMPDIR (or /tmp) + "eps_<bench>_bench_<pid>_<name>": one file per benchmark process.
std::string scratchFile(const char* bench, const std::string& name);

// The grey pattern every picture uses: each pixel differs from its neighbours.
inline uint8_t pixelAt(size_t x, size_t y) {
    return static_cast<uint8_t>((x * 7 + y * 13) ^ (x >> 3));
}

// An 8-bit grey kernel bitmap filled with pixelAt, rows top-down; aborts if the kernel refuses.
struct GreyPicture {
    BitmapRecord bitmap{};
    GreyPicture(int32_t width, int32_t height);
    ~GreyPicture();
    GreyPicture(const GreyPicture&) = delete;
    GreyPicture& operator=(const GreyPicture&) = delete;
};

// fltSave's parameters for an 8-bit picture through the kernel's grey conversion.
FilterSaveParams greySaveParams(const std::u16string& name, BitmapRecord* bitmap);

// The writer's header for a width x height grey picture, each line ending in CR LF.
std::string writerHeader(int32_t width, int32_t height);

// A small vector plot with text (460 x 352 points), for the rasterising benchmarks.
std::string vectorPlotEps();

// Two hex digits for every byte value.
inline constexpr std::array<std::array<char, 2>, 256> kHexPairs = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    constexpr char digits[] = "0123456789ABCDEF";
    for (size_t b = 0; b < 256; ++b)
        pairs[b] = {digits[b >> 4], digits[b & 15]};
    return pairs;
}();

// The value of a hex digit in either case; 0xFF for anything else.
inline constexpr std::array<uint8_t, 256> kHexDigitValues = [] {
    std::array<uint8_t, 256> values{};
    values.fill(0xFF);
    for (int i = 0; i < 10; ++i)
        values['0' + i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 6; ++i) {
        values['A' + i] = static_cast<uint8_t>(10 + i);
        values['a' + i] = static_cast<uint8_t>(10 + i);
    }
    return values;
}();

// write() until all is written; false on any failure.
bool writeAll(int fd, const char* data, size_t length);

// The size of a file; -1 when it cannot be opened.
long fileBytes(const std::string& path);

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when absent.
long statusKb(const char* field);

// Lets the peak (VmHWM) start again from what is resident now; false where the system refuses.
bool resetPeakMemory();

// A trace hook for kernelTestSetTrace: sums into *data (a long) the sizes asked of kernelAlloc.
void countAllocations(const char* operation, intptr_t value, uintptr_t data);

// The directory the benchmark was built into (the parent of its bin/ directory).
std::string buildDirectory();

// The picture sizes of the side-by-side comparison, as width and height arguments.
void pictureSizes(benchmark::internal::Benchmark* bench);
