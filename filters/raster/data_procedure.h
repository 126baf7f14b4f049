// Data procedures that do nothing but read the next string of the current file and leave it:
// "{currentfile buf readhexstring pop}" and the forms writers build from it, such as
// "{rpicstr readstring}" over a "/readstring {currentfile exch readhexstring pop} def" of their
// own. The image operator calls such a procedure once for each string of samples; the filter
// makes the same read without running it, straight into its rows, and finds where the data
// ends without decoding it.
#pragma once

#include <cstdint>
#include <optional>

#include "filters/raster/ps_machine.h"

struct DataRead {
    bool hex = true;   // readhexstring, else readstring
    Object string;     // what each call fills and leaves
    int64_t steps = 0; // the evaluator's steps of one call
    int32_t depth = 0; // procedures one call enters
};

// What one call of the procedure does with the definitions in force now, when it is such a
// read and nothing else.
[[nodiscard]] std::optional<DataRead> recogniseDataRead(Machine& machine, const Object& procedure);

// One call: the string filled from the current file, as the procedure leaves it (shorter at
// the end of the data). Charges the call's steps when asked.
Object callDataRead(Machine& machine, const DataRead& read, bool charge = true);

// One call whose string is overwritten before anything can look at it: the bytes go to out
// (read.string.length of room) instead; returns how many came.
size_t callDataReadInto(Machine& machine, const DataRead& read, uint8_t* out);
