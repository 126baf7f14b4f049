/*
 * Binds the batch options to a BatchOptions and then checks them against the file list. Parsing
 * bounds each value by itself; the rules between options wait for checkBatchOptions, since it
 * needs the finished group and all the files.
 */
#include "cli/options/batch_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "cli/options/whole_number.h"

// More workers than this gain nothing on any machine the tool runs on, and each one is a
// process with its own copy of the filter modules.
constexpr int kMaxJobs = 256;

void addBatchOptions(CLI::App& command, BatchOptions* group) {
    command
        .add_option("-o,--output-dir", group->outputDirectory,
                    "write each file's output into DIR (created if missing)")
        ->type_name("DIR");
    // The range starts at 1, so a 0 left in jobs can only mean that -j was not given;
    // checkBatchOptions relies on that.
    command
        .add_option("-j,--jobs", group->jobs,
                    "with -o: convert in N worker processes (default: one per core)")
        ->type_name("N")
        ->check(wholeNumber(1, kMaxJobs));
    command.add_flag("-q,--quiet", group->quiet, "with -o: no progress line and no summary");
}

std::string checkBatchOptions(const BatchOptions& group, const std::vector<std::string>& files) {
    if (group.outputDirectory.empty() && group.jobs != 0)
        return "-j works with -o DIR: it sets how many files are converted at once";
    if (group.outputDirectory.empty() && group.quiet)
        return "-q works with -o DIR: it drops the batch's progress line and summary";
    if (group.outputDirectory == "-")
        return "-o takes a directory: - (standard output) cannot hold an output for each file";
    // Only an argument that is exactly "-" counts, and without -o it passes here.
    if (!group.outputDirectory.empty() && std::find(files.begin(), files.end(), "-") != files.end())
        return "-: standard input cannot be one of the files of -o DIR";
    return "";
}
