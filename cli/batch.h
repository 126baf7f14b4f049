// Many files converted in one call: their output names in a directory, all planned before any
// is written, and worker processes that convert them (the filter modules' calls must not
// overlap within a process), with a progress line on a terminal and a summary.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/options/batch_options.h"
#include "cli/options/filter_options.h"
#include "host/filter_chain.h"

struct BatchJob {
    std::string input;
    std::string output;
};

struct BatchPlan {
    std::string directory;
    std::vector<BatchJob> jobs;
    // For each output that was given a number: its input, and "written as OUTPUT (why)".
    std::vector<std::pair<std::string, std::string>> numbered;
};

// Plans DIRECTORY/STEM.EXTENSION for each input, STEM being its file name without the last
// extension. A name that an earlier input's output took, or that names one of the inputs, gets
// "-2", "-3", ... before the extension.
BatchPlan planBatch(const std::vector<std::string>& inputs, const std::string& directory,
                    const std::string& extension);

// Converts every job by convert, in worker processes forked from this one: each job once, and
// what convert reports through reportError is gathered and printed after the batch in the
// jobs' order, failures and notes alike. workerEnd runs in each worker after its last job.
// Creates the directory first. The exit status: 0 when every job was converted, else 1.
int runBatch(const BatchPlan& plan, const BatchOptions& options,
             const std::function<bool(const BatchJob&)>& convert,
             const std::function<void()>& workerEnd);

// What load and save share: the filter chain opened once (the workers inherit it), then
// convert called for the command's input and output, or with -o DIR for each of files as a
// batch whose outputs get the extension. The exit status.
using Conversion =
    std::function<bool(FilterChain* chain, const std::string& input, const std::string& output)>;
int runConversions(const FilterOptions& filters, const BatchOptions& batch,
                   const std::vector<std::string>& files, const std::string& extension,
                   const Conversion& convert);
