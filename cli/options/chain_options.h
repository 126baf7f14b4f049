// Which path through the filter chain a file may take: --no-postscript never starts the
// PostScript interpreter, --render has it draw a PostScript file that a native module would
// decode.
#pragma once

#include <string>

#include "cli/options/render_options.h"
#include "eps/filter/filter_types.h"

namespace CLI {
class App;
}

struct ChainOptions {
    bool noPostScript = false;
    bool render = false;
};

void addChainOptions(CLI::App& command, ChainOptions* group);

// "" when the options go together, also with the rendering ones, else the message.
std::string checkChainOptions(const ChainOptions& group, const RenderOptions& render);

// Sets the chain's flags in options. A resolution or a size already asked for there (--dpi,
// --width, --height) renders the file as --render does: a picture decoded natively has its own
// size. So this comes after the groups that set those.
void applyChainOptions(const ChainOptions& group, LoadOptions* options);
