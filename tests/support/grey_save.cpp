#include "tests/support/grey_save.h"

#include "host/obrilk.h"

namespace testsupport {

FilterSaveParams greySaveParams(const char16_t* fileName, BitmapRecord* bitmap) {
    FilterSaveParams params{};
    params.fileName = fileName;
    params.bitmap = bitmap;
    params.bitsPerPixel = 8;
    params.beginConvert = kernelBeginGreyConvert;
    params.convertRow = kernelConvertGreyRow;
    params.endConvert = kernelEndGreyConvert;
    return params;
}

} // namespace testsupport
