#include "filters/common/sibling_formats.h"
#include "filters/wmf/metafile.h"
#include "filters/wmf/wmf_filter.h"

namespace wmf_filter {
namespace {

void setCompression(FileInfoRecord* record) {
    static const char16_t kNone[] = u"None";
    for (size_t i = 0; i < sizeof kNone / sizeof kNone[0]; ++i)
        record->compression[i] = kNone[i];
}

} // namespace

int32_t infoWmf(FilterInfoParams* params) {
    Metafile metafile;
    const int32_t result = openMetafile(&metafile, params->fileHandle);
    if (result != RC_OK)
        return result;
    MetafileGuard guard{&metafile};
    FileInfoRecord* record = params->fileInfo;
    record->format = FMT_WMF;
    record->width = metafile.width;
    record->height = metafile.height;
    record->bitsPerPixel = 24;
    record->imageSize = static_cast<uint32_t>(((metafile.width * 3 + 3) / 4) * 4) *
                        static_cast<uint32_t>(metafile.height);
    setCompression(record);
    return RC_OK;
}

} // namespace wmf_filter
