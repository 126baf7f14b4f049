/*
 * Runs other programs and the filter chain for the end-to-end tests and turns what they yield into
 * RGB images that can be compared. Program output passes from runProgram to decodePnm, while a
 * file read by the filters passes through loadWithChain and bitmapToImage; both paths end in an
 * Image for firstDifference. The fixture points TMPDIR at a directory of its own in SetUp and puts
 * the old value back in TearDown. Since epsfilter gets that same directory, nothingHeld can look
 * for leftovers of the tool as well as of filters loaded in this process.
 */
#include "tests/e2e/e2e_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "filters/common/sibling_results.h"
#include "host/filter_chain.h"
#include "host/obrilk.h"
#include "host/pixel_colours.h"
#include "host/test_controls.h"
#include "platform/utf16.h"
#include "tests/support/file_bytes.h"

// Declared outside the namespace, because inside e2e it would name a different variable from the C
// library's.
extern char** environ;

namespace e2e {

namespace {

// One header token of a netpbm file; comments run to the end of their line.
bool pnmToken(const Bytes& file, size_t* at, std::string* token) {
    // On success *at is left on the byte that ended the token, not past it, and decodePnm counts
    // on that to find the raster. For "P6\n# x\n37 23" the second call skips the newline, the
    // comment and its newline, then returns "37". False means that the file ended before a token
    // began.
    token->clear();
    while (*at < file.size()) {
        if (file[*at] == '#') {
            while (*at < file.size() && file[*at] != '\n')
                ++*at;
        } else if (std::isspace(file[*at]) != 0) {
            ++*at;
        } else {
            break;
        }
    }
    while (*at < file.size() && std::isspace(file[*at]) == 0 && file[*at] != '#')
        token->push_back(static_cast<char>(file[(*at)++]));
    return !token->empty();
}

// The pixel number counts whole pixels in row order. Six hex digits and the terminator take 7 of
// the 8 bytes.
std::string hexColour(const Image& image, size_t pixel) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", image.rgb[pixel * 3], image.rgb[pixel * 3 + 1],
                  image.rgb[pixel * 3 + 2]);
    return text;
}

// Returns the null-terminated array that execvpe takes. The pointers lead into *storage, which
// must therefore outlive them and stay unchanged.
std::vector<char*> environmentWith(const std::string& tmpDir, std::vector<std::string>* storage) {
    storage->clear();
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "TMPDIR=", 7) != 0)
            storage->push_back(*entry);
    }
    storage->push_back("TMPDIR=" + tmpDir);
    // Pointers are taken only once storage is complete: a later push_back could move the strings
    // and leave earlier pointers dangling.
    std::vector<char*> pointers;
    for (std::string& entry : *storage)
        pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Pixels are packed from the high bit down. At 1 bit, x = 10 reads bit 5 of row[1]; at 4 bits, x =
// 3 reads the low half of row[1]. Any other depth is read as one byte per pixel, so the caller
// must have dealt with 24 and 32 bits before.
uint32_t paletteIndex(const uint8_t* row, int32_t bitsPerPixel, int32_t x) {
    if (bitsPerPixel == 1)
        return (row[x / 8] >> (7 - x % 8)) & 1u;
    if (bitsPerPixel == 4)
        return (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xFu;
    return row[x];
}

} // namespace

std::string resultText(int32_t result) {
    static const struct {
        int32_t code;
        const char* name;
    } kNames[] = {
        {RC_OK, "RC_OK"},
        {RC_FAILURE, "RC_FAILURE"},
        {RC_NO_MEMORY, "RC_NO_MEMORY"},
        {RC_WRITE_FAILED, "RC_WRITE_FAILED"},
        {RC_READ_FAILED, "RC_READ_FAILED"},
        {RC_BAD_FORMAT, "RC_BAD_FORMAT"},
        {RC_OPEN_FAILED, "RC_OPEN_FAILED"},
        {RC_BAD_PARAMETER, "RC_BAD_PARAMETER"},
        {RC_CREATE_FAILED, "RC_CREATE_FAILED"},
        {RC_BPP_UNSUPPORTED, "RC_BPP_UNSUPPORTED"},
        {RC_TIMED_OUT, "RC_TIMED_OUT"},
    };
    for (const auto& entry : kNames) {
        if (entry.code == result)
            return std::string(entry.name) + " (" + std::to_string(result) + ")";
    }
    return std::to_string(result);
}

