// Helpers of the text EPS tests: scratch files opened through the kernel, fltInfo and fltLoad
// runs that record what they delivered, hex fixtures, and a fixture that checks that every
// test gives back what it took.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/obrilk.h"
#include "host/test_controls.h"
#include "tests/support/example_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/kernel_files.h"

namespace text_test {

using testsupport::kExampleFile;
using testsupport::kExampleRows;
using testsupport::wide;
using testsupport::writeBytes;

// Length of the example's text up to and including "dopic" CR LF.
size_t examplePrologueLength();

// Resets the test controls before each test, removes its scratch files afterwards, and checks
// that no kernel allocation or handle is left.
class TextTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh scratch path for this test; the file holds contents.
    std::string scratchFile(const std::string& contents);

  private:
    std::vector<std::string> paths_;
    testsupport::HeldResources held_{};
};

// What fltInfo gave for a file, and the file position it left.
struct InfoOutcome {
    int32_t result = 0;
    FileInfoRecord info{};
    int32_t position = -1;
};
InfoOutcome probeFile(const std::string& path);

// What fltLoad delivered through a recording row sink that stores into a kernel bitmap.
struct LoadOutcome {
    int32_t result = 0;
    std::vector<std::vector<uint8_t>> rows; // as delivered, rowBytes each
    std::vector<uint32_t> flags;
    std::vector<int32_t> rowIndexes;
};

// The sink's settings and record; userData of the load points to it.
struct RowRecorder {
    size_t rowBytes = 0;
    int32_t stopAtRow = -1; // return stopResult for this row index
    int32_t stopResult = RC_OK;
    LoadOutcome* outcome = nullptr;
};
int32_t recordRow(FileInfoRecord* fileInfo, BitmapRecord* bitmap, const uint8_t* row,
                  uint32_t flags, int32_t rowIndex, int32_t lineCount, uintptr_t userData);

// fltLoad of path with the record that fltInfo filled, into bitmap (reset by the caller).
LoadOutcome loadFile(const std::string& path, FileInfoRecord* info, BitmapRecord* bitmap,
                     int32_t bufferSize = 4096, int32_t stopAtRow = -1, int32_t stopResult = RC_OK);

// Rows of a bitmap's storage, rowBytes each.
std::vector<std::vector<uint8_t>> storedRows(const BitmapRecord& bitmap, size_t rowBytes);

// Upper-case hexadecimal digits of bytes.
std::string hexOf(const std::vector<uint8_t>& bytes);

} // namespace text_test
