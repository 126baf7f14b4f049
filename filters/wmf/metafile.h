// One metafile read by libwmf's player through the kernel: the header checked, the records
// scanned for the picture's extent, and on request played onto a canvas.
//
// The picture's size is its extent in libwmf's device space, one pixel per unit: for a
// placeable metafile a unit is a point (1/72 inch) at the scale its header gives, otherwise
// one logical unit. The extent is what the records draw (pens add half their width). For the
// bitmap previews that EPS writers put into metafiles, one bitmap record filling the frame,
// this is the bitmap's own size in pixels at every resolution they are written at.
//
// One exception: a metafile that scales its window (the isotropic and anisotropic mapping
// modes) without giving a viewport is mapped by libwmf onto an invented viewport of
// 1024 x 1024 units, whatever the window's shape. The metafile's own platform maps such a
// window onto the frame of a placeable metafile, so the picture is scaled to that frame in
// points; without a frame, one unit of the window becomes one pixel.
#ifndef FILTERS_WMF_METAFILE_H
#define FILTERS_WMF_METAFILE_H

#include <libwmf/api.h>

#include <cstdint>

#include "filters/wmf/canvas.h"
#include "filters/wmf/kernel_stream.h"

namespace wmf_filter {

// Pictures larger than this are refused rather than allocated.
constexpr int32_t kMaxPictureSide = 32767;
constexpr int64_t kMaxPicturePixels = int64_t{1} << 26;

struct Metafile {
    KernelStream stream;
    wmfAPI* api;      // null when closed
    wmfD_Rect extent; // device space
    double scaleX;    // pixels per device unit
    double scaleY;
    int32_t width;
    int32_t height;
};

// Reads the metafile on the handle from its position 0. RC_OK; RC_FAILURE for data that is
// not a metafile; RC_BAD_FORMAT for a damaged one or one too large to draw; RC_NO_MEMORY;
// RC_READ_FAILED when the handle cannot be positioned. On failure nothing is held.
[[nodiscard]] int32_t openMetafile(Metafile* metafile, KernelHandle handle);

// Plays the records onto the canvas until its deadline. RC_OK, RC_BAD_FORMAT, RC_NO_MEMORY,
// RC_TIMED_OUT.
[[nodiscard]] int32_t playMetafile(Metafile* metafile, Canvas* canvas);

// Releases the library and everything it took (decoded bitmaps included); safe when closed.
void closeMetafile(Metafile* metafile);

// Closes on leaving the scope.
struct MetafileGuard {
    Metafile* metafile;
    ~MetafileGuard() { closeMetafile(metafile); }
};

} // namespace wmf_filter

#endif
