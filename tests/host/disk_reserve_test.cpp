// Files that grow past the size from which the kernel books disk ahead of its writes: every
// byte lands where it was written, and once the file is closed no block is left booked past its
// end.
#include <sys/stat.h>

#include <string>

#include "tests/host/host_support.h"

namespace host_test {
namespace {

constexpr int32_t kMiB = 1 << 20;

// Bytes that differ from write to write, so that a misplaced write shows.
std::string pattern(int32_t count, uint32_t seed) {
    std::string bytes(static_cast<size_t>(count), '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((seed * 2654435761u + i * 131u) >> 7);
    return bytes;
}

int64_t blocksInUse(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_blocks) * 512 : -1;
}

struct Growth {
    const char* name;
    int32_t existingBytes;
    int32_t writeBytes; // the size of each write
    int32_t writes;
    int32_t gapBytes; // a seek this far past the end before the writes: a hole
};

TEST_F(KernelTest, GrowingFilesKeepTheirBytesAndGiveBackBookedDisk) {
    const Growth cases[] = {
        {"lines to 20 MiB", 0, 122, 20 * kMiB / 122, 0},
        {"1 MiB writes to 40 MiB", 0, kMiB, 40, 0},
        {"an existing 9 MiB file, a 1 MiB hole and 6 MiB more", 9 * kMiB, 4096, 6 * 256, kMiB},
    };
    for (const Growth& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = testPath(std::to_string(c.existingBytes + c.gapBytes));
        std::string expected = pattern(c.existingBytes, 0);
        ASSERT_TRUE(writeBytes(path, expected));
        const std::u16string name = wide(path);
        const KernelHandle file =
            kernelOpen(name.c_str(), KERNEL_OPEN_READWRITE, KERNEL_MODE_WRITABLE);
        ASSERT_GE(file, 0);
        ASSERT_EQ(kernelSeek(file, c.gapBytes, KERNEL_SEEK_END), c.existingBytes + c.gapBytes);
        expected.resize(expected.size() + static_cast<size_t>(c.gapBytes), '\0');
        for (int32_t i = 0; i < c.writes; ++i) {
            const std::string bytes = pattern(c.writeBytes, static_cast<uint32_t>(i + 1));
            ASSERT_EQ(kernelWrite(file, bytes.data(), c.writeBytes), c.writeBytes);
            expected += bytes;
        }
        // An overwrite far behind the end, after the disk has been booked past it.
        const std::string patch = pattern(5000, 99);
        ASSERT_EQ(kernelSeek(file, 3 * kMiB + 17, KERNEL_SEEK_SET), 3 * kMiB + 17);
        ASSERT_EQ(kernelWrite(file, patch.data(), 5000), 5000);
        expected.replace(3 * kMiB + 17, patch.size(), patch);
        ASSERT_EQ(kernelClose(file), 0);

        const std::string onDisk = readBytes(path);
        EXPECT_EQ(onDisk.size(), expected.size());
        EXPECT_TRUE(onDisk == expected) << "file contents differ";
        // The file's own blocks, none for the hole, and a little for the file system's
        // bookkeeping: no more.
        const auto ownBytes =
            static_cast<int64_t>((expected.size() + 4095) / 4096 * 4096) - c.gapBytes;
        EXPECT_LE(blocksInUse(path), ownBytes + 256 * 1024);
    }
}

} // namespace
} // namespace host_test
