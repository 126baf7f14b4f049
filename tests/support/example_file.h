// The file the writer makes for a 6 x 3 picture whose rows are 00 10 20 30 40 50 /
// 60 70 80 90 A0 B0 / C0 D0 E0 F0 FF 0A, stored top-down, and those rows.
#pragma once

#include <cstdint>

namespace testsupport {

extern const char kExampleFile[];
extern const uint8_t kExampleRows[3][6];

} // namespace testsupport
