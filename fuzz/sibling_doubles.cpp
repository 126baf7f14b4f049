#include "fuzz/sibling_doubles.h"

#include <climits>
#include <cstring>
#include <string>

#include "eps/filter/entry_points.h"
#include "host/obrilk.h"
#include "host/test_controls.h"
#include "platform/windows_api.h"

namespace fuzz {

namespace {

constexpr uint8_t kBinaryMagic[4] = {0xC5, 0xD0, 0xD3, 0xC6};
// Picked by two bits of a double's modes byte. RC_OK stands twice, so half of the values let a
// probe succeed.
constexpr int32_t kInfoResults[4] = {RC_OK, RC_FAILURE, RC_BAD_FORMAT, RC_OK};
constexpr int32_t kLoadResults[4] = {RC_OK, RC_FAILURE, RC_READ_FAILED, 2};
constexpr int32_t kStampedFormat = 4321;

// The bytes 1E 00 00 00 give 30. Each byte is widened before its shift, so a high top byte does
// not run into a sign bit.
uint32_t little32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Where a double's absolute seeks leave it in the real file, when every one of them lands in
// range; -1 when the double made no seek or one that the window may report otherwise.
int64_t lastAbsoluteTarget(const DoubleScript& script, const DoubleRecord& record,
                           int32_t sectionOffset, int32_t sectionLength) {
    // A negative section offset is a header value above INT32_MAX after its cast, for which no
    // position can be foretold.
    if (script.seekCount == 0 || sectionOffset < 0)
        return -1;
    int64_t target = -1;
    // Each seek replaces the target, so the last one decides. In a section at 100 of length 50, a
    // SET of 10 gives 110 and an END of -5 gives 145, reported as 10 and 45. Relative seeks, the
    // invalid origin and an END with length -1 give up with -1.
    for (int32_t i = 0; i < script.seekCount; ++i) {
        const DoubleSeek& seek = script.seeks[i];
        if (seek.origin == KERNEL_SEEK_SET)
            target = int64_t{sectionOffset} + seek.offset;
        else if (seek.origin == KERNEL_SEEK_END && sectionLength != -1)
            target = int64_t{sectionOffset} + sectionLength + seek.offset;
        else
            return -1;
        // The limits are those of a real file position, not of the section: offset -20 in a
        // section at 100 is accepted as 80 and must be reported as -20.
        if (target < 0 || target > INT32_MAX)
            return -1;
        // Positions are reported from the start of the section.
        FUZZ_REQUIRE(record.seekResults[i] == target - sectionOffset);
    }
    return target;
}

// What a double read from position `from` of the real file.
void requireBytesFrom(const DoubleScript& script, const DoubleRecord& record, const uint8_t* file,
                      size_t size, int64_t from) {
    int64_t want = script.readCount == DOUBLE_READ_TO_END ? DOUBLE_MAX_BYTES : script.readCount;
    if (want > DOUBLE_MAX_BYTES)
        want = DOUBLE_MAX_BYTES;
    // What is available runs to the end of the file, not of the section. From 480 in a 500-byte
    // file, a wish for 32 bytes yields 20; from beyond the end it yields 0, and the comparison
    // below is skipped.
    const int64_t available = from < static_cast<int64_t>(size) ? int64_t(size) - from : 0;
    const int64_t expected = want < available ? want : available;
    FUZZ_REQUIRE(record.bytesRead == expected);
    if (expected > 0)
        FUZZ_REQUIRE(std::memcmp(record.bytes, file + from, static_cast<size_t>(expected)) == 0);
}

} // namespace

// The function's own address identifies the executable as the module to attach; reason 1 is
// DLL_PROCESS_ATTACH.
void attachModuleWithDoubles() {
    (void)DllMain(platformModuleOf(reinterpret_cast<void*>(&attachModuleWithDoubles)), 1, nullptr);
}

void scriptDoubles(TailOptions& options) {
    doubleControlReset();
    for (int32_t index = 0; index < 3; ++index) {
        DoubleScript& script = doubleControl(index)->script;
        // One byte holds five choices. For example, 0x64 gives RC_OK for the probe, RC_FAILURE for
        // the load, no stamped format, a delivered row and one seek.
        const uint8_t modes = options.byte();
        script.infoResult = kInfoResults[modes & 3u];
        script.loadResult = kLoadResults[(modes >> 2) & 3u];
        script.stampFormat = (modes & 0x10u) != 0 ? kStampedFormat : 0;
        script.deliverRow = (modes & 0x20u) != 0 ? 1 : 0;
        script.seekCount = modes >> 6;
        for (int32_t i = 0; i < script.seekCount; ++i) {
            script.seeks[i].origin = options.byte() % 4; // 3 is no origin at all
            // The signed cast lets seeks go backwards: 0xFFF6 becomes -10.
            script.seeks[i].offset = static_cast<int16_t>(options.u16());
        }
        const uint8_t count = options.byte();
        // Zero means read to the end; other values ask for 16 to 4080 bytes in steps of 16.
        script.readCount = count == 0 ? DOUBLE_READ_TO_END : count * 16;
    }
}

void clearDoubleRecords() {
    for (int32_t index = 0; index < 3; ++index) {
        DoubleRecord& record = doubleControl(index)->record;
        std::memset(&record, 0, sizeof record);
        record.handle = KERNEL_NO_HANDLE;
        // A zeroed mode would pass the permission check in requireSectionLoaded without any file
        // having been opened; -1 fails it.
        record.fileMode = -1;
    }
}

// On false the header is left unwritten. The last field ends at byte 28, inside the 30 bytes
// demanded.
bool readBinaryHeader(const uint8_t* file, size_t size, BinaryHeader* header) {
    if (size < 30 || std::memcmp(file, kBinaryMagic, 4) != 0)
        return false;
    header->postScriptOffset = little32(file + 4);
    header->postScriptLength = little32(file + 8);
    header->wmfOffset = little32(file + 12);
    header->wmfLength = little32(file + 16);
    header->tiffOffset = little32(file + 20);
    header->tiffLength = little32(file + 24);
    return true;
}

// Follows the order PostScript, TIFF, WMF. The file must have a binary header, or the check below
// ends the run.
BinaryProbeModel modelBinaryProbe(const uint8_t* file, size_t size, bool skipPostScript) {
    BinaryProbeModel model;
    BinaryHeader header{};
    FUZZ_REQUIRE(readBinaryHeader(file, size, &header));
    auto ask = [&](int32_t index) {
        // Marked before the answer is looked at, since a double that refuses has been asked all
        // the same.
        model.asked[index] = true;
        return doubleControl(index)->script.infoResult == RC_OK;
    };
    if (header.postScriptOffset != 0 && !skipPostScript) {
        if (header.postScriptOffset > INT32_MAX) {
            model.known = false;
            return model;
        }
        // Summed in 64 bits so that a large offset cannot wrap. A section at 480 in a 500-byte
        // file would need 510 bytes, so the result stays RC_FAILURE even if a preview is present.
        const uint64_t end = uint64_t{header.postScriptOffset} + 30;
        if (end > size)
            return model; // the section's first bytes cannot be read: no preview is tried
        const bool postScript = std::memcmp(file + header.postScriptOffset, "%!PS", 4) == 0;
        // The order of the tests matters: double 0 counts as asked only for a non-empty section
        // that starts with "%!PS". In other cases, or when it refuses, the previews get their
        // turn.
        if (postScript && header.postScriptLength != 0 && ask(0)) {
            model.result = RC_OK;
            model.format = FMT_EPS_POSTSCRIPT;
            return model;
        }
    }
    // A nonzero TIFF offset settles the matter: if double 1 refuses, the WMF double is still not
    // asked.
    if (header.tiffOffset != 0) {
        if (ask(1)) {
            model.result = RC_OK;
            model.format = FMT_EPS_TIFF_PREVIEW;
        }
        return model;
    }
    if (header.wmfOffset != 0 && ask(2)) {
        model.result = RC_OK;
        model.format = FMT_EPS_WMF_PREVIEW;
    }
    return model;
}

void requireDoublesAsked(const BinaryProbeModel& model, const FilterInfoParams& params) {
    for (int32_t index = 0; index < 3; ++index) {
        const DoubleRecord& record = doubleControl(index)->record;
        FUZZ_REQUIRE(record.infoCalls == (model.asked[index] ? 1 : 0));
        if (!model.asked[index])
            continue;
        // Addresses are compared, so `params` must be the very object passed to fltInfo, not a
        // copy.
        FUZZ_REQUIRE(record.infoParams == &params && record.handle == params.fileHandle);
        FUZZ_REQUIRE(record.loadOptions == params.loadOptions);
        // The sibling ran inside a window, not on the kernel's own operations.
        FUZZ_REQUIRE(record.openInForce != kernelFileOpen);
        FUZZ_REQUIRE(record.seekInForce != kernelFileSeek);
        FUZZ_REQUIRE(record.closeInForce != kernelFileClose);
    }
}

void requireSectionLoaded(int32_t result, int32_t format, const uint8_t* file, size_t size,
                          const FilterLoadParams& params, int32_t openHandlesBefore) {
    BinaryHeader header{};
    FUZZ_REQUIRE(readBinaryHeader(file, size, &header));
    const int32_t index = format == FMT_EPS_POSTSCRIPT ? 0 : format == FMT_EPS_TIFF_PREVIEW ? 1 : 2;
    const DoubleScript& script = doubleControl(index)->script;
    const DoubleRecord& record = doubleControl(index)->record;
    for (int32_t other = 0; other < 3; ++other)
        if (other != index)
            FUZZ_REQUIRE(doubleControl(other)->record.loadCalls == 0);

    if (index != 0) {
        // A preview: the sibling gets the caller's block and, whatever name it opens, the
        // dispatcher's handle at the start of the section; its close leaves that handle open.
        FUZZ_REQUIRE(result == script.loadResult && record.loadCalls == 1);
        FUZZ_REQUIRE(record.loadParamsAddress == &params);
        FUZZ_REQUIRE(record.closeResult == 0);
        FUZZ_REQUIRE(record.openHandlesAfterClose == openHandlesBefore + 1);
        // The casts turn an offset above INT32_MAX negative, which leaves the bytes unchecked, and
        // a length of 0xFFFFFFFF into -1, which lastAbsoluteTarget takes as no usable end.
        const auto offset = static_cast<int32_t>(index == 1 ? header.tiffOffset : header.wmfOffset);
        const auto length = static_cast<int32_t>(index == 1 ? header.tiffLength : header.wmfLength);
        int64_t from = lastAbsoluteTarget(script, record, offset, length);
        if (script.seekCount == 0 && offset >= 0)
            from = offset;
        if (from >= 0)
            requireBytesFrom(script, record, file, size, from);
        return;
    }

    // The PostScript section: the sibling gets a copy of the block that names a temporary
    // file holding the section, or the dispatcher fails on its own account.
    if (record.loadCalls == 0) {
        // With no sibling called, RC_OK is not accepted: nothing could have delivered the image.
        FUZZ_REQUIRE(result == RC_READ_FAILED || result == RC_NO_MEMORY ||
                     result == RC_CREATE_FAILED || result == RC_WRITE_FAILED);
        return;
    }
    FUZZ_REQUIRE(record.loadCalls == 1 && result == script.loadResult);
    const FilterLoadParams& copy = record.loadParams;
    FUZZ_REQUIRE(record.loadParamsAddress != &params);
    FUZZ_REQUIRE(copy.bitmap == params.bitmap && copy.rowCallback == params.rowCallback);
    FUZZ_REQUIRE(copy.userData == params.userData && copy.bufferSize == params.bufferSize);
    FUZZ_REQUIRE(copy.fileInfo == params.fileInfo && copy.loadOptions == params.loadOptions);
    std::u16string prefix;
    for (const char c : privateTemporaryDirectory() + "/eps")
        prefix += static_cast<char16_t>(c);
    // Searching backwards from position 0 can match just there, which makes this a test that the
    // name starts with the prefix.
    FUZZ_REQUIRE(std::u16string(record.nameOpened).rfind(prefix, 0) == 0);
    // No permission for group or others may be set: 0600 passes, while 0644 leaves 044 and fails.
    FUZZ_REQUIRE(record.fileMode >= 0 && (record.fileMode & 077) == 0);
    // The file holds the section's bytes as far as the source file has them, and no others.
    if (script.seekCount == 0) {
        // A section at 100 of length 500 in a 400-byte file holds 300 bytes. The subtraction
        // relies on the offset lying inside the file, which modelBinaryProbe requires before it
        // chooses PostScript.
        const uint64_t end = uint64_t{header.postScriptOffset} + header.postScriptLength;
        const size_t sectionEnd = end < size ? static_cast<size_t>(end) : size;
        const size_t held = sectionEnd - header.postScriptOffset;
        int64_t want = script.readCount == DOUBLE_READ_TO_END ? DOUBLE_MAX_BYTES : script.readCount;
        if (want > DOUBLE_MAX_BYTES)
            want = DOUBLE_MAX_BYTES;
        const int64_t expected = want < int64_t(held) ? want : int64_t(held);
        FUZZ_REQUIRE(record.bytesRead == expected);
        FUZZ_REQUIRE(std::memcmp(record.bytes, file + header.postScriptOffset,
                                 static_cast<size_t>(expected)) == 0);
    }
}

} // namespace fuzz
