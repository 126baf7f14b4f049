// The child side of a rasterisation: libgs in safe mode on the display device.
//
// Everything here runs in the forked child only. It touches neither the kernel nor anything
// else of the parent's, and ends with _exit, so no destructor or exit handler of the parent's
// runs twice.
#include "filters/postscript/gs_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ghostscript/gdevdsp.h>
#include <ghostscript/iapi.h>
#include <ghostscript/ierrors.h>

#include "eps/filter/filter_types.h"

namespace {

// 8-bit RGB, chunky, top row first, as the ppmraw device writes it.
constexpr unsigned int kDisplayFormat =
    static_cast<unsigned int>(DISPLAY_COLORS_RGB) | static_cast<unsigned int>(DISPLAY_ALPHA_NONE) |
    static_cast<unsigned int>(DISPLAY_DEPTH_8) | static_cast<unsigned int>(DISPLAY_BIGENDIAN) |
    static_cast<unsigned int>(DISPLAY_TOPFIRST);
// Large pieces: every piece is one round trip through the interpreter's input procedure.
constexpr unsigned int kFeedChunk = 16u << 20;

struct ChildState {
    const RenderRequest* request;
    int pageFd;
    int statusFd;
    void* mapping = nullptr; // the page file, mapped while the interpreter holds its buffer
    size_t mappingBytes = 0;
    unsigned char* image = nullptr;
    int width = 0;
    int height = 0;
    int raster = 0;
    bool pageTooLarge = false;
};

[[noreturn]] void finish(const ChildState& state, int32_t code) {
    const ssize_t written = write(state.statusFd, &code, sizeof code);
    _exit(written == static_cast<ssize_t>(sizeof code) ? 0 : 1);
}

// The first page ends the run: its buffer already lies in the page file, which only needs
// its header; then the child is done.
[[noreturn]] void sendPage(const ChildState& state) {
    // A page size that was refused leaves the device at its earlier size: not the page the
    // program asked for.
    if (state.pageTooLarge)
        finish(state, RC_NO_MEMORY);
    auto* base = static_cast<unsigned char*>(state.mapping);
    if (base == nullptr || state.image != base + kPageImageOffset || state.width <= 0 ||
        state.height <= 0 || state.raster < state.width * 3)
        finish(state, RC_FAILURE);
    const PageHeader header{kPageMagic, state.width, state.height, state.raster};
    std::memcpy(base, &header, sizeof header);
    finish(state, RC_OK);
}

ChildState* stateOf(void* handle) {
    return static_cast<ChildState*>(handle);
}

int displayIgnore(void*, void*) {
    return 0;
}

int displayPresize(void* handle, void*, int width, int height, int, unsigned int) {
    ChildState* state = stateOf(handle);
    if (int64_t{width} * height * 3 > state->request->maxPageBytes) {
        state->pageTooLarge = true;
        return gs_error_VMerror;
    }
    return 0;
}

int displaySize(void* handle, void*, int width, int height, int raster, unsigned int,
                unsigned char* image) {
    ChildState* state = stateOf(handle);
    state->image = image;
    state->width = width;
    state->height = height;
    state->raster = raster;
    return 0;
}

// The interpreter's page buffer, in the page file after the header. One buffer at a time:
// the device frees the old one before it allocates for a new size.
void* displayMemalloc(void* handle, void*, size_t size) {
    ChildState* state = stateOf(handle);
    if (state->mapping != nullptr || size > static_cast<size_t>(state->request->maxPageBytes) * 2)
        return nullptr;
    const size_t bytes = kPageImageOffset + size;
    if (ftruncate(state->pageFd, static_cast<off_t>(bytes)) != 0)
        return nullptr;
    // Populated at once: the interpreter clears the whole page first anyway.
    void* mapping =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, state->pageFd, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    state->mapping = mapping;
    state->mappingBytes = bytes;
    return static_cast<unsigned char*>(mapping) + kPageImageOffset;
}

int displayMemfree(void* handle, void*, void* memory) {
    ChildState* state = stateOf(handle);
    if (state->mapping == nullptr ||
        memory != static_cast<unsigned char*>(state->mapping) + kPageImageOffset)
        return 0;
    munmap(state->mapping, state->mappingBytes);
    state->mapping = nullptr;
    state->mappingBytes = 0;
    state->image = nullptr;
    return 0;
}

int displayPage(void* handle, void*, int, int) {
    sendPage(*stateOf(handle));
}

display_callback makeCallbacks() {
    display_callback callbacks{};
    callbacks.size = sizeof callbacks;
    callbacks.version_major = DISPLAY_VERSION_MAJOR;
    callbacks.version_minor = DISPLAY_VERSION_MINOR;
    callbacks.display_open = displayIgnore;
    callbacks.display_preclose = displayIgnore;
    callbacks.display_close = displayIgnore;
    callbacks.display_presize = displayPresize;
    callbacks.display_size = displaySize;
    callbacks.display_sync = displayIgnore;
    callbacks.display_page = displayPage;
    callbacks.display_memalloc = displayMemalloc;
    callbacks.display_memfree = displayMemfree;
    return callbacks;
}

display_callback gCallbacks = makeCallbacks();

int displayCallout(void*, void* handle, const char* deviceName, int id, int size, void* data) {
    if (deviceName == nullptr || std::strcmp(deviceName, "display") != 0 ||
        id != DISPLAY_CALLOUT_GET_CALLBACK ||
        size < static_cast<int>(sizeof(gs_display_get_callback_t)))
        return -1; // not ours
    auto* request = static_cast<gs_display_get_callback_t*>(data);
    request->callback = &gCallbacks;
    request->caller_handle = handle;
    return 0;
}

// No input and no output: a program that reads %stdin gets end of file, and nothing it or
// the interpreter prints reaches the caller's streams.
int GSDLLCALL noInput(void*, char*, int) {
    return 0;
}
int GSDLLCALL discardOutput(void*, const char*, int length) {
    return length;
}

// The child's own process state: dies with its parent, never writes to the caller's
// terminal, and gives the interpreter's temporary-directory permission a directory that
// cannot hold files (the interpreter lets safe-mode programs read, write and delete anything
// in its temporary directory).
void isolateChild(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(1);
    signal(SIGPIPE, SIG_IGN);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO)
            close(null);
    }
    unsetenv("GS_OPTIONS");
    unsetenv("TEMP");
    setenv("TMPDIR", "/dev/null", 1);
}

