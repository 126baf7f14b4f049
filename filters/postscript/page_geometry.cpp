// The page that the interpreter draws for a program.
#include "filters/postscript/page_geometry.h"

#include <cstdio>

#include "filters/common/image_record.h"
#include "host/failure_note.h"

namespace {

// Turns a scanned head and the load settings into a size in pixels, a resolution for each axis and
// the resolutions the device runs at. planPage starts from the size at the set resolution, lets a
// fitted target replace it, and stores it only once it has passed the checks. The refuse functions
// write the reason into the kernel's failure note and return the code that planPage passes on. On
// a refusal the page's width and height stay 0.
constexpr double kPointsPerInch = 72.0;

int32_t refuseUnusableBox(const PostScriptHead& head) {
    char text[KERNEL_NOTE_CHARS];
    std::snprintf(text, sizeof text,
                  "unusable bounding box \"%s\": not four numbers, or no width or height",
                  head.boxText);
    kernelNoteFailure(KERNEL_CAUSE_BOUNDING_BOX, text);
    return RC_BAD_FORMAT;
}

// Reads the resolutions and bitsPerPixel from the page, so planPage must have set them before it
// calls this.
int32_t refuseSize(int64_t width, int64_t height, const PageGeometry& page, int64_t maxBytes) {
    char text[KERNEL_NOTE_CHARS];
    const double bytes = static_cast<double>(paddedImageBytes(width, height, page.bitsPerPixel));
    char resolution[64];
    if (page.xResolution == page.yResolution)
        std::snprintf(resolution, sizeof resolution, "%.4g dpi", page.xResolution);
    else
        std::snprintf(resolution, sizeof resolution, "%.4g x %.4g dpi", page.xResolution,
                      page.yResolution);
    std::snprintf(text, sizeof text,
                  "the page is %lld x %lld pixels (%.0f MiB) at %s, above the limit of %lld MiB",
                  static_cast<long long>(width), static_cast<long long>(height), bytes / (1 << 20),
                  resolution, static_cast<long long>(maxBytes >> 20));
    kernelNoteFailure(KERNEL_CAUSE_PAGE_TOO_LARGE, text);
    return RC_NO_MEMORY;
}

// At 1.5 dpi the device runs at 72 and loadPostScript derives a scale of 1.5 / 72; at 96, or at
// exactly 2, the resolution is kept and the scale is 1.
double deviceResolution(double pageResolution) {
    return pageResolution < kLowestDeviceDpi ? kScaledPageDpi : pageResolution;
}

} // namespace

int32_t planPage(const PostScriptHead& head, const LoadSettings& settings, int64_t maxPageBytes,
                 PageGeometry* page) {
    *page = PageGeometry{};
    if (head.unusableBox)
        return refuseUnusableBox(head);
    page->bitsPerPixel = settings.transparent == 1 ? 32 : 24;
    page->xResolution = settings.resolution;
    page->yResolution = settings.resolution;
    // Held in 64 bits until the checks below have passed; only then narrowed to the page's 32-bit
    // fields.
    int64_t width = pagePixels(head.pageWidthPoints, settings.resolution);
    int64_t height = pagePixels(head.pageHeightPoints, settings.resolution);
    int32_t fittedWidth = 0;
    int32_t fittedHeight = 0;
    // Any result but RC_OK leaves the size and resolutions from the settings in place.
    if (kernelFitTarget(&settings, head.pageWidthPoints, head.pageHeightPoints, &fittedWidth,
                        &fittedHeight) == RC_OK) {
        width = fittedWidth;
        height = fittedHeight;
        // A page 612 points wide fitted to 306 pixels gets 306 * 72 / 612 = 36 dpi. With both
        // targets set, the axes may differ.
        page->xResolution = fittedWidth * kPointsPerInch / head.pageWidthPoints;
        page->yResolution = fittedHeight * kPointsPerInch / head.pageHeightPoints;
        // One target keeps the aspect ratio: the other side is rounded, not stretched.
        if (settings.targetHeight == 0)
            page->yResolution = page->xResolution;
        else if (settings.targetWidth == 0)
            page->xResolution = page->yResolution;
    }
    const int32_t result = checkImageSize(width, height, page->bitsPerPixel);
    // Must come before the size refusal below, which would report a page of no pixels as too
    // large.
    if (result == RC_BAD_FORMAT) {
        char text[KERNEL_NOTE_CHARS];
        std::snprintf(text, sizeof text, "the page is %g x %g points: no pixels at %d dpi",
                      static_cast<double>(head.pageWidthPoints),
                      static_cast<double>(head.pageHeightPoints), settings.resolution);
        kernelNoteFailure(KERNEL_CAUSE_BOUNDING_BOX, text);
        return result;
    }
    // A page of exactly maxPageBytes, row padding included, still passes.
    if (result != RC_OK || paddedImageBytes(width, height, page->bitsPerPixel) > maxPageBytes)
        return refuseSize(width, height, *page, maxPageBytes);
    page->width = static_cast<int32_t>(width);
    page->height = static_cast<int32_t>(height);
    // Each axis is decided alone: one may run at 72 while the other keeps its own resolution.
    page->deviceXResolution = deviceResolution(page->xResolution);
    page->deviceYResolution = deviceResolution(page->yResolution);
    return RC_OK;
}
