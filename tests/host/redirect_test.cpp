// kernelRedirectIO: installed operations get their user data, a second identical call
// restores, and a saved previous operation still works on the kernel's files.
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "tests/host/host_support.h"

namespace host_test {
namespace {

// One recorder per installed operation, handed over as its user data.
struct Recorder {
    std::vector<std::string> calls;
};

Recorder* recorderOf(uintptr_t data) {
    return reinterpret_cast<Recorder*>(data);
}

constexpr KernelHandle kFakeHandle = 77;
constexpr int32_t kFakePosition = 1234;

KernelHandle fakeOpen(const char16_t* name, int32_t flags, int32_t mode, uintptr_t data) {
    recorderOf(data)->calls.push_back("open " + utf16ToUtf8(name) + " " + std::to_string(flags) +
                                      " " + std::to_string(mode));
    return kFakeHandle;
}

int32_t fakeSeek(KernelHandle handle, int32_t offset, int32_t origin, uintptr_t data) {
    recorderOf(data)->calls.push_back("seek " + std::to_string(handle) + " " +
                                      std::to_string(offset) + " " + std::to_string(origin));
    return kFakePosition;
}

int32_t fakeClose(KernelHandle handle, uintptr_t data) {
    recorderOf(data)->calls.push_back("close " + std::to_string(handle));
    return 0;
}

// The variables of one redirection, as a caller keeps them.
struct Redirection {
    KernelOpenOp open = fakeOpen;
    KernelSeekOp seek = fakeSeek;
    KernelCloseOp close = fakeClose;
    uintptr_t openData = 0;
    uintptr_t seekData = 0;
    uintptr_t closeData = 0;

    void exchange() {
        ASSERT_EQ(kernelRedirectIO(&open, nullptr, nullptr, &seek, &close, &openData, nullptr,
                                   nullptr, &seekData, &closeData),
                  RC_OK);
    }
};

class Redirect : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        path_ = testPath();
        writeBytes(path_, "0123456789");
        name_ = wide(path_);
    }

    std::string path_;
    std::u16string name_;
};

TEST_F(Redirect, InstalledOperationsGetTheirArgumentsAndUserDataUntilRestored) {
    Recorder opens, seeks, closes;
    Redirection r;
    r.openData = reinterpret_cast<uintptr_t>(&opens);
    r.seekData = reinterpret_cast<uintptr_t>(&seeks);
    r.closeData = reinterpret_cast<uintptr_t>(&closes);
    r.exchange();
    // The variables now hold what was in force: the kernel's own operations.
    EXPECT_EQ(r.open, kernelFileOpen);
    EXPECT_EQ(r.seek, kernelFileSeek);
    EXPECT_EQ(r.close, kernelFileClose);
    EXPECT_EQ(r.openData + r.seekData + r.closeData, 0u);

    EXPECT_EQ(kernelOpen(u"any name", 0, 0x100), kFakeHandle);
    EXPECT_EQ(kernelSeek(kFakeHandle, -5, KERNEL_SEEK_END), kFakePosition);
    EXPECT_EQ(kernelClose(kFakeHandle), 0);
    EXPECT_EQ(opens.calls, std::vector<std::string>{"open any name 0 256"});
    EXPECT_EQ(seeks.calls, std::vector<std::string>{"seek 77 -5 2"});
    EXPECT_EQ(closes.calls, std::vector<std::string>{"close 77"});
    EXPECT_EQ(kernelTestOpenHandles(), 0);

    r.exchange(); // the same ten arguments
    EXPECT_EQ(r.open, fakeOpen);
    EXPECT_EQ(r.seek, fakeSeek);
    EXPECT_EQ(r.close, fakeClose);
    EXPECT_EQ(r.seekData, reinterpret_cast<uintptr_t>(&seeks));

    // The kernel's own operations again: a real file, real positions.
    const KernelHandle file = kernelOpen(name_.c_str(), 0, KERNEL_MODE_READABLE);
    ASSERT_GE(file, 0);
    EXPECT_EQ(kernelTestOpenHandles(), 1);
    EXPECT_EQ(kernelSeek(file, -3, KERNEL_SEEK_END), 7);
    char byte = 0;
    EXPECT_EQ(kernelRead(file, &byte, 1), 1);
    EXPECT_EQ(byte, '7');
    EXPECT_EQ(kernelClose(file), 0);
    EXPECT_EQ(opens.calls.size() + seeks.calls.size() + closes.calls.size(), 3u);
}

TEST_F(Redirect, SavedPreviousSeekMovesTheFile) {
    const KernelHandle file = kernelOpen(name_.c_str(), 0, KERNEL_MODE_READABLE);
    ASSERT_GE(file, 0);
    Recorder seeks;
    Redirection r;
    r.seekData = reinterpret_cast<uintptr_t>(&seeks);
    r.exchange();

    // Through the kernel, the installed seek answers and the file stays where it is.
    EXPECT_EQ(kernelSeek(file, 8, KERNEL_SEEK_SET), kFakePosition);
    // The saved previous seek, with its saved user data, moves the real file.
    const struct {
        int32_t offset;
        int32_t origin;
        int32_t position;
        char next;
    } steps[] = {{4, KERNEL_SEEK_SET, 4, '4'},
                 {2, KERNEL_SEEK_CUR, 7, '7'},
                 {-1, KERNEL_SEEK_END, 9, '9'},
                 {-9, KERNEL_SEEK_CUR, 1, '1'}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.position);
        EXPECT_EQ(r.seek(file, step.offset, step.origin, r.seekData), step.position);
        char byte = 0;
        EXPECT_EQ(kernelRead(file, &byte, 1), 1); // reads are not redirected
        EXPECT_EQ(byte, step.next);
    }
    EXPECT_EQ(seeks.calls.size(), 1u);

    r.exchange();
    EXPECT_EQ(kernelSeek(file, 0, KERNEL_SEEK_CUR), 2);
    EXPECT_EQ(kernelClose(file), 0);
}

TEST_F(Redirect, NestedRedirectionsUnwindInReverse) {
    Recorder outerOpens, innerOpens;
    Redirection outer, inner;
    outer.openData = reinterpret_cast<uintptr_t>(&outerOpens);
    inner.openData = reinterpret_cast<uintptr_t>(&innerOpens);
    outer.exchange();
    inner.exchange();
    EXPECT_EQ(inner.open, fakeOpen); // what was in force: the outer one
    EXPECT_EQ(inner.openData, reinterpret_cast<uintptr_t>(&outerOpens));
    EXPECT_EQ(kernelOpen(u"a", 0, 0x100), kFakeHandle);
    inner.exchange();
    EXPECT_EQ(kernelOpen(u"b", 0, 0x100), kFakeHandle);
    outer.exchange();
    EXPECT_EQ(innerOpens.calls, std::vector<std::string>{"open a 0 256"});
    EXPECT_EQ(outerOpens.calls, std::vector<std::string>{"open b 0 256"});

    const KernelHandle file = kernelOpen(name_.c_str(), 0, KERNEL_MODE_READABLE);
    ASSERT_GE(file, 0);
    EXPECT_EQ(kernelClose(file), 0);
}

} // namespace
} // namespace host_test
