// Statement reader: one kernelRead per byte, so that the caller's file position after a
// statement is exact; the hex decoder reads the samples from there.
//
// Most bytes of a PostScript text are plain characters of a statement outside any definition:
// such a byte costs a table look-up, one store and a few well-predicted tests. The terminator is
// written once, when the call returns.
#include "eps/probe/statement_reader.h"

#include <array>
#include <cstring>

#include "eps/kernel/kernel.h"
#include "eps/probe/probe.h"

namespace {

// A byte read while more characters than this are stored is refused. One byte can store a
// blank, a slash and itself, and the terminator follows, so the buffer never overflows.
constexpr int32_t kStoredLimit = kStatementCapacity - 3;

// What a byte is to the reader; the two plain kinds come first, so that one compare finds them.
enum ByteKind : uint8_t {
    kPlain,  // stored as it is
    kLetter, // stored as it is; the statement may end at a line end
    kSlash,
    kOpenBrace,
    kCloseBrace,
    kBlank,
    kCarriageReturn,
    kLineFeed,
};

constexpr std::array<uint8_t, 256> kByteKinds = [] {
    std::array<uint8_t, 256> kinds{};
    for (int byte = 'A'; byte <= 'Z'; ++byte)
        kinds[byte] = kLetter;
    for (int byte = 'a'; byte <= 'z'; ++byte)
        kinds[byte] = kLetter;
    kinds['/'] = kSlash;
    kinds['{'] = kOpenBrace;
    kinds['}'] = kCloseBrace;
    kinds[' '] = kBlank;
    kinds['\t'] = kBlank;
    kinds['\r'] = kCarriageReturn;
    kinds['\n'] = kLineFeed;
    return kinds;
}();

constexpr uint32_t kPendingBlank = 1;
constexpr uint32_t kPendingSlash = 2;

struct StatementState {
    char* text;
    char* end; // one past the last stored character; the terminator goes there at the return
    const char* alias;
    int32_t aliasLength;
    int32_t openDefinitions = 0;
    int32_t braceDepth = 0;
    int32_t blanksWritten = 0;
    int32_t lastSlashAt = 0;
    uint32_t pending = 0; // what goes before the next ordinary byte: kPendingBlank, kPendingSlash
    bool sawLetter = false;

    int32_t stored() const { return static_cast<int32_t>(end - text); }

    bool endsWith(const char* suffix, int32_t length) const {
        return stored() >= length && std::memcmp(end - length, suffix, length) == 0;
    }

    // Terminates what this call stored, if anything, and passes result on.
    int32_t finish(int32_t result) {
        if (end != text)
            *end = 0;
        return result;
    }

    // What comes before an ordinary byte: the blank of a blank run, and the slash of an open
    // definition. A slash before a digit, as in a date, opens no definition.
    void storePrefix(uint8_t byte) {
        if ((pending & kPendingBlank) != 0 && end != text) {
            *end++ = ' ';
            ++blanksWritten;
            pending &= ~kPendingBlank;
        }
        if (openDefinitions > 0 && (pending & kPendingSlash) != 0) {
            *end++ = '/';
            if (byte >= '0' && byte <= '9')
                --openDefinitions;
        }
        pending &= ~kPendingSlash;
    }

    // Stores an ordinary byte; true when it closed the last open definition.
    bool storeOrdinary(uint8_t byte) {
        if (pending != 0)
            storePrefix(byte);
        *end++ = static_cast<char>(byte);
        return openDefinitions > 0 && closesDefinition();
    }

    // After an ordinary byte was stored while a definition is open: true when it closed the
    // last one.
    bool closesDefinition() {
        // Inside braces a "def" closes only a nested definition, one whose slash was not the
        // statement's first character: '/bd {bind def} bind def' stays open at the first "def".
        if ((braceDepth == 0 || lastSlashAt > 0) && endsWith("def", 3)) {
            --openDefinitions;
            return openDefinitions == 0;
        }
        if (braceDepth == 0 && aliasLength > 0 && stored() > aliasLength &&
            endsWith(alias, aliasLength)) {
            // '/F /Helvetica bd': two separating blanks mean the alias closes every slash.
            if (blanksWritten == 2)
                openDefinitions = 0;
            else
                --openDefinitions;
            return openDefinitions == 0;
        }
        return false;
    }
};

bool readByte(KernelHandle fileHandle, uint8_t* byte) {
    return kernelRead(fileHandle, byte, 1) == 1;
}

} // namespace

int32_t readStatement(KernelHandle fileHandle, char* statement, const char* defAlias) {
    if (fileHandle == KERNEL_NO_HANDLE || statement == nullptr)
        return RC_BAD_PARAMETER;
    StatementState state{statement, statement, defAlias != nullptr ? defAlias : "",
                         defAlias != nullptr ? static_cast<int32_t>(std::strlen(defAlias)) : 0};
    const char* const storedLimit = statement + kStoredLimit;

    for (;;) {
        uint8_t byte; // written by the read
        if (!readByte(fileHandle, &byte))
            return state.finish(kNoStatement);
        if (state.end > storedLimit)
            return state.finish(kNoStatement);
        const uint8_t kind = kByteKinds[byte];

        if (kind > kLetter) [[unlikely]] {
            switch (kind) {
            case kSlash:
                ++state.openDefinitions;
                state.pending |= kPendingSlash;
                state.lastSlashAt = state.stored();
                continue;
            case kOpenBrace:
                ++state.braceDepth;
                continue;
            case kCloseBrace:
                --state.braceDepth;
                continue;
            case kBlank:
                if (state.end != state.text) {
                    state.pending |= kPendingBlank;
                    continue;
                }
                break; // a leading blank is stored like any other byte
            case kCarriageReturn: {
                uint8_t next = 0;
                if (!readByte(fileHandle, &next) || next != '\n')
                    return state.finish(kNoStatement);
                [[fallthrough]];
            }
            default: // the line feed
                if (state.openDefinitions > 0)
                    state.pending |= kPendingBlank;
                else if (state.end != state.text && state.sawLetter)
                    return state.finish(1);
                continue;
            }
        }

        state.sawLetter |= kind == kLetter;
        if (!state.storeOrdinary(byte))
            continue;
        // The last definition is closed: the statement ends here unless a control byte
        // follows, in which case that byte is read again and the statement goes on.
        uint8_t following = 0;
        if (!readByte(fileHandle, &following))
            return state.finish(kNoStatement);
        (void)kernelSeek(fileHandle, -1, KERNEL_SEEK_CUR);
        if (following >= 0x20)
            return state.finish(1);
    }
}
