// How the rendering process hands its page to the filter: a memory file that holds this
// header and then the page's rows, 3 bytes (red, green, blue) a pixel, top row first, no
// padding; and a pipe that carries one 32-bit result code.
#pragma once

#include <cstdint>

inline constexpr uint32_t kPageMagic = 0x50475350; // "PSGP"

struct PageHeader {
    uint32_t magic;
    int32_t width;
    int32_t height;
    int32_t reserved;
};

// What the rendering process is asked to do.
struct RenderRequest {
    const uint8_t* text; // the whole PostScript program
    int64_t textLength;
    int32_t dpi;
    int64_t maxPageBytes; // larger pages are refused with RC_NO_MEMORY
};
