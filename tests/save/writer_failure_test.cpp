// Every path of the writer: the result, the calls made to the kernel and to the conversion
// callbacks and their order, what stands in the file afterwards, and that nothing is held.
// The callbacks are test doubles here, so that the only kernel allocation is the line buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eps/filter/entry_points.h"
#include "host/obrilk.h"
#include "host/test_controls.h"
#include "tests/save/save_support.h"

namespace save_test {
namespace {

// Arbitrary marks, all different, so that a callback given the wrong one of them fails the
// comparisons.
constexpr uintptr_t kData1 = 0x5A5A0001;
constexpr uintptr_t kData2 = 0xA5A50002;
constexpr uintptr_t kContext = 0xC0C0;
// After beginConvert has added its bit the word is 0x40011, together with SAVEFLAG_WRITER_ROWS,
// which the writer adds before that call.
constexpr uint32_t kCallerFlags = 0x40001;
constexpr uint32_t kAddedByBegin = 0x10; // beginConvert may change the word; the change stays

// What the doubles do and what they were given.
struct Script {
    int32_t beginResult = RC_OK;
    int32_t failConvertAtCall = 0; // 1 = the first call; 0 = never
    // Returned by the one failing call only; the other calls give RC_OK.
    int32_t convertFailure = RC_FAILURE;
    BitmapRecord work{};
    std::vector<std::vector<uint8_t>> rows; // by row index
    // Handed out as the row buffer. convertDouble copies a whole row into it without a length
    // check, so it must be at least as long as the longest entry of rows.
    std::vector<uint8_t> rowStorage;

