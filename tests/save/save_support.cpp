#include "tests/save/save_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/test_controls.h"
#include "platform/utf16.h"

namespace save_test {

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

std::string scratchPath(const std::string& stem) {
    std::string name = stem;
    for (char& c : name)
        if (c == '/')
            c = '_';
    const std::string path =
        testing::TempDir() + "eps_save_" + std::to_string(getpid()) + "_" + name + ".eps";
    std::remove(path.c_str());
    return path;
}

std::u16string wide(const std::string& path) {
    return utf8ToUtf16(path);
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::string fileContents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFileContents(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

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

void makeGreyBitmap(BitmapRecord* bitmap, const std::vector<std::vector<uint8_t>>& storedRows,
                    int32_t width, int32_t viewPerspective) {
    kernelResetBitmap(bitmap);
    const auto height = static_cast<int32_t>(storedRows.size());
    ASSERT_EQ(kernelInitBitmap(bitmap, bitmap->recordSize, width, height, 8), RC_OK);
    bitmap->viewPerspective = viewPerspective;
    for (int32_t y = 0; y < height; ++y) {
        ASSERT_EQ(storedRows[static_cast<size_t>(y)].size(), static_cast<size_t>(width));
        if (width > 0)
            std::memcpy(bitmap->pixels + static_cast<size_t>(y) * bitmap->rowStride,
                        storedRows[static_cast<size_t>(y)].data(), static_cast<size_t>(width));
    }
}

namespace {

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
