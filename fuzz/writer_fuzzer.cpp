// fltSave driven by fuzzed bitmap sizes, row orders, callback results and kernel faults. The
// options come from the last bytes of the input, the row contents from the bytes in front.
//
// Every run is checked against a model of the writer built here from the file format: the
// result, the rows asked for and their order, that endConvert comes once and after the file
// is closed, the exact bytes of the file, and that the kernel is left as it was. A clean run
// whose picture the reader can take back is also read back with fltInfo and fltLoad.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "eps/filter/entry_points.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/read_back.h"
#include "host/test_controls.h"

namespace {

// These two values mean nothing to the writer. They are distinct markers that the callbacks
// compare, so a swapped, dropped or altered argument shows at once.
constexpr uintptr_t kData2 = 0x5EED0002;
constexpr uintptr_t kContext = 0xC0C0;
constexpr uint32_t kCallerFlags = 0x40001;
constexpr uint32_t kAddedByBegin = 0x10;

// One save's plan and its record. Its address travels as callbackData1 to beginConvert and
// convertRow, while endConvert reaches it through endScript. It must stay in place until fltSave
// has returned.
struct Script {
    // What the callbacks do.
    BitmapRecord* source = nullptr;
    // A value of 1 or more lets the save go on; anything lower ends it before the output file is
    // opened.
    int32_t beginResult = RC_OK;
    BitmapRecord work{};
    std::unique_ptr<uint8_t[]> rowBuffer; // exactly work.width bytes
    int32_t failConvertAtCall = 0;        // 1 = the first call; 0 = never
    int32_t convertFailure = RC_FAILURE;
    // Borrowed from the fuzz input, not copied.
    const uint8_t* pattern = nullptr;
    size_t patternSize = 0;
    int32_t openHandlesOutside = 0; // handles held when the file is not open
    // What they saw.
    int32_t beginCalls = 0;
    int32_t endCalls = 0;
    // Holds each row index asked for, including the one whose conversion fails; rowsGiven holds
    // only the rows that were delivered.
    std::vector<int32_t> rowsAsked;
    std::vector<std::vector<uint8_t>> rowsGiven;
    // Where the writer keeps its own variables, noted in beginConvert so that endConvert can check
    // it is handed the very same ones.
    BitmapRecord** workAddress = nullptr;
    uint32_t* flagsAddress = nullptr;
    uint8_t** rowBufferAddress = nullptr;
    uintptr_t* contextAddress = nullptr;
    uint32_t saveFlagsSeen = 0;
};

// Both convertRow and the model take samples from here, so they agree without sharing a buffer.
// With no pattern, row 2 at x 3 gives 3 * 7 + 2 * 13 = 47; larger sums wrap to a byte.
uint8_t sampleAt(const Script& script, int32_t rowIndex, int32_t x) {
    if (script.patternSize == 0)
        return static_cast<uint8_t>(x * 7 + rowIndex * 13);
    // Neighbouring rows start 131 bytes apart in the pattern, wrapping at its end: with 10 bytes,
    // row 1 at x 5 reads byte 136 % 10 = 6.
    const size_t at =
        (static_cast<size_t>(rowIndex) * 131 + static_cast<size_t>(x)) % script.patternSize;
    return script.pattern[at];
}

Script& scriptOf(uintptr_t data) {
    return *reinterpret_cast<Script*>(data);
}

int32_t beginConvert(BitmapRecord* source, BitmapRecord** workBitmap, int32_t bitsPerPixel,
                     uint32_t* flags, uint8_t** rowBuffer, int32_t one, uintptr_t data1,
                     uintptr_t data2, uintptr_t* convertContext) {
    Script& script = scriptOf(data1);
    ++script.beginCalls;
    FUZZ_REQUIRE(source == script.source);
    FUZZ_REQUIRE(bitsPerPixel == 8 && one == 1 && data2 == kData2);
    // The writer has to add its own flag to the caller's before this call.
    FUZZ_REQUIRE(*flags == (kCallerFlags | SAVEFLAG_WRITER_ROWS));
    // The outputs must arrive cleared, because a refusing callback leaves them unset.
    FUZZ_REQUIRE(*workBitmap == nullptr && *rowBuffer == nullptr && *convertContext == 0);
    script.workAddress = workBitmap;
    script.flagsAddress = flags;
    script.rowBufferAddress = rowBuffer;
    script.contextAddress = convertContext;
    *flags |= kAddedByBegin;
    // The flag above is added even when the script refuses, but the bitmap, buffer and context are
    // handed out only when the save goes on.
    if (script.beginResult >= 1) {
        *workBitmap = &script.work;
        *rowBuffer = script.rowBuffer.get();
        *convertContext = kContext;
    }
    return script.beginResult;
}

int32_t convertRow(BitmapRecord* source, BitmapRecord* workBitmap, uint8_t* rowBuffer,
                   int32_t rowIndex, int32_t lineCount, uint32_t saveFlags, uintptr_t data1,
                   uintptr_t data2, uintptr_t convertContext) {
    Script& script = scriptOf(data1);
    FUZZ_REQUIRE(source == script.source && workBitmap == &script.work);
    FUZZ_REQUIRE(rowBuffer == script.rowBuffer.get());
    FUZZ_REQUIRE(lineCount == 1 && data2 == kData2 && convertContext == kContext);
    // The bit added in beginConvert must reach every row call, which shows that the writer passes
    // on the updated flags and not the caller's first value.
    FUZZ_REQUIRE(saveFlags == (kCallerFlags | SAVEFLAG_WRITER_ROWS | kAddedByBegin));
    // Recorded before the failure check, so the failing call counts too; the model pushes in the
    // same order.
    script.rowsAsked.push_back(rowIndex);
    if (static_cast<int32_t>(script.rowsAsked.size()) == script.failConvertAtCall)
        return script.convertFailure;
    // Built in a vector of its own because the writer's one row buffer is overwritten by the next
    // row, while rowsGiven needs each row for the read-back.
    std::vector<uint8_t> row(static_cast<size_t>(script.work.width));
    for (int32_t x = 0; x < script.work.width; ++x)
        row[static_cast<size_t>(x)] = sampleAt(script, rowIndex, x);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!row.empty())
        std::memcpy(rowBuffer, row.data(), row.size());
    script.rowsGiven.push_back(std::move(row));
    return RC_OK;
}

