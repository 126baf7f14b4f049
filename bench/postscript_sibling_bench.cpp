// Rasterising a one-page EPS at 96 dpi through the PostScript sibling filter (VANTRICE.DLL,
// libgs in a forked child, rows delivered to the kernel's row sink), beside the gs command
// doing the same job (ppmraw written to a file, same device settings). Two pages: a
// 4000 x 3000 grey hex image in the EPS writer's scale (24 MB of text), and a small vector
// plot with text. The ratio of the two times is the point.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "host/obrilk.h"
#include "platform/utf16.h"

namespace {

// 4000 x 3000 grey samples at 0.75 point a pixel: 4000 x 3000 pixels at 96 dpi.
std::string hexImageEps() {
    constexpr int kWidth = 4000;
    constexpr int kHeight = 3000;
    std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 3000 2250\n%%EndComments\n"
                       "/picstr 4000 string def 3000 2250 scale\n"
                       "4000 3000 8 [4000 0 0 -3000 0 3000]\n"
                       "{currentfile picstr readhexstring pop} image\n";
    static const char digits[] = "0123456789ABCDEF";
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int value = (x * 7 + y * 3) & 255;
            text += digits[value >> 4];
            text += digits[value & 15];
            if (x % 61 == 60)
                text += '\n';
        }
        text += '\n';
    }
    return text + "showpage\n";
}

struct Sibling {
    FilterInfoEntry info = nullptr;
    FilterLoadEntry load = nullptr;
};

// The module directory beside the benchmark's bin/ directory.
Sibling openSibling() {
    const std::string path = buildDirectory() + "/modules/VANTRICE.DLL";
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    Sibling sibling;
    if (module != nullptr) {
        sibling.info = reinterpret_cast<FilterInfoEntry>(dlsym(module, "fltInfo"));
        sibling.load = reinterpret_cast<FilterLoadEntry>(dlsym(module, "fltLoad"));
    }
    return sibling;
}

const std::string& inputFile(int which) {
    static const std::string files[2] = {scratchFile("ps", "hex.eps"),
                                         scratchFile("ps", "vector.eps")};
    static const bool written = [] {
        std::ofstream(files[0], std::ios::binary) << hexImageEps();
        std::ofstream(files[1], std::ios::binary) << vectorPlotEps();
        return true;
    }();
    (void)written;
    return files[which];
}

void BM_SiblingRasterise(benchmark::State& state) {
    static const Sibling sibling = openSibling();
    if (sibling.info == nullptr || sibling.load == nullptr) {
        state.SkipWithError("VANTRICE.DLL not found beside the benchmark");
        return;
    }
    const std::string& path = inputFile(static_cast<int>(state.range(0)));
    const std::u16string name = utf8ToUtf16(path);
    for (auto _ : state) {
        FileInfoRecord info{};
        const KernelHandle handle = kernelOpen(name.c_str(), 0, 0x100);
        FilterInfoParams probe{handle, &info, nullptr};
        const int32_t probed = sibling.info(&probe);
        kernelClose(handle);
        BitmapRecord bitmap;
        kernelResetBitmap(&bitmap);
        FilterLoadParams params{};
        params.fileName = name.c_str();
        params.bitmap = &bitmap;
        params.rowCallback = kernelStoreRow;
        params.fileInfo = &info;
        const int32_t loaded = sibling.load(&params);
        kernelFreeBitmap(&bitmap);
        if (probed != RC_OK || loaded != RC_OK) {
            state.SkipWithError("the sibling failed");
            return;
        }
    }
}

void BM_GsCommand(benchmark::State& state) {
    const std::string& path = inputFile(static_cast<int>(state.range(0)));
    const std::string out = scratchFile("ps", "out.ppm");
    const std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=ppmraw -r96 "
                                "-dTextAlphaBits=1 -dGraphicsAlphaBits=1 -o " +
                                out + " " + path;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("gs failed");
            return;
        }
    }
    std::remove(out.c_str());
}

// Argument 0: the 4000 x 3000 hex image; 1: the vector plot. Real time: the work happens in
// child processes, which the CPU time of this process does not see.
BENCHMARK(BM_SiblingRasterise)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_GsCommand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(inputFile(0).c_str());
    std::remove(inputFile(1).c_str());
    return 0;
}
