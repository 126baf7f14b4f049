/*
 * Binds --skip-postscript and turns it into a load flag.
 */
#include "cli/options/section_options.h"

#include <CLI/CLI.hpp>

void addSectionOptions(CLI::App& command, SectionOptions* group) {
    command.add_flag("--skip-postscript", group->skipPostScript,
                     "read a DOS EPS file through its TIFF or WMF preview, not its PostScript");
}

void applySectionOptions(const SectionOptions& group, LoadOptions* options) {
    // Or-ed in, so flags set earlier survive; without the switch nothing is cleared.
    if (group.skipPostScript)
        options->flags |= LOADOPT_SKIP_POSTSCRIPT;
}