// Both size checks come before the pixel loop, which indexes the two buffers alike and would
// otherwise read past the shorter one. Two empty images count as equal, so a test that could get
// two failed decodes has to check the size itself.
std::string firstDifference(const Image& actual, const Image& expected) {
    if (actual.width != expected.width || actual.height != expected.height)
        return "size " + std::to_string(actual.width) + " x " + std::to_string(actual.height) +
               " != " + std::to_string(expected.width) + " x " + std::to_string(expected.height);
    if (actual.rgb.size() != expected.rgb.size())
        return "pixel data of " + std::to_string(actual.rgb.size()) +
               " bytes != " + std::to_string(expected.rgb.size());
    const size_t pixels = actual.rgb.size() / 3;
    size_t differing = 0;
    size_t first = 0;
    for (size_t i = 0; i < pixels; ++i) {
        if (std::memcmp(&actual.rgb[i * 3], &expected.rgb[i * 3], 3) != 0) {
            if (differing == 0)
                first = i;
            ++differing;
        }
    }
    // Returning here also keeps a zero width away from the divisions below, since an image without
    // pixels has no differences.
    if (differing == 0)
        return "";
    // The pixel number becomes a column and a row: pixel 80 of an image 37 wide is (6, 2), as 80 =
    // 2 * 37 + 6.
    const size_t width = static_cast<size_t>(actual.width);
    return "(" + std::to_string(first % width) + ", " + std::to_string(first / width) + ") " +
           hexColour(actual, first) + " != " + hexColour(expected, first) + ", " +
           std::to_string(differing) + " of " + std::to_string(pixels) + " pixels differ";
}

Image decodePnm(const Bytes& file) {
    Image image;
    size_t at = 0;
    // P4 has no maxval in its header, so the default of "1" stands in and passes the range check
    // on top below.
    std::string magic, width, height, maxval = "1";
    if (!pnmToken(file, &at, &magic) || !pnmToken(file, &at, &width) ||
        !pnmToken(file, &at, &height))
        return image;
    if (magic != "P4" && !pnmToken(file, &at, &maxval))
        return image;
    ++at; // the one whitespace byte before the raster
    const int32_t w = std::atoi(width.c_str());
    const int32_t h = std::atoi(height.c_str());
    const int32_t top = std::atoi(maxval.c_str());
    const int32_t sampleBytes = top > 255 ? 2 : 1;
    const int32_t channels = magic == "P6" ? 3 : 1;
    // P4 rows are padded to whole bytes: 37 pixels take (37 + 7) / 8 = 5 bytes. The other formats
    // store whole samples, two bytes each once maxval exceeds 255.
    const size_t rowBytes = magic == "P4" ? static_cast<size_t>(w + 7) / 8
                                          : static_cast<size_t>(w) * channels * sampleBytes;
    // Everything is checked before image is touched, so a bad file returns the empty image. The
    // length test keeps the row pointers below inside the file; bytes after the raster are
    // accepted and ignored.
    if ((magic != "P4" && magic != "P5" && magic != "P6") || w <= 0 || h <= 0 || top <= 0 ||
        top > 65535 || file.size() < at + rowBytes * static_cast<size_t>(h))
        return image;
    image.width = w;
    image.height = h;
    image.rgb.resize(static_cast<size_t>(w) * h * 3);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = &file[at + rowBytes * static_cast<size_t>(y)];
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* out = &image.rgb[(static_cast<size_t>(y) * w + x) * 3];
            if (magic == "P4") {
                const uint8_t level = ((row[x / 8] >> (7 - x % 8)) & 1) != 0 ? 0 : 255;
                out[0] = out[1] = out[2] = level;
                continue;
            }
            for (int32_t c = 0; c < 3; ++c) {
                // A grey file has one sample per pixel, which all three output channels read; a P6
                // file has its own sample for each.
                const size_t sample = static_cast<size_t>(x) * channels + (channels == 3 ? c : 0);
                const uint32_t value = sampleBytes == 2
                                           ? (uint32_t{row[sample * 2]} << 8) | row[sample * 2 + 1]
                                           : row[sample];
                // Scales to 0..255, and adding top / 2 rounds to nearest. With top 65535, the
                // value 32768 gives (8355840 + 32767) / 65535 = 128, where plain division would
                // give 127. The largest product, 65535 * 255, fits in 32 bits.
                out[c] = static_cast<uint8_t>((value * 255 + top / 2) / top);
            }
        }
    }
    return image;
}

Bytes readFile(const std::string& path) {
    return testsupport::readByteVector(path);
}

void writeFile(const std::string& path, const Bytes& bytes) {
    (void)testsupport::writeBytes(path, bytes);
}

void writeFile(const std::string& path, const std::string& text) {
    (void)testsupport::writeBytes(path, text);
}

