// Helpers of the writer tests: scratch files, the example file, kernel bitmaps, and a log
// of kernel operations and conversion callbacks in the order they happened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/obrilk.h"

namespace save_test {

// The file of a 6 x 3 picture whose rows are 00 10 20 30 40 50 / 60 70 80 90 A0 B0 /
// C0 D0 E0 F0 FF 0A, stored top-down.
extern const char kExampleFile[];
extern const uint8_t kExampleRows[3][6];

// A path in the test's scratch directory, unique to this process and stem; removed first.
std::string scratchPath(const std::string& stem);
std::u16string wide(const std::string& path);
bool fileExists(const std::string& path);
std::string fileContents(const std::string& path);
void writeFileContents(const std::string& path, const std::string& contents);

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
