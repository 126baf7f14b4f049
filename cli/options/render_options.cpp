/*
 * Binds the rendering options to a RenderOptions, copies them into the kernel's load options and
 * checks transparency against the output type. Each number is bounded while parsing and 0 lies
 * below every range, so a 0 that reaches applyRenderOptions stands for an option not given.
 */
#include "cli/options/render_options.h"

#include <CLI/CLI.hpp>

#include "cli/options/whole_number.h"
#include "host/load_options.h"

void addRenderOptions(CLI::App& command, RenderOptions* group) {
    command
        .add_option("-r,--dpi", group->dpi,
                    "render PostScript at N dots per inch (default 96: 0.75 point a pixel)")
        ->check(wholeNumber(1, LOADOPT_MAX_RESOLUTION))
        ->type_name("N");
    // With --width 800 alone, height stays 0, which leaves it to the aspect ratio.
    command
        .add_option("--width", group->width,
                    "render PostScript W pixels wide, keeping the aspect ratio unless --height "
                    "is given too")
        ->check(wholeNumber(1, LOADOPT_MAX_TARGET_SIDE))
        ->type_name("W");
    command
        .add_option("--height", group->height,
                    "render PostScript H pixels high, keeping the aspect ratio unless --width is "
                    "given too")
        ->check(wholeNumber(1, LOADOPT_MAX_TARGET_SIDE))
        ->type_name("H");
    command.add_flag("--no-antialias", group->noAntialias,
                     "render text and graphics without anti-aliasing (default: 4 bits of it)");
    command.add_flag("--transparent", group->transparent,
                     "leave the background of rendered PostScript transparent (PNG, "
                     "PAM or TIFF output; default: opaque white)");
    command
        .add_option("--timeout", group->timeoutSeconds,
                    "stop rendering a file after SECONDS (default 30)")
        ->check(wholeNumber(1, LOADOPT_MAX_TIMEOUT_SECONDS))
        ->type_name("SECONDS");
}

// Overwrites all six fields, also with zeros, so it must run before applyChainOptions, which looks
// at the resolution and size set here.
void applyRenderOptions(const RenderOptions& group, LoadOptions* options) {
    options->resolution = group.dpi;
    options->targetWidth = group.width;
    options->targetHeight = group.height;
    // 1 turns smoothing off; 0 does not, it keeps the kernel's default of 4 bits.
    options->alphaBits = group.noAntialias ? 1 : 0;
    options->transparent = group.transparent ? 1 : 0;
    options->timeoutSeconds = group.timeoutSeconds;
}

// Refuses by a list of the types without alpha, so any other type, Unknown included, passes.
std::string checkRenderOutput(const RenderOptions& group, OutputType type) {
    if (group.transparent &&
        (type == OutputType::Pgm || type == OutputType::Ppm || type == OutputType::Pnm))
        return "--transparent needs an output with an alpha channel (PNG, PAM or TIFF): PGM, PPM "
               "and PNM have none";
    return "";
}