// Both outputs are drained together through poll, since a child that fills one pipe while the
// parent waits on the other would block for good. If the pipes or the fork fail, the result has
// started false. A program that cannot be executed still counts as started and ends with exit code
// 127.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::string& tmpDir,
                      int timeoutSeconds) {
    ProgramRun run;
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    std::vector<std::string> storage;
    // The argument and environment arrays are built before fork, so the child only has to make
    // system calls and exec.
    std::vector<char*> environment = environmentWith(tmpDir, &storage);

    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return run;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return run;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // Its own process group, so that a time-out also ends what it started.
        setpgid(0, 0);
        // The copies made by dup2 do not inherit close-on-exec, so the program keeps descriptors 0
        // to 2 while the original pipe ends close at exec.
        const int input = open("/dev/null", O_RDONLY);
        dup2(input, STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        execvpe(arguments[0], arguments.data(), environment.data());
        // _exit rather than exit, so that the child does not run the test process's exit handlers
        // or flush its copy of the buffered output.
        _exit(127);
    }
    // The parent must give up its write ends, or the reads below would never see the end of the
    // output.
    close(outPipe[1]);
    close(errPipe[1]);
    if (child < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }
    run.started = true;
    // Parent and child both set the group, because either may run first; the kill of -child below
    // needs the group to exist by then.
    setpgid(child, child);

    const auto deadline = start + std::chrono::seconds(timeoutSeconds);
    pollfd ends[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int openEnds = 2;
    while (openEnds > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // The flag makes the kill happen once. The loop then goes on, to collect what is still in
        // the pipes.
        if (left <= 0 && !run.timedOut) {
            run.timedOut = true;
            kill(-child, SIGKILL);
        }
        // Before the time-out, left is positive here, so poll never gets a negative timeout, which
        // would mean waiting without end. After the kill each wait is at most 5 seconds.
        const int ready = poll(ends, 2, run.timedOut ? 5000 : static_cast<int>(left));
        if (ready <= 0) {
            if (run.timedOut)
                break; // something outside the group holds the pipes
            continue;
        }
        for (pollfd& end : ends) {
            // A closed end has fd -1, which poll skips. A hang-up is reported in revents even
            // though only POLLIN was asked for, and the read then returns 0 and closes the end.
            if (end.fd < 0 || end.revents == 0)
                continue;
            char buffer[65536];
            const ssize_t n = read(end.fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(end.fd);
                end.fd = -1;
                --openEnds;
            } else if (&end == &ends[0]) {
                run.out.insert(run.out.end(), buffer, buffer + n);
            } else {
                run.err.append(buffer, static_cast<size_t>(n));
            }
        }
    }
    // Ends are still open here only when the loop was left by its break.
    for (pollfd& end : ends) {
        if (end.fd >= 0)
            close(end.fd);
    }
    int status = 0;
    // A signal may interrupt the wait, so it is repeated. Reaping the child here also keeps it out
    // of childProcesses.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    return run;
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "/usr/bin:/bin";
    size_t begin = 0;
    // The last entry ends at size(), which moves begin to size() + 1 and stops the loop. For
    // "/usr/bin:/bin", 13 characters long, begin goes 0, 9, 14.
    while (begin <= directories.size()) {
        const size_t end = std::min(directories.find(':', begin), directories.size());
        const std::string candidate = directories.substr(begin, end - begin) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        begin = end + 1;
    }
    return false;
}

std::string describe(const ProgramRun& run) {
    // The time-out is tested before the signal, because a run killed at its deadline usually
    // carries SIGKILL too and would otherwise read as "signal 9".
    std::string text = !run.started      ? "not started"
                       : run.timedOut    ? "timed out"
                       : run.signal != 0 ? "signal " + std::to_string(run.signal)
                                         : "exit " + std::to_string(run.exitCode);
    return text + (run.err.empty() ? "" : ": " + run.err);
}

// On false *error holds the reason. A bad palette index is found only while converting, so *image
// may then be partly filled and must not be used.
bool bitmapToImage(const BitmapRecord& bitmap, Image* image, std::string* error) {
    const int32_t bits = bitmap.bitsPerPixel;
    if (bitmap.pixels == nullptr || bitmap.width <= 0 || bitmap.height <= 0) {
        *error = "the bitmap has no pixels";
        return false;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        *error = "no RGB reading of " + std::to_string(bits) + " bits per pixel";
        return false;
    }
    image->width = bitmap.width;
    image->height = bitmap.height;
    image->rgb.assign(static_cast<size_t>(bitmap.width) * bitmap.height * 3, 0);
    for (int32_t y = 0; y < bitmap.height; ++y) {
        // Output rows run from the top, so a bottom-up bitmap is read from its last stored row:
        // with height 3, y = 0 takes row 2. rowStride, not the width, separates rows, which allows
        // for padding.
        const int32_t stored = bitmap.viewPerspective == VIEW_BOTTOM_UP ? bitmap.height - 1 - y : y;
        const uint8_t* row = bitmap.pixels + static_cast<size_t>(stored) * bitmap.rowStride;
        for (int32_t x = 0; x < bitmap.width; ++x) {
            uint8_t* out = &image->rgb[(static_cast<size_t>(y) * bitmap.width + x) * 3];
            if (bits == 24) {
                const uint8_t* in = row + static_cast<size_t>(x) * 3;
                // colorOrder 1 has blue first in memory, so the outer two bytes change places;
                // green is in the middle either way.
                out[0] = bitmap.colorOrder == 1 ? in[2] : in[0];
                out[1] = in[1];
                out[2] = bitmap.colorOrder == 1 ? in[0] : in[2];
                continue;
            }
            if (bits == 32) {
                // CMYK, converted as PostScript does.
                const uint8_t* in = row + static_cast<size_t>(x) * 4;
                for (int k = 0; k < 3; ++k)
                    out[k] = obrilk::cmykComponent(in[k], in[3]);
                continue;
            }
            const uint32_t index = paletteIndex(row, bits, x);
            if (bitmap.paletteCount <= 0) {
                // Without a palette the index is spread over 0..255: at 4 bits, index 5 gives 5 *
                // 255 / 15 = 85, and the highest index gives 255 at each depth.
                const auto level = static_cast<uint8_t>(index * 255 / ((1u << bits) - 1));
                out[0] = out[1] = out[2] = level;
            } else if (index < static_cast<uint32_t>(bitmap.paletteCount)) {
                out[0] = bitmap.palette[index].red;
                out[1] = bitmap.palette[index].green;
                out[2] = bitmap.palette[index].blue;
            } else {
                *error = "palette index " + std::to_string(index) + " beyond " +
                         std::to_string(bitmap.paletteCount) + " entries";
                return false;
            }
        }
    }
    return true;
}

ChainLoad loadWithChain(const std::string& path, uint32_t flags, int32_t timeoutSeconds,
                        bool load) {
    // Both results start as RC_FAILURE, so loadResult keeps that value when the probe refuses the
    // file or load is false.
    ChainLoad result;
    FilterChain* chain = nullptr;
    if (filterChainOpen(&chain, EPS_FILTER_DIR) != RC_OK) {
        ADD_FAILURE() << "no EPS module in " << EPS_FILTER_DIR << ": "
                      << filterChainModuleMessage(chain, 0);
        filterChainClose(chain);
        result.probeResult = RC_OPEN_FAILED;
        return result;
    }
    LoadOptions options{};
    options.flags = flags;
    options.timeoutSeconds = timeoutSeconds;
    const std::u16string name = utf8ToUtf16(path);
    FilterProbe probe;
    filterProbeReset(&probe);
    result.probeResult = filterChainProbe(chain, name.c_str(), &options, &probe);
    // Copied whatever the probe returned, so tests can look at it after a refusal too.
    result.info = probe.fileInfo;
    if (result.probeResult == RC_OK && probe.module >= 0) {
        result.filter = filterModuleRow(probe.module)->fileName;
        if (load) {
            // The record is reset before the load and freed whether or not the load succeeded. Its
            // pixels are turned into RGB before the free, so the result holds nothing of the
            // kernel's.
            BitmapRecord bitmap;
            kernelResetBitmap(&bitmap);
            result.loadResult = filterChainLoad(chain, name.c_str(), &options, &probe, &bitmap);
            if (result.loadResult == RC_OK) {
                result.bitsPerPixel = bitmap.bitsPerPixel;
                // A failed conversion leaves loadResult at RC_OK and shows as a non-empty
                // conversionError with an empty image.
                if (!bitmapToImage(bitmap, &result.image, &result.conversionError))
                    result.image = Image{};
            }
            kernelFreeBitmap(&bitmap);
        }
    }
    filterChainClose(chain);
    return result;
}

DirectoryWatch::DirectoryWatch(const std::string& directory)
    : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Only creation and deletion are watched; renaming a file into or out of the directory raises
    // other events and is not counted. If the watch cannot be set, fd_ becomes -1 and poll returns
    // false.
    if (fd_ >= 0 && inotify_add_watch(fd_, directory.c_str(), IN_CREATE | IN_DELETE) < 0) {
        close(fd_);
        fd_ = -1;
    }
}

