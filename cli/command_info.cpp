// epsfilter info: what the filter chain finds in each file and what the file says of itself,
// as text or one JSON object a line (cli/info_report.h).
#include <string>

#include "cli/commands.h"
#include "cli/info_report.h"
#include "cli/input_file.h"
#include "cli/render_failure.h"
#include "cli/tool.h"
#include "host/load_options.h"

namespace {

// The probe, the DSC facts, and for a DOS EPS file with a preview the probe through it; of the
// file `file`, which the report calls path (the name given, for a stream read into a file).
InfoReport reportOn(FilterChain* chain, const InfoCommand& command, const LoadOptions& loadOptions,
                    const std::string& path, const std::string& file) {
    InfoReport report;
    report.path = path;
    filterProbeReset(&report.probe);
    filterProbeReset(&report.preview);
    const std::u16string name = kernelName(file);
    LoadOptions asGiven = loadOptions;
    (void)filterChainProbe(chain, name.c_str(), &asGiven, &report.probe);
    // The kernel's note of a failure is that of its last call: taken before any other.
    if (report.probe.result != RC_OK) {
        const std::string noted = notedFailure(command.render);
        report.error = !noted.empty() ? noted
                                      : refusalReason(file, *chain, report.probe,
                                                      command.section.skipPostScript);
    }
    std::string unreadable;
    report.factsRead = readDscFacts(file, &report.facts, &unreadable);
    const DosEpsSections& sections = report.facts.sections;
    if (report.facts.dosEps && (sections.tiffLength != 0 || sections.wmfLength != 0)) {
        report.previewProbed = true;
        if ((loadOptions.flags & LOADOPT_SKIP_POSTSCRIPT) != 0) {
            report.preview = report.probe;
        } else {
            LoadOptions throughPreview = loadOptions;
            throughPreview.flags |= LOADOPT_SKIP_POSTSCRIPT;
            (void)filterChainProbe(chain, name.c_str(), &throughPreview, &report.preview);
        }
    }
    return report;
}

} // namespace

int runInfo(const InfoCommand& command) {
    FilterChain* chain = nullptr;
    if (!openChain(command.filters, &chain))
        return kExitFailed;
    LoadOptions loadOptions;
    kernelInitLoadOptions(&loadOptions);
    applySectionOptions(command.section, &loadOptions);
    applyRenderOptions(command.render, &loadOptions);
    applyChainOptions(command.chain, &loadOptions); // after the resolution and size it reads
    int status = kExitOk;
    for (const std::string& path : command.files) {
        InputFile in;
        std::string error;
        if (!in.open(path, inputWaitSeconds(command.render.timeoutSeconds), &error)) {
            reportError(path, error);
            status = kExitFailed;
            continue;
        }
        const InfoReport report = reportOn(chain, command, loadOptions, path, in.path());
        const std::string out = command.info.json ? infoJson(report) : infoText(report);
        if (!printOut(out)) {
            status = kExitFailed;
            break; // nor would the next file's report be written
        }
        if (!report.error.empty()) {
            reportError(path, report.error);
            status = kExitFailed;
        }
    }
    filterChainClose(chain);
    return status;
}
