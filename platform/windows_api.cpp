// The Windows calls of the EPS module over POSIX.
//
// A module handle points to a ModuleRecord: the dlopen handle and the module's absolute path,
// resolved when the handle is made. Handles from LoadLibraryW are heap records released by
// FreeLibrary; handles from platformModuleOf live in a small static table, because the load
// and unload hooks that ask for them run while the process's static objects are being built or
// torn down.
//
// Names are converted in fixed buffers, never on the heap: the EPS module links no C++ runtime
// library, which would cost every process that loads it most of a millisecond.
#include "platform/windows_api.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/utf16_bounded.h"

namespace {

// A UTF-8 path of PATH_MAX bytes never needs more UTF-16 units than bytes.
constexpr size_t kRecordPathChars = PATH_MAX;
// The caller's buffer for a temporary file name holds 260 characters, as on the platform.
constexpr size_t kTempNameChars = 260;

struct ModuleRecord {
    void* library;     // dlopen handle; null for a record of platformModuleOf
    const void* base;  // load address, the key of platformModuleOf's records
    size_t pathLength; // characters, terminator excluded
    char16_t path[kRecordPathChars + 1];
};

constexpr int kOwnRecordSlots = 4;
ModuleRecord ownRecords[kOwnRecordSlots];

UINT errorMode = 0;
unsigned nextTempNumber = 0;

// A wide name as the system's UTF-8 path; ok is false for a null name or one longer than any
// path the system accepts.
struct NativePath {
    char text[PATH_MAX];
    bool ok;

    explicit NativePath(const char16_t* name)
        : ok(name != nullptr && copyUtf16AsUtf8(name, text, sizeof text) < sizeof text) {
        if (name == nullptr)
            text[0] = 0;
    }
};

// Stores path, made absolute, in record; false when it does not fit.
bool setRecordPath(ModuleRecord& record, const char* path) {
    char* resolved = realpath(path, nullptr);
    const size_t length =
        copyUtf8AsUtf16(resolved != nullptr ? resolved : path, record.path, kRecordPathChars + 1);
    std::free(resolved);
    if (length > kRecordPathChars)
        return false;
    record.pathLength = length;
    return true;
}

// Copies text into buffer the way the platform does: cut and terminated when it does not fit.
DWORD copyOut(const char16_t* text, size_t length, char16_t* buffer, DWORD size) {
    if (buffer == nullptr || size == 0 || length == 0)
        return 0;
    if (length >= size) {
        std::memcpy(buffer, text, (size - 1) * sizeof(char16_t));
        buffer[size - 1] = 0;
        return size;
    }
    std::memcpy(buffer, text, length * sizeof(char16_t));
    buffer[length] = 0;
    return static_cast<DWORD>(length);
}

// Converts text, with a separator added when asked, into buffer when it fits with its
// terminator; otherwise writes nothing and returns the size needed, terminator included.
DWORD convertIfFits(const char* text, bool addSeparator, char16_t* buffer, DWORD size) {
    const size_t length = copyUtf8AsUtf16(text, nullptr, 0) + (addSeparator ? 1 : 0);
    if (buffer == nullptr || length + 1 > size)
        return static_cast<DWORD>(length + 1);
    (void)copyUtf8AsUtf16(text, buffer, size);
    if (addSeparator) {
        buffer[length - 1] = u'/';
        buffer[length] = 0;
    }
    return static_cast<DWORD>(length);
}

// A temporary file name being put together; overflowed once it would not fit the caller's
// buffer with its terminator.
struct TempName {
    char16_t text[kTempNameChars];
    size_t length = 0;
    bool overflowed = false;

    void append(char16_t unit) {
        if (length + 1 < kTempNameChars)
            text[length++] = unit;
        else
            overflowed = true;
        text[length] = 0;
    }

    void append(const char16_t* units, size_t most) {
        for (size_t i = 0; i < most && units[i] != 0; ++i)
            append(units[i]);
    }

    void appendHex(unsigned number) {
        static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
        char16_t digits[2 * sizeof number];
        size_t count = 0;
        do {
            digits[count++] = kDigits[number & 0xF];
            number >>= 4;
        } while (number != 0);
        while (count > 0)
            append(digits[--count]);
    }
};

// directory + separator + up to three characters of prefix + hex digits + ".tmp"
TempName tempNameOf(const char16_t* directory, const char16_t* prefix, unsigned number) {
    TempName name;
    name.text[0] = 0;
    name.append(directory, SIZE_MAX);
    if (name.length > 0 && name.text[name.length - 1] != u'/')
        name.append(u'/');
    if (prefix != nullptr)
        name.append(prefix, 3);
    name.appendHex(number);
    name.append(u".tmp", 4);
    return name;
}

void storeName(const TempName& name, char16_t* tempFileName) {
    std::memcpy(tempFileName, name.text, (name.length + 1) * sizeof(char16_t));
}

} // namespace