DirectoryWatch::~DirectoryWatch() {
    if (fd_ >= 0)
        close(fd_);
}

// The totals run from construction, not from the previous call. The descriptor is non-blocking, so
// the read loop ends with an error once no events are queued.
bool DirectoryWatch::poll(int* created, int* deleted) {
    if (fd_ < 0)
        return false;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            created_ += (event->mask & IN_CREATE) != 0 ? 1 : 0;
            deleted_ += (event->mask & IN_DELETE) != 0 ? 1 : 0;
            // Records vary in length: len counts the bytes of the name that follows the fixed
            // part, so the step must include both.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    *created = created_;
    *deleted = deleted_;
    return true;
}

namespace {

// A process may end while /proc is being read; its file then reads as nothing. (A stream read
// would throw there and leave the directory open.)
std::string readProcessFile(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char chunk[512];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    close(fd);
    return text;
}

} // namespace

// Compares each process's parent id with our own. The state is parsed but not tested, so a child
// that has ended and not been reaped is listed too.
std::vector<int> childProcesses() {
    std::vector<int> children;
    const pid_t self = getpid();
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return children;
    while (const dirent* entry = readdir(proc)) {
        if (std::isdigit(static_cast<unsigned char>(entry->d_name[0])) == 0)
            continue;
        const std::string text = readProcessFile(std::string("/proc/") + entry->d_name + "/stat");
        // "pid (name) state ppid ...": the name may hold anything, so read after its last ')'.
        const size_t nameEnd = text.rfind(')');
        if (nameEnd == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        // For "412 (a) b) S 97" the text after the last parenthesis gives state S and parent 97. A
        // file that came back empty was already passed over above.
        if (std::sscanf(text.c_str() + nameEnd + 1, " %c %d", &state, &parent) == 2 &&
            parent == self)
            children.push_back(std::atoi(entry->d_name));
    }
    closedir(proc);
    return children;
}

void E2eTest::SetUp() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Names of parameterised tests contain slashes, which would make nested directories: "A/B.C/0"
    // becomes "A_B.C_0".
    for (char& c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '-')
            c = '_';
    }
    scratch_ =
        std::string(EPS_BINARY_DIR) + "/e2e-scratch/" + std::to_string(getpid()) + "-" + name;
    moduleTmp_ = scratch_ + "/tmp";
    toolsTmp_ = scratch_ + "/tools-tmp";
    // A directory kept from an earlier failure may have the same process id and name; its old
    // files in tmp would make nothingHeld fail.
    std::filesystem::remove_all(scratch_);
    std::filesystem::create_directories(moduleTmp_);
    std::filesystem::create_directories(toolsTmp_);
    const char* saved = std::getenv("TMPDIR");
    // An unset TMPDIR and an empty one are told apart, so that TearDown can restore either. The
    // value is copied because setenv may invalidate the pointer from getenv.
    hadTmpDir_ = saved != nullptr;
    savedTmpDir_ = saved != nullptr ? saved : "";
    setenv("TMPDIR", moduleTmp_.c_str(), 1);
    kernelTestReset();
}

