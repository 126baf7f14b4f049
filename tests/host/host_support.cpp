#include "tests/host/host_support.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/utf16.h"

namespace host_test {

std::string scratchPath(const std::string& stem) {
    std::string name = stem;
    for (char& c : name)
        if (c == '/')
            c = '_';
    const std::string path =
        testing::TempDir() + "eps_host_" + std::to_string(getpid()) + "_" + name;
    std::remove(path.c_str());
    return path;
}

std::u16string wide(const std::string& path) {
    return utf8ToUtf16(path);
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

void KernelTest::SetUp() {
    kernelTestReset();
}

void KernelTest::TearDown() {
    EXPECT_EQ(kernelTestLiveAllocations(), 0);
    EXPECT_EQ(kernelTestOpenHandles(), 0);
    kernelTestReset();
    for (const std::string& path : paths_)
        std::remove(path.c_str());
}

std::string KernelTest::testPath(const std::string& suffix) {
    const std::string path = scratchPath(
        std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + suffix);
    paths_.push_back(path);
    return path;
}

} // namespace host_test
