// Calling a sibling filter module the way the kernel does.
#include "tests/filters_tiff/sibling_harness.h"

#include <dlfcn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>

#include "host/obrilk.h"
#include "host/test_controls.h"

namespace siblingtest {

// Loads a filter module as a shared library, calls its info and load entries with kernel records,
// and collects what comes back for tests to check. Tests call openSibling first, since the probe
// and load functions use its entry pointers unchecked. A file is handed over whole by probeFile
// and loadFile, or as a byte range by probeSection and loadSection. For a range, a TestWindow
// stands in for the kernel's open, seek and close functions while the module runs. Both kinds of
// load go through runLoad, whose row callback logs each row before the kernel stores it.
SiblingModule openSibling(const char* fileName) {
    SiblingModule module;
    const std::string path = std::string(EPS_FILTER_DIR) + "/" + fileName;
    // RTLD_NOW makes an unresolved symbol fail here, as a null handle, instead of at a later call.
    // RTLD_LOCAL keeps the equally named entries of several modules apart.
    module.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module.handle == nullptr)
        return module;
    module.info = reinterpret_cast<FilterInfoEntry>(dlsym(module.handle, "fltInfo"));
    module.load = reinterpret_cast<FilterLoadEntry>(dlsym(module.handle, "fltLoad"));
    module.save = reinterpret_cast<FilterSaveEntry>(dlsym(module.handle, "fltSave"));
    return module;
}

std::string corpusFile(const std::string& name) {
    return std::string(EPS_TEST_CORPUS_DIR) + "/pillow/" + name;
}

int runCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// A kernel handle is still open when a seek on it succeeds.
bool stillOpen(KernelHandle handle) {
    // Moving by 0 from the current position leaves the file position as it was.
    return kernelSeek(handle, 0, KERNEL_SEEK_CUR) >= 0;
}

// Reaches recordRow as the integer userData, so it has to outlive the module's load call.
struct RowRecorder {
    LoadResult* result;
    int32_t stopAtRow;
    int32_t stopResult;
};

int32_t recordRow(FileInfoRecord* info, BitmapRecord* bitmap, const uint8_t* row, uint32_t flags,
                  int32_t rowIndex, int32_t lineCount, uintptr_t userData) {
    auto* recorder = reinterpret_cast<RowRecorder*>(userData);
    recorder->result->flags.push_back(flags);
    recorder->result->rowIndices.push_back(rowIndex);
    // The row that stops the load is already in the log but is not stored, and the module gets
    // stopResult as the callback's answer.
    if (rowIndex == recorder->stopAtRow)
        return recorder->stopResult;
    return kernelStoreRow(info, bitmap, row, flags, rowIndex, lineCount, 0);
}

void runLoad(const SiblingModule& module, const std::string& path, const LoadControls& controls,
             LoadResult* out) {
    LoadResult& loaded = *out;
    // The reset comes first because kernelInitBitmap is then given the recordSize that the record
    // holds.
    kernelResetBitmap(&loaded.bitmap);
    if (controls.bitmapHasStorage)
        kernelInitBitmap(&loaded.bitmap, loaded.bitmap.recordSize, controls.presetWidth,
                         controls.presetHeight, 24);
    FileInfoRecord info{};
    RowRecorder recorder{&loaded, controls.stopAtRow, controls.stopResult};
    // params keeps a bare pointer into this string, so it must stay alive until load returns.
    const std::u16string name = testsupport::wide(path);
    FilterLoadParams params{};
    params.fileName = name.c_str();
    params.bitmap = &loaded.bitmap;
    params.rowCallback = recordRow;
    params.userData = reinterpret_cast<uintptr_t>(&recorder);
    params.bufferSize = 4096;
    params.fileInfo = &info;
    params.loadOptions = controls.options;
    loaded.result = module.load(&params);
}

} // namespace

ProbeResult probeFile(const SiblingModule& module, const std::string& path, LoadOptions* options) {
    ProbeResult probe;
    const KernelHandle handle = openKernelFile(path);
    if (handle < 0)
        return probe;
    FilterInfoParams params{handle, &probe.info, options};
    probe.result = module.info(&params);
    // Checked before our own kernelClose, so that a module which closed the caller's handle is
    // found out.
    probe.handleStillOpen = stillOpen(handle);
    kernelClose(handle);
    return probe;
}

LoadResult::~LoadResult() {
    kernelFreeBitmap(&bitmap);
}

LoadResult::LoadResult(LoadResult&& other) noexcept
    : result(other.result), bitmap(other.bitmap), flags(std::move(other.flags)),
      rowIndices(std::move(other.rowIndices)) {
    // The bitmap's storage now belongs to the new object; without the reset, both destructors
    // would free it.
    kernelResetBitmap(&other.bitmap);
}

LoadResult loadFile(const SiblingModule& module, const std::string& path,
                    const LoadControls& controls) {
    LoadResult loaded;
    runLoad(module, path, controls, &loaded);
    return loaded;
}

