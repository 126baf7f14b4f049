// Sibling filter registry: a static table of the three filter modules that lie beside this
// one, each loaded the first time it is needed and kept until the last detach.
//
// Process-wide and unguarded: calls into the module do not overlap.
#include "eps/siblings/registry.h"

#include "platform/windows_api.h"

namespace {

constexpr DWORD kPathChars = 512;
constexpr DWORD kDirectoryChars = 260;
// No critical-error message boxes, no open-file error message box.
constexpr UINT kLoadErrorMode = 0x8001;
// Handles below this value are failures.
constexpr uintptr_t kFirstValidHandle = 32;

constexpr const char16_t* kSiblingFileNames[kSiblingCount] = {
    u"VANTRICE.DLL", // PostScript rasterising filter
    u"QUELLOR.DLL",  // TIFF filter
    u"DRUMBEY.DLL",  // WMF filter
};

SiblingFilterEntry siblings[kSiblingCount] = {};
void* ownModule = nullptr;
int32_t attachCount = 0;

size_t lengthOf(const char16_t* text) {
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// Index just past the last occurrence of mark at or after from; from when there is none.
size_t pastLast(const char16_t* path, size_t from, char16_t mark) {
    size_t start = from;
    for (size_t i = from; path[i] != 0; ++i) {
        if (path[i] == mark)
            start = i + 1;
    }
    return start;
}

// Where the bare file name starts: after the last ":", then after the last "\" from there,
// then after the last "/" from there.
size_t bareNameStart(const char16_t* path) {
    size_t start = pastLast(path, 0, u':');
    start = pastLast(path, start, u'\\');
    return pastLast(path, start, u'/');
}

template <typename Entry> Entry entryPoint(HMODULE module, const char* name) {
    return reinterpret_cast<Entry>(GetProcAddress(module, name));
}

} // namespace

SiblingFilterEntry* siblingEntry(int32_t index) {
    if (index < 0 || index >= kSiblingCount)
        return nullptr;
    return &siblings[index];
}

bool ensureSiblingLoaded(void* module, int32_t index) {
    SiblingFilterEntry* entry = siblingEntry(index);
    if (entry == nullptr)
        return false;
    if (entry->module != nullptr)
        return true;

    char16_t path[kPathChars];
    const DWORD pathLength = GetModuleFileNameW(module, path, kPathChars);
    if (pathLength >= kPathChars)
        return false; // cut short: the directory part cannot be trusted
    path[pathLength] = 0;

    // The sibling's name replaces the bare file name; it must fit with its terminator.
    const char16_t* siblingName = kSiblingFileNames[index];
    const size_t nameStart = bareNameStart(path);
    const size_t nameLength = lengthOf(siblingName);
    if (nameStart + nameLength + 1 > kPathChars)
        return false;

    // The sibling loads with this module's directory current, so that what it needs beside
    // itself is found.
    char16_t savedDirectory[kDirectoryChars];
    bool directorySaved = false;
    if (nameStart > 0) {
        const DWORD saved = GetCurrentDirectoryW(kDirectoryChars, savedDirectory);
        if (saved != 0 && saved < kDirectoryChars) {
            directorySaved = true;
            const char16_t cut = path[nameStart - 1];
            path[nameStart - 1] = 0; // the directory without its last separator
            (void)SetCurrentDirectoryW(path);
            path[nameStart - 1] = cut;
        }
    }

    for (size_t i = 0; i <= nameLength; ++i)
        path[nameStart + i] = siblingName[i];

    const UINT previousMode = SetErrorMode(kLoadErrorMode);
    entry->module = LoadLibraryW(path);
    (void)SetErrorMode(previousMode);

    bool loaded = false;
    if (reinterpret_cast<uintptr_t>(entry->module) >= kFirstValidHandle) {
        entry->infoEntry = entryPoint<FilterInfoEntry>(entry->module, "fltInfo");
        entry->loadEntry = entryPoint<FilterLoadEntry>(entry->module, "fltLoad");
        entry->saveEntry = entryPoint<FilterSaveEntry>(entry->module, "fltSave");
        loaded = true;
    } else {
        entry->module = nullptr;
    }

    if (directorySaved)
        (void)SetCurrentDirectoryW(savedDirectory);
    return loaded;
}

void unloadSiblings() {
    for (SiblingFilterEntry& entry : siblings) {
        if (entry.module == nullptr)
            continue;
        (void)FreeLibrary(entry.module);
        entry.module = nullptr;
        entry.infoEntry = nullptr;
        entry.loadEntry = nullptr;
    }
}

void* ownModuleHandle() {
    return ownModule;
}

int32_t moduleEntry(void* module, uint32_t reason, void*) {
    constexpr uint32_t kProcessDetach = 0;
    constexpr uint32_t kProcessAttach = 1;
    if (reason == kProcessAttach) {
        if (attachCount++ == 0)
            ownModule = module;
    } else if (reason == kProcessDetach) {
        if (--attachCount == 0)
            unloadSiblings();
    }
    return 1;
}
