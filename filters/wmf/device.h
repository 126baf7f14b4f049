// The drawing device that libwmf's player calls: every record draws onto the Canvas that
// api->device_data points to (null while the player only scans). Text draws nothing; the
// binary raster modes of pens and brushes (SetROP2) draw as plain copies; pattern brushes
// other than hatches and bitmap patterns fill with their colour.
#ifndef FILTERS_WMF_DEVICE_H
#define FILTERS_WMF_DEVICE_H

#include <libwmf/api.h>
#include <libwmf/ipa.h>

namespace wmf_filter {

// The WMF_OPT_FUNCTION procedure: fills the library's function reference with the device.
void installDevice(wmfAPI* api);

} // namespace wmf_filter

#endif
