/*
 * Decodes a record's bitmap into one block that the drawing code reads later, and releases that
 * block. It is handed over through read->bmp.data, which stays null on every failure;
 * freeDeviceBitmap and the drawing code test for that null.
 */
#include "filters/wmf/device_bitmap.h"

#include "filters/wmf/dib.h"

namespace wmf_filter {

void readDeviceBitmap(wmfAPI* api, wmfBMP_Read_t* read) {
    read->bmp.data = nullptr;
    DibLayout layout;
    if (read->buffer == nullptr || read->length <= 0 ||
        !readDibLayout(read->buffer, static_cast<size_t>(read->length), &layout)) {
        api->err = wmf_E_BadFormat;
        return;
    }
    const size_t bytes =
        sizeof(DeviceBitmap) + static_cast<size_t>(layout.width) * layout.height * 3;
    auto* bitmap = static_cast<DeviceBitmap*>(wmf_malloc(api, bytes));
    if (bitmap == nullptr)
        return; // wmf_malloc has set the error
    bitmap->width = layout.width;
    bitmap->height = layout.height;
    bitmap->topDown = layout.topDown;
    // The pixels start right behind the header, where bitmapRgb looks for them.
    decodeDib(layout, reinterpret_cast<uint8_t*>(bitmap + 1));
    read->bmp.width = static_cast<U16>(layout.width);
    read->bmp.height = static_cast<U16>(layout.height);
    read->bmp.data = bitmap;
}

void freeDeviceBitmap(wmfAPI* api, wmfBMP* bmp) {
    if (bmp->data != nullptr)
        wmf_free(api, bmp->data);
    bmp->data = nullptr;
}

} // namespace wmf_filter
