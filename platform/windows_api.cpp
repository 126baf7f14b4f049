// The Windows calls of the EPS module over POSIX.
//
// A module handle points to a ModuleRecord: the dlopen handle and the module's absolute path,
// resolved when the handle is made. Handles from LoadLibraryW are heap records released by
// FreeLibrary; handles from platformModuleOf live in a small static table, because the load
// and unload hooks that ask for them run while the process's static objects are being built or
// torn down.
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
#include <string>

#include "platform/utf16.h"

namespace {

// A UTF-8 path of PATH_MAX bytes never needs more UTF-16 units than bytes.
constexpr size_t kRecordPathChars = PATH_MAX;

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

// Stores path, made absolute, in record; false when it does not fit.
bool setRecordPath(ModuleRecord& record, const char* path) {
    char* resolved = realpath(path, nullptr);
    const std::u16string wide = utf8ToUtf16(resolved != nullptr ? resolved : path);
    std::free(resolved);
    if (wide.size() > kRecordPathChars)
        return false;
    std::memcpy(record.path, wide.data(), wide.size() * sizeof(char16_t));
    record.path[wide.size()] = 0;
    record.pathLength = wide.size();
    return true;
}

// The executable's own path, for a null module handle.
std::u16string executablePath() {
    char path[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
    if (n <= 0)
        return {};
    path[n] = 0;
    return utf8ToUtf16(path);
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

// Copies text into buffer when it fits with its terminator; otherwise writes nothing and
// returns the size needed, terminator included.
DWORD copyIfFits(const std::u16string& text, char16_t* buffer, DWORD size) {
    if (text.size() + 1 > size)
        return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

std::u16string hexOf(unsigned number) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string digits;
    do {
        digits.insert(digits.begin(), kDigits[number & 0xF]);
        number >>= 4;
    } while (number != 0);
    return digits;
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
    if (fileName == nullptr || fileName[0] == 0)
        return nullptr;
    void* library = dlopen(utf16ToUtf8(fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;
    auto* record = new ModuleRecord{};
    record->library = library;
    // The loader's name for the file it found, made absolute.
    link_map* map = nullptr;
    const bool named = dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr &&
                       map->l_name != nullptr && map->l_name[0] != 0;
    if (!setRecordPath(*record, named ? map->l_name : utf16ToUtf8(fileName).c_str()))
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
    void* library = dlopen(utf16ToUtf8(record->path).c_str(), RTLD_LAZY | RTLD_NOLOAD);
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
    delete record;
    return closed ? 1 : 0;
}

DWORD GetModuleFileNameW(HMODULE module, char16_t* fileName, DWORD size) {
    if (module == nullptr) {
        const std::u16string path = executablePath();
        return copyOut(path.data(), path.size(), fileName, size);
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
    const std::u16string wide = utf8ToUtf16(directory);
    std::free(directory);
    if (buffer == nullptr)
        return static_cast<DWORD>(wide.size() + 1);
    return copyIfFits(wide, buffer, size);
}

BOOL SetCurrentDirectoryW(const char16_t* path) {
    if (path == nullptr)
        return 0;
    return chdir(utf16ToUtf8(path).c_str()) == 0 ? 1 : 0;
}

DWORD GetTempPathW(DWORD size, char16_t* buffer) {
    const char* variable = std::getenv("TMPDIR");
    std::string directory = variable != nullptr && variable[0] != 0 ? variable : "/tmp/";
    if (directory.back() != '/')
        directory += '/';
    const std::u16string wide = utf8ToUtf16(directory);
    if (buffer == nullptr)
        return static_cast<DWORD>(wide.size() + 1);
    return copyIfFits(wide, buffer, size);
}

UINT GetTempFileNameW(const char16_t* directory, const char16_t* prefix, UINT unique,
                      char16_t* tempFileName) {
    // The caller's buffer holds 260 characters, as on the platform.
    constexpr size_t kNameChars = 260;
    if (directory == nullptr || tempFileName == nullptr)
        return 0;
    std::u16string base = directory;
    if (!base.empty() && base.back() != u'/')
        base += u'/';
    if (prefix != nullptr)
        base += std::u16string(prefix).substr(0, 3);

    const auto nameOf = [&base](unsigned number) { return base + hexOf(number) + u".tmp"; };
    const auto store = [tempFileName](const std::u16string& name) {
        std::memcpy(tempFileName, name.data(), name.size() * sizeof(char16_t));
        tempFileName[name.size()] = 0;
    };
    if (unique != 0) {
        const std::u16string name = nameOf(unique & 0xFFFF);
        if (name.size() + 1 > kNameChars)
            return 0;
        store(name);
        return unique & 0xFFFF;
    }

    if (nextTempNumber == 0)
        nextTempNumber = static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr));
    for (unsigned attempt = 0; attempt < 0x10000; ++attempt) {
        const unsigned number = nextTempNumber++ & 0xFFFF;
        if (number == 0)
            continue;
        const std::u16string name = nameOf(number);
        if (name.size() + 1 > kNameChars)
            return 0;
        // Exclusive and owner-only: the file will hold the user's document.
        const int fd = open(utf16ToUtf8(name.c_str()).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            store(name);
            return number;
        }
        if (errno != EEXIST)
            return 0;
    }
    return 0;
}

BOOL DeleteFileW(const char16_t* fileName) {
    if (fileName == nullptr)
        return 0;
    return unlink(utf16ToUtf8(fileName).c_str()) == 0 ? 1 : 0;
}
