// The colour writer's file: DSC comments with the exact size in points, the drawing procedure
// of the grey writer ("false N colorimage" for colour), the data lines of the module's own
// encoder, and the trailer.
#include "writers/colour_eps.h"

#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "eps/kernel/kernel.h"
#include "eps/save/data_lines.h"

namespace {

// The longest string a PostScript interpreter must provide.
constexpr int64_t kMaxStringBytes = 65535;
// Room for the data lines (122 bytes) and for every formatted line.
constexpr int32_t kLineBytes = 160;
// More than the comments, definitions, procedure and trailer take together.
constexpr int64_t kTextAroundBytes = 4096;

// The drawing procedure; the probe reads its operands through the definitions before it.
constexpr const char* kProcedureLines[] = {
    "/dopic {\r\n",
    "gsave\r\n",
    "width height 8\r\n",
    "[width 0 0 height neg 0 height]\r\n",
    "{currentfile picstr readhexstring pop}\r\n",
};
constexpr const char* kDrawLines[] = {
    "grestore\r\n", "} def\r\n", "gsave\r\n", "pixwidth pixheight scale\r\n", "dopic\r\n",
};
constexpr const char* kTrailerLines[] = {
    "grestore\r\n",
    "showpage\r\n",
    "%%Trailer\r\n",
    "%%EOF\r\n",
};

// A size in points, 72 / dotsPerInch per pixel, in ten-thousandths (rounded) and whole points
// (rounded up, so that the integer box holds the picture).
struct Points {
    int64_t tenThousandths;
    int64_t whole;
};

Points pointsOf(int32_t pixels, int32_t dotsPerInch) {
    const int64_t scaled = int64_t{pixels} * 72;
    return {(scaled * 10000 + dotsPerInch / 2) / dotsPerInch,
            (scaled + dotsPerInch - 1) / dotsPerInch};
}

// "45.75", "3000": exact decimal text, whatever the locale.
void formatPoints(int64_t tenThousandths, char* text, size_t capacity) {
    int length = std::snprintf(text, capacity, "%" PRId64 ".%04" PRId64, tenThousandths / 10000,
                               tenThousandths % 10000);
    while (length > 0 && text[length - 1] == '0')
        text[--length] = 0;
    if (length > 0 && text[length - 1] == '.')
        text[--length] = 0;
}

// The longest piece of a row, at most kMaxStringBytes, that divides it: readhexstring then
// fills its string exactly, row after row, and never reads past the samples.
int64_t pieceBytes(int64_t rowBytes) {
    for (int64_t pieces = (rowBytes + kMaxStringBytes - 1) / kMaxStringBytes;; ++pieces) {
        if (rowBytes % pieces == 0)
            return rowBytes / pieces;
    }
}

// Bytes of the data lines: 122 for every 60 samples, then the rest's digits and CR LF.
int64_t dataBytes(int64_t rowBytes, int64_t rows) {
    return rows * (rowBytes / 60 * 122 + rowBytes % 60 * 2 + 2);
}

// Writes through the kernel and remembers whether every byte was taken. The data lines' own
// writer looks only at a row's last write, so after each row the file's position is compared
// with the bytes that should stand before it.
struct TextOut {
    KernelHandle file;
    char* line;
    int64_t written = 0;
    bool failed = false;

    void put(const char* text, int32_t length) {
        written += length;
        if (kernelWrite(file, text, length) != length)
            failed = true;
    }
    void putRow(const uint8_t* samples, int32_t count) {
        written += dataBytes(count, 1);
        if (writeDataRow(file, line, samples, count) != RC_OK ||
            kernelSeek(file, 0, KERNEL_SEEK_CUR) != written)
            failed = true;
    }
    void put(const char* text) { put(text, static_cast<int32_t>(std::strlen(text))); }
    __attribute__((format(printf, 2, 3))) void format(const char* pattern, ...) {
        va_list arguments;
        va_start(arguments, pattern);
        const int length = std::vsnprintf(line, kLineBytes, pattern, arguments);
        va_end(arguments);
        if (length < 0 || length >= kLineBytes)
            failed = true;
        else
            put(line, length);
    }
};

void writeHeader(TextOut& out, int32_t width, int32_t height, int32_t components,
                 int32_t dotsPerInch) {
    const Points wide = pointsOf(width, dotsPerInch);
    const Points high = pointsOf(height, dotsPerInch);
    char pointsWide[32];
    char pointsHigh[32];
    formatPoints(wide.tenThousandths, pointsWide, sizeof pointsWide);
    formatPoints(high.tenThousandths, pointsHigh, sizeof pointsHigh);

    out.put("%!PS-Adobe-3.0 EPSF-3.0\r\n");
    out.format("%%%%BoundingBox: 0 0 %" PRId64 " %" PRId64 "\r\n", wide.whole, high.whole);
    out.format("%%%%HiResBoundingBox: 0 0 %s %s\r\n", pointsWide, pointsHigh);
    out.put("%%LanguageLevel: 1\r\n%%Extensions: CMYK\r\n%%EndComments\r\n");
    out.format("/width %d def\r\n", width);
    out.format("/height %d def\r\n", height);
    out.format("/pixwidth %s def\r\n", pointsWide);
    out.format("/pixheight %s def\r\n", pointsHigh);
    out.format("/picstr %" PRId64 " string def\r\n", pieceBytes(int64_t{components} * width));
    for (const char* text : kProcedureLines)
        out.put(text);
    if (components == 1)
        out.put("image\r\n");
    else
        out.format("false %d\r\ncolorimage\r\n", components);
    for (const char* text : kDrawLines)
        out.put(text);
}

} // namespace

