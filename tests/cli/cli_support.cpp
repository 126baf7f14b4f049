// Helpers for the tool's tests.
#include "tests/cli/cli_support.h"

#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "cli/colour_rows.h"
#include "eps/filter/entry_points.h"
#include "host/obrilk.h"
#include "tests/support/grey_save.h"
#include "tests/support/kernel_files.h"
#include "writers/colour_eps.h"

extern char** environ;

namespace clitest {

std::string epsModuleAlone(const ScratchDir& dir) {
    const std::string modules = dir.path("modules");
    std::filesystem::create_directory(modules);
    std::filesystem::copy_file(EPS_FILTER_DIR "/libepsfilter.so", modules + "/libepsfilter.so");
    return modules;
}

ToolRun runTool(const std::vector<std::string>& args, const char* filtersEnv) {
    ToolStreams streams;
    streams.filtersEnv = filtersEnv;
    return runTool(args, streams);
}

namespace {

// Both ends of a pipe, closed on the way out; -1 once closed or handed on.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        read = ends[0];
        write = ends[1];
    }
    ~Pipe() {
        closeEnd(read);
        closeEnd(write);
    }
    static void closeEnd(int& fd) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};

} // namespace

ToolRun runTool(const std::vector<std::string>& args, const ToolStreams& streams) {
    const char* filtersEnv = streams.filtersEnv;
    ScratchDir capture;
    const std::string outPath = capture.path("out");
    const std::string errPath = capture.path("err");
    std::vector<std::string> argvStrings{EPS_BINARY_DIR "/bin/epsfilter"};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argvStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    // The test's environment without EPSFILTER_FILTERS and without what streams replaces.
    const auto replaced = [&](const char* entry) {
        if (std::strncmp(entry, "EPSFILTER_FILTERS=", 18) == 0)
            return true;
        for (const std::string& own : streams.environment) {
            const size_t name = own.find('=') + 1;
            if (std::strncmp(entry, own.c_str(), name) == 0)
                return true;
        }
        return false;
    };
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!replaced(*e))
            envStrings.emplace_back(*e);
    }
    if (filtersEnv != nullptr)
        envStrings.push_back(std::string("EPSFILTER_FILTERS=") + filtersEnv);
    envStrings.insert(envStrings.end(), streams.environment.begin(), streams.environment.end());
    std::vector<char*> envp;
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    Pipe input;
    Pipe output;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.inputPipe)
        posix_spawn_file_actions_adddup2(&actions, input.read, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (streams.outputPipe)
        posix_spawn_file_actions_adddup2(&actions, output.write, 1);
    else if (!streams.outputAppendFile.empty())
        posix_spawn_file_actions_addopen(&actions, 1, streams.outputAppendFile.c_str(),
                                         O_WRONLY | O_APPEND, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The limit is inherited: set here for the spawn and put back at once.
    rlimit sizeLimit{};
    getrlimit(RLIMIT_FSIZE, &sizeLimit);
    if (streams.fileSizeLimit >= 0) {
        const rlimit tool{rlim_t(streams.fileSizeLimit), sizeLimit.rlim_max};
        setrlimit(RLIMIT_FSIZE, &tool);
    }
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (streams.fileSizeLimit >= 0)
        setrlimit(RLIMIT_FSIZE, &sizeLimit);
    if (spawned != 0)
        throw std::runtime_error("cannot run " + argvStrings[0]);
    Pipe::closeEnd(input.read);
    Pipe::closeEnd(output.write);
    // The input is fed while the output is read, so that neither pipe fills up and stops the
    // tool; a tool that stops reading early ends the feed with EPIPE (SIGPIPE is ignored here).
    std::signal(SIGPIPE, SIG_IGN);
    std::thread feeder([&] {
        size_t done = 0;
        while (streams.inputPipe && done < streams.input.size()) {
            const ssize_t n =
                write(input.write, streams.input.data() + done, streams.input.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        Pipe::closeEnd(input.write);
    });
    ToolRun run;
    std::thread reader([&] {
        char chunk[65536];
        ssize_t n = 0;
        while (streams.outputPipe && !streams.holdOutput &&
               (n = read(output.read, chunk, sizeof chunk)) > 0)
            run.out.append(chunk, static_cast<size_t>(n));
    });
    int wstatus = 0;
    rusage usage{};
    if (streams.whileRunning) {
        bool done = false;
        while (wait4(pid, &wstatus, WNOHANG, &usage) == 0) {
            done = done || streams.whileRunning(pid);
            usleep(100);
        }
    } else {
        wait4(pid, &wstatus, 0, &usage);
    }
    feeder.join();
    reader.join();
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    run.peakKilobytes = usage.ru_maxrss;
    if (!streams.outputPipe)
        run.out = readBytes(outPath);
    run.err = readBytes(errPath);
    return run;
}

namespace {

void putField(std::string& head, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        head[offset + i] = char((value >> (8 * i)) & 0xFF);
}

} // namespace

std::string dosEps(const std::string& postScript, const std::string& preview, bool previewIsTiff) {
    std::string head(30, '\0');
    head[0] = char(0xC5);
    head[1] = char(0xD0);
    head[2] = char(0xD3);
    head[3] = char(0xC6);
    const uint32_t previewAt = uint32_t(30 + postScript.size());
    if (!postScript.empty()) {
        putField(head, 4, 30);
        putField(head, 8, uint32_t(postScript.size()));
    }
    if (!preview.empty()) {
        putField(head, previewIsTiff ? 20 : 12, previewAt);
        putField(head, previewIsTiff ? 24 : 16, uint32_t(preview.size()));
    }
    head[28] = head[29] = char(0xFF);
    return head + postScript + preview;
}

int openCount(pid_t pid, const std::string& path) {
    int count = 0;
    std::error_code ignored;
    const std::string directory = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
        if (std::filesystem::read_symlink(entry.path(), ignored) == path)
            ++count;
    }
    return count;
}

bool writesInto(pid_t pid, const std::string& directory) {
    std::error_code ignored;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fds, ignored)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
        if (target.rfind(directory + "/", 0) == 0)
            return true;
    }
    return false;
}

