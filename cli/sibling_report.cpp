// Reads the DOS EPS binary header to tell which sibling filters a refused file needed, and
// which of them refused it.
#include "cli/sibling_report.h"

#include <vector>

#include "cli/tool.h"
#include "host/dos_eps_sections.h"

namespace {

struct Section {
    int32_t kind;     // DOS_EPS_*
    const char* name; // as the line names it
    uint32_t offset;
    uint32_t length;
};

// The sections the EPS module would hand on, in its order of preference; none for a file that
// is not DOS EPS.
std::vector<Section> sectionsOffered(const std::string& path, bool skipPostScript) {
    const KernelHandle handle =
        kernelOpen(kernelName(path).c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    if (handle == KERNEL_NO_HANDLE)
        return {};
    DosEpsSections found;
    const int32_t result = kernelReadDosEpsSections(handle, &found);
    (void)kernelClose(handle);
    if (result != RC_OK)
        return {};
    std::vector<Section> sections;
    if (!skipPostScript && found.postScriptUsable == 1)
        sections.push_back({DOS_EPS_POSTSCRIPT, "PostScript section", found.postScriptOffset,
                            found.postScriptLength});
    if (found.tiffPreview == 1)
        sections.push_back(
            {DOS_EPS_TIFF_PREVIEW, "TIFF preview", found.tiffOffset, found.tiffLength});
    else if (found.wmfPreview == 1)
        sections.push_back({DOS_EPS_WMF_PREVIEW, "WMF preview", found.wmfOffset, found.wmfLength});
    return sections;
}

// Present means loaded, or in the directory and not yet asked: the EPS module loads its
// siblings itself, so the chain may never have loaded one the file needed.
bool present(const FilterChain& chain, int32_t place) {
    const int32_t state = filterChainModuleState(&chain, place);
    return state == FILTER_MODULE_LOADED || state == FILTER_MODULE_WAITING;
}

} // namespace

SiblingReport reportSiblings(const std::string& path, const FilterChain& chain,
                             bool skipPostScript) {
    SiblingReport report;
    const std::vector<Section> sections = sectionsOffered(path, skipPostScript);
    for (const Section& section : sections) {
        const int32_t place = filterModuleForSection(section.kind);
        if (place < 0 || present(chain, place))
            continue;
        if (!report.missing.empty())
            report.missing += ", ";
        report.missing += filterModuleRow(place)->fileName;
        const std::string why = filterChainModuleMessage(&chain, place);
        if (!why.empty())
            report.missing += " (" + why + ")";
    }
    // A PostScript section that was offered speaks for itself through the renderer's note.
    if (!report.missing.empty() || sections.size() != 1 || sections[0].kind == DOS_EPS_POSTSCRIPT)
        return report;
    const Section& preview = sections[0];
    const int32_t place = filterModuleForSection(preview.kind);
    if (place >= 0)
        report.refusedPreview = std::string("its ") + preview.name + " (" +
                                std::to_string(preview.length) + " bytes at " +
                                std::to_string(preview.offset) + ") is damaged or in a layout " +
                                filterModuleRow(place)->fileName + " cannot read";
    return report;
}
