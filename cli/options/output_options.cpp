/*
 * Declares the output switches of load and save, and judges save's output name first by its
 * extension, then by what already exists under it.
 */
#include "cli/options/output_options.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>

#include "cli/image_writer.h"

void addLoadOutputOptions(CLI::App& command, LoadOutputOptions* group) {
    command.add_option("--to", group->type, "write this type whatever the output's name")
        ->type_name("TYPE")
        ->check(CLI::IsMember(outputTypeList(), CLI::ignore_case));
}

void addSaveOutputOptions(CLI::App& command, SaveOutputOptions* group) {
    command.add_flag("--force-name", group->forceName,
                     "write EPS even when the output's name does not end in .eps, .epsf, .epsi "
                     "or .ps");
}

bool saveNameAllowed(const std::string& path) {
    const std::string extension = extensionOf(path);
    if (extension == "eps" || extension == "epsf" || extension == "epsi" || extension == "ps")
        return true;
    // stat follows symbolic links, so a link to a device counts as the device. A missing name
    // fails here like a regular file: out.txt needs --force-name either way.
    struct stat status {};
    return path == "-" || (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
                           !S_ISDIR(status.st_mode));
}