Script* endScript = nullptr; // endConvert has no user data; one save runs at a time

int32_t endConvert(BitmapRecord* source, BitmapRecord** workBitmap, uint32_t* flags,
                   uint8_t** rowBuffer, uintptr_t* convertContext) {
    Script& script = *endScript;
    ++script.endCalls;
    FUZZ_REQUIRE(source == script.source);
    // Compares addresses, not contents: the variables have to be the ones beginConvert filled.
    FUZZ_REQUIRE(workBitmap == script.workAddress && flags == script.flagsAddress);
    FUZZ_REQUIRE(rowBuffer == script.rowBufferAddress && convertContext == script.contextAddress);
    // The output file is closed before the conversion is ended, on every path.
    FUZZ_REQUIRE(kernelTestOpenHandles() == script.openHandlesOutside);
    return RC_OK;
}

// What the writer is expected to do, worked out from the file format.
struct Expected {
    int32_t result = RC_OK;
    bool beginCalled = false;
    bool fileOpened = false;
    std::string contents;
    std::vector<int32_t> rowsAsked;
};

// Two upper-case digits per byte, high half first, so 0x2F becomes "2F". A count of 0 gives a bare
// line end, which the model relies on for the last line of a row.
std::string hexLine(const uint8_t* bytes, int32_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string line;
    for (int32_t i = 0; i < count; ++i) {
        line += digits[bytes[i] >> 4];
        line += digits[bytes[i] & 0xF];
    }
    return line + "\r\n";
}