Picture greyPicture(int32_t width, int32_t height) {
    Picture p{width, height, 1, {}};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const bool edge = (x / 5 + y / 3) % 4 == 0;
            p.samples.push_back(edge ? (x % 2 == 0 ? 0 : 255) : uint8_t((x * 7 + y * 31) & 0xFF));
        }
    }
    return p;
}

Picture colourPicture(int32_t width, int32_t height) {
    Picture p{width, height, 3, {}};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            p.samples.push_back(uint8_t(x * 255 / std::max(1, width - 1)));
            p.samples.push_back(uint8_t(y * 255 / std::max(1, height - 1)));
            p.samples.push_back(uint8_t((x * 13 + y * 5) & 0xFF));
        }
    }
    return p;
}

Picture asRgb(const Picture& grey) {
    Picture p{grey.width, grey.height, 3, {}};
    for (uint8_t v : grey.samples)
        p.samples.insert(p.samples.end(), {v, v, v});
    return p;
}

namespace {

struct PngWriter {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    explicit PngWriter(const std::string& path) {
        file = std::fopen(path.c_str(), "wb");
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        info = png_create_info_struct(png);
        if (file == nullptr || png == nullptr || info == nullptr)
            throw std::runtime_error("cannot write " + path);
        png_init_io(png, file);
    }
    ~PngWriter() {
        png_destroy_write_struct(&png, &info);
        if (file != nullptr)
            std::fclose(file);
    }
};

} // namespace

void writePng(const std::string& path, const Picture& picture, int bitDepth, bool interlaced) {
    PngWriter w(path);
    const int type = picture.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(w.png, w.info, picture.width, picture.height, bitDepth, type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    // libpng takes every row once for each pass and picks out the pass's pixels itself.
    const int passes = png_set_interlace_handling(w.png);
    const size_t samples = size_t(picture.width) * picture.channels;
    std::vector<uint8_t> row(samples * 2);
    for (int pass = 0; pass < passes; ++pass) {
        for (int32_t y = 0; y < picture.height; ++y) {
            const uint8_t* in = picture.row(y);
            if (bitDepth == 16) {
                // v * 257 is the 16-bit level that scales back to v exactly.
                for (size_t i = 0; i < samples; ++i)
                    row[2 * i] = row[2 * i + 1] = in[i];
            } else {
                std::copy(in, in + samples, row.begin());
            }
            png_write_row(w.png, row.data());
        }
    }
    png_write_end(w.png, nullptr);
}

void writePngHead(const std::string& path, int32_t width, int32_t height, int channels) {
    // One row written whole, then the header's height made the claimed one, with its CRC.
    writePng(path, Picture{width, 1, channels, std::vector<uint8_t>(size_t(width) * channels)});
    std::string bytes = readBytes(path);
    const auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(value >> (24 - 8 * i));
    };
    put32(20, uint32_t(height)); // IHDR: length, type, width, height at 8, 12, 16, 20
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 12; i < 29; ++i) {
        crc ^= uint8_t(bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    put32(29, ~crc);
    writeBytes(path, bytes);
}

void writePalettePng(const std::string& path, const Picture& indices,
                     const std::vector<PaletteEntry>& palette) {
    PngWriter w(path);
    png_set_IHDR(w.png, w.info, indices.width, indices.height, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    for (const PaletteEntry& e : palette)
        colours.push_back(png_color{e.red, e.green, e.blue});
    png_set_PLTE(w.png, w.info, colours.data(), int(colours.size()));
    png_write_info(w.png, w.info);
    for (int32_t y = 0; y < indices.height; ++y)
        png_write_row(w.png, indices.row(y));
    png_write_end(w.png, nullptr);
}

void writeTiff(const std::string& path, const Picture& picture, int photometric, int compression) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
        throw std::runtime_error("cannot write " + path);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(picture.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(picture.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(picture.channels));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(photometric));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(compression));
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(2));
    const size_t samples = size_t(picture.width) * picture.channels;
    std::vector<uint8_t> row(samples);
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* in = picture.row(y);
        for (size_t i = 0; i < samples; ++i)
            row[i] = photometric == PHOTOMETRIC_MINISWHITE ? uint8_t(255 - in[i]) : in[i];
        TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0);
    }
    TIFFClose(tiff);
}

