/*
 * Binds --filters to the group's string, which stays empty unless given.
 */
#include "cli/options/filter_options.h"

#include <CLI/CLI.hpp>

void addFilterOptions(CLI::App& command, FilterOptions* group) {
    command.add_option("--filters", group->directory, "load the filter modules from DIR")
        ->type_name("DIR");
}
