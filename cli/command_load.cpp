// epsfilter load: probe and load a file through the filter chain, write its image.
#include "cli/chain_path.h"
#include "cli/commands.h"
#include "cli/image_writer.h"
#include "cli/render_failure.h"
#include "cli/result_text.h"
#include "cli/tool.h"
#include "host/load_options.h"
#include "host/obrilk.h"

int runLoad(const LoadCommand& command) {
    const std::string& input = command.files[0];
    const std::string& output = command.files[1];
    FilterChain* chain = nullptr;
    if (!openChain(command.filters, &chain))
        return kExitFailed;
    LoadOptions loadOptions;
    kernelInitLoadOptions(&loadOptions);
    applySectionOptions(command.section, &loadOptions);
    applyRenderOptions(command.render, &loadOptions);
    applyChainOptions(command.chain, &loadOptions); // after the resolution and size it reads
    const std::u16string name = kernelName(input);

    int status = kExitFailed;
    FilterProbe probe;
    filterProbeReset(&probe);
    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    if (filterChainProbe(chain, name.c_str(), &loadOptions, &probe) != RC_OK) {
        const std::string noted = notedFailure(command.render);
        reportError(input, !noted.empty() ? noted
                                          : refusalReason(input, *chain, probe,
                                                          command.section.skipPostScript));
    } else if (const std::string why = renderingUnavailable(*chain, loadOptions, probe);
               !why.empty()) {
        reportError(input, why);
    } else {
        const int32_t result = filterChainLoad(chain, name.c_str(), &loadOptions, &probe, &bitmap);
        const std::string module = filterModuleRow(probe.module)->fileName;
        // The module whose code failed: for a DOS EPS file the sibling of its section.
        const FilterModuleRow* reader = filterModuleRow(probe.reader);
        const std::string readerName = reader != nullptr ? reader->fileName : module;
        std::string error;
        if (result != RC_OK) {
            const std::string noted = notedFailure(command.render);
            reportError(input, !noted.empty()
                                   ? noted + " [" + resultName(result) + " (" +
                                         std::to_string(result) + ") from " + readerName + "]"
                                   : "cannot load with " + module + ": " + describeResult(result));
        } else if (!writeImage(bitmap, output, outputTypeNamed(command.output.type), &error,
                               command.png.level)) {
            reportError(output, error);
        } else {
            const std::string unmet = unmetRenderRequest(command.render, bitmap, probe.fileInfo);
            if (!unmet.empty())
                reportError(input, unmet);
            status = kExitOk;
        }
    }
    kernelFreeBitmap(&bitmap);
    filterChainClose(chain);
    return status;
}
