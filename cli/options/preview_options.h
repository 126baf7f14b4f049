// The preview that save puts beside the PostScript: --preview tiff makes a DOS EPS file with a
// TIFF preview of at most --preview-size pixels on its long side, --preview-compression none
// or packbits.
#pragma once

#include <string>

namespace CLI {
class App;
}

struct PreviewOptions {
    bool tiff = false;
    int longSide = 0;        // 0: not given (writers/tiff_preview.h's default)
    std::string compression; // "": not given (none)
};

void addPreviewOptions(CLI::App& command, PreviewOptions* group);

// "" when the options go together, else the message naming them.
std::string checkPreviewOptions(const PreviewOptions& group);
