// Kernel files that cannot seek (pipes, character devices) and files whose bytes cannot be
// written back: a pipe is read and written in sequence, a seek that would need more than the
// kernel holds fails, and a failed write-back is reported by the write that makes it, by every
// later write and by the close, with the system's reason.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/host/host_support.h"
#include "tests/support/small_tmpfs.h"

namespace host_test {
namespace {

constexpr int32_t kCreate = KERNEL_OPEN_CREATE | KERNEL_OPEN_READWRITE;
constexpr int32_t kWindow = 64 * 1024; // the kernel's buffer

std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

KernelHandle openName(const std::string& path, int32_t flags) {
    const std::u16string name = wide(path);
    return kernelOpen(name.c_str(), flags,
                      flags == 0 ? KERNEL_MODE_READABLE : KERNEL_MODE_WRITABLE);
}

// A pipe whose other end a thread serves: it writes `feed` and closes, or collects everything
// written until the last writer closes.
class PipeEnd {
  public:
    static PipeEnd feeding(const std::string& feed) { return PipeEnd(feed, true); }
    static PipeEnd collecting() { return PipeEnd("", false); }
    ~PipeEnd() { finish(); }

    // The end the kernel opens, by a name that reaches the pipe itself.
    std::string path() const { return "/proc/self/fd/" + std::to_string(kernelSide_); }
    // Lets go of the test's own descriptor of the kernel's end, once the kernel has opened it.
    void release() {
        if (kernelSide_ >= 0)
            ::close(kernelSide_);
        kernelSide_ = -1;
    }
    // Waits for the thread; what it collected.
    const std::string& finish() {
        release();
        if (thread_.joinable())
            thread_.join();
        return collected_;
    }

  private:
    PipeEnd(std::string feed, bool feeding) : feed_(std::move(feed)) {
        std::signal(SIGPIPE, SIG_IGN); // a test that stops reading early fails, not dies
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        const int threadSide = feeding ? ends[1] : ends[0];
        kernelSide_ = feeding ? ends[0] : ends[1];
        thread_ = std::thread([this, threadSide, feeding] {
            if (feeding) {
                size_t done = 0;
                while (done < feed_.size()) {
                    const ssize_t n = ::write(threadSide, feed_.data() + done, feed_.size() - done);
                    if (n <= 0)
                        break;
                    done += static_cast<size_t>(n);
                }
            } else {
                char chunk[4096];
                ssize_t n = 0;
                while ((n = ::read(threadSide, chunk, sizeof chunk)) > 0)
                    collected_.append(chunk, static_cast<size_t>(n));
            }
            ::close(threadSide);
        });
    }
    PipeEnd(PipeEnd&& other) = delete;

