// The operator tables of the evaluator, one per group.
#pragma once

#include <cstddef>

#include "filters/raster/ps_machine.h"

struct OperatorEntry {
    const char* name;
    void (*run)(Machine& machine);
};

// Stack, arithmetic, relations, control, dictionaries, arrays and strings.
extern const OperatorEntry kCoreOperators[];
extern const size_t kCoreOperatorCount;
// Files and filters, the graphics state, colour spaces, the image operators, showpage.
extern const OperatorEntry kPageOperators[];
extern const size_t kPageOperatorCount;

// Path construction and clips that leave the whole bounding box.
extern const OperatorEntry kPathOperators[];
extern const size_t kPathOperatorCount;

// Compares two objects as eq does.
[[nodiscard]] bool objectsEqual(Machine& machine, const Object& a, const Object& b);
