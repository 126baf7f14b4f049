// What the tool's commands share: exit statuses, the filter chain set-up and the one-line error
// report.
#pragma once

#include <string>

#include "cli/options/filter_options.h"
#include "host/filter_chain.h"

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// A name with control characters shown escaped, so that a line break in a file's name cannot
// make the tool's one line two.
std::string printableName(const std::string& name);
// "epsfilter: SUBJECT: REASON" on standard error, or appended to the capture.
void reportError(const std::string& subject, const std::string& reason);
// Sends reportError's lines to the end of *capture from now on; null sends them to standard
// error again. A batch's worker gathers each file's lines so.
void captureReports(std::string* capture);

// Writes text to standard output at once; when it cannot (a full disk, a closed descriptor)
// reports "standard output: cannot write: REASON" and returns false, so that the command fails.
bool printOut(const std::string& text);

// --filters, else $EPSFILTER_FILTERS, else the modules directory of the installation beside
// the tool (LIBDIR/epsfilter/modules), else that of the build tree (modules/ beside bin/).
std::string filterDirectoryOf(const FilterOptions& filters);

// path taken from the directory of the running tool ("../lib"), or path itself when absolute.
std::string besideTool(const std::string& path);

// Loads the chain into *chain; on failure reports why and returns false, with *chain null.
bool openChain(const FilterOptions& filters, FilterChain** chain);

// Why no filter accepted the file, for the error line. skipPostScript: the PostScript section
// of a DOS EPS file was not to be used.
std::string refusalReason(const std::string& path, const FilterChain& chain,
                          const FilterProbe& probe, bool skipPostScript);

// describeResult, with the system's reason (kernelLastFileError; clear it before the call) for
// the results that a failed open, read or write gives.
std::string describeKernelResult(int32_t result);

// The file name as the kernel takes it.
std::u16string kernelName(const std::string& path);