    int32_t beginCalls = 0;
    int32_t convertCalls = 0;
    int32_t endCalls = 0;
    // beginConvert's arguments
    BitmapRecord* beginSource = nullptr;
    // The addresses of the writer's four variables are kept only to be compared in endDouble; they
    // are not followed after beginDouble returns.
    BitmapRecord** workAddress = nullptr;
    int32_t beginBitsPerPixel = 0;
    uint32_t* flagsAddress = nullptr;
    uint32_t flagsAtBegin = 0;
    uint8_t** rowBufferAddress = nullptr;
    int32_t beginOne = 0;
    uintptr_t beginData1 = 0;
    uintptr_t beginData2 = 0;
    uintptr_t* contextAddress = nullptr;
    // convertRow's arguments, every call
    struct ConvertCall {
        BitmapRecord* source;
        BitmapRecord* work;
        uint8_t* rowBuffer;
        int32_t lineCount;
        uint32_t saveFlags;
        uintptr_t data1;
        uintptr_t data2;
        uintptr_t context;
    };
    std::vector<ConvertCall> convertCalled;
    // endConvert's arguments
    BitmapRecord* endSource = nullptr;
    // Starts false, so a save that never reaches endConvert cannot pass the check.
    bool endGotSameAddresses = false;
};

// The doubles are plain functions and their data arguments carry marks to be checked, so they find
// the running test's script through this pointer. It is set in SetUp and must not be null during a
// save.
Script* script = nullptr;

// Records the arguments and changes the flags before it looks at the scripted result, so a failing
// call also leaves its bit in the word.
int32_t beginDouble(BitmapRecord* source, BitmapRecord** workBitmap, int32_t bitsPerPixel,
                    uint32_t* flags, uint8_t** rowBuffer, int32_t one, uintptr_t data1,
                    uintptr_t data2, uintptr_t* convertContext) {
    Script& s = *script;
    eventLog().add("begin");
    ++s.beginCalls;
    s.beginSource = source;
    s.workAddress = workBitmap;
    s.beginBitsPerPixel = bitsPerPixel;
    s.flagsAddress = flags;
    s.flagsAtBegin = *flags;
    s.rowBufferAddress = rowBuffer;
    s.beginOne = one;
    s.beginData1 = data1;
    s.beginData2 = data2;
    s.contextAddress = convertContext;
    *flags |= kAddedByBegin;
    // A result below 1 leaves the work bitmap, row buffer and context unset, so the writer has to
    // reach endConvert without them.
    if (s.beginResult < 1)
        return s.beginResult;
    *workBitmap = &s.work;
    *rowBuffer = s.rowStorage.data();
    *convertContext = kContext;
    return s.beginResult;
}

int32_t convertDouble(BitmapRecord* source, BitmapRecord* workBitmap, uint8_t* rowBuffer,
                      int32_t rowIndex, int32_t lineCount, uint32_t saveFlags, uintptr_t data1,
                      uintptr_t data2, uintptr_t convertContext) {
    Script& s = *script;
    eventLog().add("convert " + std::to_string(rowIndex));
    ++s.convertCalls;
    s.convertCalled.push_back(
        {source, workBitmap, rowBuffer, lineCount, saveFlags, data1, data2, convertContext});
    // The count was raised above, so 1 matches the first call and 0 matches none. The failing call
    // leaves the row buffer untouched.
    if (s.convertCalls == s.failConvertAtCall)
        return s.convertFailure;
    // An index outside rows copies nothing and still succeeds; a wrong index shows up in the event
    // log instead.
    if (rowIndex >= 0 && static_cast<size_t>(rowIndex) < s.rows.size())
        std::copy(s.rows[static_cast<size_t>(rowIndex)].begin(),
                  s.rows[static_cast<size_t>(rowIndex)].end(), rowBuffer);
    return RC_OK;
}

int32_t endDouble(BitmapRecord* source, BitmapRecord** workBitmap, uint32_t* flags,
                  uint8_t** rowBuffer, uintptr_t* convertContext) {
    Script& s = *script;
    eventLog().add("end");
    ++s.endCalls;
    s.endSource = source;
    // Compares addresses, not values: endConvert must get the very variables that beginConvert
    // filled, since it clears three of them through these pointers.
    s.endGotSameAddresses = workBitmap == s.workAddress && flags == s.flagsAddress &&
                            rowBuffer == s.rowBufferAddress && convertContext == s.contextAddress;
    *workBitmap = nullptr;
    *rowBuffer = nullptr;
    *convertContext = 0;
    return RC_OK;
}

// Pieces of the example file: lines 1 to 19, the three data lines, the two trailer lines.
struct ExamplePieces {
    std::string firstLine, header, rows[3], trailer, showpage;
};

ExamplePieces examplePieces() {
    const std::string file = kExampleFile;
    ExamplePieces pieces;
    // The 7 is the length of "dopic" with its CR LF. The earlier "/dopic {" is not matched because
    // no CR LF follows the word there.
    const size_t headerEnd = file.find("dopic\r\n") + 7;
    pieces.firstLine = file.substr(0, file.find("\r\n") + 2);
    pieces.header = file.substr(0, headerEnd);
    // A row of 6 bytes is 12 digits and CR LF, 14 bytes in all.
    for (size_t i = 0; i < 3; ++i)
        pieces.rows[i] = file.substr(headerEnd + 14 * i, 14);
    pieces.trailer = "%%Trailer\r\n";
    pieces.showpage = "showpage\r\n";
    // Guards the offsets above: if the example file changes its layout, this fails before the
    // expected files built from the pieces mislead anyone.
    EXPECT_EQ(pieces.header + pieces.rows[0] + pieces.rows[1] + pieces.rows[2] + pieces.trailer +
                  pieces.showpage,
              file);
    return pieces;
}

class WriterPaths : public testing::Test {
  protected:
    // Builds a valid 6 x 3 save that succeeds; each test then changes only what it is about.
    // googletest makes a new fixture for each test, so the script's counters start at zero.
    void SetUp() override {
        kernelTestReset();
        script_.work.width = 6;
        script_.work.height = 3;
        for (const auto& row : kExampleRows)
            script_.rows.emplace_back(std::begin(row), std::end(row));
        script_.rowStorage.assign(6, 0);
        script = &script_;
        source_.width = 6;
        source_.height = 3;
        source_.viewPerspective = VIEW_TOP_DOWN;
        // For a table case the name has the form ResultCallsOrderAndFile/Success, so each case
        // gets a stem of its own.
        path_ = scratchPath(testing::UnitTest::GetInstance()->current_test_info()->name());
        name_ = wide(path_);
        // Points into name_, which must stay unchanged while params_ is in use.
        params_.fileName = name_.c_str();
        params_.bitmap = &source_;
        params_.bitsPerPixel = 8;
        params_.saveFlags = kCallerFlags;
        params_.callbackData1 = kData1;
        params_.callbackData2 = kData2;
        params_.beginConvert = beginDouble;
        params_.convertRow = convertDouble;
        params_.endConvert = endDouble;
    }
    void TearDown() override {
        eventLog().stop();
        // Read before the reset below, so that the reset cannot hide a block or handle the save
        // left behind.
        EXPECT_EQ(kernelTestLiveAllocations(), 0);
        EXPECT_EQ(kernelTestOpenHandles(), 0);
        kernelTestReset();
        script = nullptr;
        std::remove(path_.c_str());
    }

