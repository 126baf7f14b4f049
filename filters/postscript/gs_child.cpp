// The child side of a rasterisation: libgs in safe mode, on the display device for an opaque
// page, on the pngalpha device for a transparent one.
//
// Everything here runs in the forked child only. It touches neither the kernel nor anything
// else of the parent's, and ends with _exit, so no destructor or exit handler of the parent's
// runs twice.
#include "filters/postscript/gs_child.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <ghostscript/gdevdsp.h>
#include <ghostscript/iapi.h>
#include <ghostscript/ierrors.h>

#include "eps/filter/filter_types.h"
#include "filters/postscript/child_process.h"
#include "filters/postscript/png_page.h"
#include "host/failure_note.h"

namespace {

// 8-bit RGB, chunky, top row first, as the ppmraw device writes it.
constexpr unsigned int kDisplayFormat =
    static_cast<unsigned int>(DISPLAY_COLORS_RGB) | static_cast<unsigned int>(DISPLAY_ALPHA_NONE) |
    static_cast<unsigned int>(DISPLAY_DEPTH_8) | static_cast<unsigned int>(DISPLAY_BIGENDIAN) |
    static_cast<unsigned int>(DISPLAY_TOPFIRST);
// What the interpreter prints when a program fails: "Error: /undefined in foo".
constexpr char kErrorPrefix[] = "Error: ";
// What it prints when its own start-up fails: "Unrecoverable error: rangecheck in setscreen".
constexpr char kStartErrorPrefix[] = "Unrecoverable error: ";

struct ChildState {
    const RenderRequest* request = nullptr;
    int pageFd = -1;
    int statusFd = -1;
    void* mapping = nullptr; // the page file, mapped while the interpreter holds its buffer
    size_t mappingBytes = 0;
    unsigned char* image = nullptr;
    int width = 0;
    int height = 0;
    int raster = 0;
    bool pageTooLarge = false;
    size_t pageFileRefused = 0; // the page file's size, when the file size limit refused it
    int outputFd = -1;          // a transparent page's PNG, the process's standard output
    std::string line;           // the interpreter's message line being assembled
    std::string error;          // its first error line, without the prefix
    std::string startError;     // its first start-up error line, without the prefix
};

[[noreturn]] void finish(const ChildState& state, int32_t code, int32_t cause = KERNEL_CAUSE_NONE,
                         const std::string& text = {}) {
    ChildReport report{code, cause, {}};
    std::snprintf(report.text, sizeof report.text, "%s", text.c_str());
    const ssize_t written = write(state.statusFd, &report, sizeof report);
    _exit(written == static_cast<ssize_t>(sizeof report) ? 0 : 1);
}

// The interpreter's failure to get its page buffer reads as running out of memory; the file
// size limit is what to change.
void finishIfPageFileRefused(const ChildState& state) {
    if (state.pageFileRefused != 0)
        finish(state, RC_NO_MEMORY, KERNEL_CAUSE_FILE_SIZE_LIMIT,
               fileSizeLimitNote(state.pageFileRefused));
}

[[noreturn]] void finishPageTooLarge(const ChildState& state) {
    finish(state, RC_NO_MEMORY, KERNEL_CAUSE_PAGE_TOO_LARGE,
           "the program asked for a page above the size limit");
}

// The first page ends the run: its buffer already lies in the page file, which only needs
// its header; then the child is done.
[[noreturn]] void sendPage(const ChildState& state) {
    // A page size that was refused leaves the device at its earlier size: not the page the
    // program asked for.
    if (state.pageTooLarge)
        finishPageTooLarge(state);
    auto* base = static_cast<unsigned char*>(state.mapping);
    if (base == nullptr || state.image != base + kPageImageOffset || state.width <= 0 ||
        state.height <= 0 || state.raster < state.width * 3)
        finish(state, RC_FAILURE);
    const PageHeader header{kPageMagic, state.width, state.height, state.raster, 3};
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
    if (ftruncate(state->pageFd, static_cast<off_t>(bytes)) != 0) {
        if (errno == EFBIG)
            state->pageFileRefused = bytes;
        return nullptr;
    }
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

// No input: a program that reads %stdin gets end of file at once.
int GSDLLCALL noInput(void*, char*, int) {
    return 0;
}

// Output of the interpreter's own: none on the standard output that goes to this callback.
int GSDLLCALL discardOutput(void*, const char*, int length) {
    return length;
}

// The interpreter's messages (-sstdout=%stderr sends the program's own output here too): only
// the first error line is kept, and the first line of a failed start-up.
int GSDLLCALL takeMessages(void* handle, const char* bytes, int length) {
    ChildState* state = stateOf(handle);
    for (int i = 0; i < length && state->error.empty(); ++i) {
        if (bytes[i] == '\n') {
            if (state->line.rfind(kErrorPrefix, 0) == 0)
                state->error = state->line.substr(sizeof kErrorPrefix - 1);
            else if (state->startError.empty() && state->line.rfind(kStartErrorPrefix, 0) == 0)
                state->startError = state->line.substr(sizeof kStartErrorPrefix - 1);
            state->line.clear();
        } else if (state->line.size() < kReportTextChars) {
            state->line += bytes[i];
        }
    }
    return length;
}

// Starts the interpreter in safe mode on a page of exactly the requested size (the program's
// own page size requests are ignored: fltInfo has announced this one). Returns the
// interpreter's code.
int startInterpreter(void* instance, ChildState* state) {
    if (gsapi_set_stdio_with_handle(instance, noInput, discardOutput, takeMessages, state) < 0 ||
        gsapi_register_callout(instance, displayCallout, state) < 0 ||
        gsapi_set_arg_encoding(instance, GS_ARG_ENCODING_UTF8) < 0)
        return gs_error_Fatal;
    const RenderRequest& request = *state->request;
    char format[48];
    char resolution[64];
    char size[48];
    char textAlpha[32];
    char graphicsAlpha[32];
    std::snprintf(format, sizeof format, "-dDisplayFormat=%u", kDisplayFormat);
    std::snprintf(resolution, sizeof resolution, "-r%.6fx%.6f", request.xResolution,
                  request.yResolution);
    std::snprintf(size, sizeof size, "-g%dx%d", static_cast<int>(request.width),
                  static_cast<int>(request.height));
    std::snprintf(textAlpha, sizeof textAlpha, "-dTextAlphaBits=%d",
                  static_cast<int>(request.alphaBits));
    std::snprintf(graphicsAlpha, sizeof graphicsAlpha, "-dGraphicsAlphaBits=%d",
                  static_cast<int>(request.alphaBits));
    std::vector<const char*> arguments = {
        "gs",           "-dSAFER",           "-dBATCH",   "-dNOPAUSE",
        "-dQUIET",      "-sstdout=%stderr",  resolution,  size,
        "-dFIXEDMEDIA", "-dFIXEDRESOLUTION", "-dEPSCrop", textAlpha,
        graphicsAlpha};
    char maxBitmap[48];
    std::snprintf(maxBitmap, sizeof maxBitmap, "-dMaxBitmap=%lld",
                  static_cast<long long>(request.maxPageBytes));
    if (request.transparent) {
        // Only the first page is written; the display device ends the run at the first page.
        // The page is drawn whole in memory: bands would go through files in the temporary
        // directory, which holds none.
        arguments.push_back("-sDEVICE=pngalpha");
        arguments.push_back("-sOutputFile=-");
        arguments.push_back("-dLastPage=1");
        arguments.push_back(maxBitmap);
        arguments.push_back("-sBandListStorage=memory");
    } else {
        arguments.push_back("-sDEVICE=display");
        arguments.push_back(format);
    }
    return gsapi_init_with_args(instance, static_cast<int>(arguments.size()),
                                const_cast<char**>(arguments.data()));
}

// Safe mode still permits writing and file control in a list of directories; the program
// needs none of it. False when file access control is not in force.
bool confineFiles(void* instance) {
    gsapi_purge_control_paths(instance, GS_PERMIT_FILE_WRITING);
    gsapi_purge_control_paths(instance, GS_PERMIT_FILE_CONTROL);
    return gsapi_is_path_control_active(instance) == 1;
}

// Scales the page's user space for a device that runs at a higher resolution than the page
// (the interpreter cannot start at the page's own). The scale goes into the page device's
// Install procedure, whose transform becomes the default matrix at every setpagedevice: the
// EPS crop's, the program's own, and after initgraphics too. Returns the interpreter's code.
int scalePage(void* instance, const RenderRequest& request) {
    if (request.xScale == 1.0 && request.yScale == 1.0)
        return 0;
    char install[200];
    std::snprintf(install, sizeof install,
                  "<< /Install [currentpagedevice /Install get /exec load %.9g %.9g /scale load] "
                  "cvx >> setpagedevice\n",
                  request.xScale, request.yScale);
    int exitCode = 0;
    return gsapi_run_string(instance, install, 0, &exitCode);
}

// Runs the program as the interpreter runs a file named on its command line: EPS recognised,
// the page cropped to the bounding box, a showpage at the end of an EPS that has none, and an
// error reported in the interpreter's own "Error:" line. The file is the memory file that the
// parent filled, and the only one the program may read besides the interpreter's own.
// Returns the interpreter's code.
int runProgram(void* instance, const RenderRequest& request) {
    char path[48];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", request.programFd);
    if (gsapi_add_control_path(instance, GS_PERMIT_FILE_READING, path) < 0)
        return gs_error_Fatal;
    int exitCode = 0;
    return gsapi_run_file(instance, path, 0, &exitCode);
}

bool isMemoryError(const ChildState& state, int code) {
    return code == gs_error_VMerror || state.error.rfind("/VMerror", 0) == 0;
}

[[noreturn]] void finishOutOfMemory(const ChildState& state) {
    char text[kReportTextChars];
    std::snprintf(text, sizeof text, "the interpreter needs more than its memory bound of %lld MiB",
                  static_cast<long long>(state.request->memoryLimitBytes >> 20));
    finish(state, RC_NO_MEMORY, KERNEL_CAUSE_MEMORY_BOUND, text);
}

// A start-up that failed for a cause of its own: what failed, in the interpreter's words when
// it gave any.
[[noreturn]] void finishStartFailure(const ChildState& state, const char* what,
                                     const std::string& words, int code) {
    char text[kReportTextChars];
    if (words.empty())
        std::snprintf(text, sizeof text, "the PostScript interpreter %s (code %d)", what, code);
    else
        std::snprintf(text, sizeof text, "the PostScript interpreter %s: %s (code %d)", what,
                      words.c_str(), code);
    finish(state, RC_FAILURE, KERNEL_CAUSE_INTERPRETER, text);
}

} // namespace

void runGhostscriptChild(const RenderRequest& request, pid_t parent, int pageFd, int statusFd,
                         int readyFd) {
    ChildState state;
    state.request = &request;
    state.pageFd = pageFd;
    state.statusFd = statusFd;
    isolateChild(parent);
    if (!cleanEnvironment() || !boundMemory(request.memoryLimitBytes))
        finish(state, RC_FAILURE);
    if (request.transparent) {
        state.outputFd = memfd_create("postscript-png", MFD_CLOEXEC);
        if (state.outputFd < 0 || dup2(state.outputFd, STDOUT_FILENO) < 0)
            finish(state, RC_NO_MEMORY);
    }
    void* instance = nullptr;
    if (gsapi_new_instance(&instance, &state) < 0 || instance == nullptr)
        finishOutOfMemory(state);
    const int started = startInterpreter(instance, &state);
    if (started < 0) {
        finishIfPageFileRefused(state);
        if (isMemoryError(state, started))
            finishOutOfMemory(state);
        finishStartFailure(state, "failed to start", state.startError, started);
    }
    if (!confineFiles(instance))
        finish(state, RC_FAILURE, KERNEL_CAUSE_INTERPRETER,
               "the PostScript interpreter did not start in safe mode");
    const int scaled = scalePage(instance, request);
    if (scaled < 0) {
        finishIfPageFileRefused(state);
        if (isMemoryError(state, scaled))
            finishOutOfMemory(state);
        finishStartFailure(state, "could not scale the page", state.error, scaled);
    }
    // The parent has read the text meanwhile; without its word the text is not complete.
    char ready = 0;
    if (read(readyFd, &ready, 1) != 1 || ready != 1)
        finish(state, RC_FAILURE);
    const int code = runProgram(instance, request);
    finishIfPageFileRefused(state);
    if (state.pageTooLarge)
        finishPageTooLarge(state);
    if (isMemoryError(state, code))
        finishOutOfMemory(state);
    if (!state.error.empty())
        finish(state, RC_BAD_FORMAT, KERNEL_CAUSE_POSTSCRIPT_ERROR, state.error);
    if (code == 0) {
        // The program ended without a page: show what it drew, as a printer would not but a
        // viewer does.
        int exitCode = 0;
        gsapi_run_string(instance, "showpage\n", 0, &exitCode);
    }
    // The interpreter closes its device's output at the end: a transparent page is complete
    // only now.
    (void)gsapi_exit(instance);
    std::fflush(stdout);
    if (!state.error.empty())
        finish(state, RC_BAD_FORMAT, KERNEL_CAUSE_POSTSCRIPT_ERROR, state.error);
    if (request.transparent) {
        const int32_t decoded =
            decodePngPage(state.outputFd, pageFd, request.width, request.height);
        if (decoded == RC_NO_MEMORY && errno == EFBIG)
            finish(state, decoded, KERNEL_CAUSE_FILE_SIZE_LIMIT,
                   fileSizeLimitNote(transparentPageBytes(request.width, request.height)));
        if (decoded != RC_FAILURE)
            finish(state, decoded);
    }
    // An opaque page ends the process in displayPage; reaching here means none.
    finish(state, RC_BAD_FORMAT, KERNEL_CAUSE_NO_PAGE, "the program drew no page");
}
