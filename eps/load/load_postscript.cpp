// PostScript load: the PostScript section is copied into a temporary file of its own, and the
// PostScript sibling loads that file by name through a copy of the caller's block.
//
// The temporary file holds the user's document: it is created exclusively, readable by its
// owner only, and deleted on every path once it exists. The release order differs from path
// to path, so each exit spells out its own sequence.
#include <cstring>

#include "eps/kernel/kernel.h"
#include "eps/load/load.h"
#include "eps/probe/binary_header.h"
#include "eps/probe/probe.h"
#include "eps/siblings/section_window.h"
#include "platform/windows_api.h"

namespace {

constexpr int32_t kNameBufferBytes = 10000;
constexpr size_t kNameBufferClearedBytes = 5000;
constexpr DWORD kTempPathChars = 260;
constexpr char16_t kTempPrefix[] = u"eps";

} // namespace

int32_t loadPostScriptSection(FilterLoadParams* params) {
    if (params->fileName == nullptr)
        return RC_BAD_PARAMETER;
    const KernelHandle source =
        kernelOpen(params->fileName, KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    if (source == KERNEL_NO_HANDLE)
        return RC_OPEN_FAILED;

    uint8_t head[kEpsHeadBytes];
    if (kernelRead(source, head, kEpsHeadBytes) != kEpsHeadBytes) {
        (void)kernelClose(source);
        return RC_READ_FAILED;
    }
    const BinaryEpsHeader header = readBinaryEpsHeader(head);
    if (!hasBinaryEpsMagic(head) || header.postScriptOffset == 0 || header.postScriptLength == 0) {
        (void)kernelClose(source);
        return RC_BAD_FORMAT;
    }

    // The sibling gets a copy of the whole block that names the temporary file instead.
    FilterLoadParams copy = *params;
    auto* nameBuffer = static_cast<char16_t*>(kernelAlloc(kNameBufferBytes));
    if (nameBuffer == nullptr) {
        (void)kernelClose(source);
        return RC_NO_MEMORY;
    }
    std::memset(nameBuffer, 0, kNameBufferClearedBytes);
    copy.fileName = nameBuffer;

    // A directory that does not fit the buffer counts as none: the platform then reports the
    // size it needs and leaves the buffer unwritten.
    char16_t directory[kTempPathChars];
    char16_t tempName[kTempPathChars];
    const DWORD directoryLength = GetTempPathW(kTempPathChars, directory);
    if (directoryLength == 0 || directoryLength >= kTempPathChars ||
        GetTempFileNameW(directory, kTempPrefix, 0, tempName) == 0) {
        kernelFree(nameBuffer);
        (void)kernelClose(source);
        return RC_CREATE_FAILED;
    }

    // A section that reaches past the end of the file is refused before its buffer is
    // allocated: a small hostile file must not make us allocate gigabytes.
    const int64_t offset = header.postScriptOffset;
    const int64_t length = header.postScriptLength;
    const int32_t fileSize = kernelSeek(source, 0, KERNEL_SEEK_END);
    if (fileSize < 0 || offset + length > fileSize) {
        kernelFree(nameBuffer);
        (void)kernelClose(source);
        (void)DeleteFileW(tempName);
        return RC_READ_FAILED;
    }
    const auto sectionLength = static_cast<int32_t>(length);
    void* section = kernelAlloc(sectionLength);
    if (section == nullptr) {
        kernelFree(nameBuffer);
        (void)kernelClose(source);
        (void)DeleteFileW(tempName);
        return RC_NO_MEMORY;
    }
    (void)kernelSeek(source, static_cast<int32_t>(offset), KERNEL_SEEK_SET);
    // Only bytes that a read delivered may reach the temporary file.
    if (kernelRead(source, section, sectionLength) != sectionLength) {
        kernelFree(section);
        kernelFree(nameBuffer);
        (void)kernelClose(source);
        (void)DeleteFileW(tempName);
        return RC_READ_FAILED;
    }

    const KernelHandle temp =
        kernelOpen(tempName, KERNEL_OPEN_CREATE | KERNEL_OPEN_READWRITE, KERNEL_MODE_WRITABLE);
    if (temp == KERNEL_NO_HANDLE) {
        kernelFree(section);
        kernelFree(nameBuffer);
        (void)kernelClose(source);
        (void)DeleteFileW(tempName);
        return RC_CREATE_FAILED;
    }
    size_t nameLength = 0;
    while (tempName[nameLength] != 0)
        ++nameLength;
    std::memcpy(nameBuffer, tempName, (nameLength + 1) * sizeof(char16_t));

    if (kernelWrite(temp, section, sectionLength) != sectionLength) {
        kernelFree(nameBuffer);
        kernelFree(section);
        (void)kernelClose(temp);
        (void)kernelClose(source);
        (void)DeleteFileW(tempName);
        return RC_WRITE_FAILED;
    }
    (void)kernelClose(temp);
    (void)kernelClose(source);

    // The copy carries the caller's bitmap, rowCallback and userData.
    const int32_t result = siblingLoad(&copy, kSiblingPostScript);
    (void)DeleteFileW(tempName);
    kernelFree(nameBuffer);
    kernelFree(section);
    return result;
}
