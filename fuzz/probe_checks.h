// What fltInfo may do to its record, by the kind of file it was given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "eps/filter/filter_types.h"

namespace fuzz {

// A record filled with a pattern, so that fields the probe must not touch can be compared.
FileInfoRecord patternedRecord();

// The result is one the probe documents for the file's first bytes (RC_NO_MEMORY only when
// allocations were made to fail), and the record was changed only where the probe may change
// it: for text, width and height always, the image fields on success only; for a binary file,
// the format code chosen (and the TIFF mark) on success.
void requireProbeOutcome(int32_t result, const uint8_t* file, size_t size,
                         const FileInfoRecord& before, const FileInfoRecord& after,
                         bool allocationsMayFail);

} // namespace fuzz