    // Saves with the event log running.
    int32_t save(FilterSaveParams* params) {
        // Only fltSave runs between start and stop, so building bitmaps or reading the file adds
        // no events. start also drops the events of an earlier save in the same test.
        eventLog().start();
        const int32_t result = fltSave(params);
        eventLog().stop();
        return result;
    }

    Script script_;
    // Has dimensions and a view but no pixels: the doubles never read it, and the rows come from
    // script_.rows.
    BitmapRecord source_{};
    std::string path_;
    std::u16string name_;
    FilterSaveParams params_{};
};

// The calls of a save that gets as far as the row loop, before the first row.
std::vector<std::string> headerEvents() {
    // The line buffer is allocated after the first line is written, which splits the 19 header
    // writes into 1 and 18.
    return {"begin", "open", "write", "alloc", "write x18"};
}

// The first list is taken by value and extended, so a case can append its own events to
// headerEvents().
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One way through fltSave: what to make fail and what must come of it. The defaults describe a
// successful save with nothing failing, so a case names only its differences. Designated
// initializers must follow the order of these fields.
struct PathCase {
    const char* name;
    int32_t beginResult = RC_OK;
    int32_t failOpen = 0;       // n-th kernelOpen fails
    int32_t failAllocation = 0; // n-th kernelAlloc fails
    int32_t shortWrite = 0;     // n-th kernelWrite writes half
    int32_t failWriteBack = 0;  // n-th write-back of the kernel's buffer fails (disk full)
    int32_t failConvertAtCall = 0;
    int32_t convertFailure = RC_FAILURE;
    int32_t result = RC_OK;
    // Compared in folded form, as EventLog::events() gives them.
    std::vector<std::string> events = {};
    // When false, the file must not exist and the file member is not compared.
    bool fileLeft = true;
    std::string file = {};
};

// The order of release depends on how the save ends. When a conversion fails, the file stops at
// that row and the events are close, end, free. When a row write fails, no further row is
// converted, but the trailer and showpage are still written and the events are free, close, end,
// as after a success.
std::vector<PathCase> pathCases() {
    const ExamplePieces p = examplePieces();
    const std::string all = kExampleFile;
    const std::string twoRows = p.header + p.rows[0] + p.rows[1];
    // The last row's write, %%Trailer and showpage have no conversion between them, so they fold
    // into "write x3".
    const std::vector<std::string> fullEvents =
        headerEvents() + std::vector<std::string>{"convert 0", "write",     "convert 1",
                                                  "write",     "convert 2", "write x3",
                                                  "free",      "close",     "end"};
    // Writes are numbered through the whole save: 1 is the first line, 2 to 19 the rest of the
    // header, 20 to 22 the rows, 23 %%Trailer and 24 showpage. A short write keeps half, rounded
    // down: 12 of the first line's 25 bytes, 11 of the second line's 23, 7 of a row's 14, 5 of the
    // trailer's 11 and 5 of showpage's 10. Only row ends, showpage and the close turn such a
    // failure into RC_WRITE_FAILED.
    return {
        {.name = "Success", .events = fullEvents, .file = all},
        {.name = "BeginReturnsZero",
         .beginResult = RC_FAILURE,
         .result = RC_FAILURE,
         .events = {"begin", "end"},
         .fileLeft = false},
        {.name = "BeginReturnsNegative",
         .beginResult = -3,
         .result = -3,
         .events = {"begin", "end"},
         .fileLeft = false},
        {.name = "OpenFails",
         .failOpen = 1,
         .result = RC_CREATE_FAILED,
         .events = {"begin", "open failed", "end"},
         .fileLeft = false},
        {.name = "LineBufferAllocationFails",
         .failAllocation = 1,
         .result = RC_NO_MEMORY,
         .events = {"begin", "open", "write", "alloc", "close", "end"},
         .file = p.firstLine},
        {.name = "ThirdRowConversionFails",
         .failConvertAtCall = 3,
         .result = RC_FAILURE,
         .events =
             headerEvents() + std::vector<std::string>{"convert 0", "write", "convert 1", "write",
                                                       "convert 2", "close", "end", "free"},
         .file = twoRows},
        {.name = "FirstRowConversionFailsNegative",
         .failConvertAtCall = 1,
         .convertFailure = -7,
         .result = -7,
         .events = headerEvents() + std::vector<std::string>{"convert 0", "close", "end", "free"},
         .file = p.header},
        {.name = "ConversionResultTwoEndsTheSave",
         .failConvertAtCall = 2,
         .convertFailure = 2,
         .result = 2,
         .events = headerEvents() + std::vector<std::string>{"convert 0", "write", "convert 1",
                                                             "close", "end", "free"},
         .file = p.header + p.rows[0]},
        {.name = "ShortWriteAtEndOfFirstRow",
         .shortWrite = 20,
         .result = RC_WRITE_FAILED,
         .events = headerEvents() +
                   std::vector<std::string>{"convert 0", "write x3", "free", "close", "end"},
         .file = p.header + p.rows[0].substr(0, 7) + p.trailer + p.showpage},
        {.name = "ShortWriteAtEndOfLastRow",
         .shortWrite = 22,
         .result = RC_WRITE_FAILED,
         .events = fullEvents,
         .file = twoRows + p.rows[2].substr(0, 7) + p.trailer + p.showpage},
        {.name = "ShortShowpage",
         .shortWrite = 24,
         .result = RC_WRITE_FAILED,
         .events = fullEvents,
         .file = all.substr(0, all.size() - 5)},
        // The kernel writes the small file back only at the close, which reports that it failed.
        {.name = "WriteBackAtTheCloseFails",
         .failWriteBack = 1,
         .result = RC_WRITE_FAILED,
         .events = fullEvents,
         .file = ""},
        {.name = "ShortTrailerLineIsNotChecked",
         .shortWrite = 23,
         .events = fullEvents,
         .file = twoRows + p.rows[2] + "%%Tra" + p.showpage},
        {.name = "ShortFirstLineIsNotChecked",
         .shortWrite = 1,
         .events = fullEvents,
         .file = "%!PS-Adobe-3" + all.substr(p.firstLine.size())},
        {.name = "ShortHeaderLineIsNotChecked",
         .shortWrite = 2,
         .events = fullEvents,
         .file = p.firstLine + "%%TemplateB" + all.substr(p.firstLine.size() + 23)},
    };
}

// googletest finds this by argument type and prints the case's name in messages; without it the
// struct would be shown as raw bytes.
void PrintTo(const PathCase& c, std::ostream* out) {
    *out << c.name;
}

// WriterPaths already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class WriterPathTable : public WriterPaths, public testing::WithParamInterface<PathCase> {};

TEST_P(WriterPathTable, ResultCallsOrderAndFile) {
    const PathCase& c = GetParam();
    script_.beginResult = c.beginResult;
    script_.failConvertAtCall = c.failConvertAtCall;
    script_.convertFailure = c.convertFailure;
    // Armed after SetUp's reset and directly before the save, so that the counts refer to this
    // save's own calls. Zero leaves a failure off.
    kernelTestFailOpen(c.failOpen);
    kernelTestFailAllocation(c.failAllocation);
    kernelTestShortWrite(c.shortWrite);
    kernelTestFailWriteBack(c.failWriteBack);

    EXPECT_EQ(save(&params_), c.result);
    EXPECT_EQ(eventLog().events(), c.events);
    EXPECT_EQ(script_.beginCalls, 1);
    // Holds for each case: endConvert is due once even when beginConvert itself failed or the file
    // could not be opened.
    EXPECT_EQ(script_.endCalls, 1);
    // The writer's bit and the callback's bit both stay in the caller's block, whatever the
    // result.
    EXPECT_EQ(params_.saveFlags, kCallerFlags | SAVEFLAG_WRITER_ROWS | kAddedByBegin);
    // An ASSERT, since reading a missing file would give an empty string and could be taken for
    // the empty file of WriteBackAtTheCloseFails.
    ASSERT_EQ(fileExists(path_), c.fileLeft);
    if (c.fileLeft) {
        EXPECT_EQ(readBytes(path_), c.file);
    }
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Paths, WriterPathTable, testing::ValuesIn(pathCases()),
                         [](const testing::TestParamInfo<PathCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(WriterPaths, CallbacksGetTheirArgumentsAndTheSameFourVariables) {
    ASSERT_EQ(save(&params_), RC_OK);
    EXPECT_EQ(script_.beginSource, &source_);
    EXPECT_EQ(script_.beginBitsPerPixel, 8);
    // Lacks kAddedByBegin because the double stores the word before it changes it; the convertRow
    // calls below must see the changed word.
    EXPECT_EQ(script_.flagsAtBegin, kCallerFlags | SAVEFLAG_WRITER_ROWS);
    EXPECT_EQ(script_.beginOne, 1);
    EXPECT_EQ(script_.beginData1, kData1);
    EXPECT_EQ(script_.beginData2, kData2);
    // An ASSERT because the loop below would pass without checking anything if no call had been
    // recorded.
    ASSERT_EQ(script_.convertCalled.size(), 3u);
    for (const Script::ConvertCall& call : script_.convertCalled) {
        EXPECT_EQ(call.source, &source_);
        EXPECT_EQ(call.work, &script_.work);
        EXPECT_EQ(call.rowBuffer, script_.rowStorage.data());
        EXPECT_EQ(call.lineCount, 1);
        EXPECT_EQ(call.saveFlags, kCallerFlags | SAVEFLAG_WRITER_ROWS | kAddedByBegin);
        EXPECT_EQ(call.data1, kData1);
        EXPECT_EQ(call.data2, kData2);
        EXPECT_EQ(call.context, kContext);
    }
    EXPECT_EQ(script_.endSource, &source_);
    EXPECT_TRUE(script_.endGotSameAddresses);
}

// The row index passed to convertRow counts in storage order. For 3 rows stored bottom-up the
// writer asks for 2, 1, 0, which puts the top row first in the file.
TEST_F(WriterPaths, BottomUpBitmapIsAskedForItsRowsFromTheLast) {
    source_.viewPerspective = VIEW_BOTTOM_UP;
    ASSERT_EQ(save(&params_), RC_OK);
    const std::vector<std::string> expected =
        headerEvents() + std::vector<std::string>{"convert 2", "write",     "convert 1",
                                                  "write",     "convert 0", "write x3",
                                                  "free",      "close",     "end"};
    EXPECT_EQ(eventLog().events(), expected);
}

// With no row converted, the save's result is what beginConvert returned. The work bitmap keeps
// its height of 3, so the absence of convert calls also shows that the source's height sets the
// number of rows.
TEST_F(WriterPaths, NoRowsGiveBeginConvertsResult) {
    // A positive result other than the usual one, so that it can be recognised when fltSave hands
    // it back.
    script_.beginResult = 3;
    for (const int32_t height : {0, -3}) {
        for (const int32_t perspective : {VIEW_TOP_DOWN, VIEW_BOTTOM_UP}) {
            SCOPED_TRACE(testing::Message() << "height " << height << " view " << perspective);
            // The script lives through all four saves, so the count has to be cleared for each.
            script_.convertCalls = 0;
            source_.height = height;
            source_.viewPerspective = perspective;
            EXPECT_EQ(save(&params_), 3);
            EXPECT_EQ(script_.convertCalls, 0);
            // The 18 header writes after the allocation run straight into the trailer and
            // showpage, which makes 20.
            EXPECT_EQ(eventLog().events(),
                      (std::vector<std::string>{"begin", "open", "write", "alloc", "write x20",
                                                "free", "close", "end"}));
            const std::string text = readBytes(path_);
            // 28 is 7 + 11 + 10, the lengths of the three lines with their CR LF; nothing may
            // stand between dopic and the trailer.
            EXPECT_EQ(text.substr(text.size() - 28), "dopic\r\n%%Trailer\r\nshowpage\r\n");
        }
    }
}

TEST_F(WriterPaths, OnlyTheRowEndWriteIsCheckedInsideAWideRow) {
    // 61 bytes: one full line of 120 digits (unchecked), then the row end "AB" (checked).
    script_.work.width = 61;
    // source_ keeps its width of 6, yet 61 bytes are expected in the row: the length of a data row
    // follows the work bitmap.
    script_.work.height = 1;
    script_.rows = {std::vector<uint8_t>(61, 0xAB)};
    // Enlarged together with rows, because convertDouble copies all 61 bytes.
    script_.rowStorage.assign(61, 0);
    source_.height = 1;
    std::string digits;
    for (int i = 0; i < 60; ++i)
        digits += "AB";
    // Write 20 is the full line, 120 digits and CR LF: half of 122 bytes leaves 61 digits, and the
    // save still succeeds. Write 21 is "AB" and CR LF: half of 4 bytes leaves "AB", and the save
    // fails.
    const struct {
        int32_t shortWrite;
        int32_t result;
        std::string data;
    } cases[] = {
        {20, RC_OK, digits.substr(0, 61) + "AB\r\n"},
        {21, RC_WRITE_FAILED, digits + "\r\n" + "AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shortWrite);
        // Armed again for each save; the number counts from here, not from the start of the test.
        kernelTestShortWrite(c.shortWrite);
        EXPECT_EQ(save(&params_), c.result);
        const std::string text = readBytes(path_);
        const std::string tail = c.data + "%%Trailer\r\nshowpage\r\n";
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        // The data must start right after dopic, so nothing extra can hide between the header and
        // the compared tail.
        EXPECT_EQ(text.find("dopic\r\n") + 7, text.size() - tail.size());
    }
}

// The checks come before anything else in fltSave: a refused block leads to no callback, no kernel
// operation and no file.
TEST_F(WriterPaths, RefusedBlocksCallNothingAndCreateNoFile) {
    FilterSaveParams noName = params_;
    noName.fileName = nullptr;
    FilterSaveParams noBitmap = params_;
    noBitmap.bitmap = nullptr;
    // The null cases use the accepted depth of 8, so the depth cannot be the reason for their
    // refusal.
    const struct {
        const char* name;
        FilterSaveParams* params;
        int32_t bitsPerPixel;
        int32_t result;
    } cases[] = {
        {"null block", nullptr, 8, RC_BAD_PARAMETER},
        {"null fileName", &noName, 8, RC_BAD_PARAMETER},
        {"null bitmap", &noBitmap, 8, RC_BAD_PARAMETER},
        {"1 bit", &params_, 1, RC_BPP_UNSUPPORTED},
        {"4 bits", &params_, 4, RC_BPP_UNSUPPORTED},
        {"24 bits", &params_, 24, RC_BPP_UNSUPPORTED},
        {"0 bits", &params_, 0, RC_BPP_UNSUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.params != nullptr)
            c.params->bitsPerPixel = c.bitsPerPixel;
        EXPECT_EQ(save(c.params), c.result);
        EXPECT_TRUE(eventLog().events().empty());
        EXPECT_EQ(script_.beginCalls + script_.convertCalls + script_.endCalls, 0);
        // SAVEFLAG_WRITER_ROWS has not been added either, so the flag word is changed only after
        // the block is accepted.
        EXPECT_EQ(params_.saveFlags, kCallerFlags);
        EXPECT_FALSE(fileExists(path_));
    }
}

// The kernel's own conversion callbacks take two blocks before the writer takes its buffer.
TEST_F(WriterPaths, KernelCallbacksReleaseEverythingWhenAnAllocationFails) {
    BitmapRecord bitmap{};
    std::vector<std::vector<uint8_t>> rows;
    for (const auto& row : kExampleRows)
        rows.emplace_back(std::begin(row), std::end(row));
    makeGreyBitmap(&bitmap, rows, 6, VIEW_TOP_DOWN);
    params_.bitmap = &bitmap;
    params_.beginConvert = kernelBeginGreyConvert;
    params_.convertRow = kernelConvertGreyRow;
    params_.endConvert = kernelEndGreyConvert;
    // Allocations 1 and 2 belong to beginConvert, which runs before the open, so no file appears.
    // Allocation 3 is the line buffer, taken when the first line is already written, so that line
    // stays.
    const struct {
        int32_t failAllocation;
        bool fileLeft;
    } cases[] = {{1, false}, {2, false}, {3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failAllocation);
        // Removes what an earlier case may have left, so that the existence check speaks for this
        // save alone.
        std::remove(path_.c_str());
        kernelTestFailAllocation(c.failAllocation);
        EXPECT_EQ(save(&params_), RC_NO_MEMORY);
        // Checked after each save, while bitmap is still held: whatever the save itself took must
        // be gone, whichever allocation failed.
        EXPECT_EQ(kernelTestLiveAllocations(), 0);
        EXPECT_EQ(kernelTestOpenHandles(), 0);
        ASSERT_EQ(fileExists(path_), c.fileLeft);
        if (c.fileLeft) {
            EXPECT_EQ(readBytes(path_), "%!PS-Adobe-3.0 EPSF-3.0\r\n");
        }
    }
    kernelFreeBitmap(&bitmap);
}

} // namespace
} // namespace save_test
