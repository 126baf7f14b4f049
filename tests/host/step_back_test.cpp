// Reading one byte and stepping back one, as PostScript text reading does, is served from the
// kernel's buffer: a whole file read that way costs about one system call per buffer.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/host/host_support.h"

namespace host_test {
namespace {

// Read system calls of this process so far (the syscr line of /proc/self/io); -1 when the
// system does not say.
int64_t readSystemCalls() {
    const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[512] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    const char* line = n > 0 ? std::strstr(text, "syscr:") : nullptr;
    return line != nullptr ? std::stoll(line + 6) : -1;
}

TEST_F(KernelTest, ByteReadsWithAStepBackAfterEachStayInTheBuffer) {
    const std::string path = testPath();
    std::string contents(200000, '\0');
    for (size_t i = 0; i < contents.size(); ++i)
        contents[i] = static_cast<char>(i * 7 + i / 256);
    writeBytes(path, contents);
    const std::u16string name = wide(path);
    const KernelHandle file = kernelOpen(name.c_str(), 0, KERNEL_MODE_READABLE);
    ASSERT_GE(file, 0);

    const int64_t before = readSystemCalls();
    std::string again;
    bool positionsRight = true;
    for (int32_t i = 0; i < static_cast<int32_t>(contents.size()); ++i) {
        char first = 0;
        char second = 0;
        if (kernelRead(file, &first, 1) != 1 || kernelSeek(file, -1, KERNEL_SEEK_CUR) != i ||
            kernelRead(file, &second, 1) != 1 || first != second) {
            positionsRight = false;
            break;
        }
        again += second;
    }
    const int64_t after = readSystemCalls();
    char extra = 0;
    EXPECT_EQ(kernelRead(file, &extra, 1), 0);
    EXPECT_EQ(kernelClose(file), 0);

    EXPECT_TRUE(positionsRight);
    EXPECT_TRUE(again == contents);
    if (before < 0 || after < 0)
        GTEST_SKIP() << "/proc/self/io is not available";
    // 400000 one-byte reads over four buffer loads, plus the reads of /proc/self/io.
    EXPECT_LE(after - before, 8);
}

} // namespace
} // namespace host_test
