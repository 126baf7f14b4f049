// How PostScript is rendered: --dpi (-r), --width, --height, --no-antialias, --transparent,
// --timeout, for load and for info, so that info reports the size load delivers. Out-of-range
// values are refused with the allowed range; 0 in a field keeps the kernel's default.
#pragma once

#include <cstdint>
#include <string>

#include "cli/image_writer.h"
#include "eps/filter/filter_types.h"

namespace CLI {
class App;
}

struct RenderOptions {
    int32_t dpi = 0; // 0: the kernel's default, 96
    int32_t width = 0;
    int32_t height = 0;
    bool noAntialias = false;
    bool transparent = false;
    int32_t timeoutSeconds = 0; // 0: the kernel's default, 30
};

void addRenderOptions(CLI::App& command, RenderOptions* group);

// Sets the kernel's load options that the group stands for; leaves the other fields alone.
void applyRenderOptions(const RenderOptions& group, LoadOptions* options);

// For load: "" when an output of that type can hold what the options ask, else why not
// (--transparent needs an alpha channel: PNG, PAM or TIFF).
std::string checkRenderOutput(const RenderOptions& group, OutputType type);
