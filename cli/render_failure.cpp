// The tool's words for renders that failed or could not give what was asked.
#include "cli/render_failure.h"

#include "filters/common/sibling_formats.h"
#include "host/failure_note.h"
#include "host/obrilk.h"

// The kernel call gives both the cause and the note's text; the cause alone decides what is put
// round the note.
std::string notedFailure(const RenderOptions& render) {
    char text[KERNEL_NOTE_CHARS];
    const int32_t cause = kernelFailureNote(text, sizeof text);
    const std::string note = text;
    switch (cause) {
    case KERNEL_CAUSE_NONE:
        return "";
    case KERNEL_CAUSE_POSTSCRIPT_ERROR:
        return "PostScript error: " + note;
    case KERNEL_CAUSE_PAGE_TOO_LARGE:
        // The advice names the option that set the size: --width or --height if either is not 0,
        // otherwise --dpi.
        return note + (render.width != 0 || render.height != 0
                           ? "; try a smaller --width or --height"
                           : "; try a lower --dpi");
    case KERNEL_CAUSE_TIME_BOUND:
        return note + " (--timeout to change)";
    // A cause with no case of its own still has its note passed on unchanged.
    default:
        return note;
    }
}

std::string unmetRenderRequest(const RenderOptions& render, const BitmapRecord& bitmap,
                               const FileInfoRecord& info) {
    // Both notes can apply at once; the second then joins with "; " so that "note: " stands only
    // at the front.
    std::string notes;
    if (render.transparent && kernelSampleLayoutOf(&bitmap) != BITMAP_LAYOUT_RGBA)
        notes = "note: the file holds no transparency its filter can give; written opaque";
    // Only PostScript is drawn at a chosen size; other images keep their pixels.
    if ((render.width != 0 || render.height != 0) && info.format != FMT_POSTSCRIPT &&
        info.format != FMT_EPS_POSTSCRIPT)
        notes += std::string(notes.empty() ? "note: " : "; ") +
                 "--width and --height apply to rendered PostScript; written at its own " +
                 std::to_string(bitmap.width) + " x " + std::to_string(bitmap.height);
    return notes;
}
