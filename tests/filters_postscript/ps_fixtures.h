// PostScript test material: small programs written by the test, the corpus files, and the
// gs command's own rendering of a file with the device settings the filter uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "eps/filter/filter_types.h"

namespace siblingtest {

// A page as rows of samples without padding: RGB, or RGBA (straight alpha).
struct PageImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 3;
    std::vector<uint8_t> samples;
};

// How the gs command is asked to render, as the filter is asked through its load options.
struct GsRendering {
    int32_t dpi = 96;
    int32_t alphaBits = 4;       // text and graphics alike; 1 is no anti-aliasing
    bool transparent = false;    // pngalpha's RGBA instead of ppmraw's RGB
    std::string extraPostScript; // run after the file when given
    // Above 0: the page fitted to a device of that many pixels (-dEPSFitPage -g), where dpi
    // does not count; the filter is asked for the width.
    int32_t fitWidth = 0;
    int32_t fitHeight = 0;
};

// Renders path with the gs command in safe mode, cropped to the bounding box (or fitted to the
// fixed size), the default page A4, into outFile (PPM, or PNG for a transparent page). False when
// gs wrote no page.
bool renderWithGs(const std::string& path, const GsRendering& how, const std::string& outFile,
                  PageImage* image);

// Zeroed load options but for one field.
LoadOptions optionWith(int32_t LoadOptions::*field, int32_t value);

// The same settings as load options for the filter.
LoadOptions loadOptionsFor(const GsRendering& how);

// The bitmap's rows without padding (3 or 4 bytes a pixel as it holds them).
PageImage bitmapPage(const BitmapRecord& bitmap);

// "" when both hold the same page; else the size mismatch, or how many samples differ and the
// first differing pixel, "(x, y) rrggbb[aa] != rrggbb[aa]".
std::string pageDifference(const PageImage& actual, const PageImage& expected);

// A one-page EPS with that header comment block (lines without the "%!" first line) and body.
std::string epsProgram(const std::string& comments, const std::string& body);

} // namespace siblingtest
