/*
 * Wraps the kernel's own grey-save initialiser, so tests get the callbacks it installs.
 */
#include "tests/support/grey_save.h"

#include "host/obrilk.h"

namespace testsupport {

FilterSaveParams greySaveParams(const char16_t* fileName, BitmapRecord* bitmap) {
    FilterSaveParams params;
    kernelInitGreySave(&params, fileName, bitmap);
    return params;
}

} // namespace testsupport