std::vector<uint8_t> bitmapRgb(const BitmapRecord& bitmap) {
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(bitmap.width) * bitmap.height * 3);
    for (int32_t y = 0; y < bitmap.height; ++y) {
        const uint8_t* row = bitmap.pixels + size_t(y) * bitmap.rowStride;
        for (int32_t x = 0; x < bitmap.width; ++x) {
            if (bitmap.bitsPerPixel == 24 || bitmap.bitsPerPixel == 32) {
                // In 32-bit pixels the fourth byte is skipped.
                const uint8_t* p = row + size_t(x) * (bitmap.bitsPerPixel / 8);
                // With colorOrder 1, the stored bytes 10, 20, 30 come out as red 30, green 20,
                // blue 10.
                const bool bgr = bitmap.colorOrder == 1;
                rgb.insert(rgb.end(), {p[bgr ? 2 : 0], p[1], p[bgr ? 0 : 2]});
                continue;
            }
            // The leftmost pixel sits in the high bits: at 1 bit, x 10 is bit 5 of byte 1; at 4
            // bits, x 5 is the low half of byte 2.
            uint32_t index = 0;
            if (bitmap.bitsPerPixel == 1)
                index = (row[x / 8] >> (7 - x % 8)) & 1u;
            else if (bitmap.bitsPerPixel == 4)
                index = (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xFu;
            else
                index = row[x];
            const PaletteEntry entry = index < uint32_t(bitmap.paletteCount)
                                           ? bitmap.palette[index]
                                           : PaletteEntry{255, 0, 255, 0}; // shows up in a diff
            rgb.insert(rgb.end(), {entry.red, entry.green, entry.blue});
        }
    }
    return rgb;
}

// The members start out with the window's own functions, and exchange swaps them for the kernel's.
// From then on seekOp_ and seekData_ are the real ones, which the static functions call. The
// kernel holds this object's address meanwhile, so it must not move, and nested windows must end
// in reverse order.
TestWindow::TestWindow(KernelHandle handle, int32_t offset, int32_t length)
    : openOp_(windowOpen), seekOp_(windowSeek), closeOp_(windowClose),
      openData_(reinterpret_cast<uintptr_t>(this)), seekData_(openData_), closeData_(openData_),
      handle_(handle), offset_(offset), length_(length) {
    exchange();
}

TestWindow::~TestWindow() {
    // The second swap puts the kernel's former functions back.
    exchange();
}

void TestWindow::exchange() {
    kernelRedirectIO(&openOp_, nullptr, nullptr, &seekOp_, &closeOp_, &openData_, nullptr, nullptr,
                     &seekData_, &closeData_);
}

KernelHandle TestWindow::windowOpen(const char16_t*, int32_t, int32_t, uintptr_t data) {
    auto* window = reinterpret_cast<TestWindow*>(data);
    // The handle is shared by all opens, so each one goes back to the start of the section, as a
    // fresh open would.
    window->seekOp_(window->handle_, window->offset_, KERNEL_SEEK_SET, window->seekData_);
    return window->handle_;
}

// Translates between section and file positions. With offset 100 and length 50, a seek to 10 goes
// to 110 and returns 10, and a seek to -5 from the end goes to 145 and returns 45. Length -1 means
// the section runs to the end of the file, so that origin is passed on unchanged.
int32_t TestWindow::windowSeek(KernelHandle, int32_t offset, int32_t origin, uintptr_t data) {
    auto* window = reinterpret_cast<TestWindow*>(data);
    int32_t position = offset;
    int32_t passedOrigin = origin;
    if (origin == KERNEL_SEEK_SET) {
        position = window->offset_ + offset;
    } else if (origin == KERNEL_SEEK_END && window->length_ != -1) {
        position = window->offset_ + window->length_ + offset;
        passedOrigin = KERNEL_SEEK_SET;
    }
    const int32_t real =
        window->seekOp_(window->handle_, position, passedOrigin, window->seekData_);
    return real < 0 ? real : real - window->offset_;
}

int32_t TestWindow::windowClose(KernelHandle, uintptr_t) {
    // Reports success but leaves the handle open, because whoever made the window still needs it
    // and closes it.
    return 0;
}

DosEpsSections readDosEpsHeader(const std::string& path) {
    const std::string bytes = readBytes(path);
    DosEpsSections sections;
    if (bytes.size() < 30 || std::memcmp(bytes.data(), "\xC5\xD0\xD3\xC6", 4) != 0)
        return sections;
    auto field = [&](size_t at) {
        uint32_t value = 0;
        // Little-endian: the bytes 1E 00 00 00 give 30. The cast keeps a char above 7F from being
        // sign-extended over the higher bytes.
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
        return value;
    };
    sections.postScriptOffset = field(4);
    sections.postScriptLength = field(8);
    sections.wmfOffset = field(12);
    sections.wmfLength = field(16);
    sections.tiffOffset = field(20);
    sections.tiffLength = field(24);
    return sections;
}

ProbeResult probeSection(const SiblingModule& module, const std::string& path, uint32_t offset,
                         int32_t length) {
    ProbeResult probe;
    const KernelHandle handle = openKernelFile(path);
    if (handle < 0)
        return probe;
    {
        // The inner block ends the window before the handle is checked and closed; inside it,
        // kernelClose would land in windowClose and the file would stay open.
        TestWindow window(handle, static_cast<int32_t>(offset), length);
        FilterInfoParams params{handle, &probe.info, nullptr};
        probe.result = module.info(&params);
    }
    probe.handleStillOpen = stillOpen(handle);
    kernelClose(handle);
    return probe;
}

LoadResult loadSection(const SiblingModule& module, const std::string& path, uint32_t offset,
                       int32_t length) {
    LoadResult loaded;
    const KernelHandle handle = openKernelFile(path);
    if (handle < 0)
        return loaded;
    {
        TestWindow window(handle, static_cast<int32_t>(offset), length);
        // The name does not matter: inside the window every open yields the section.
        runLoad(module, "section", {}, &loaded);
    }
    kernelClose(handle);
    return loaded;
}

} // namespace siblingtest
