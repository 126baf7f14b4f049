// readStatement alone on arbitrary bytes, compared call by call with a model of the reader's
// rules written here: the same result, the same buffer (all of it, so a write past the
// statement or into a buffer that should keep its old content shows), and the same file
// position. The alias and an optional failing read come from the last bytes of the input.
#include <cstring>
#include <memory>
#include <string>

#include "eps/kernel/kernel.h"
#include "eps/probe/probe.h"
#include "eps/probe/statement_reader.h"
#include "fuzz/fuzz_support.h"
#include "host/test_controls.h"

namespace {

constexpr int32_t kBufferBytes = kStatementCapacity + 1;

// The input as the model reads it: one byte per read, and one read that delivers nothing.
struct ModelFile {
    const uint8_t* data;
    size_t size;
    size_t position = 0;
    int32_t reads = 0;
    int32_t failingRead = 0; // 1 = the first read; 0 = none
    size_t touched = 0;      // bytes of the buffer the last call may have written

    bool read(uint8_t* byte) {
        if (++reads == failingRead || position >= size)
            return false;
        *byte = data[position++];
        return true;
    }
};

bool isLetter(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool endsWith(const char* text, int32_t length, const char* tail, int32_t tailLength) {
    return length >= tailLength && std::memcmp(text + length - tailLength, tail, tailLength) == 0;
}

int32_t readModelStatement(ModelFile& file, char* statement, const char* defAlias, int32_t* stored);

// One call of the model; notes how much of the buffer it wrote.
int32_t modelReadStatement(ModelFile& file, char* statement, const char* defAlias) {
    int32_t stored = 0;
    const int32_t result = readModelStatement(file, statement, defAlias, &stored);
    file.touched = static_cast<size_t>(stored) + 1;
    return result;
}

int32_t readModelStatement(ModelFile& file, char* statement, const char* defAlias,
                           int32_t* storedOut) {
    const auto aliasLength = static_cast<int32_t>(std::strlen(defAlias));
    int32_t& stored = *storedOut;
    int32_t openDefinitions = 0;
    bool pendingBlank = false;
    int32_t braceDepth = 0;
    bool sawLetter = false;
    bool slashPending = false;
    int32_t blanksWritten = 0;
    int32_t lastSlashAt = 0;
    for (;;) {
        uint8_t c = 0;
        if (!file.read(&c))
            return kNoStatement;
        if (stored > kStatementCapacity - 3)
            return kNoStatement;
        if (isLetter(c))
            sawLetter = true;
        if (c == '/') {
            ++openDefinitions;
            slashPending = true;
            lastSlashAt = stored;
            continue;
        }
        if (c == '{' || c == '}') {
            braceDepth += c == '{' ? 1 : -1;
            continue;
        }
        if ((c == ' ' || c == '\t') && stored > 0) {
            pendingBlank = true;
            continue;
        }
        if (c == '\r') {
            uint8_t next = 0;
            if (!file.read(&next) || next != '\n')
                return kNoStatement;
            c = '\n';
        }
        if (c == '\n') {
            if (openDefinitions > 0) {
                pendingBlank = true;
            } else if (stored > 0 && sawLetter) {
                statement[stored] = 0;
                return 1;
            }
            continue;
        }
        if (pendingBlank && stored > 0) {
            statement[stored++] = ' ';
            ++blanksWritten;
            pendingBlank = false;
        }
        if (openDefinitions > 0 && slashPending) {
            statement[stored++] = '/';
            if (c >= '0' && c <= '9')
                --openDefinitions;
        }
        statement[stored++] = static_cast<char>(c);
        slashPending = false;
        statement[stored] = 0;

        bool closed = false;
        if ((braceDepth == 0 || lastSlashAt > 0) && endsWith(statement, stored, "def", 3) &&
            openDefinitions > 0) {
            closed = --openDefinitions == 0;
        } else if (braceDepth == 0 && aliasLength > 0 && stored > aliasLength &&
                   openDefinitions > 0 && endsWith(statement, stored, defAlias, aliasLength)) {
            openDefinitions = blanksWritten == 2 ? 0 : openDefinitions - 1;
            closed = openDefinitions == 0;
        }
        if (closed) {
            uint8_t next = 0;
            if (!file.read(&next))
                return kNoStatement;
            --file.position;
            if (next >= 0x20)
                return 1;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::MemoryFile file("eps-statement");
    fuzz::TailOptions options(data, size);
    const uint8_t modes = options.byte();
    const uint16_t failingRead = options.u16();
    std::string alias;
    for (int32_t n = modes & 0x0F; n > 0; --n)
        alias += static_cast<char>(options.byte());
    alias.resize(std::strlen(alias.c_str())); // the reader sees it up to its first zero byte

    file.assign(options.content(), options.contentSize());
    const fuzz::KernelState before = fuzz::captureKernel();
    const KernelHandle handle = kernelOpen(file.name(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    FUZZ_REQUIRE(handle != KERNEL_NO_HANDLE);

    // Exactly the room the reader may use, so a write past it is caught.
    std::unique_ptr<char[]> statement(new char[kBufferBytes]);
    std::unique_ptr<char[]> expected(new char[kBufferBytes]);
    std::memset(statement.get(), '#', kBufferBytes);
    std::memset(expected.get(), '#', kBufferBytes);

    if ((modes & 0x30u) == 0x30u) {
        // Refused arguments: nothing is read and the buffer stays as it was.
        FUZZ_REQUIRE(readStatement(KERNEL_NO_HANDLE, statement.get(), alias.c_str()) ==
                     RC_BAD_PARAMETER);
        FUZZ_REQUIRE(readStatement(handle, nullptr, alias.c_str()) == RC_BAD_PARAMETER);
        FUZZ_REQUIRE(kernelSeek(handle, 0, KERNEL_SEEK_CUR) == 0);
        FUZZ_REQUIRE(std::memcmp(statement.get(), expected.get(), kBufferBytes) == 0);
    }

    ModelFile model{options.content(), options.contentSize()};
    model.failingRead = (modes & 0x40u) != 0 ? failingRead : 0;
    kernelTestReset();
    if (model.failingRead != 0)
        kernelTestShortRead(model.failingRead); // a one-byte read then delivers nothing
    // Every call but the one whose read fails consumes a byte, so the input bounds the calls.
    for (size_t calls = 0;; ++calls) {
        FUZZ_REQUIRE(calls <= options.contentSize() + 2);
        const int32_t result = readStatement(handle, statement.get(), alias.c_str());
        const int32_t modelResult = modelReadStatement(model, expected.get(), alias.c_str());
        FUZZ_REQUIRE(result == modelResult);
        // What this call stored and its terminator; the whole buffer is compared at the end.
        FUZZ_REQUIRE(std::memcmp(statement.get(), expected.get(), model.touched) == 0);
        FUZZ_REQUIRE(kernelSeek(handle, 0, KERNEL_SEEK_CUR) ==
                     static_cast<int32_t>(model.position));
        if (result != 1 && model.position >= model.size)
            break;
        // After a refused statement reading goes on from where it stopped, as the probe
        // would not; that walks the rules from every position of the input.
    }
    FUZZ_REQUIRE(std::memcmp(statement.get(), expected.get(), kBufferBytes) == 0);
    kernelTestReset();
    (void)kernelClose(handle);
    fuzz::requireKernelUnchanged(before);
    return 0;
}