struct Faults {
    bool nullName = false;
    bool nullBitmap = false;
    int32_t bitsPerPixel = 8;
    bool failOpen = false;
    bool failAllocation = false;
    int32_t shortWriteAt = 0; // 1 = the first write
};

// Follows the writer's steps in order, since each early return fixes which callbacks ran and what
// the file holds. It reads only the script's plan, never what the callbacks recorded, so the
// comparison stays independent.
Expected model(const Script& script, const BitmapRecord& source, const Faults& faults) {
    Expected expected;
    if (faults.nullName || faults.nullBitmap) {
        expected.result = RC_BAD_PARAMETER;
        return expected;
    }
    if (faults.bitsPerPixel != 8) {
        expected.result = RC_BPP_UNSUPPORTED;
        return expected;
    }
    expected.beginCalled = true;
    // The callback's own value is returned unchanged, and the file keeps its old content.
    if (script.beginResult < 1) {
        expected.result = script.beginResult;
        return expected;
    }
    if (faults.failOpen) {
        expected.result = RC_CREATE_FAILED;
        return expected;
    }
    expected.fileOpened = true;
    int32_t writes = 0;
    // One kernelWrite; true when it took every byte.
    auto write = [&](const std::string& text) {
        // Counting starts at 1, so a shortWriteAt of 0 never matches. A short write leaves the
        // first half of its text, rounded down: "showpage\r\n" leaves "showp". Later writes still
        // go through.
        if (++writes == faults.shortWriteAt) {
            expected.contents += text.substr(0, text.size() / 2);
            return false;
        }
        expected.contents += text;
        return true;
    };
    (void)write("%!PS-Adobe-3.0 EPSF-3.0\r\n");
    // The allocation comes after the first line is written, so that line remains in the file.
    if (faults.failAllocation) {
        expected.result = RC_NO_MEMORY;
        return expected;
    }
    // Three quarters, cut toward zero: 640 gives 480, 101 gives 75 and -5 gives -3. The product is
    // taken in 64 bits so it cannot overflow.
    const auto points = [](int32_t pixels) {
        return static_cast<int32_t>(static_cast<int64_t>(pixels) * 3 / 4);
    };
    const int32_t widthPoints = points(source.width);
    const int32_t heightPoints = points(source.height);
    // Printed unsigned, so a work height of -1 appears as 4294967295. The bounding box is printed
    // signed: a source width of -5 gives -3 there, but 4294967293 in pixwidth.
    const auto w = static_cast<uint32_t>(script.work.width);
    const auto h = static_cast<uint32_t>(script.work.height);
    char line[200];
    // Four percent signs in a format print as two; the literals passed straight to write carry
    // just two.
    std::snprintf(line, sizeof line, "%%%%TemplateBox:0 0 %u %u\r\n", w, h);
    (void)write(line);
    std::snprintf(line, sizeof line, "%%%%BoundingBox: 0 0 %d %d\r\n", widthPoints, heightPoints);
    (void)write(line);
    (void)write("%%PageOrigin:0 0\r\n");
    std::snprintf(line, sizeof line, "/width %u def\r\n", w);
    (void)write(line);
    std::snprintf(line, sizeof line, "/height %u def\r\n", h);
    (void)write(line);
    std::snprintf(line, sizeof line, "/pixwidth %u def\r\n", static_cast<uint32_t>(widthPoints));
    (void)write(line);
    std::snprintf(line, sizeof line, "/pixheight %u def\r\n", static_cast<uint32_t>(heightPoints));
    (void)write(line);
    // Each string is a write of its own, because shortWriteAt counts calls. These eleven bring the
    // header to 19 writes, so write 20 is the first one after it.
    for (const char* fixed :
         {"/picstr width string def\r\n", "/dopic {\r\n", "gsave\r\n", "width height 8\r\n",
          "[width 0 0 height neg 0 height]\r\n", "{currentfile picstr readhexstring pop}\r\n",
          "image\r\n", "grestore\r\n", "} def\r\n", "pixwidth pixheight scale\r\n", "dopic\r\n"})
        (void)write(fixed);

    // A zero or negative height asks for no rows, but the header and trailer are still written.
    const int32_t rows = source.height > 0 ? source.height : 0;
    const bool bottomUp = source.viewPerspective == VIEW_BOTTOM_UP;
    for (int32_t i = 0; i < rows; ++i) {
        // Three rows stored bottom-up are asked for as 2, 1, 0; every other view value gives 0, 1,
        // 2.
        const int32_t rowIndex = bottomUp ? rows - 1 - i : i;
        expected.rowsAsked.push_back(rowIndex);
        // A failed conversion ends the file where it stands, without the trailer; a failed row
        // write below only leaves the loop, and the trailer follows.
        if (static_cast<int32_t>(expected.rowsAsked.size()) == script.failConvertAtCall) {
            expected.result = script.convertFailure;
            return expected;
        }
        std::vector<uint8_t> row(static_cast<size_t>(script.work.width));
        for (int32_t x = 0; x < script.work.width; ++x)
            row[static_cast<size_t>(x)] = sampleAt(script, rowIndex, x);
        int32_t x = 0;
        // Full lines carry 60 samples, and one more line always follows with the rest: width 130
        // gives 60, 60 and 10, width 120 gives 60, 60 and an empty line. Only that last write
        // decides whether the row failed.
        for (; script.work.width - x >= 60; x += 60)
            (void)write(hexLine(row.data() + x, 60));
        if (!write(hexLine(row.data() + x, script.work.width - x))) {
            expected.result = RC_WRITE_FAILED;
            break;
        }
    }
    // With no row to convert, beginConvert's value is the result, which may be a positive number
    // other than RC_OK.
    if (rows == 0)
        expected.result = script.beginResult;
    (void)write("%%Trailer\r\n");
    // Only this closing write can still change the result; the trailer line's outcome is not
    // looked at.
    if (!write("showpage\r\n"))
        expected.result = RC_WRITE_FAILED;
    return expected;
}

} // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::privateTemporaryDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::MemoryFile output("eps-writer-output");
    fuzz::TailOptions options(data, size);

    // The order of these reads is the input format: moving one changes what every stored input
    // means.
    const uint8_t modes = options.byte();
    const uint8_t view = options.byte();
    const auto sourceWidth = static_cast<int16_t>(options.u16());
    // Between -64 and 63, which keeps the row count small and still covers empty and negative
    // heights.
    const int32_t sourceHeight = static_cast<int8_t>(options.byte()) / 2;
    // From 0 to 399, so a row takes at most seven lines.
    const int32_t workWidth = options.u16() % 400;
    const auto workHeight = static_cast<int16_t>(options.u16());
    const uint8_t failConvertAt = options.byte();
    const auto convertFailure = static_cast<int8_t>(options.byte());
    const int32_t shortWriteAt = options.u16() % 512;
    const auto beginResult = static_cast<int8_t>(options.byte());
    const uint8_t otherDepth = options.byte();

    Faults faults;
    // The other depth may itself be 8, and then nothing is refused. Both null cases below need the
    // two low bits clear, so they always come with depth 8.
    faults.bitsPerPixel = (modes & 3u) == 3u ? otherDepth : 8;
    faults.nullName = (modes & 0x0Fu) == 0x0Cu;
    faults.nullBitmap = (modes & 0x0Fu) == 0x08u;
    // Bits 4 and 5 pick at most one kernel fault per run, so the model never has to rank two of
    // them.
    faults.failOpen = (modes & 0x30u) == 0x10u;
    faults.failAllocation = (modes & 0x30u) == 0x20u;
    faults.shortWriteAt = (modes & 0x30u) == 0x30u ? shortWriteAt : 0;

    BitmapRecord source{};
    source.recordSize = sizeof source;
    source.width = sourceWidth;
    source.height = sourceHeight;
    source.bitsPerPixel = 8;
    source.viewPerspective = (modes & 0x40u) != 0 ? VIEW_BOTTOM_UP : view;

    Script script;
    script.source = &source;
    script.beginResult = (modes & 0x80u) != 0 ? int32_t{beginResult} : int32_t{RC_OK};
    script.work.recordSize = sizeof script.work;
    script.work.width = workWidth;
    script.work.height = workHeight;
    // Sized without slack, so a memory checker can catch a read or write past the row. Width 0
    // still gives a non-null pointer.
    script.rowBuffer.reset(new uint8_t[static_cast<size_t>(workWidth)]);
    script.failConvertAtCall = failConvertAt;
    // A drawn value equal to RC_OK would not be a failure, so it is replaced; any other value,
    // even a positive one, has to come back as the result.
    script.convertFailure = convertFailure == RC_OK ? int32_t{RC_FAILURE} : int32_t{convertFailure};
    script.pattern = options.content();
    script.patternSize = options.contentSize();
    endScript = &script;

    static const char kUntouched[] = "untouched";
    // The text goes in without its terminating zero. It shows later whether a save that should not
    // open the file left it alone.
    output.assign(reinterpret_cast<const uint8_t*>(kUntouched), sizeof kUntouched - 1);
    const fuzz::KernelState before = fuzz::captureKernel();
    // Taken before the save, so endConvert can tell whether the output file is still open.
    script.openHandlesOutside = before.openHandles;

    FilterSaveParams params{};
    params.fileName = faults.nullName ? nullptr : output.name();
    params.bitmap = faults.nullBitmap ? nullptr : &source;
    params.bitsPerPixel = faults.bitsPerPixel;
    params.saveFlags = kCallerFlags;
    params.callbackData1 = reinterpret_cast<uintptr_t>(&script);
    params.callbackData2 = kData2;
    params.beginConvert = beginConvert;
    params.endConvert = endConvert;
    params.convertRow = convertRow;

    // Faults are armed after this reset and cleared again right after the save, so one that was
    // never reached cannot strike during the read-back.
    kernelTestReset();
    if (faults.failOpen)
        kernelTestFailOpen(1);
    if (faults.failAllocation)
        kernelTestFailAllocation(1);
    if (faults.shortWriteAt != 0)
        kernelTestShortWrite(faults.shortWriteAt);
    const int32_t result = fltSave(&params);
    kernelTestReset();
    fuzz::requireKernelUnchanged(before);

    const Expected expected = model(script, source, faults);
    FUZZ_REQUIRE(result == expected.result);
    FUZZ_REQUIRE(script.beginCalls == (expected.beginCalled ? 1 : 0));
    // Holds for a refusing beginConvert as well: once begun, a conversion is always ended, and
    // exactly once.
    FUZZ_REQUIRE(script.endCalls == script.beginCalls);
    // The flags change in the caller's own record, even if beginConvert then refuses; a save
    // refused earlier leaves them as they were.
    FUZZ_REQUIRE(params.saveFlags == (expected.beginCalled
                                          ? kCallerFlags | SAVEFLAG_WRITER_ROWS | kAddedByBegin
                                          : kCallerFlags));
    FUZZ_REQUIRE(script.rowsAsked == expected.rowsAsked);
    const std::string written = output.contents();
    FUZZ_REQUIRE(written == (expected.fileOpened ? expected.contents : std::string(kUntouched)));

    // A whole file whose header matches its rows reads back as it was given; the rows stand
    // in the file in the order they were asked for.
    const bool whole = faults.shortWriteAt == 0 && result == RC_OK && sourceHeight > 0 &&
                       workHeight == sourceHeight && workWidth > 0;
    if (whole)
        fuzz::requireReadsBack(output, workWidth, script.rowsGiven, 1 + otherDepth % 200);
    // The script is local to this call, so the pointer would dangle afterwards.
    endScript = nullptr;
    return 0;
}
