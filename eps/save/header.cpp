// Lines 2 to 19 of the file: a PostScript procedure that draws width x height 8-bit samples
// read as hexadecimal text, scaled to the size in points, first row at the top.
#include "eps/save/header.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "eps/kernel/kernel.h"

namespace {

// The procedure and its call never change.
constexpr const char* kProgramLines[] = {
    "/picstr width string def\r\n",
    "/dopic {\r\n",
    "gsave\r\n",
    "width height 8\r\n",
    "[width 0 0 height neg 0 height]\r\n",
    "{currentfile picstr readhexstring pop}\r\n",
    "image\r\n",
    "grestore\r\n",
    "} def\r\n",
    "pixwidth pixheight scale\r\n",
    "dopic\r\n",
};

// Formats one line in lineBuffer and writes it; the count written is not examined.
__attribute__((format(printf, 3, 4))) void writeFormatted(KernelHandle file, char* lineBuffer,
                                                          const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(lineBuffer, kLineBufferBytes, format, arguments);
    va_end(arguments);
    if (length > 0)
        (void)kernelWrite(file, lineBuffer, length);
}

} // namespace

bool writeText(KernelHandle file, const char* text) {
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    return kernelWrite(file, text, length) == length;
}

void writeHeaderLines(KernelHandle file, char* lineBuffer, const BitmapRecord& work,
                      int32_t widthPoints, int32_t heightPoints) {
    // Sizes in pixels and in points appear as unsigned numbers, except in the bounding box.
    const auto pixelsWide = static_cast<uint32_t>(work.width);
    const auto pixelsHigh = static_cast<uint32_t>(work.height);
    writeFormatted(file, lineBuffer, "%%%%TemplateBox:0 0 %u %u\r\n", pixelsWide, pixelsHigh);
    writeFormatted(file, lineBuffer, "%%%%BoundingBox: 0 0 %d %d\r\n", widthPoints, heightPoints);
    (void)writeText(file, "%%PageOrigin:0 0\r\n");
    writeFormatted(file, lineBuffer, "/width %u def\r\n", pixelsWide);
    writeFormatted(file, lineBuffer, "/height %u def\r\n", pixelsHigh);
    writeFormatted(file, lineBuffer, "/pixwidth %u def\r\n", static_cast<uint32_t>(widthPoints));
    writeFormatted(file, lineBuffer, "/pixheight %u def\r\n", static_cast<uint32_t>(heightPoints));
    for (const char* line : kProgramLines)
        (void)writeText(file, line);
}
