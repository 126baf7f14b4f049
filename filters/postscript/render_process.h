// Rasterising a PostScript program in a child process with a time bound.
//
// The interpreter of Debian's libgs is built without interrupt checks: its poll callback is
// never called, and a program such as "{} loop" cannot be stopped from inside the process. So
// the filter forks; the child (no exec: the same image, libgs already loaded) runs the
// program through the libgs API and leaves the first page in a shared memory file; the
// parent waits with a deadline and kills the child when the deadline passes. A crash of the
// interpreter on hostile input ends the child, not the caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "eps/kernel/kernel.h"
#include "filters/postscript/page_transfer.h"

// The rendered page, mapped from the child's memory file; unmapped on destruction.
class RenderedPage {
  public:
    RenderedPage() = default;
    ~RenderedPage();
    RenderedPage(const RenderedPage&) = delete;
    RenderedPage& operator=(const RenderedPage&) = delete;

    [[nodiscard]] int32_t width() const { return width_; }
    [[nodiscard]] int32_t height() const { return height_; }
    [[nodiscard]] int32_t bytesPerPixel() const { return bytesPerPixel_; }
    // Row y: width pixels of red, green, blue, and alpha when bytesPerPixel is 4.
    [[nodiscard]] const uint8_t* row(int32_t y) const;

    // Takes over a mapping of mappedBytes whose header has been checked.
    void adopt(void* mapping, size_t mappedBytes, const PageHeader& header);

  private:
    void* mapping_ = nullptr;
    size_t mappedBytes_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t rowBytes_ = 0;
    int32_t bytesPerPixel_ = 0;
};

struct RenderJob {
    KernelHandle program;  // read from its start, through the kernel
    RenderRequest request; // its text fields are filled by renderInChild
    int32_t timeoutSeconds;
};

// Renders the program's first page in a child and waits at most timeoutSeconds, reading the
// program while the child starts the interpreter. RC_OK with the page, which has exactly the
// requested size and 3 bytes a pixel, or 4 for a transparent page. Otherwise the kernel's
// failure note says why: RC_TIMED_OUT when the child was stopped at the deadline;
// RC_BAD_FORMAT for a program that fails (a PostScript error, or no page at all);
// RC_READ_FAILED when the kernel delivers less than the file's length; RC_NO_MEMORY when the
// page is too large, the interpreter reaches its memory bound, or the process or its shared
// memory cannot be made; RC_FAILURE when the interpreter cannot start safely, or the child
// ends without a result (killed or crashed).
[[nodiscard]] int32_t renderInChild(RenderJob& job, RenderedPage* page);
