/*
 * Builds the inputs and takes the measurements that the benchmark programs share. Pictures, header
 * text and a vector plot are generated from formulas, so each run gets the same content. Scratch
 * paths carry the process id, which keeps concurrent runs apart. Memory figures come from Linux's
 * /proc: a caller resets the peak, does its work, then reads the status fields.
 */
#include "bench/bench_support.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "host/obrilk.h"

std::string scratchFile(const char* bench, const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    std::string path = dir != nullptr && dir[0] != 0 ? dir : "/tmp";
    // An empty TMPDIR has already become /tmp, so back() always has a character to look at.
    if (path.back() != '/')
        path += '/';
    return path + "eps_" + bench + "_bench_" + std::to_string(getpid()) + "_" + name;
}

GreyPicture::GreyPicture(int32_t width, int32_t height) {
    kernelResetBitmap(&bitmap);
    // recordSize is read from the bitmap itself, so the reset has to come first.
    if (kernelInitBitmap(&bitmap, bitmap.recordSize, width, height, 8) != RC_OK)
        std::abort();
    bitmap.viewPerspective = VIEW_TOP_DOWN;
    // Rows are placed by rowStride, which may exceed the width; widening y first keeps the product
    // out of 32-bit arithmetic.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap.pixels[static_cast<size_t>(y) * bitmap.rowStride + x] =
                pixelAt(static_cast<size_t>(x), static_cast<size_t>(y));
}

GreyPicture::~GreyPicture() {
    kernelFreeBitmap(&bitmap);
}

FilterSaveParams greySaveParams(const std::u16string& name, BitmapRecord* bitmap) {
    FilterSaveParams params;
    kernelInitGreySave(&params, name.c_str(), bitmap);
    return params;
}

std::string writerHeader(int32_t width, int32_t height) {
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    // Three quarters turns pixels at 96 per inch into points at 72, rounded down: 1000 gives 750,
    // 641 gives 480.
    const std::string pw = std::to_string(3 * width / 4);
    const std::string ph = std::to_string(3 * height / 4);
    // Hex digits must follow directly, since dopic reads them from currentfile.
    return "%!PS-Adobe-3.0 EPSF-3.0\r\n%%TemplateBox:0 0 " + w + " " + h +
           "\r\n%%BoundingBox: 0 0 " + pw + " " + ph + "\r\n%%PageOrigin:0 0\r\n/width " + w +
           " def\r\n/height " + h + " def\r\n/pixwidth " + pw + " def\r\n/pixheight " + ph +
           " def\r\n/picstr width string def\r\n/dopic {\r\ngsave\r\n"
           "width height 8\r\n[width 0 0 height neg 0 height]\r\n"
           "{currentfile picstr readhexstring pop}\r\nimage\r\ngrestore\r\n"
           "} def\r\npixwidth pixheight scale\r\ndopic\r\n";
}

std::string vectorPlotEps() {
    std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 460 352\n%%EndComments\n"
                       "/Helvetica findfont 14 scalefont setfont\n";
    // The end height wraps at 352: i = 51 gives 357 % 352 = 5.
    for (int i = 0; i < 200; ++i)
        text += std::to_string(i * 2) + " 0 moveto 460 " + std::to_string(i * 7 % 352) +
                " lineto stroke\n";
    return text + "20 300 moveto (A vector plot with text) show showpage\n";
}

bool writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        // write() may take only part of the data, so the loop continues from where it stopped.
        const ssize_t n = ::write(fd, data, length);
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

long fileBytes(const std::string& path) {
    // Opening at the end makes tellg() the size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<long>(in.tellg()) : -1;
}

long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The colon stops a field from matching a longer name that begins with it.
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

bool resetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // Without the flush, a refused write could stay unnoticed in the buffer.
    clear.flush();
    return static_cast<bool>(clear);
}

void countAllocations(const char* operation, intptr_t value, uintptr_t data) {
    if (std::strcmp(operation, "alloc") == 0)
        *reinterpret_cast<long*>(data) += static_cast<long>(value);
}

std::string buildDirectory() {
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    // For example, /b/bin/tool gives /b, whatever the working directory.
    return exe.parent_path().parent_path().string();
}

void pictureSizes(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"width", "height"});
    for (const auto& [width, height] :
         {std::pair{640, 480}, std::pair{1000, 1000}, std::pair{2000, 1500}, std::pair{4000, 3000},
          std::pair{8000, 6000}})
        bench->Args({width, height});
    bench->Unit(benchmark::kMillisecond)->UseRealTime();
}
