// Filter directory, chain set-up and error lines shared by the commands.
#include "cli/tool.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/chain_path.h"
#include "cli/result_text.h"
#include "cli/sibling_report.h"
#include "host/obrilk.h"
#include "platform/utf16.h"

// Set by the build: the modules directory beside the tool's own in the build tree, and in the
// installed layout.
#ifndef EPS_DEFAULT_FILTER_DIR
#define EPS_DEFAULT_FILTER_DIR "../modules"
#endif
#ifndef EPS_INSTALLED_FILTER_DIR
#define EPS_INSTALLED_FILTER_DIR "../lib/epsfilter/modules"
#endif

namespace {

// Borrowed, never owned: the string handed to captureReports must stay alive until another call
// replaces it. There is one pointer for the whole process, not one per thread.
std::string* gReportCapture = nullptr;

} // namespace

std::string printableName(const std::string& name) {
    std::string shown;
    for (const char c : name) {
        // Where char is signed, bytes from 0x80 up would compare as negative and be escaped; as
        // unsigned they pass through, so UTF-8 names stay readable.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            // Room for a backslash, x, two hex digits and the terminator: byte 0x1B becomes \x1B.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown;
}

void reportError(const std::string& subject, const std::string& reason) {
    const std::string line = "epsfilter: " + printableName(subject) + ": " + reason + "\n";
    if (gReportCapture != nullptr)
        *gReportCapture += line;
    else
        std::fputs(line.c_str(), stderr);
}

void captureReports(std::string* capture) {
    gReportCapture = capture;
}

bool printOut(const std::string& text) {
    // Output is buffered, so a full disk may show only at the flush; both calls have to succeed.
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0)
        return true;
    reportError("standard output", std::string("cannot write: ") + std::strerror(errno));
    return false;
}

std::string filterDirectoryOf(const FilterOptions& filters) {
    if (!filters.directory.empty())
        return filters.directory;
    // A variable set to the empty string counts as unset.
    const char* fromEnvironment = std::getenv("EPSFILTER_FILTERS");
    if (fromEnvironment != nullptr && fromEnvironment[0] != '\0')
        return fromEnvironment;
    // The installed layout, else the build tree's; a tool whose modules are in neither names
    // the installed one.
    const std::string installed = besideTool(EPS_INSTALLED_FILTER_DIR);
    const std::string built = besideTool(EPS_DEFAULT_FILTER_DIR);
    // The build tree wins only when it has the module and the installed layout does not; with both
    // present, the installed one is used.
    if (access((installed + "/libepsfilter.so").c_str(), F_OK) != 0 &&
        access((built + "/libepsfilter.so").c_str(), F_OK) == 0)
        return built;
    return installed;
}

std::string besideTool(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return path;
    // readlink writes no terminator, so the length it returns bounds the string.
    std::string directory(self, static_cast<size_t>(length));
    // Keeps the slash: /usr/bin/epsfilter leaves /usr/bin/, to which a relative path is appended
    // with its ".." unresolved. Without any slash, npos + 1 wraps to 0 and the whole name goes,
    // leaving path as given.
    directory.erase(directory.rfind('/') + 1);
    return directory + path;
}

bool openChain(const FilterOptions& filters, FilterChain** chain) {
    const std::string directory = filterDirectoryOf(filters);
    const int32_t result = filterChainOpen(chain, directory.c_str());
    if (result == RC_OK)
        return true;
    // The EPS module is the chain's first row.
    const std::string reason =
        *chain != nullptr ? filterChainModuleMessage(*chain, 0) : describeResult(result);
    reportError(directory, std::string("cannot load the EPS filter module ") +
                               filterModuleRow(0)->fileName + ": " + reason);
    // Closed only after the module's message has been copied into reason, since that message is
    // asked of the chain.
    filterChainClose(*chain);
    *chain = nullptr;
    return false;
}

std::string refusalReason(const std::string& path, const FilterChain& chain,
                          const FilterProbe& probe, bool skipPostScript) {
    // access is called as much for the errno it sets as for its answer; a file that proves
    // readable falls through to the general wording.
    if (probe.result == RC_OPEN_FAILED && access(path.c_str(), R_OK) != 0)
        return describeResult(probe.result) + " (" + std::strerror(errno) + ")";
    const std::string keptOut = renderingKeptOut(probe);
    if (probe.result == RC_FAILURE) {
        // Rendering that was kept out counts as skipping the PostScript section, so its sibling is
        // not reported missing and only a TIFF or WMF preview is considered.
        const SiblingReport siblings =
            reportSiblings(path, chain, skipPostScript || !keptOut.empty());
        if (!siblings.missing.empty())
            return "sibling filter not available: " + siblings.missing + "; " +
                   (keptOut.empty() ? describeResult(probe.result) : keptOut);
        if (!siblings.refusedPreview.empty())
            return siblings.refusedPreview + (keptOut.empty() ? "" : "; " + keptOut);
    }
    return keptOut.empty() ? describeResult(probe.result) : keptOut;
}

std::string describeKernelResult(int32_t result) {
    // Other results pass 0, so that an error left from an earlier file call is not attached to
    // them.
    const bool fromFile = result == RC_OPEN_FAILED || result == RC_CREATE_FAILED ||
                          result == RC_WRITE_FAILED || result == RC_READ_FAILED;
    return describeResult(result, fromFile ? kernelLastFileError() : 0);
}

std::u16string kernelName(const std::string& path) {
    return utf8ToUtf16(path);
}