void E2eTest::TearDown() {
    if (hadTmpDir_)
        setenv("TMPDIR", savedTmpDir_.c_str(), 1);
    else
        unsetenv("TMPDIR");
    if (HasFailure()) {
        std::printf("kept the test's files in %s\n", scratch_.c_str());
        return;
    }
    // The overload with an error code does not throw when something cannot be removed.
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
}

ProgramRun E2eTest::epsfilter(std::vector<std::string> arguments, int timeoutSeconds) const {
    arguments.insert(arguments.begin(),
                     {std::string(EPS_BINARY_DIR) + "/bin/epsfilter", "--filters", EPS_FILTER_DIR});
    return runProgram(arguments, moduleTmp_, timeoutSeconds);
}

// Gathers everything that is left before answering, so one failure message names it all. A test
// calls it after its loads have released their results and before TearDown removes the directory.
testing::AssertionResult E2eTest::nothingHeld() const {
    std::string held;
    if (kernelTestLiveAllocations() != 0)
        held += std::to_string(kernelTestLiveAllocations()) + " kernel allocations; ";
    if (kernelTestOpenHandles() != 0)
        held += std::to_string(kernelTestOpenHandles()) + " kernel file handles; ";
    for (const auto& entry : std::filesystem::directory_iterator(moduleTmp_))
        held += "temporary file " + entry.path().filename().string() + "; ";
    for (int child : childProcesses())
        held += "child process " + std::to_string(child) + "; ";
    if (held.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "still held: " << held;
}

} // namespace e2e
