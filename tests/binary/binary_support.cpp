/*
 * Sets up the surroundings for the binary EPS tests: sample files, a scratch directory per
 * process, the loaded module, and a kernel whose I/O passes through logging operations. SetUp
 * resets the shared state and exchanges the markers in; TearDown looks for leftovers first and
 * only then exchanges them out. Marker state, logs and the row record are function-local statics
 * shared by the whole process, so what one test leaves in them is visible to the next until it is
 * reset.
 */
#include "tests/binary/binary_support.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/utf16.h"

namespace binary_test {

namespace fs = std::filesystem;

std::string fixtureDir(const std::string& which) {
    return std::string(BINARY_FIXTURE_DIR) + "/" + which;
}

std::string moduleFileName() {
    return "libepsfilter.so";
}

namespace {

fs::path processScratch() {
    return fs::path(BINARY_SCRATCH_DIR) / std::to_string(getpid());
}

} // namespace

std::string scratchDir(const std::string& name) {
    const fs::path dir = processScratch() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

std::string narrow(const std::u16string& text) {
    return utf16ToUtf8(text.c_str());
}

bool exists(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> entriesOf(const std::string& directory) {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list. The order of the names is
    // unspecified.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error))
        names.push_back(entry.path().filename().string());
    return names;
}

std::string currentDirectory() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

std::string realPath(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    std::string out = resolved != nullptr ? resolved : "";
    std::free(resolved);
    return out;
}

void copyFile(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

namespace {

// Overwrites four bytes in place, lowest first: 99 (0x63) becomes 63 00 00 00. The file must
// already reach at + 4 bytes.
void putLittleEndian(std::string& file, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        file[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

std::string binaryEps(const EpsSections& sections) {
    std::string file(30, '\0');
    file[0] = static_cast<char>(0xC5);
    file[1] = static_cast<char>(0xD0);
    file[2] = static_cast<char>(0xD3);
    file[3] = static_cast<char>(0xC6);
    file[28] = file[29] = static_cast<char>(0xFF);
    const auto add = [&file](const std::string& bytes, HeaderField offsetField) {
        if (bytes.empty())
            return;
        // The offset is the file's size before the bytes are appended, so the fields are written
        // first. With all three sample sections, PostScript takes 69 bytes at 30, WMF 32 bytes at
        // 99 and TIFF 33 bytes at 131.
        putLittleEndian(file, offsetField, static_cast<uint32_t>(file.size()));
        putLittleEndian(file, offsetField + 4, static_cast<uint32_t>(bytes.size()));
        file += bytes;
    };
    add(sections.postScript, kPostScriptOffset);
    add(sections.wmf, kWmfOffset);
    add(sections.tiff, kTiffOffset);
    return file;
}

std::string postScriptSection() {
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n0 0 moveto showpage\n";
}

std::string wmfSection() {
    return std::string("\xD7\xCD\xC6\x9A", 4) + "WMF-PREVIEW-BYTES-0123456789";
}

std::string tiffSection() {
    // The explicit length keeps the zero byte, which would otherwise end the literal.
    return std::string("II*\0", 4) + "TIFF-PREVIEW-BYTES-ABCDEFGHIJ";
}

uint32_t headerField(const std::string& file, HeaderField field) {
    uint32_t value = 0;
    // Starts at the highest byte and shifts it up. The cast to uint8_t keeps bytes from 0x80 up
    // from being sign-extended over the others.
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(file[static_cast<size_t>(field + i)]);
    return value;
}

void setHeaderField(std::string& file, HeaderField field, uint32_t value) {
    putLittleEndian(file, static_cast<size_t>(field), value);
}

std::string sectionOf(const std::string& file, HeaderField offsetField) {
    const uint32_t offset = headerField(file, offsetField);
    const uint32_t length = headerField(file, static_cast<HeaderField>(offsetField + 4));
    // An absent section has offset 0 and length 0 and gives an empty string. A length past the end
    // is cut to the file; an offset past the end makes substr throw.
    return file.substr(offset, length);
}

LoadedModule::LoadedModule(const std::string& path) {
    // RTLD_LOCAL keeps the module's fltInfo and fltLoad out of the global scope, since the sibling
    // doubles export the same names.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr)
        return;
    info_ = reinterpret_cast<FilterInfoEntry>(dlsym(handle_, "fltInfo"));
    load_ = reinterpret_cast<FilterLoadEntry>(dlsym(handle_, "fltLoad"));
}

LoadedModule::~LoadedModule() {
    close();
}

// Clearing the pointers lets a test close early and the destructor call this again. fltInfo and
// fltLoad must not be called afterwards.
void LoadedModule::close() {
    if (handle_ != nullptr)
        dlclose(handle_);
    handle_ = nullptr;
    info_ = nullptr;
    load_ = nullptr;
}

OperationsInForce operationsInForce() {
    OperationsInForce ops{kernelFileOpen, kernelFileSeek, kernelFileClose, 0, 0, 0};
    const auto exchange = [&ops] {
        (void)kernelRedirectIO(&ops.open, nullptr, nullptr, &ops.seek, &ops.close, &ops.openData,
                               nullptr, nullptr, &ops.seekData, &ops.closeData);
    };
    // The first exchange puts the kernel's own operations in and brings out those in force; the
    // second puts them back. The copy must be taken in between, since afterwards ops holds the
    // kernel's own again.
    exchange();
    const OperationsInForce seen = ops;
    exchange();
    return seen;
}

namespace {

// Holds the marker operations until they are installed and the displaced ones while they are,
// since each exchange swaps the two sets.
struct Markers {
    KernelOpenOp open;
    KernelReadOp read;
    KernelSeekOp seek;
    KernelCloseOp close;
    uintptr_t openData = kMarkerData;
    uintptr_t readData = kMarkerData;
    uintptr_t seekData = kMarkerData;
    uintptr_t closeData = kMarkerData;
    bool installed = false;
};

KernelHandle markerOpen(const char16_t* name, int32_t flags, int32_t mode, uintptr_t data) {
    const KernelHandle handle = kernelFileOpen(name, flags, mode, data);
    markerLog().push_back("open -> " + std::to_string(handle));
    return handle;
}

int32_t markerRead(KernelHandle handle, void* buffer, int32_t count, uintptr_t data) {
    const int32_t result = kernelFileRead(handle, buffer, count, data);
    markerLog().push_back("read " + std::to_string(count) + " -> " + std::to_string(result));
    return result;
}

int32_t markerSeek(KernelHandle handle, int32_t offset, int32_t origin, uintptr_t data) {
    const int32_t result = kernelFileSeek(handle, offset, origin, data);
    // The data is written in hex without a prefix, so kMarkerData shows as 5ec7: a seek to 30 from
    // origin 0 logs "seek 30 0 5ec7 -> " and the result.
    std::ostringstream line;
    line << "seek " << offset << " " << origin << " " << std::hex << data << std::dec << " -> "
         << result;
    markerLog().push_back(line.str());
    return result;
}

int32_t markerClose(KernelHandle handle, uintptr_t data) {
    markerLog().push_back("close " + std::to_string(handle));
    return kernelFileClose(handle, data);
}

Markers& markers() {
    static Markers m;
    return m;
}

void exchangeMarkers() {
    Markers& m = markers();
    (void)kernelRedirectIO(&m.open, &m.read, nullptr, &m.seek, &m.close, &m.openData, &m.readData,
                           nullptr, &m.seekData, &m.closeData);
}

} // namespace

void installMarkers() {
    Markers& m = markers();
    // Overwrites the saved operations, so a second install without removeMarkers in between would
    // lose the originals.
    m = Markers{markerOpen, markerRead, markerSeek, markerClose};
    exchangeMarkers();
    m.installed = true;
    markerLog().clear();
}

void removeMarkers() {
    Markers& m = markers();
    if (!m.installed)
        return;
    exchangeMarkers();
    m.installed = false;
}

bool markersInForce() {
    const OperationsInForce ops = operationsInForce();
    return ops.open == markerOpen && ops.seek == markerSeek && ops.close == markerClose &&
           ops.openData == kMarkerData && ops.seekData == kMarkerData &&
           ops.closeData == kMarkerData;
}

std::vector<std::string>& markerLog() {
    static std::vector<std::string> log;
    return log;
}

namespace {

std::vector<std::string>& traceEvents() {
    static std::vector<std::string> events;
    return events;
}

void traceHook(const char* operation, intptr_t value, uintptr_t) {
    traceEvents().push_back(std::string(operation) + " " + std::to_string(value));
}

} // namespace

void startTrace() {
    traceEvents().clear();
    kernelTestSetTrace(traceHook, 0);
}

std::vector<std::string> stopTrace() {
    kernelTestSetTrace(nullptr, 0);
    return traceEvents();
}

// rfind with position 0 looks only at the start: "open" counts "open -> 3" but not "reopen 3".
int countOf(const std::vector<std::string>& events, const std::string& prefix) {
    int n = 0;
    for (const std::string& event : events)
        n += event.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

ScopedTmpdir::ScopedTmpdir(const char* value) {
    // The pointer from getenv may go stale once the environment changes, so the value is copied.
    // had_ tells an unset variable from an empty one.
    const char* previous = std::getenv("TMPDIR");
    had_ = previous != nullptr;
    if (had_)
        previous_ = previous;
    if (value != nullptr)
        setenv("TMPDIR", value, 1);
    else
        unsetenv("TMPDIR");
}

ScopedTmpdir::~ScopedTmpdir() {
    if (had_)
        setenv("TMPDIR", previous_.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

void BinaryTest::SetUp() {
    kernelTestReset();
    doubleControlReset();
    rowSeen() = RowSeen{};
    startDirectory_ = currentDirectory();
    installMarkers();
}

void BinaryTest::expectClean(const std::string& where) const {
    EXPECT_EQ(kernelTestLiveAllocations(), 0) << where;
    EXPECT_EQ(kernelTestOpenHandles(), 0) << where;
    EXPECT_TRUE(markersInForce()) << where << ": the kernel's operations were not restored";
    EXPECT_EQ(currentDirectory(), startDirectory_) << where;
}

void BinaryTest::TearDown() {
    // Must come before removeMarkers, or the markers would be reported as not in force.
    expectClean("after the test");
    kernelTestSetTrace(nullptr, 0);
    removeMarkers();
    kernelTestReset();
    if (currentDirectory() != startDirectory_)
        (void)chdir(startDirectory_.c_str());
    std::error_code error;
    fs::remove_all(processScratch(), error);
}

void probe(const LoadedModule& module, const std::string& path, FileInfoRecord* info,
           LoadOptions* options, ProbeRun* run) {
    run->handle = testsupport::openKernelFile(path);
    // Stores only the pointers, so info and options must outlive any later use of run->params.
    run->params = FilterInfoParams{run->handle, info, options};
    run->result = module.fltInfo(&run->params);
    (void)kernelClose(run->handle);
}

RowSeen& rowSeen() {
    static RowSeen seen;
    return seen;
}

int32_t recordRow(FileInfoRecord* fileInfo, BitmapRecord* bitmap, const uint8_t*, uint32_t, int32_t,
                  int32_t, uintptr_t userData) {
    RowSeen& seen = rowSeen();
    ++seen.calls;
    seen.fileInfo = fileInfo;
    seen.bitmap = bitmap;
    seen.userData = userData;
    return RC_OK;
}

} // namespace binary_test
