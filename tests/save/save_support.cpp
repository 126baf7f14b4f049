/*
 * Gives the writer tests their scratch paths, line splitting, hex text and grey bitmaps, and
 * records the order of events during a save. EventLog::start empties the log and installs
 * traceKernel as the kernel's hook; kernel operations and the test doubles' own entries then reach
 * the one log that eventLog() returns. stop removes the hook but keeps the entries, so events()
 * can be read after the save.
 */
#include "tests/save/save_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "host/test_controls.h"
#include "tests/support/scratch_dir.h"

namespace save_test {

std::string scratchPath(const std::string& stem) {
    return testsupport::scratchPath("eps_save_", stem, ".eps");
}

// A lone CR just before a CR LF ends up inside the cut line, so each piece is searched too:
// "a\r\r\n" is refused. Empty text gives true and no lines.
bool splitLines(const std::string& text, std::vector<std::string>* lines) {
    lines->clear();
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            return false;
        const std::string line = text.substr(at, end - at);
        if (line.find_first_of("\r\n") != std::string::npos)
            return false;
        lines->push_back(line);
        at = end + 2;
    }
    return true;
}

std::string hexOf(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (const uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text += pair;
    }
    return text;
}

// A failed ASSERT returns only from this helper; the calling test goes on.
void makeGreyBitmap(BitmapRecord* bitmap, const std::vector<std::vector<uint8_t>>& storedRows,
                    int32_t width, int32_t viewPerspective) {
    kernelResetBitmap(bitmap);
    const auto height = static_cast<int32_t>(storedRows.size());
    ASSERT_EQ(kernelInitBitmap(bitmap, bitmap->recordSize, width, height, 8), RC_OK);
    bitmap->viewPerspective = viewPerspective;
    for (int32_t y = 0; y < height; ++y) {
        ASSERT_EQ(storedRows[static_cast<size_t>(y)].size(), static_cast<size_t>(width));
        // An empty row's data() may be null, which memcpy must not get even for zero bytes.
        if (width > 0)
            std::memcpy(bitmap->pixels + static_cast<size_t>(y) * bitmap->rowStride,
                        storedRows[static_cast<size_t>(y)].data(), static_cast<size_t>(width));
    }
}

namespace {

// Operations outside this list are dropped. Only a failed open is told apart; a failed allocation
// is logged as plain "alloc".
void traceKernel(const char* operation, intptr_t value, uintptr_t) {
    const std::string name = operation;
    if (name == "open" && value < 0)
        eventLog().add("open failed");
    else if (name == "alloc" || name == "free" || name == "open" || name == "close" ||
             name == "write")
        eventLog().add(name);
}

} // namespace

void EventLog::start() {
    events_.clear();
    kernelTestSetTrace(traceKernel, 0);
}

void EventLog::stop() {
    kernelTestSetTrace(nullptr, 0);
}

void EventLog::add(const std::string& event) {
    events_.push_back(event);
}

std::vector<std::string> EventLog::events() const {
    std::vector<std::string> folded;
    size_t i = 0;
    while (i < events_.size()) {
        size_t run = 1;
        // Only neighbouring writes fold: 18 in a row become "write x18", a single one stays
        // "write".
        while (events_[i] == "write" && i + run < events_.size() && events_[i + run] == "write")
            ++run;
        folded.push_back(run == 1 ? events_[i] : "write x" + std::to_string(run));
        i += run;
    }
    return folded;
}

EventLog& eventLog() {
    static EventLog log;
    return log;
}

} // namespace save_test