HMODULE platformModuleOf(void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return nullptr;
    ModuleRecord* empty = nullptr;
    for (ModuleRecord& record : ownRecords) {
        if (record.base == info.dli_fbase && record.pathLength != 0)
            return &record;
        if (empty == nullptr && record.pathLength == 0)
            empty = &record;
    }
    if (empty == nullptr || !setRecordPath(*empty, info.dli_fname))
        return nullptr;
    empty->library = nullptr;
    empty->base = info.dli_fbase;
    return empty;
}

HMODULE LoadLibraryW(const char16_t* fileName) {
    const NativePath name(fileName);
    if (!name.ok || name.text[0] == 0)
        return nullptr;
    void* library = dlopen(name.text, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;
    auto* record = static_cast<ModuleRecord*>(std::calloc(1, sizeof(ModuleRecord)));
    if (record == nullptr) {
        dlclose(library);
        return nullptr;
    }
    record->library = library;
    // The loader's name for the file it found, made absolute.
    link_map* map = nullptr;
    const bool named = dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr &&
                       map->l_name != nullptr && map->l_name[0] != 0;
    if (!setRecordPath(*record, named ? map->l_name : name.text))
        record->pathLength = 0;
    return record;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    auto* record = static_cast<ModuleRecord*>(module);
    if (record == nullptr || name == nullptr)
        return nullptr;
    if (record->library != nullptr)
        return dlsym(record->library, name);
    // A record of platformModuleOf: look the module up without keeping a reference.
    const NativePath path(record->path);
    void* library = path.ok ? dlopen(path.text, RTLD_LAZY | RTLD_NOLOAD) : nullptr;
    if (library == nullptr)
        return nullptr;
    void* symbol = dlsym(library, name);
    dlclose(library);
    return symbol;
}

BOOL FreeLibrary(HMODULE module) {
    auto* record = static_cast<ModuleRecord*>(module);
    if (record == nullptr || record->library == nullptr)
        return 0;
    const bool closed = dlclose(record->library) == 0;
    std::free(record);
    return closed ? 1 : 0;
}

DWORD GetModuleFileNameW(HMODULE module, char16_t* fileName, DWORD size) {
    if (module == nullptr) {
        // The executable's own path.
        char path[PATH_MAX + 1];
        const ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
        if (n <= 0)
            return 0;
        path[n] = 0;
        char16_t wide[PATH_MAX + 1];
        const size_t length = copyUtf8AsUtf16(path, wide, sizeof wide / sizeof wide[0]);
        return copyOut(wide, length, fileName, size);
    }
    const auto* record = static_cast<const ModuleRecord*>(module);
    return copyOut(record->path, record->pathLength, fileName, size);
}

UINT SetErrorMode(UINT mode) {
    const UINT previous = errorMode;
    errorMode = mode;
    return previous;
}

DWORD GetCurrentDirectoryW(DWORD size, char16_t* buffer) {
    char* directory = getcwd(nullptr, 0);
    if (directory == nullptr)
        return 0;
    const DWORD result = convertIfFits(directory, false, buffer, size);
    std::free(directory);
    return result;
}

BOOL SetCurrentDirectoryW(const char16_t* path) {
    const NativePath native(path);
    return native.ok && chdir(native.text) == 0 ? 1 : 0;
}

DWORD GetTempPathW(DWORD size, char16_t* buffer) {
    const char* variable = std::getenv("TMPDIR");
    const char* directory = variable != nullptr && variable[0] != 0 ? variable : "/tmp/";
    return convertIfFits(directory, directory[std::strlen(directory) - 1] != '/', buffer, size);
}

UINT GetTempFileNameW(const char16_t* directory, const char16_t* prefix, UINT unique,
                      char16_t* tempFileName) {
    if (directory == nullptr || tempFileName == nullptr)
        return 0;
    if (unique != 0) {
        const TempName name = tempNameOf(directory, prefix, unique & 0xFFFF);
        if (name.overflowed)
            return 0;
        storeName(name, tempFileName);
        return unique & 0xFFFF;
    }

    if (nextTempNumber == 0)
        nextTempNumber = static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr));
    for (unsigned attempt = 0; attempt < 0x10000; ++attempt) {
        const unsigned number = nextTempNumber++ & 0xFFFF;
        if (number == 0)
            continue;
        const TempName name = tempNameOf(directory, prefix, number);
        const NativePath path(name.text);
        if (name.overflowed || !path.ok)
            return 0;
        // Exclusive and owner-only: the file will hold the user's document.
        const int fd = open(path.text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            storeName(name, tempFileName);
            return number;
        }
        if (errno != EEXIST)
            return 0;
    }
    return 0;
}

BOOL DeleteFileW(const char16_t* fileName) {
    const NativePath path(fileName);
    return path.ok && unlink(path.text) == 0 ? 1 : 0;
}
