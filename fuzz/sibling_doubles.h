// The sibling doubles of the binary EPS tests, as the fuzz targets use them: the three doubles
// lie beside the target's executable, the module is attached with the executable's own
// handle, so the registry loads them from there, and each input scripts what they do.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "tests/binary/doubles/double_control.h"

namespace fuzz {

// Runs the module's attach, as its load hook would, with a handle whose file lies in the
// directory of the doubles.
void attachModuleWithDoubles();

// Sets every double's script from the option bytes: results, whether fltInfo stamps a format
// of its own, whether fltLoad delivers a row, up to three seeks and a read count.
void scriptDoubles(TailOptions& options);

// The DOS EPS header fields, little-endian as stored.
struct BinaryHeader {
    uint32_t postScriptOffset;
    uint32_t postScriptLength;
    uint32_t wmfOffset;
    uint32_t wmfLength;
    uint32_t tiffOffset;
    uint32_t tiffLength;
};
bool readBinaryHeader(const uint8_t* file, size_t size, BinaryHeader* header);

// What the probe does with a binary file, worked out from the header, the file and the
// doubles' scripts: its result and format, and which doubles it asks. Known is false where
// the outcome rests on a seek the kernel refuses (an offset beyond 2^31).
struct BinaryProbeModel {
    bool known = true;
    int32_t result = RC_FAILURE;
    int32_t format = 0;
    bool asked[3] = {};
};
BinaryProbeModel modelBinaryProbe(const uint8_t* file, size_t size, bool skipPostScript);

// The doubles' fltInfo calls match the model, and each got the block it was given.
void requireDoublesAsked(const BinaryProbeModel& model, const FilterInfoParams& params);

// After a load of format 63, 64 or 300: the sibling's result came back unchanged (for 300 it
// may also be the dispatcher's own failure), and what the sibling read through its file is
// what the file holds at the section.
// openHandlesBefore: kernel handles held before the load.
void requireSectionLoaded(int32_t result, int32_t format, const uint8_t* file, size_t size,
                          const FilterLoadParams& params, int32_t openHandlesBefore);

// Clears what the doubles saw; their scripts stay.
void clearDoubleRecords();

} // namespace fuzz
