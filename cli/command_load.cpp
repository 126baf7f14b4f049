// epsfilter load: probe and load a file through the filter chain, write its image.
#include "cli/chain_path.h"
#include "cli/commands.h"
#include "cli/image_writer.h"
#include "cli/result_text.h"
#include "cli/tool.h"
#include "host/obrilk.h"

int runLoad(const LoadCommand& command) {
    const std::string& input = command.files[0];
    const std::string& output = command.files[1];
    FilterChain* chain = nullptr;
    if (!openChain(command.filters, &chain))
        return kExitFailed;
    LoadOptions loadOptions{};
    applySectionOptions(command.section, &loadOptions);
    applyChainOptions(command.chain, &loadOptions);
    const std::u16string name = kernelName(input);

    int status = kExitFailed;
    FilterProbe probe;
    filterProbeReset(&probe);
    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    if (filterChainProbe(chain, name.c_str(), &loadOptions, &probe) != RC_OK) {
        reportError(input, refusalReason(input, *chain, probe, command.section.skipPostScript));
    } else if (const std::string why = renderingUnavailable(*chain, loadOptions, probe);
               !why.empty()) {
        reportError(input, why);
    } else {
        const int32_t result = filterChainLoad(chain, name.c_str(), &loadOptions, &probe, &bitmap);
        std::string error;
        if (result != RC_OK)
            reportError(input, std::string("cannot load with ") +
                                   filterModuleRow(probe.module)->fileName + ": " +
                                   describeResult(result));
        else if (!writeImage(bitmap, output, outputTypeNamed(command.output.type), &error,
                             command.png.level))
            reportError(output, error);
        else
            status = kExitOk;
    }
    kernelFreeBitmap(&bitmap);
    filterChainClose(chain);
    return status;
}
