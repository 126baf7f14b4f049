// How hard PNG outputs are compressed: --png-level fast (the default) or small.
#pragma once

#include "cli/codecs/png/png_level.h"

namespace CLI {
class App;
}

struct PngOptions {
    PngLevel level = PngLevel::Fast;
};

void addPngOptions(CLI::App& command, PngOptions* group);