    std::string feed_;
    std::string collected_;
    int kernelSide_ = -1;
    std::thread thread_;
};

TEST_F(KernelTest, PipeIsReadInSequenceWithStepsBackAcrossRefills) {
    const std::string contents = pattern(3 * kWindow + 123);
    PipeEnd pipe = PipeEnd::feeding(contents);
    const KernelHandle file = openName(pipe.path(), 0);
    ASSERT_GE(file, 0);
    pipe.release();

    // Byte by byte with a step back after each, as PostScript text is read, then the rest in
    // one large read.
    std::string again;
    bool positionsRight = true;
    const int32_t byByte = 2 * kWindow + 10;
    for (int32_t i = 0; i < byByte && positionsRight; ++i) {
        char first = 0;
        char second = 0;
        positionsRight = kernelRead(file, &first, 1) == 1 &&
                         kernelSeek(file, -1, KERNEL_SEEK_CUR) == i &&
                         kernelRead(file, &second, 1) == 1 && first == second;
        again += second;
    }
    EXPECT_TRUE(positionsRight);
    std::string rest(contents.size(), '\0');
    int32_t got = 0;
    int32_t n = 0;
    while ((n = kernelRead(file, rest.data() + got, static_cast<int32_t>(rest.size()) - got)) > 0)
        got += n;
    EXPECT_EQ(n, 0);
    again += rest.substr(0, static_cast<size_t>(got));
    EXPECT_TRUE(again == contents);

    // Bytes that went by long ago, and the end, cannot be reached; the position stays.
    kernelClearFileError();
    EXPECT_EQ(kernelSeek(file, 0, KERNEL_SEEK_SET), -1);
    EXPECT_EQ(kernelLastFileError(), ESPIPE);
    EXPECT_EQ(kernelSeek(file, 0, KERNEL_SEEK_END), -1);
    EXPECT_EQ(kernelSeek(file, 0, KERNEL_SEEK_CUR), static_cast<int32_t>(contents.size()));
    EXPECT_EQ(kernelClose(file), 0);
}

TEST_F(KernelTest, PipeIsWrittenInSequence) {
    PipeEnd pipe = PipeEnd::collecting();
    const KernelHandle file = openName(pipe.path(), kCreate);
    ASSERT_GE(file, 0);
    pipe.release();

    // Lines across several buffers, an overwrite of what the kernel still holds, then a large
    // write that goes out at once.
    std::string expected;
    for (int i = 0; i < 1200; ++i) {
        const std::string line = pattern(122).substr(static_cast<size_t>(i % 50), 72);
        ASSERT_EQ(kernelWrite(file, line.data(), 72), 72);
        expected += line;
    }
    const int32_t end = static_cast<int32_t>(expected.size());
    ASSERT_EQ(kernelSeek(file, -10, KERNEL_SEEK_CUR), end - 10);
    ASSERT_EQ(kernelWrite(file, "overwrite!", 10), 10);
    expected.replace(expected.size() - 10, 10, "overwrite!");
    const std::string large = pattern(3 * kWindow);
    ASSERT_EQ(kernelWrite(file, large.data(), static_cast<int32_t>(large.size())),
              static_cast<int32_t>(large.size()));
    expected += large;

    // What has gone out can be neither reached nor read back.
    EXPECT_EQ(kernelSeek(file, 0, KERNEL_SEEK_SET), -1);
    char byte = 0;
    EXPECT_EQ(kernelRead(file, &byte, 1), -1);
    ASSERT_EQ(kernelWrite(file, "end", 3), 3);
    expected += "end";
    EXPECT_EQ(kernelClose(file), 0);
    EXPECT_TRUE(pipe.finish() == expected);
}

// Writes 72-byte lines until a write fails or total bytes are written; the bytes written.
int64_t writeLines(KernelHandle file, int64_t total, int32_t* failedWrite) {
    const std::string line = pattern(72);
    int64_t written = 0;
    *failedWrite = 0;
    for (int32_t i = 1; written < total; ++i) {
        if (kernelWrite(file, line.data(), 72) != 72) {
            *failedWrite = i;
            return written;
        }
        written += 72;
    }
    return written;
}

TEST_F(KernelTest, FailedWriteBackIsReportedByItsWriteLaterWritesAndTheClose) {
    const std::string path = testPath();
    constexpr int32_t kLinesPerWindow = kWindow / 72 + 1; // the write that overflows it
    const struct {
        const char* name;
        int64_t bytes;
        int32_t failWriteBack;
        int32_t failedWrite; // 0: every write reports success; the close fails
    } cases[] = {
        {"at the close", 1000, 1, 0},
        {"when the buffer is full", 3 * kWindow, 1, kLinesPerWindow},
        {"when it is full the second time", 3 * kWindow, 2, 2 * kLinesPerWindow - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KernelHandle file = openName(path, kCreate);
        ASSERT_GE(file, 0);
        kernelClearFileError();
        kernelTestFailWriteBack(c.failWriteBack);
        int32_t failedWrite = 0;
        (void)writeLines(file, c.bytes, &failedWrite);
        EXPECT_EQ(failedWrite, c.failedWrite);
        if (failedWrite != 0) {
            EXPECT_EQ(kernelWrite(file, "x", 1), -1);
        }
        EXPECT_EQ(kernelClose(file), -1);
        EXPECT_EQ(kernelLastFileError(), ENOSPC);
        kernelTestReset();
    }
    // A large write that goes straight to the file fails at once.
    const KernelHandle file = openName(path, kCreate);
    ASSERT_GE(file, 0);
    kernelTestFailWriteBack(1);
    const std::string large = pattern(2 * kWindow);
    EXPECT_EQ(kernelWrite(file, large.data(), static_cast<int32_t>(large.size())), -1);
    EXPECT_EQ(kernelWrite(file, "x", 1), -1);
    EXPECT_EQ(kernelClose(file), -1);
}

TEST_F(KernelTest, FullDeviceAndFullFileSystemFailTheWritesAndTheClose) {
    // /dev/full takes nothing: small writes stand in the buffer until the close.
    kernelClearFileError();
    KernelHandle file = openName("/dev/full", kCreate);
    ASSERT_GE(file, 0);
    EXPECT_EQ(kernelWrite(file, "small", 5), 5);
    EXPECT_EQ(kernelClose(file), -1);
    EXPECT_EQ(kernelLastFileError(), ENOSPC);

    testsupport::SmallTmpfs full(64);
    if (!full.mounted())
        GTEST_SKIP() << full.reason();
    const std::string path = full.path("big");
    file = openName(path, kCreate);
    ASSERT_GE(file, 0);
    kernelClearFileError();
    int32_t failedWrite = 0;
    const int64_t written = writeLines(file, 4 * kWindow, &failedWrite);
    EXPECT_NE(failedWrite, 0);
    EXPECT_LT(written, 4 * kWindow);
    EXPECT_EQ(kernelClose(file), -1);
    EXPECT_EQ(kernelLastFileError(), ENOSPC);
}

TEST_F(KernelTest, OpenFailuresKeepTheSystemsReason) {
    const std::string path = testPath();
    writeBytes(path, "a file");
    const struct {
        std::string name;
        int32_t flags;
        int error;
    } cases[] = {
        {path + "-missing", 0, ENOENT},
        {path + "-missing/dir/file", kCreate, ENOENT},
        {path + "/file", kCreate, ENOTDIR},
        {testing::TempDir(), 0, EISDIR},
        {testing::TempDir() + std::string(300, 'n'), kCreate, ENAMETOOLONG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kernelClearFileError();
        EXPECT_EQ(openName(c.name, c.flags), KERNEL_NO_HANDLE);
        EXPECT_EQ(kernelLastFileError(), c.error);
    }
}

} // namespace
} // namespace host_test
