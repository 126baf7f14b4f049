// Which EPS writer a picture goes to, and the call: the EPS module's grey writer for pictures
// that hold only grey (or when grey is asked for), the colour writer otherwise.
#pragma once

#include <string>

#include "cli/codecs/codecs.h"
#include "host/filter_chain.h"

struct SaveSettings {
    bool grey = false;       // every picture through the grey writer
    int32_t dotsPerInch = 0; // the colour writer's resolution; 0 is its default
};

// True when every pixel is a shade of grey: indexed bitmaps whose palette (or ramp) is grey,
// and RGB or RGBA bitmaps whose every pixel has red = green = blue. A CMYK bitmap is not.
bool holdsOnlyGrey(const BitmapRecord& bitmap);

// Writes bitmap to output: through the chain's EPS module in grey, or as RGB (CMYK for a CMYK
// bitmap) through the colour writer. False with the reason when it failed or was refused;
// a picture the colour writer cannot describe is refused before the output is created.
bool savePicture(FilterChain* chain, const std::string& output, BitmapRecord* bitmap,
                 const SaveSettings& settings, std::string* error);

// One note line on standard error for each thing the EPS file cannot keep: samples of more
// than 8 bits, and transparency (EPS images have none; the writers put the picture on white).
void reportInputNotes(const std::string& input, const ImageFacts& facts);
