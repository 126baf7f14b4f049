// How the rendering process hands its page to the filter: a memory file shared by both. The
// interpreter draws straight into it (its page buffer is allocated there), so the page is
// never copied in the child. The file holds this header at its start and the page buffer at
// kPageImageOffset: rows of 3 bytes (red, green, blue) a pixel, top row first, rowBytes apart.
// A pipe carries one 32-bit result code.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kPageMagic = 0x50475350; // "PSGP"
inline constexpr size_t kPageImageOffset = 4096;   // keeps the page buffer page-aligned

struct PageHeader {
    uint32_t magic;
    int32_t width;
    int32_t height;
    int32_t rowBytes;
};

// What the rendering process is asked to do. The text lies in memory shared with the
// parent, which fills it while the child starts the interpreter and then sends one byte on
// the ready channel: 1 when the text is complete, anything else (or nothing) when not.
struct RenderRequest {
    const uint8_t* text; // the whole PostScript program
    int64_t textLength;
    int32_t dpi;
    int64_t maxPageBytes; // larger pages are refused with RC_NO_MEMORY
};
