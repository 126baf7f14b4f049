// The few Windows calls the EPS module makes, over POSIX. Results follow the Windows
// conventions: 0 (or null) for failure. Wide strings are UTF-16, converted to UTF-8 at the
// POSIX boundary.
#pragma once

#include <cstdint>

using HMODULE = void*;
using FARPROC = void*;
using BOOL = int32_t;
using DWORD = uint32_t;
using UINT = uint32_t;

// The handle of the module that contains address (for the module's own load hooks). Its file
// name is made absolute when the handle is made, so a later change of the current directory
// does not matter.
HMODULE platformModuleOf(void* address);

HMODULE LoadLibraryW(const char16_t* fileName);
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);
// Characters copied without the terminator; 0 on failure. A name that does not fit is cut
// and terminated, and size is returned (as the platform does).
DWORD GetModuleFileNameW(HMODULE module, char16_t* fileName, DWORD size);
UINT SetErrorMode(UINT mode);
// Characters copied without the terminator; 0 on failure; the size needed when it does not fit.
DWORD GetCurrentDirectoryW(DWORD size, char16_t* buffer);
BOOL SetCurrentDirectoryW(const char16_t* path);
// $TMPDIR or "/tmp/", with a trailing separator.
DWORD GetTempPathW(DWORD size, char16_t* buffer);
// With unique 0: creates a new empty file directory + prefix + hex digits + ".tmp"
// exclusively, readable and writable by its owner only; returns the unique number, 0 on
// failure.
UINT GetTempFileNameW(const char16_t* directory, const char16_t* prefix, UINT unique,
                      char16_t* tempFileName);
BOOL DeleteFileW(const char16_t* fileName);
