/*
 * Runs the filter on scratch files for the text tests and records what it did. TextTest notes the
 * kernel resources held at SetUp and expects the same counts at TearDown, after deleting the files
 * the test made. A test usually writes a file with scratchFile, gets its FileInfoRecord from
 * probeFile and hands that to loadFile, which has recordRow copy each row on its way to the
 * bitmap.
 */
#include "tests/text/text_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "eps/filter/entry_points.h"

namespace text_test {

// Looks for the dopic that is followed by CR LF and a 0, the first sample digit, so the definition
// "/dopic {" does not match. The result is the offset of that digit. The search must succeed, so
// the example's first sample has to start with 0.
size_t examplePrologueLength() {
    return std::strstr(kExampleFile, "dopic\r\n0") - kExampleFile + std::strlen("dopic\r\n");
}

void TextTest::SetUp() {
    kernelTestReset();
    held_ = testsupport::heldResources();
}

// The reset comes first so that a failure armed by the test cannot reach the next one. A derived
// fixture must free its own bitmaps before calling this.
void TextTest::TearDown() {
    kernelTestReset();
    for (const std::string& path : paths_)
        std::remove(path.c_str());
    const testsupport::HeldResources held = testsupport::heldResources();
    EXPECT_EQ(held.allocations, held_.allocations) << "kernel allocations left";
    EXPECT_EQ(held.handles, held_.handles) << "kernel handles left open";
}

// Works only while a test is running, since current_test_info is null otherwise. The process id
// keeps parallel runs apart, and the count of paths keeps one test's files apart.
std::string TextTest::scratchFile(const std::string& contents) {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string stem = std::string(test->test_suite_name()) + "_" + test->name();
    // Parameterised tests have '/' in their names, which would be taken for a directory.
    for (char& c : stem)
        if (c == '/')
            c = '_';
    const std::string path = testing::TempDir() + "eps_text_" + std::to_string(getpid()) + "_" +
                             stem + "_" + std::to_string(paths_.size()) + ".eps";
    writeBytes(path, contents);
    paths_.push_back(path);
    return path;
}

InfoOutcome probeFile(const std::string& path) {
    InfoOutcome outcome;
    const KernelHandle handle = testsupport::openKernelFile(path);
    EXPECT_NE(handle, KERNEL_NO_HANDLE);
    if (handle == KERNEL_NO_HANDLE)
        return outcome;
    FilterInfoParams params{handle, &outcome.info, nullptr};
    outcome.result = fltInfo(&params);
    // Taken before the close: where fltInfo left the file.
    outcome.position = kernelSeek(handle, 0, KERNEL_SEEK_CUR);
    (void)kernelClose(handle);
    return outcome;
}

// The row is recorded before the stop is tested, so the row at stopAtRow appears in the outcome
// but is not stored in the bitmap.
int32_t recordRow(FileInfoRecord* fileInfo, BitmapRecord* bitmap, const uint8_t* row,
                  uint32_t flags, int32_t rowIndex, int32_t lineCount, uintptr_t userData) {
    auto* recorder = reinterpret_cast<RowRecorder*>(userData);
    LoadOutcome& outcome = *recorder->outcome;
    outcome.rows.emplace_back(row, row + recorder->rowBytes);
    outcome.flags.push_back(flags);
    outcome.rowIndexes.push_back(rowIndex);
    if (rowIndex == recorder->stopAtRow)
        return recorder->stopResult;
    return kernelStoreRow(fileInfo, bitmap, row, flags, rowIndex, lineCount, 0);
}

// info must already be filled in, as its width and depth set how many bytes recordRow copies. The
// recorder and the outcome are locals reached through userData, valid because fltLoad makes its
// callbacks before it returns.
LoadOutcome loadFile(const std::string& path, FileInfoRecord* info, BitmapRecord* bitmap,
                     int32_t bufferSize, int32_t stopAtRow, int32_t stopResult) {
    LoadOutcome outcome;
    RowRecorder recorder;
    recorder.rowBytes = static_cast<size_t>(kernelRowBytes(info->width, info->bitsPerPixel));
    recorder.stopAtRow = stopAtRow;
    recorder.stopResult = stopResult;
    recorder.outcome = &outcome;
    const std::u16string name = wide(path);
    FilterLoadParams params{};
    params.fileName = name.c_str();
    params.bitmap = bitmap;
    params.rowCallback = recordRow;
    params.userData = reinterpret_cast<uintptr_t>(&recorder);
    params.bufferSize = bufferSize;
    params.fileInfo = info;
    outcome.result = fltLoad(&params);
    return outcome;
}

// Gives the rows in memory order, ignoring viewPerspective, and none if there are no pixels.
// rowBytes must not exceed the stride.
std::vector<std::vector<uint8_t>> storedRows(const BitmapRecord& bitmap, size_t rowBytes) {
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t y = 0; y < bitmap.height && bitmap.pixels != nullptr; ++y) {
        const uint8_t* row = bitmap.pixels + static_cast<size_t>(y) * bitmap.rowStride;
        rows.emplace_back(row, row + rowBytes);
    }
    return rows;
}

std::string hexOf(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const uint8_t byte : bytes) {
        // High half first: 0x3A gives 3 and then 10, so "3A".
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

} // namespace text_test
