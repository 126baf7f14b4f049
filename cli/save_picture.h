// Which EPS writer a picture goes to, and the call: the EPS module's grey writer for pictures
// that hold only grey (or when grey is asked for), the colour writer otherwise; optionally
// inside a DOS EPS file with a TIFF preview. The picture's rows are read from its file as the
// writers ask for them, in as many passes over the file as the save needs.
#pragma once

#include <string>

#include "cli/image_reader.h"
#include "host/filter_chain.h"
#include "writers/tiff_preview.h"

struct SaveSettings {
    bool grey = false;       // every picture through the module's grey writer
    int32_t dotsPerInch = 0; // 0: the grey writer's 96 (0.75 point per pixel)
    bool preview = false;    // a DOS EPS file with a TIFF preview
    int32_t previewSide = kDefaultPreviewSide;
    bool previewPackBits = false;
};

// Why a save failed, and whether the input (its rows could not be read) or the output is to
// blame.
struct SaveFailure {
    std::string reason;
    bool input = false;
};

// True when every pixel is a shade of grey: grey by the file's type, or RGB or RGBA whose every
// pixel has red = green = blue, which takes a pass over the rows that stops at the first other
// pixel (rows is at its top row again afterwards). A CMYK picture is not. False with
// failure->input set when the rows cannot be read.
bool holdsOnlyGrey(ImageRows& rows, bool* grey, SaveFailure* failure);

// Writes the picture of rows (at its top row) to output. Grey pictures go through the chain's
// EPS module, unless a resolution other than 96 is asked for, which the module cannot write:
// then, like colour pictures (RGB; CMYK for a CMYK picture), through the colour writer. With
// settings.preview the EPS is the PostScript section of a DOS EPS file whose TIFF preview is
// grey for a grey picture and RGB otherwise, made in a pass of its own. False with the reason
// when it failed or was refused; a picture larger than the file can describe is refused before
// the output is written.
bool savePicture(FilterChain* chain, const std::string& output, ImageRows& rows,
                 const SaveSettings& settings, SaveFailure* failure);

// One note line on standard error for each thing the EPS file cannot keep: samples of more
// than 8 bits, and transparency (EPS images have none; the writers put the picture on white).
void reportInputNotes(const std::string& input, const ImageFacts& facts);
