// A stand-in for one sibling filter: does what the test scripted in the control block and
// records what it saw. Built once per sibling index (DOUBLE_INDEX), and once more without
// fltLoad (DOUBLE_WITHOUT_LOAD).
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "host/obrilk.h"
#include "host/test_controls.h"
#include "platform/utf16.h"
#include "tests/binary/doubles/double_control.h"

#ifndef DOUBLE_INDEX
#error "DOUBLE_INDEX names the sibling this double stands for"
#endif

namespace {

// DOUBLE_INDEX must be 0, 1 or 2, since doubleControl gives null for anything else.
DoubleControl& control() {
    return *doubleControl(DOUBLE_INDEX);
}

void noteCurrentDirectory(char* out) {
    if (getcwd(out, DOUBLE_PATH_BYTES) == nullptr)
        out[0] = 0;
}

// Reads the operations in force by exchanging twice.
void noteOperationsInForce(DoubleRecord& record) {
    KernelOpenOp open = kernelFileOpen;
    KernelSeekOp seek = kernelFileSeek;
    KernelCloseOp close = kernelFileClose;
    uintptr_t openData = 0;
    uintptr_t seekData = 0;
    uintptr_t closeData = 0;
    (void)kernelRedirectIO(&open, nullptr, nullptr, &seek, &close, &openData, nullptr, nullptr,
                           &seekData, &closeData);
    // The locals now hold what was in force, while the kernel runs on its own operations. They
    // must be recorded before the second exchange, which hands them back and brings the kernel's
    // own out again.
    record.openInForce = open;
    record.seekInForce = seek;
    record.closeInForce = close;
    record.openDataInForce = openData;
    record.seekDataInForce = seekData;
    record.closeDataInForce = closeData;
    (void)kernelRedirectIO(&open, nullptr, nullptr, &seek, &close, &openData, nullptr, nullptr,
                           &seekData, &closeData);
}

void seekAndRead(KernelHandle handle, const DoubleScript& script, DoubleRecord& record) {
    for (int32_t i = 0; i < script.seekCount && i < DOUBLE_MAX_SEEKS; ++i)
        record.seekResults[i] = kernelSeek(handle, script.seeks[i].offset, script.seeks[i].origin);
    // Reading to the end stops at the 65536 bytes the record can hold, and a larger readCount is
    // cut to that too.
    int32_t want = script.readCount == DOUBLE_READ_TO_END ? DOUBLE_MAX_BYTES : script.readCount;
    if (want > DOUBLE_MAX_BYTES)
        want = DOUBLE_MAX_BYTES;
    while (record.bytesRead < want) {
        const int32_t n =
            kernelRead(handle, record.bytes + record.bytesRead, want - record.bytesRead);
        if (n <= 0)
            break;
        record.bytesRead += n;
        // A fixed count gets a single read, so a short one stays visible: 100 asked with 40 left
        // records 40.
        if (script.readCount != DOUBLE_READ_TO_END)
            break;
    }
}

// Picture mode: the magic of the format this double stands for.
bool startsWithOwnMagic(KernelHandle handle) {
    // Compared with memcmp over four bytes, because the TIFF magic contains a zero byte that would
    // end a string comparison.
    static const char* const kMagic[3] = {"%!PS", "II*\0", "\xD7\xCD\xC6\x9A"};
    char start[4];
    (void)kernelSeek(handle, 0, KERNEL_SEEK_SET);
    return kernelRead(handle, start, 4) == 4 && std::memcmp(start, kMagic[DOUBLE_INDEX], 4) == 0;
}

int32_t describePicture(FilterInfoParams* params) {
    if (!startsWithOwnMagic(params->fileHandle))
        return RC_FAILURE;
    FileInfoRecord* info = params->fileInfo;
    // Gives 1100, 1101 or 1102, so the format tells which double answered.
    info->format = 1100 + DOUBLE_INDEX;
    info->width = DOUBLE_PICTURE_WIDTH;
    info->height = DOUBLE_PICTURE_HEIGHT;
    info->bitsPerPixel = 8;
    info->imageSize = DOUBLE_PICTURE_WIDTH * DOUBLE_PICTURE_HEIGHT;
    return RC_OK;
}

#ifndef DOUBLE_WITHOUT_LOAD
int32_t loadPicture(FilterLoadParams* params) {
    const KernelHandle handle =
        kernelOpen(params->fileName, KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    if (handle == KERNEL_NO_HANDLE)
        return RC_OPEN_FAILED;
    // The file is needed only for the magic, so it is closed before the answer is used and no
    // later return leaves it open.
    const bool ours = startsWithOwnMagic(handle);
    (void)kernelClose(handle);
    if (!ours)
        return RC_BAD_FORMAT;
    BitmapRecord* bitmap = params->bitmap;
    int32_t result = kernelInitBitmap(bitmap, bitmap->recordSize, DOUBLE_PICTURE_WIDTH,
                                      DOUBLE_PICTURE_HEIGHT, 8);
    // Stops at the first row the callback refuses and returns its result. Row 0 is 0F 1F 2F 3F
    // with the first flag, row 1 is 4F 5F 6F 7F with the last flag. The row buffer lives for one
    // pass only, so the callback must copy what it keeps.
    for (int32_t y = 0; result == RC_OK && y < DOUBLE_PICTURE_HEIGHT; ++y) {
        uint8_t row[DOUBLE_PICTURE_WIDTH];
        for (int32_t x = 0; x < DOUBLE_PICTURE_WIDTH; ++x)
            row[x] = DOUBLE_PICTURE_SAMPLE(x, y);
        uint32_t flags = ROW_FLAGS_ALWAYS;
        flags |= y == 0 ? ROW_FLAG_FIRST : 0;
        flags |= y == DOUBLE_PICTURE_HEIGHT - 1 ? ROW_FLAG_LAST : 0;
        result = params->rowCallback(params->fileInfo, bitmap, row, flags, y, 1, params->userData);
    }
    return result;
}
#endif

// Runs while the library is being loaded, so cwdAtLoad shows the current directory at that moment.
__attribute__((constructor)) void loaded() {
    ++control().lifecycle.loads;
    noteCurrentDirectory(control().lifecycle.cwdAtLoad);
}

__attribute__((destructor)) void unloaded() {
    ++control().lifecycle.unloads;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t fltInfo(FilterInfoParams* params) {
    const DoubleScript& script = control().script;
    DoubleRecord& record = control().record;
    ++record.infoCalls;
    // Picture mode records only the call count; the other record fields keep their earlier values.
    if (script.picture != 0)
        return describePicture(params);
    record.infoParams = params;
    record.handle = params->fileHandle;
    record.loadOptions = params->loadOptions;
    // Copied as a value, since the options block may be gone or changed when the test looks.
    record.loadOptionsFlags = params->loadOptions != nullptr ? params->loadOptions->flags : 0;
    noteCurrentDirectory(record.cwdDuringCall);
    noteOperationsInForce(record);
    seekAndRead(params->fileHandle, script, record);
    // Written whatever infoResult says, so a test can pair a failure with a changed format.
    if (script.stampFormat != 0)
        params->fileInfo->format = script.stampFormat;
    return script.infoResult;
}

#ifndef DOUBLE_WITHOUT_LOAD
extern "C" __attribute__((visibility("default"))) int32_t fltLoad(FilterLoadParams* params) {
    const DoubleScript& script = control().script;
    DoubleRecord& record = control().record;
    ++record.loadCalls;
    if (script.picture != 0)
        return loadPicture(params);
    record.loadParamsAddress = params;
    record.loadParams = *params;
    if (params->fileInfo != nullptr)
        record.fileInfoAtLoad = *params->fileInfo;
    noteCurrentDirectory(record.cwdDuringCall);
    noteOperationsInForce(record);
    size_t n = 0;
    // A null name gives an empty string; a long one is cut to 1023 characters to leave room for
    // the terminator.
    for (; params->fileName != nullptr && params->fileName[n] != 0 && n + 1 < DOUBLE_NAME_CHARS;
         ++n)
        record.nameOpened[n] = params->fileName[n];
    record.nameOpened[n] = 0;
    struct stat info {};
    if (stat(utf16ToUtf8(params->fileName).c_str(), &info) == 0)
        record.fileMode = static_cast<int32_t>(info.st_mode & 07777);

    record.handle = kernelOpen(params->fileName, KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    // The scripted result is returned even when the open fails; the test sees the failure in
    // record.handle.
    if (record.handle == KERNEL_NO_HANDLE)
        return script.loadResult;
    seekAndRead(record.handle, script, record);
    record.closeResult = kernelClose(record.handle);
    // The handle is already closed here. At most 64 bytes are asked for, and only the result is
    // kept.
    if (script.readAfterClose > 0) {
        uint8_t more[64];
        const int32_t want = script.readAfterClose < 64 ? script.readAfterClose : 64;
        record.readAfterCloseResult = kernelRead(record.handle, more, want);
    }
    record.openHandlesAfterClose = kernelTestOpenHandles();
    if (script.deliverRow != 0) {
        // A single row is both first and last. The callback's answer is recorded but does not
        // change the returned result.
        const uint8_t row[4] = {1, 2, 3, 4};
        record.rowResult = params->rowCallback(params->fileInfo, params->bitmap, row,
                                               ROW_FLAGS_ALWAYS | ROW_FLAG_FIRST | ROW_FLAG_LAST, 0,
                                               1, params->userData);
    }
    return script.loadResult;
}
#endif
