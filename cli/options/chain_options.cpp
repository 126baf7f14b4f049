/*
 * Turns two switches into chain flags: parsing fills the group, the check refuses contradictory
 * pairs, and applying sets at most one of two opposing flags. The apply step takes the resolution
 * and size from the load options, the check from the render group.
 */
#include "cli/options/chain_options.h"

#include <CLI/CLI.hpp>

void addChainOptions(CLI::App& command, ChainOptions* group) {
    command.add_flag("--no-postscript", group->noPostScript,
                     "never run PostScript (for untrusted files): DOS EPS through its preview,\n"
                     "refuse what needs rendering");
    command.add_flag("--render", group->render,
                     "render PostScript as printed (96 dpi) even where the image decodes\n"
                     "natively at its own size; --dpi, --width and --height imply it");
}

std::string checkChainOptions(const ChainOptions& group, const RenderOptions& render) {
    // Conflicts exist only with --no-postscript, so without it every combination passes.
    if (!group.noPostScript)
        return "";
    if (group.render)
        return "--render needs the PostScript interpreter that --no-postscript keeps out";
    // A picture decoded natively has its own size: a resolution or size means rendering.
    if (render.dpi != 0 || render.width != 0 || render.height != 0)
        return "--dpi, --width and --height render the file, which --no-postscript keeps out";
    return "";
}

void applyChainOptions(const ChainOptions& group, LoadOptions* options) {
    const bool sized =
        options->resolution != 0 || options->targetWidth != 0 || options->targetHeight != 0;
    // Tested first, so the two flags are never both added here, even for a group that was not
    // checked. With no switch and no size, chainFlags stays as it was.
    if (group.noPostScript)
        options->chainFlags |= LOADOPT_CHAIN_NO_POSTSCRIPT;
    else if (group.render || sized)
        options->chainFlags |= LOADOPT_CHAIN_FORCE_POSTSCRIPT;
}
