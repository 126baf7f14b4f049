/*
 * Holds a probe's outcome to rules that follow from the file's opening bytes. The input is sorted
 * into neither kind, binary or text, and the record from before the probe is compared with the one
 * from after, as strictly as that kind allows. A broken rule ends in FUZZ_REQUIRE, so nothing is
 * returned.
 */
#include "fuzz/probe_checks.h"

#include <cstring>

#include "fuzz/fuzz_support.h"

namespace fuzz {

namespace {

constexpr uint8_t kBinaryMagic[4] = {0xC5, 0xD0, 0xD3, 0xC6};

bool sameCompression(const FileInfoRecord& a, const FileInfoRecord& b) {
    return std::memcmp(a.compression, b.compression, sizeof a.compression) == 0;
}

// Compares raw bytes, any padding included, so `before` has to be a bytewise copy of the record
// the probe was given.
bool sameBytes(const FileInfoRecord& a, const FileInfoRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

FileInfoRecord patternedRecord() {
    FileInfoRecord record;
    std::memset(&record, 0x5A, sizeof record);
    return record;
}

void requireProbeOutcome(int32_t result, const uint8_t* file, size_t size,
                         const FileInfoRecord& before, const FileInfoRecord& after,
                         bool allocationsMayFail) {
    FUZZ_REQUIRE(result == RC_OK || result == RC_FAILURE ||
                 (allocationsMayFail && result == RC_NO_MEMORY));
    // The size is tested first, so memcmp does not touch a short or null input. A 29-byte file
    // counts as neither kind, even if it starts with "%!PS".
    const bool binary = size >= 30 && std::memcmp(file, kBinaryMagic, 4) == 0;
    const bool text = size >= 30 && std::memcmp(file, "%!PS", 4) == 0;
    if (!binary && !text) {
        FUZZ_REQUIRE(result == RC_FAILURE || (allocationsMayFail && result == RC_NO_MEMORY));
        FUZZ_REQUIRE(sameBytes(before, after));
        return;
    }
    if (binary) {
        if (result == RC_OK) {
            FUZZ_REQUIRE(after.format == FMT_EPS_POSTSCRIPT ||
                         after.format == FMT_EPS_TIFF_PREVIEW ||
                         after.format == FMT_EPS_WMF_PREVIEW);
            if (after.format == FMT_EPS_TIFF_PREVIEW)
                FUZZ_REQUIRE(after.tiffPreviewMark == 1);
        }
        return;
    }
    // Text: the kernel's own fields and the TIFF mark are never touched.
    FUZZ_REQUIRE(after.tiffPreviewMark == before.tiffPreviewMark);
    FUZZ_REQUIRE(after.xResolution == before.xResolution);
    FUZZ_REQUIRE(after.yResolution == before.yResolution);
    // Width and height are left out here because the text probe may set them before it fails.
    if (result != RC_OK) {
        FUZZ_REQUIRE(after.format == before.format);
        FUZZ_REQUIRE(after.bitsPerPixel == before.bitsPerPixel);
        FUZZ_REQUIRE(after.imageSize == before.imageSize);
        FUZZ_REQUIRE(sameCompression(before, after));
        return;
    }
    FUZZ_REQUIRE(after.format == FMT_EPS_HEXIMAGE);
    // Rows are padded to four bytes: width 5 at 8 bits gives (40 + 31) >> 3 = 8, and the mask
    // keeps 8.
    const uint32_t paddedRow =
        ((static_cast<uint32_t>(after.bitsPerPixel) * static_cast<uint32_t>(after.width) + 31u) >>
         3) &
        ~3u;
    FUZZ_REQUIRE(after.imageSize == paddedRow * static_cast<uint32_t>(after.height));
    // The size includes the terminator, so a longer name that merely starts with "None" fails.
    const char16_t none[] = u"None"; // what follows the terminator is not the probe's
    FUZZ_REQUIRE(std::memcmp(after.compression, none, sizeof none) == 0);
}

} // namespace fuzz
