/*
 * Binds save's options and refuses a resolution that the grey writer cannot honour.
 */
#include "cli/options/save_options.h"

#include <CLI/CLI.hpp>

#include "cli/options/whole_number.h"
#include "writers/colour_eps.h"

void addSaveOptions(CLI::App& command, SaveOptions* group) {
    command.add_flag("--grey,--gray", group->grey,
                     "write grey through the EPS module's writer, whatever the picture holds");
    command
        .add_option("--dpi,-r", group->dotsPerInch,
                    "the picture's pixels per inch, which give its size in points (default 96)")
        ->check(wholeNumber(1, kMaxDotsPerInch))
        ->type_name("N");
}

std::string checkSaveOptions(const SaveOptions& group) {
    // 0 means not given, as the range starts at 1. An explicit --dpi 96 passes with --grey because
    // it asks for what that writer does anyway; --dpi 300 is refused.
    if (group.grey && group.dotsPerInch != 0 && group.dotsPerInch != kDefaultDotsPerInch)
        return "--dpi does not go with --grey: the EPS module's grey writer always writes 0.75 "
               "point per pixel (96 dpi)";
    return "";
}