void writePnm(const std::string& path, const Picture& picture, bool plain) {
    const bool grey = picture.channels == 1;
    std::ostringstream out;
    out << 'P' << (plain ? (grey ? '2' : '3') : (grey ? '5' : '6')) << "\n# test picture\n"
        << picture.width << ' ' << picture.height << "\n255\n";
    for (size_t i = 0; i < picture.samples.size(); ++i) {
        if (plain)
            out << int(picture.samples[i]) << ((i + 1) % 12 == 0 ? '\n' : ' ');
        else
            out << char(picture.samples[i]);
    }
    writeBytes(path, out.str());
}

DecodedPng readPng(const std::string& path) {
    DecodedPng decoded;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return decoded;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_read_info(png, info);
    decoded.width = int32_t(png_get_image_width(png, info));
    decoded.height = int32_t(png_get_image_height(png, info));
    decoded.colorType = png_get_color_type(png, info);
    decoded.bitDepth = png_get_bit_depth(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) != 0) {
        for (int i = 0; i < count; ++i)
            decoded.palette.push_back(
                PaletteEntry{colours[i].blue, colours[i].green, colours[i].red, 0});
    }
    png_uint_32 physX = 0;
    png_uint_32 physY = 0;
    int physUnit = -1;
    if (png_get_pHYs(png, info, &physX, &physY, &physUnit) != 0)
        decoded.phys = {true, physX, physY, physUnit};
    const size_t rowBytes = png_get_rowbytes(png, info);
    for (int32_t y = 0; y < decoded.height; ++y) {
        std::vector<uint8_t> row(rowBytes);
        png_read_row(png, row.data(), nullptr);
        decoded.rows.push_back(row);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return decoded;
}

DecodedPnm readPnm(const std::string& path) {
    DecodedPnm decoded;
    std::istringstream in(readBytes(path));
    in >> decoded.magic >> decoded.width >> decoded.height >> decoded.maxval;
    in.get();
    std::ostringstream rest;
    rest << in.rdbuf();
    decoded.samples = rest.str();
    return decoded;
}

std::string writerOutput(const Picture& picture, const std::string& path,
                         const std::vector<PaletteEntry>& palette, Writer writer) {
    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    const int32_t bits = picture.channels == 1 ? 8 : 24;
    if (kernelInitBitmap(&bitmap, bitmap.recordSize, picture.width, picture.height, bits) != RC_OK)
        throw std::runtime_error("kernelInitBitmap failed");
    bitmap.viewPerspective = VIEW_TOP_DOWN;
    if (!palette.empty())
        (void)kernelSetPalette(&bitmap, palette.data(), int32_t(palette.size()));
    const size_t rowBytes = size_t(picture.width) * picture.channels;
    for (int32_t y = 0; y < picture.height; ++y)
        std::memcpy(bitmap.pixels + size_t(y) * bitmap.rowStride, picture.row(y), rowBytes);
    const std::u16string name = testsupport::wide(path);
    FilterSaveParams params = testsupport::greySaveParams(name.c_str(), &bitmap);
    if (writer == Writer::colour)
        initColourSave(&params, name.c_str(), &bitmap, 24);
    const int32_t result = writer == Writer::grey ? fltSave(&params) : writeColourEps(&params, 0);
    kernelFreeBitmap(&bitmap);
    if (result != RC_OK)
        throw std::runtime_error("the writer failed: " + std::to_string(result));
    return readBytes(path);
}

} // namespace clitest
