#include "tests/text/text_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "eps/filter/entry_points.h"
#include "platform/utf16.h"

namespace text_test {

const char kExampleFile[] = "%!PS-Adobe-3.0 EPSF-3.0\r\n"
                            "%%TemplateBox:0 0 6 3\r\n"
                            "%%BoundingBox: 0 0 4 2\r\n"
                            "%%PageOrigin:0 0\r\n"
                            "/width 6 def\r\n"
                            "/height 3 def\r\n"
                            "/pixwidth 4 def\r\n"
                            "/pixheight 2 def\r\n"
                            "/picstr width string def\r\n"
                            "/dopic {\r\n"
                            "gsave\r\n"
                            "width height 8\r\n"
                            "[width 0 0 height neg 0 height]\r\n"
                            "{currentfile picstr readhexstring pop}\r\n"
                            "image\r\n"
                            "grestore\r\n"
                            "} def\r\n"
                            "pixwidth pixheight scale\r\n"
                            "dopic\r\n"
                            "001020304050\r\n"
                            "60708090A0B0\r\n"
                            "C0D0E0F0FF0A\r\n"
                            "%%Trailer\r\n"
                            "showpage\r\n";

const uint8_t kExampleRows[3][6] = {{0x00, 0x10, 0x20, 0x30, 0x40, 0x50},
                                    {0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0},
                                    {0xC0, 0xD0, 0xE0, 0xF0, 0xFF, 0x0A}};

size_t examplePrologueLength() {
    return std::strstr(kExampleFile, "dopic\r\n0") - kExampleFile + std::strlen("dopic\r\n");
}

std::u16string wide(const std::string& path) {
    return utf8ToUtf16(path);
}

void writeFileContents(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

void TextTest::SetUp() {
    kernelTestReset();
    liveAllocations_ = kernelTestLiveAllocations();
    openHandles_ = kernelTestOpenHandles();
}

void TextTest::TearDown() {
    kernelTestReset();
    for (const std::string& path : paths_)
        std::remove(path.c_str());
    EXPECT_EQ(kernelTestLiveAllocations(), liveAllocations_) << "kernel allocations left";
    EXPECT_EQ(kernelTestOpenHandles(), openHandles_) << "kernel handles left open";
}

std::string TextTest::scratchFile(const std::string& contents) {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string stem = std::string(test->test_suite_name()) + "_" + test->name();
    for (char& c : stem)
        if (c == '/')
            c = '_';
    const std::string path = testing::TempDir() + "eps_text_" + std::to_string(getpid()) + "_" +
                             stem + "_" + std::to_string(paths_.size()) + ".eps";
    writeFileContents(path, contents);
    paths_.push_back(path);
    return path;
}

InfoOutcome probeFile(const std::string& path) {
    InfoOutcome outcome;
    const std::u16string name = wide(path);
    const KernelHandle handle = kernelOpen(name.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    EXPECT_NE(handle, KERNEL_NO_HANDLE);
    if (handle == KERNEL_NO_HANDLE)
        return outcome;
    FilterInfoParams params{handle, &outcome.info, nullptr};
    outcome.result = fltInfo(&params);
    outcome.position = kernelSeek(handle, 0, KERNEL_SEEK_CUR);
    (void)kernelClose(handle);
    return outcome;
}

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
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

} // namespace text_test