// Starts the interpreter in safe mode. False when it does not start, or when its file
// access control is not in force afterwards.
bool startInterpreter(void* instance, ChildState* state) {
    if (gsapi_set_stdio_with_handle(instance, noInput, discardOutput, discardOutput, state) < 0 ||
        gsapi_register_callout(instance, displayCallout, state) < 0 ||
        gsapi_set_arg_encoding(instance, GS_ARG_ENCODING_UTF8) < 0)
        return false;
    char resolution[32];
    char format[48];
    std::snprintf(resolution, sizeof resolution, "-r%d", static_cast<int>(state->request->dpi));
    std::snprintf(format, sizeof format, "-dDisplayFormat=%u", kDisplayFormat);
    const char* arguments[] = {"gs",
                               "-dSAFER",
                               "-dBATCH",
                               "-dNOPAUSE",
                               "-dQUIET",
                               "-sDEVICE=display",
                               format,
                               resolution,
                               "-dEPSCrop",
                               "-dTextAlphaBits=1",
                               "-dGraphicsAlphaBits=1",
                               "-sPAPERSIZE=a4"};
    const int count = static_cast<int>(sizeof arguments / sizeof arguments[0]);
    if (gsapi_init_with_args(instance, count, const_cast<char**>(arguments)) < 0)
        return false;
    // Safe mode still permits writing and file control in a list of directories; the
    // program needs none of it.
    gsapi_purge_control_paths(instance, GS_PERMIT_FILE_WRITING);
    gsapi_purge_control_paths(instance, GS_PERMIT_FILE_CONTROL);
    return gsapi_is_path_control_active(instance) == 1;
}

// Feeds the program. "currentfile run" makes the interpreter run the rest of the string as
// it runs a file named on its command line: EPS recognised, the page cropped to the
// bounding box, and a showpage at the end of an EPS that has none. Returns the last code.
int feedProgram(void* instance, const RenderRequest& request) {
    int exitCode = 0;
    int code = gsapi_run_string_begin(instance, 0, &exitCode);
    if (code < 0)
        return code;
    static constexpr char kPrologue[] = "currentfile run\n";
    code = gsapi_run_string_continue(instance, kPrologue, sizeof kPrologue - 1, 0, &exitCode);
    for (int64_t done = 0; code == gs_error_NeedInput && done < request.textLength;) {
        const auto chunk =
            static_cast<unsigned int>(std::min<int64_t>(kFeedChunk, request.textLength - done));
        code = gsapi_run_string_continue(
            instance, reinterpret_cast<const char*>(request.text) + done, chunk, 0, &exitCode);
        done += chunk;
    }
    if (code != gs_error_NeedInput)
        return code;
    return gsapi_run_string_end(instance, 0, &exitCode);
}

} // namespace

void runGhostscriptChild(const RenderRequest& request, pid_t parent, int pageFd, int statusFd,
                         int readyFd) {
    ChildState state{&request, pageFd, statusFd};
    isolateChild(parent);
    void* instance = nullptr;
    if (gsapi_new_instance(&instance, &state) < 0 || instance == nullptr)
        finish(state, RC_FAILURE);
    if (!startInterpreter(instance, &state))
        finish(state, RC_FAILURE);
    // The parent has read the text meanwhile; without its word the text is not complete.
    char ready = 0;
    if (read(readyFd, &ready, 1) != 1 || ready != 1)
        finish(state, RC_FAILURE);
    const int code = feedProgram(instance, request);
    if (state.pageTooLarge || code == gs_error_VMerror)
        finish(state, RC_NO_MEMORY);
    if (code == 0) {
        // The program ended without a page: show what it drew, as a printer would not but a
        // viewer does.
        int exitCode = 0;
        gsapi_run_string(instance, "showpage\n", 0, &exitCode);
    }
    // A page ends the process in displayPage; reaching here means an error or no page.
    finish(state, RC_BAD_FORMAT);
}
