// One row's data lines, written straight from the line buffer: the kernel buffers its files,
// so a kernelWrite per line costs a copy, not a system call.
#include "eps/save/data_lines.h"

#include "eps/kernel/kernel.h"
#include "eps/save/hex_encode.h"

namespace {

constexpr int32_t kBytesPerLine = 60; // 120 digits

// Puts CR LF after `digits` digits; returns the length of the line.
int32_t endLine(char* lineBuffer, int32_t digits) {
    lineBuffer[digits] = '\r';
    lineBuffer[digits + 1] = '\n';
    return digits + 2;
}

} // namespace

int32_t writeDataRow(KernelHandle file, char* lineBuffer, const uint8_t* row, int32_t width) {
    int32_t left = width > 0 ? width : 0;
    for (; left >= kBytesPerLine; left -= kBytesPerLine, row += kBytesPerLine) {
        encodeHex(row, kBytesPerLine, lineBuffer);
        (void)kernelWrite(file, lineBuffer, endLine(lineBuffer, 2 * kBytesPerLine));
    }
    encodeHex(row, static_cast<size_t>(left), lineBuffer);
    const int32_t length = endLine(lineBuffer, 2 * left);
    return kernelWrite(file, lineBuffer, length) == length ? RC_OK : RC_WRITE_FAILED;
}
