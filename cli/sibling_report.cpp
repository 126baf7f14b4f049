// Reads the DOS EPS binary header to tell which sibling filters a refused file needed.
#include "cli/sibling_report.h"

#include <vector>

#include "cli/tool.h"
#include "host/dos_eps_sections.h"

std::string unavailableSiblings(const std::string& path, const FilterChain& chain,
                                bool skipPostScript) {
    const KernelHandle handle =
        kernelOpen(kernelName(path).c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    if (handle == KERNEL_NO_HANDLE)
        return {};
    DosEpsSections found;
    const int32_t result = kernelReadDosEpsSections(handle, &found);
    (void)kernelClose(handle);
    if (result != RC_OK)
        return {};
    // The sections the EPS module would hand on, in its order of preference; the chain's table
    // says which module reads each.
    std::vector<int32_t> sections;
    if (!skipPostScript && found.postScriptUsable == 1)
        sections.push_back(DOS_EPS_POSTSCRIPT);
    if (found.tiffPreview == 1)
        sections.push_back(DOS_EPS_TIFF_PREVIEW);
    else if (found.wmfPreview == 1)
        sections.push_back(DOS_EPS_WMF_PREVIEW);

    std::string missing;
    for (int32_t section : sections) {
        const int32_t place = filterModuleForSection(section);
        if (place < 0 || filterChainModuleState(&chain, place) == FILTER_MODULE_LOADED)
            continue;
        if (!missing.empty())
            missing += ", ";
        missing += filterModuleRow(place)->fileName;
        const std::string why = filterChainModuleMessage(&chain, place);
        if (!why.empty())
            missing += " (" + why + ")";
    }
    return missing;
}
