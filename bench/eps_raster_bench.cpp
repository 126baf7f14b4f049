// Rasterising a one-page DOS EPS file at 96 dpi through the EPS module (its PostScript section
// copied to a temporary file and loaded by VANTRICE.DLL), in this process through the kernel's
// filter chain and as the epsfilter tool, beside the gs command rendering the same PostScript
// with the same device settings. Two pages: a vector plot with text (460 x 352 points) and a
// 1200 x 900 grey hex image in the EPS writer's scale. The ratios of the medians are the point;
// wall time, since the rendering runs in child processes.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/filter_chain.h"
#include "host/obrilk.h"
#include "platform/utf16.h"

extern char** environ;

namespace {

std::string imagePage() {
    constexpr int kWidth = 1200;
    constexpr int kHeight = 900;
    std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 900 675\n%%EndComments\n"
                       "/picstr 1200 string def 900 675 scale\n"
                       "1200 900 8 [1200 0 0 -900 0 900]\n"
                       "{currentfile picstr readhexstring pop} image\n";
    static const char digits[] = "0123456789ABCDEF";
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int value = (x * 5 + y * 3) & 255;
            text += digits[value >> 4];
            text += digits[value & 15];
            if (x % 40 == 39)
                text += '\n';
        }
    }
    return text + "showpage\n";
}

void put32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>(value >> shift);
}

// A DOS EPS file that holds only the PostScript section.
std::string dosEps(const std::string& postScript) {
    std::string file;
    put32(file, 0xC6D3D0C5);
    put32(file, 30);
    put32(file, static_cast<uint32_t>(postScript.size()));
    for (int i = 0; i < 4; ++i)
        put32(file, 0);
    file += "\xFF\xFF";
    return file + postScript;
}

struct Page {
    std::string dosEps;     // what the module and the tool load
    std::string postScript; // what gs renders
};

const Page& page(int which) {
    static const Page pages[2] = {
        {scratchFile("raster", "vector_dos.eps"), scratchFile("raster", "vector.eps")},
        {scratchFile("raster", "image_dos.eps"), scratchFile("raster", "image.eps")}};
    static const bool written = [] {
        for (int i = 0; i < 2; ++i) {
            const std::string text = i == 0 ? vectorPlotEps() : imagePage();
            std::ofstream(pages[i].postScript, std::ios::binary) << text;
            std::ofstream(pages[i].dosEps, std::ios::binary) << dosEps(text);
        }
        return true;
    }();
    (void)written;
    return pages[which];
}

// Runs a program without a shell; true when it exits with 0.
bool spawn(const std::vector<std::string>& argv) {
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 1, 0);
    pid_t child = 0;
    const int started =
        posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return false;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ModuleInProcess(benchmark::State& state) {
    FilterChain* chain = nullptr;
    if (filterChainOpen(&chain, (buildDirectory() + "/modules").c_str()) != RC_OK) {
        state.SkipWithError("no EPS module in the build's modules directory");
        filterChainClose(chain);
        return;
    }
    const std::u16string name = utf8ToUtf16(page(static_cast<int>(state.range(0))).dosEps);
    for (auto _ : state) {
        LoadOptions options{};
        FilterProbe probe;
        filterProbeReset(&probe);
        BitmapRecord bitmap;
        kernelResetBitmap(&bitmap);
        const bool loaded =
            filterChainProbe(chain, name.c_str(), &options, &probe) == RC_OK &&
            probe.fileInfo.format == FMT_EPS_POSTSCRIPT &&
            filterChainLoad(chain, name.c_str(), &options, &probe, &bitmap) == RC_OK;
        kernelFreeBitmap(&bitmap);
        if (!loaded) {
            state.SkipWithError("the module did not load the PostScript section");
            break;
        }
    }
    filterChainClose(chain);
}

void BM_Tool(benchmark::State& state) {
    const std::string out = scratchFile("raster", "tool.ppm");
    const std::vector<std::string> argv{buildDirectory() + "/bin/epsfilter", "load",
                                        page(static_cast<int>(state.range(0))).dosEps, out};
    for (auto _ : state) {
        if (!spawn(argv)) {
            state.SkipWithError("epsfilter load failed");
            break;
        }
    }
    std::remove(out.c_str());
}

void BM_GsCommand(benchmark::State& state) {
    const std::string out = scratchFile("raster", "gs.ppm");
    const std::vector<std::string> argv{"gs",
                                        "-q",
                                        "-dSAFER",
                                        "-dBATCH",
                                        "-dNOPAUSE",
                                        "-dEPSCrop",
                                        "-r96",
                                        "-dTextAlphaBits=1",
                                        "-dGraphicsAlphaBits=1",
                                        "-sPAPERSIZE=a4",
                                        "-sDEVICE=ppmraw",
                                        "-o",
                                        out,
                                        page(static_cast<int>(state.range(0))).postScript};
    for (auto _ : state) {
        if (!spawn(argv)) {
            state.SkipWithError("gs failed");
            break;
        }
    }
    std::remove(out.c_str());
}

// Argument 0: the vector plot; 1: the 1200 x 900 hex image. Median of seven runs of a second.
void pageRuns(benchmark::internal::Benchmark* bench) {
    bench->Arg(0)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0)
        ->UseRealTime()
        ->Repetitions(7)
        ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_ModuleInProcess)->Apply(pageRuns);
BENCHMARK(BM_Tool)->Apply(pageRuns);
BENCHMARK(BM_GsCommand)->Apply(pageRuns);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int i = 0; i < 2; ++i) {
        std::remove(page(i).dosEps.c_str());
        std::remove(page(i).postScript.c_str());
    }
    return 0;
}
