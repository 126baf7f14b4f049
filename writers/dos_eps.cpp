// The DOS EPS container around a plain EPS writer. The header's lengths are known only when
// the section is written, so the header goes in last, over 30 bytes kept free at the start.
#include "writers/dos_eps.h"

#include <climits>

#include "eps/kernel/kernel.h"

namespace {

// The kernel's open and close while the section writer runs, and what they stand in for.
struct SectionOutput {
    KernelOpenOp openOp;
    KernelCloseOp closeOp;
    uintptr_t openData;
    uintptr_t closeData;
    KernelHandle file;
    bool handedOut;
};

SectionOutput& outputOf(uintptr_t data) {
    return *reinterpret_cast<SectionOutput*>(data);
}

// The writer's one output is the file already open; any later open is an ordinary one.
KernelHandle sectionOpen(const char16_t* name, int32_t flags, int32_t mode, uintptr_t data) {
    SectionOutput& output = outputOf(data);
    if (output.handedOut)
        return output.openOp(name, flags, mode, output.openData);
    output.handedOut = true;
    return output.file;
}

// The file is ours: it stays open for the preview and the header.
int32_t sectionClose(KernelHandle handle, uintptr_t data) {
    SectionOutput& output = outputOf(data);
    if (handle == output.file)
        return 0;
    return output.closeOp(handle, output.closeData);
}

// Exchanges the kernel's open and close for the section's on construction and back on
// destruction; the same call does both.
class SectionRedirect {
  public:
    explicit SectionRedirect(SectionOutput& output) : output_(output) { exchange(); }
    ~SectionRedirect() { exchange(); }
    SectionRedirect(const SectionRedirect&) = delete;
    SectionRedirect& operator=(const SectionRedirect&) = delete;

  private:
    void exchange() {
        (void)kernelRedirectIO(&output_.openOp, nullptr, nullptr, nullptr, &output_.closeOp,
                               &output_.openData, nullptr, nullptr, nullptr, &output_.closeData);
    }
    SectionOutput& output_;
};

void putLittleEndian(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

bool writeAll(KernelHandle file, const void* bytes, int32_t length) {
    return kernelWrite(file, bytes, length) == length;
}

int32_t writeSections(KernelHandle file, PostScriptSectionWriter writePostScript, uintptr_t data,
                      const char16_t* fileName, const uint8_t* tiff, int32_t tiffLength) {
    uint8_t header[kDosEpsHeaderBytes] = {};
    if (!writeAll(file, header, kDosEpsHeaderBytes))
        return RC_WRITE_FAILED;
    int32_t result = RC_OK;
    SectionOutput output{sectionOpen, sectionClose, 0, 0, file, false};
    output.openData = output.closeData = reinterpret_cast<uintptr_t>(&output);
    {
        const SectionRedirect redirect(output);
        result = writePostScript(fileName, data);
    }
    if (result != RC_OK)
        return result;
    const int32_t sectionEnd = kernelSeek(file, 0, KERNEL_SEEK_CUR);
    if (!output.handedOut || sectionEnd <= kDosEpsHeaderBytes ||
        int64_t{sectionEnd} + tiffLength > INT32_MAX)
        return RC_WRITE_FAILED;
    if (!writeAll(file, tiff, tiffLength))
        return RC_WRITE_FAILED;

    static constexpr uint8_t kMagic[4] = {0xC5, 0xD0, 0xD3, 0xC6};
    for (int i = 0; i < 4; ++i)
        header[i] = kMagic[i];
    putLittleEndian(header + 4, kDosEpsHeaderBytes);
    putLittleEndian(header + 8, uint32_t(sectionEnd - kDosEpsHeaderBytes));
    putLittleEndian(header + 20, uint32_t(sectionEnd));
    putLittleEndian(header + 24, uint32_t(tiffLength));
    header[28] = header[29] = 0xFF; // no checksum
    if (kernelSeek(file, 0, KERNEL_SEEK_SET) != 0 || !writeAll(file, header, kDosEpsHeaderBytes))
        return RC_WRITE_FAILED;
    return RC_OK;
}

} // namespace

int32_t writeDosEps(const char16_t* fileName, PostScriptSectionWriter writePostScript,
                    uintptr_t data, const uint8_t* tiff, int32_t tiffLength) {
    if (fileName == nullptr || writePostScript == nullptr || tiff == nullptr || tiffLength < 1 ||
        tiffLength > INT32_MAX - kDosEpsHeaderBytes)
        return RC_BAD_PARAMETER;
    const KernelHandle file =
        kernelOpen(fileName, KERNEL_OPEN_CREATE | KERNEL_OPEN_READWRITE, KERNEL_MODE_WRITABLE);
    if (file == KERNEL_NO_HANDLE)
        return RC_CREATE_FAILED;
    int32_t result = writeSections(file, writePostScript, data, fileName, tiff, tiffLength);
    // Closing writes what the kernel still buffers; a failure there loses the file's end.
    if (kernelClose(file) != 0 && result == RC_OK)
        result = RC_WRITE_FAILED;
    return result;
}
