// The test controls themselves: exactly the n-th call fails or comes up short, calls and live
// resources are counted, and the trace hook sees every operation.
#include <string>
#include <utility>
#include <vector>

#include "tests/host/host_support.h"

namespace host_test {
namespace {

// Arms one of the kernel's fault controls, makes a few kernel calls, then checks both what they
// returned and what the counters say. The fixture writes a fresh 20-byte file before each test and
// keeps its name in UTF-16 for opening. Settings, counters and the trace hook persist between
// calls, so order matters: arm, call, read the counts, then release. The trace test lends the hook
// a local vector and removes the hook before that vector goes.
class TestControls : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        path_ = testPath();
        writeBytes(path_, "0123456789abcdefghij");
        name_ = wide(path_);
    }
    KernelHandle openForReading() { return kernelOpen(name_.c_str(), 0, KERNEL_MODE_READABLE); }

    std::string path_;
    std::u16string name_;
};

TEST_F(TestControls, OnlyTheNthAllocationFails) {
    kernelTestFailAllocation(3);
    std::vector<void*> blocks;
    for (int i = 0; i < 4; ++i)
        blocks.push_back(kernelAlloc(16));
    EXPECT_NE(blocks[0], nullptr);
    EXPECT_NE(blocks[1], nullptr);
    EXPECT_EQ(blocks[2], nullptr);
    EXPECT_NE(blocks[3], nullptr);
    // A refused call still counts as a call but leaves nothing live: four calls, three blocks. The
    // loop below frees the null entry too, and the live count must still end at exactly 0.
    EXPECT_EQ(kernelTestAllocationCalls(), 4);
    EXPECT_EQ(kernelTestLiveAllocations(), 3);
    for (void* block : blocks)
        kernelFree(block);
    EXPECT_EQ(kernelTestLiveAllocations(), 0);

    kernelTestFailAllocation(1);
    kernelTestFailAllocation(0); // turned off again
    void* block = kernelAlloc(1);
    EXPECT_NE(block, nullptr);
    kernelFree(block);
}

TEST_F(TestControls, OnlyTheNthReadComesUpShort) {
    const KernelHandle file = openForReading();
    ASSERT_GE(file, 0);
    kernelTestShortRead(2);
    char buffer[8];
    EXPECT_EQ(kernelRead(file, buffer, 6), 6);
    // Short means half of what was asked, 3 of 6. The position moves only past the bytes
    // delivered, so the next read starts at '9'.
    EXPECT_EQ(kernelRead(file, buffer, 6), 3);
    EXPECT_EQ(std::string(buffer, 3), "678");
    EXPECT_EQ(kernelRead(file, buffer, 6), 6);
    EXPECT_EQ(std::string(buffer, 6), "9abcde");
    EXPECT_EQ(kernelTestReadCalls(), 3);
    EXPECT_EQ(kernelClose(file), 0);
}

TEST_F(TestControls, OnlyTheNthWriteComesUpShort) {
    const KernelHandle file =
        kernelOpen(name_.c_str(), KERNEL_OPEN_CREATE | KERNEL_OPEN_READWRITE, KERNEL_MODE_WRITABLE);
    ASSERT_GE(file, 0);
    kernelTestShortWrite(2);
    EXPECT_EQ(kernelWrite(file, "ABCD", 4), 4);
    // Half of EFGH goes out. G and H are not sent again, so IJKL follows EF directly in the file.
    EXPECT_EQ(kernelWrite(file, "EFGH", 4), 2);
    EXPECT_EQ(kernelWrite(file, "IJKL", 4), 4);
    EXPECT_EQ(kernelTestWriteCalls(), 3);
    EXPECT_EQ(kernelClose(file), 0);
    EXPECT_EQ(readBytes(path_), "ABCDEFIJKL");
}

