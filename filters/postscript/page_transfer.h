// How the rendering process hands its page to the filter: a memory file shared by both. The
// file holds this header at its start and the page at kPageImageOffset: rows of 3 bytes (red,
// green, blue) or 4 (red, green, blue, straight alpha) a pixel, top row first, rowBytes apart.
// An opaque page is drawn straight into the file (the interpreter's page buffer is allocated
// there), so it is never copied in the child. A pipe carries one ChildReport.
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
    int32_t bytesPerPixel; // 3 or 4
};

// What the rendering process is asked to do. The program lies in a memory file shared with
// the parent, which fills it while the child starts the interpreter and then sends one byte
// on the ready channel: 1 when the text is complete, anything else (or nothing) when not.
struct RenderRequest {
    int programFd; // the whole PostScript program, run as a file
    int32_t width; // the page in pixels, fixed: the program cannot change it
    int32_t height;
    double xResolution; // the device's, in dots per inch
    double yResolution;
    double xScale; // the page's user space to the device's: 1, or below for a page drawn smaller
    double yScale;
    int32_t alphaBits;        // 1, 2 or 4, for text and graphics alike
    bool transparent;         // RGBA on a transparent page instead of RGB on white
    int64_t maxPageBytes;     // larger pages are refused with RC_NO_MEMORY
    int64_t memoryLimitBytes; // the interpreter's data beyond what the child starts with
};

inline constexpr size_t kReportTextChars = 200;

// The child's answer: a result code, and for a failure its cause (a KERNEL_CAUSE_* value) and
// the interpreter's own words, such as "/undefined in foo".
struct ChildReport {
    int32_t code;
    int32_t cause;
    char text[kReportTextChars];
};