int64_t hexEpsBytesAtMost(int32_t width, int32_t height, int32_t bitsPerPixel) {
    return dataBytes(int64_t{bitsPerPixel / 8} * width, height) + kTextAroundBytes;
}

int32_t checkColourEps(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t dotsPerInch) {
    if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return RC_BPP_UNSUPPORTED;
    if (dotsPerInch < 0 || dotsPerInch > kMaxDotsPerInch || width < 1 || height < 1)
        return RC_BAD_PARAMETER;
    const int32_t dpi = dotsPerInch == 0 ? kDefaultDotsPerInch : dotsPerInch;
    if (pointsOf(width, dpi).whole > INT32_MAX || pointsOf(height, dpi).whole > INT32_MAX)
        return RC_BAD_PARAMETER;
    // A kernel file ends before 2 GiB, which also keeps every row within what the module's
    // decoder takes.
    if (hexEpsBytesAtMost(width, height, bitsPerPixel) > INT32_MAX)
        return RC_BAD_PARAMETER;
    return RC_OK;
}

int32_t writeColourEps(FilterSaveParams* params, int32_t dotsPerInch) {
    if (params == nullptr || params->fileName == nullptr || params->bitmap == nullptr ||
        params->beginConvert == nullptr || params->convertRow == nullptr ||
        params->endConvert == nullptr)
        return RC_BAD_PARAMETER;
    BitmapRecord* const source = params->bitmap;
    const int32_t bitsPerPixel = params->bitsPerPixel;
    int32_t result = checkColourEps(source->width, source->height, bitsPerPixel, dotsPerInch);
    if (result != RC_OK)
        return result;
    const int32_t dpi = dotsPerInch == 0 ? kDefaultDotsPerInch : dotsPerInch;
    const int32_t components = bitsPerPixel / 8;
    const int32_t rowBytes = components * source->width;

    BitmapRecord* work = nullptr;
    uint8_t* rowBuffer = nullptr;
    uintptr_t context = 0;
    uint32_t flags = params->saveFlags | SAVEFLAG_WRITER_ROWS;
    result = params->beginConvert(source, &work, bitsPerPixel, &flags, &rowBuffer, 1,
                                  params->callbackData1, params->callbackData2, &context);
    params->saveFlags = flags;
    KernelHandle file = KERNEL_NO_HANDLE;
    if (result == RC_OK && rowBuffer == nullptr)
        result = RC_BAD_PARAMETER;
    if (result == RC_OK) {
        file = kernelOpen(params->fileName, KERNEL_OPEN_CREATE | KERNEL_OPEN_READWRITE,
                          KERNEL_MODE_WRITABLE);
        if (file == KERNEL_NO_HANDLE)
            result = RC_CREATE_FAILED;
    }
    if (result == RC_OK) {
        char line[kLineBytes];
        // Where the file starts for us: a DOS EPS file opens with its header before us.
        TextOut out{file, line, kernelSeek(file, 0, KERNEL_SEEK_CUR)};
        out.failed = out.written < 0;
        writeHeader(out, source->width, source->height, components, dpi);
        // The file holds the top row first, so a bottom-up bitmap is read from its last row.
        const bool bottomUp = source->viewPerspective == VIEW_BOTTOM_UP;
        for (int32_t y = 0; y < source->height && result == RC_OK && !out.failed; ++y) {
            const int32_t rowIndex = bottomUp ? source->height - 1 - y : y;
            result = params->convertRow(source, work, rowBuffer, rowIndex, 1, params->saveFlags,
                                        params->callbackData1, params->callbackData2, context);
            if (result == RC_OK)
                out.putRow(rowBuffer, rowBytes);
        }
        if (result == RC_OK) {
            for (const char* text : kTrailerLines)
                out.put(text);
        }
        if (result == RC_OK && out.failed)
            result = RC_WRITE_FAILED;
    }
    // Closing writes what the kernel still buffers; a failure there loses the file's end.
    if (file != KERNEL_NO_HANDLE && kernelClose(file) != 0 && result == RC_OK)
        result = RC_WRITE_FAILED;
    (void)params->endConvert(source, &work, &flags, &rowBuffer, &context);
    return result;
}
