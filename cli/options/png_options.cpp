/*
 * Maps the --png-level word to a PngLevel in a callback; without the option the group keeps its
 * default.
 */
#include "cli/options/png_options.h"

#include <CLI/CLI.hpp>

#include <string>

void addPngOptions(CLI::App& command, PngOptions* group) {
    command
        .add_option_function<std::string>(
            "--png-level",
            [group](const std::string& level) {
                // The check admits two words, so anything but small is fast.
                group->level = level == "small" ? PngLevel::Small : PngLevel::Fast;
            },
            "PNG compression: fast (the default) or small (smaller files, slower)")
        ->check(CLI::IsMember({"fast", "small"}))
        ->type_name("LEVEL");
}
