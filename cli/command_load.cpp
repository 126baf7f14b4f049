// epsfilter load: probe and load a file through the filter chain, write its image.
#include <cerrno>
#include <cstring>

#include "cli/batch.h"
#include "cli/chain_path.h"
#include "cli/commands.h"
#include "cli/image_writer.h"
#include "cli/input_file.h"
#include "cli/load_sink.h"
#include "cli/render_failure.h"
#include "cli/result_text.h"
#include "cli/run_cleanup.h"
#include "cli/tool.h"
#include "host/load_options.h"
#include "host/obrilk.h"

namespace {

// The EPS module copies a DOS EPS file's PostScript section into the run directory and does not
// check that the copy was written in full: a write that failed there (a full TMPDIR) left the
// interpreter a part of the program, whatever it made of that. The reason, or "".
std::string sectionCopyFailure(const FilterProbe& probe) {
    const int error = kernelLastFileError();
    if (probe.fileInfo.format != FMT_EPS_POSTSCRIPT ||
        (error != ENOSPC && error != EDQUOT && error != EFBIG && error != EIO))
        return "";
    std::string unused;
    return "cannot copy its PostScript section into " + runDirectory(&unused) + ": " +
           std::strerror(error) + "; " + temporaryDirectoryAdvice(error);
}

// The resolution a rendered page was drawn at, for the output to record: the options' dots per
// inch. Zero where the tool does not know it: a picture decoded at its own size, or a page
// fitted to a target size (the filter chooses that resolution from the page's own geometry).
CodecResolution renderedResolution(const FilterProbe& probe, const LoadOptions& options) {
    LoadSettings settings;
    if (probe.path != FILTER_PATH_RENDERED ||
        kernelCheckLoadOptions(&options, &settings) != RC_OK || settings.targetWidth != 0 ||
        settings.targetHeight != 0)
        return {0.0, 0.0};
    return {static_cast<double>(settings.resolution), static_cast<double>(settings.resolution)};
}

// Loads one file and writes its image; reports what failed. True when the image is written.
bool loadOne(FilterChain* chain, const LoadCommand& command, const std::string& input,
             const std::string& output) {
    LoadOptions loadOptions;
    kernelInitLoadOptions(&loadOptions);
    applySectionOptions(command.section, &loadOptions);
    applyRenderOptions(command.render, &loadOptions);
    applyChainOptions(command.chain, &loadOptions); // after the resolution and size it reads
    std::string error;
    InputFile in;
    if (!in.open(input, inputWaitSeconds(command.render.timeoutSeconds), &error)) {
        reportError(input, error);
        return false;
    }
    const std::u16string name = kernelName(in.path());

    bool written = false;
    FilterProbe probe;
    filterProbeReset(&probe);
    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    if (filterChainProbe(chain, name.c_str(), &loadOptions, &probe) != RC_OK) {
        const std::string noted = notedFailure(command.render);
        reportError(input, !noted.empty() ? noted
                                          : refusalReason(in.path(), *chain, probe,
                                                          command.section.skipPostScript));
    } else if (const std::string why = renderingUnavailable(*chain, loadOptions, probe);
               !why.empty()) {
        reportError(input, why);
    } else if (probe.fileInfo.format == FMT_EPS_POSTSCRIPT && runDirectory(&error).empty()) {
        // The EPS module copies a DOS EPS file's PostScript section to TMPDIR: the run's own
        // directory, which goes however the tool ends.
        reportError(input, error);
    } else {
        // Rows go to the output as they come (cli/load_sink.h).
        OutputFacts facts;
        facts.pngLevel = command.png.level;
        facts.resolution = renderedResolution(probe, loadOptions);
        facts.source = printableName(input);
        LoadSink sink(output, outputTypeNamed(command.output.type), facts);
        kernelClearFileError();
        const int32_t result =
            filterChainLoadRows(chain, name.c_str(), &loadOptions, &probe, &bitmap,
                                LoadSink::deliver, reinterpret_cast<uintptr_t>(&sink));
        const std::string module = filterModuleRow(probe.module)->fileName;
        // The module whose code failed: for a DOS EPS file the sibling of its section.
        const FilterModuleRow* reader = filterModuleRow(probe.reader);
        const std::string readerName = reader != nullptr ? reader->fileName : module;
        const std::string copyFailed = sectionCopyFailure(probe);
        if (result != RC_OK && !sink.error().empty()) {
            reportError(output, sink.error());
        } else if (!copyFailed.empty()) {
            reportError(input, copyFailed);
        } else if (result != RC_OK) {
            const std::string noted = notedFailure(command.render);
            reportError(input,
                        !noted.empty()
                            ? noted + " [" + resultName(result) + " (" + std::to_string(result) +
                                  ") from " + readerName + "]"
                            : "cannot load with " + module + ": " + describeKernelResult(result));
        } else if (!sink.finish(bitmap)) {
            reportError(output, sink.error());
        } else {
            const std::string unmet = unmetRenderRequest(command.render, bitmap, probe.fileInfo);
            if (!unmet.empty())
                reportError(input, unmet);
            written = true;
        }
    }
    kernelFreeBitmap(&bitmap);
    return written;
}

} // namespace

int runLoad(const LoadCommand& command) {
    const OutputType type = outputTypeNamed(command.output.type);
    return runConversions(
        command.filters, command.batch, command.files,
        type == OutputType::Unknown ? "png" : outputExtension(type),
        [&](FilterChain* chain, const std::string& input, const std::string& output) {
            return loadOne(chain, command, input, output);
        });
}