TEST_F(TestControls, OnlyTheNthOpenFailsAndHandlesAreCounted) {
    kernelTestFailOpen(2);
    const KernelHandle first = openForReading();
    const KernelHandle second = openForReading();
    const KernelHandle third = openForReading();
    EXPECT_GE(first, 0);
    EXPECT_EQ(second, KERNEL_NO_HANDLE);
    EXPECT_GE(third, 0);
    EXPECT_EQ(kernelTestOpenCalls(), 3);
    EXPECT_EQ(kernelTestOpenHandles(), 2);
    EXPECT_EQ(kernelClose(first), 0);
    EXPECT_EQ(kernelTestOpenHandles(), 1);
    EXPECT_EQ(kernelClose(third), 0);
    // The handle is already closed, so this must fail and leave the count of open handles alone.
    EXPECT_EQ(kernelClose(third), -1) << "closed twice";
    EXPECT_EQ(kernelTestOpenHandles(), 0);
}

TEST_F(TestControls, ResetClearsSettingsAndCountersButNotWhatIsHeld) {
    void* block = kernelAlloc(8);
    const KernelHandle file = openForReading();
    // Each fault is armed for the very next call, so one that survived the reset would show in the
    // allocation, open or read below.
    kernelTestFailAllocation(1);
    kernelTestFailOpen(1);
    kernelTestShortRead(1);
    kernelTestReset();
    EXPECT_EQ(kernelTestAllocationCalls() + kernelTestOpenCalls() + kernelTestReadCalls() +
                  kernelTestWriteCalls(),
              0);
    EXPECT_EQ(kernelTestLiveAllocations(), 1);
    EXPECT_EQ(kernelTestOpenHandles(), 1);
    void* second = kernelAlloc(8);
    EXPECT_NE(second, nullptr);
    const KernelHandle again = openForReading();
    EXPECT_GE(again, 0);
    char buffer[4];
    EXPECT_EQ(kernelRead(file, buffer, 4), 4);
    kernelFree(second);
    kernelFree(block);
    EXPECT_EQ(kernelClose(again), 0);
    EXPECT_EQ(kernelClose(file), 0);
}

using Traced = std::vector<std::pair<std::string, intptr_t>>;

// The hook carries its context as an integer, turned back here into the caller's vector, which
// must outlive the hook.
void record(const char* operation, intptr_t value, uintptr_t data) {
    reinterpret_cast<Traced*>(data)->emplace_back(operation, value);
}

TEST_F(TestControls, TraceHookSeesEveryOperationWithItsValue) {
    Traced traced;
    kernelTestSetTrace(record, reinterpret_cast<uintptr_t>(&traced));
    const KernelHandle file = openForReading();
    ASSERT_GE(file, 0);
    char buffer[4];
    (void)kernelRead(file, buffer, 4);
    (void)kernelSeek(file, 0, KERNEL_SEEK_SET);
    (void)kernelWrite(file, buffer, 0);
    (void)kernelClose(file);
    // One open has already succeeded by now: 1 means the next open from here, not the first of the
    // test.
    kernelTestFailOpen(1);
    (void)openForReading();
    void* block = kernelAlloc(24);
    kernelFree(block);
    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    (void)kernelInitBitmap(&bitmap, bitmap.recordSize, 2, 2, 8);
    const PaletteEntry grey[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    (void)kernelSetPalette(&bitmap, grey, 2);
    kernelFreeBitmap(&bitmap);
    (void)kernelRedirectIO(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr);
    kernelTestSetTrace(nullptr, 0);
    (void)kernelAlloc(-1); // no longer traced

    // The value depends on the operation: the handle for file calls, even for a read of 4 bytes,
    // -1 for the refused open, the size for an allocation. Resetting and freeing the bitmap add no
    // entries.
    EXPECT_EQ(traced, (Traced{{"open", file},
                              {"read", file},
                              {"seek", file},
                              {"write", file},
                              {"close", file},
                              {"open", -1},
                              {"alloc", 24},
                              {"free", 0},
                              {"initBitmap", 0},
                              {"setPalette", 0},
                              {"redirect", 0}}));
}

} // namespace
} // namespace host_test
