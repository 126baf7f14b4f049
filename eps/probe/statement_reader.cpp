// Statement reader: one kernelRead per byte, so that the caller's file position after a
// statement is exact; the hex decoder reads the samples from there.
#include "eps/probe/statement_reader.h"

#include <cstring>

#include "eps/kernel/kernel.h"
#include "eps/probe/probe.h"

namespace {

// A byte read while more characters than this are stored is refused. One byte can store a
// blank, a slash and itself, and the terminator follows, so the buffer never overflows.
constexpr int32_t kStoredLimit = kStatementCapacity - 3;

bool isLetter(uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

struct StatementState {
    char* text;
    const char* alias;
    int32_t aliasLength;
    int32_t stored = 0;
    int32_t openDefinitions = 0;
    int32_t braceDepth = 0;
    int32_t blanksWritten = 0;
    int32_t lastSlashAt = 0;
    bool pendingBlank = false;
    bool sawLetter = false;
    bool slashPending = false;

    void store(char character) {
        text[stored++] = character;
        text[stored] = 0;
    }

    bool endsWith(const char* suffix, int32_t length) const {
        return stored >= length && std::memcmp(text + stored - length, suffix, length) == 0;
    }

    // Stores an ordinary byte; true when it closed the last open definition.
    bool storeOrdinary(uint8_t byte) {
        if (pendingBlank && stored > 0) {
            store(' ');
            ++blanksWritten;
            pendingBlank = false;
        }
        if (openDefinitions > 0 && slashPending) {
            store('/');
            // A slash before a digit, as in a date, opens no definition.
            if (byte >= '0' && byte <= '9')
                --openDefinitions;
        }
        store(static_cast<char>(byte));
        slashPending = false;

        // Inside braces a "def" closes only a nested definition, one whose slash was not the
        // statement's first character: '/bd {bind def} bind def' stays open at the first "def".
        if ((braceDepth == 0 || lastSlashAt > 0) && openDefinitions > 0 && endsWith("def", 3)) {
            --openDefinitions;
            return openDefinitions == 0;
        }
        if (braceDepth == 0 && aliasLength > 0 && stored > aliasLength && openDefinitions > 0 &&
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
    StatementState state{statement, defAlias != nullptr ? defAlias : "",
                         defAlias != nullptr ? static_cast<int32_t>(std::strlen(defAlias)) : 0};

    for (;;) {
        uint8_t byte = 0;
        if (!readByte(fileHandle, &byte))
            return kNoStatement;
        if (state.stored > kStoredLimit)
            return kNoStatement;
        if (isLetter(byte))
            state.sawLetter = true;

        bool lineEnd = false;
        switch (byte) {
        case '/':
            ++state.openDefinitions;
            state.slashPending = true;
            state.lastSlashAt = state.stored;
            continue;
        case '{':
            ++state.braceDepth;
            continue;
        case '}':
            --state.braceDepth;
            continue;
        case ' ':
        case '\t':
            if (state.stored > 0) {
                state.pendingBlank = true;
                continue;
            }
            break; // a leading blank is stored like any other byte
        case '\r': {
            uint8_t next = 0;
            if (!readByte(fileHandle, &next) || next != '\n')
                return kNoStatement;
            lineEnd = true;
            break;
        }
        case '\n':
            lineEnd = true;
            break;
        default:
            break;
        }

        if (lineEnd) {
            if (state.openDefinitions > 0)
                state.pendingBlank = true;
            else if (state.stored > 0 && state.sawLetter)
                return 1;
            continue;
        }

        if (!state.storeOrdinary(byte))
            continue;
        // The last definition is closed: the statement ends here unless a control byte
        // follows, in which case that byte is read again and the statement goes on.
        uint8_t following = 0;
        if (!readByte(fileHandle, &following))
            return kNoStatement;
        (void)kernelSeek(fileHandle, -1, KERNEL_SEEK_CUR);
        if (following >= 0x20)
            return 1;
    }
}
