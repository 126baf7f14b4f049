// The device's own bitmaps: what bmp_read leaves in wmfBMP::data. One libwmf block (released
// with the library's other memory on every path) holding the size and then the pixels as
// red, green, blue bytes, first row at the top.
#ifndef FILTERS_WMF_DEVICE_BITMAP_H
#define FILTERS_WMF_DEVICE_BITMAP_H

#include <libwmf/api.h>
#include <libwmf/ipa.h>

#include <cstdint>

namespace wmf_filter {

struct DeviceBitmap {
    int32_t width;
    int32_t height;
    bool topDown; // stored first row at the top: source rectangles count from the top then
};

inline const uint8_t* bitmapRgb(const DeviceBitmap* bitmap) {
    return reinterpret_cast<const uint8_t*>(bitmap + 1);
}

// bmp_read: decodes the record's bitmap into read->bmp. A bitmap that cannot be read sets the
// library's error (bad format, or no memory), so the metafile fails to play.
void readDeviceBitmap(wmfAPI* api, wmfBMP_Read_t* read);
// bmp_free.
void freeDeviceBitmap(wmfAPI* api, wmfBMP* bmp);

} // namespace wmf_filter

#endif
