// Helpers of the writer tests: scratch files, the example file, kernel bitmaps, and a log
// of kernel operations and conversion callbacks in the order they happened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/obrilk.h"
#include "tests/support/example_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/kernel_files.h"

namespace save_test {

using testsupport::fileExists;
using testsupport::kExampleFile;
using testsupport::kExampleRows;
using testsupport::readBytes;
using testsupport::wide;
using testsupport::writeBytes;

// A path in the test's scratch directory, unique to this process and stem; removed first.
std::string scratchPath(const std::string& stem);

// Lines of the text split at CR LF; false when a lone CR or LF stands anywhere or the text
// does not end with CR LF.
bool splitLines(const std::string& text, std::vector<std::string>* lines);

// Upper-case hexadecimal of the bytes, by the C library.
std::string hexOf(const std::vector<uint8_t>& bytes);

// An 8-bit grey kernel bitmap (no palette) with the rows given in storage order.
void makeGreyBitmap(BitmapRecord* bitmap, const std::vector<std::vector<uint8_t>>& storedRows,
                    int32_t width, int32_t viewPerspective);

// The event log: kernel operations (through the kernel's trace hook) and whatever the test
// doubles append. Runs of writes are folded into "write xN".
class EventLog {
  public:
    void start();
    void stop();
    void add(const std::string& event);
    std::vector<std::string> events() const;

  private:
    std::vector<std::string> events_;
};

EventLog& eventLog();

} // namespace save_test
