// Which EPS writer a picture goes to, and the call: the EPS module's grey writer for pictures
// that hold only grey (or when grey is asked for), the colour writer otherwise; optionally
// inside a DOS EPS file with a TIFF preview.
#pragma once

#include <string>

#include "cli/codecs/codecs.h"
#include "host/filter_chain.h"
#include "writers/tiff_preview.h"

struct SaveSettings {
    bool grey = false;       // every picture through the module's grey writer
    int32_t dotsPerInch = 0; // 0: the grey writer's 96 (0.75 point per pixel)
    bool preview = false;    // a DOS EPS file with a TIFF preview
    int32_t previewSide = kDefaultPreviewSide;
    bool previewPackBits = false;
};

// True when every pixel is a shade of grey: indexed bitmaps whose palette (or ramp) is grey,
// and RGB or RGBA bitmaps whose every pixel has red = green = blue. A CMYK bitmap is not.
bool holdsOnlyGrey(const BitmapRecord& bitmap);

// Writes bitmap to output. Grey pictures go through the chain's EPS module, unless a
// resolution other than 96 is asked for, which the module cannot write: then, like colour
// pictures (RGB; CMYK for a CMYK bitmap), through the colour writer. With settings.preview the
// EPS is the PostScript section of a DOS EPS file whose TIFF preview is grey for a grey
// picture and RGB otherwise. False with the reason when it failed or was refused; a picture
// larger than the file can describe is refused before the output is created.
bool savePicture(FilterChain* chain, const std::string& output, BitmapRecord* bitmap,
                 const SaveSettings& settings, std::string* error);

// One note line on standard error for each thing the EPS file cannot keep: samples of more
// than 8 bits, and transparency (EPS images have none; the writers put the picture on white).
void reportInputNotes(const std::string& input, const ImageFacts& facts);
