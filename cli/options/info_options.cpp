/*
 * Binds --json to a flag that stays false unless given.
 */
#include "cli/options/info_options.h"

#include <CLI/CLI.hpp>

void addInfoOptions(CLI::App& command, InfoOptions* group) {
    command.add_flag("--json", group->json, "print one JSON object per file, one a line");
}
