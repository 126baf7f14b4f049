// The control block of the sibling doubles.
#include "tests/binary/doubles/double_control.h"

#include <cstdlib>
#include <cstring>

namespace {

DoubleControl controls[3];

__attribute__((constructor)) void scriptFromEnvironment() {
    if (std::getenv("BINARY_DOUBLE_PICTURE") == nullptr)
        return;
    // Reset first, because it zeroes the script and would undo the picture flag; any later reset
    // switches picture mode off again.
    doubleControlReset();
    for (DoubleControl& control : controls)
        control.script.picture = 1;
}

} // namespace

// Any other index gives null.
extern "C" DoubleControl* doubleControl(int32_t index) {
    return index >= 0 && index < 3 ? &controls[index] : nullptr;
}

extern "C" void doubleControlReset(void) {
    for (DoubleControl& control : controls) {
        std::memset(&control.script, 0, sizeof control.script);
        std::memset(&control.record, 0, sizeof control.record);
        control.script.infoResult = RC_OK;
        control.script.loadResult = RC_OK;
        control.record.handle = KERNEL_NO_HANDLE;
        // -1 because 0 would be a valid mode, that of a file without any permission bits.
        control.record.fileMode = -1;
    }
}
