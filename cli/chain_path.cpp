/*
 * Turns the outcome of a filter chain probe into short texts. The probe's path picks the wording,
 * and the module table supplies the file name that goes into it. Where rendering was kept out or
 * its module could not be loaded, the text is a reason instead. An empty string means there is
 * nothing to report.
 */
#include "cli/chain_path.h"

namespace {

// The first module of the table whose path is rendering, -1 for none.
int32_t rendererPlace() {
    for (int32_t place = 0; place < filterModuleCount(); ++place) {
        if (filterModuleRow(place)->path == FILTER_PATH_RENDERED)
            return place;
    }
    return -1;
}

std::string fileOf(int32_t place) {
    const FilterModuleRow* row = filterModuleRow(place);
    return row != nullptr ? row->fileName : "";
}

} // namespace

const char* pathName(int32_t path) {
    switch (path) {
    case FILTER_PATH_NATIVE:
        return "native";
    case FILTER_PATH_PREVIEW:
        return "preview";
    case FILTER_PATH_RENDERED:
        return "rendered";
    default:
        return nullptr;
    }
}

std::string pathText(const FilterProbe& probe) {
    // Tested before the path, because a probe without a module can still carry
    // FILTER_PATH_RENDERED, which is the case renderingKeptOut looks for.
    if (probe.module < 0)
        return "";
    switch (probe.path) {
    case FILTER_PATH_PREVIEW:
        return "preview read by " + fileOf(probe.reader);
    case FILTER_PATH_RENDERED:
        return "rendered by " + fileOf(probe.reader);
    default:
        // Only the native path has a name here; for other values pathName gives null, from which
        // no std::string may be built.
        return pathName(probe.path) != nullptr ? pathName(probe.path) : "";
    }
}

std::string renderingKeptOut(const FilterProbe& probe) {
    if (probe.module >= 0 || probe.path != FILTER_PATH_RENDERED)
        return "";
    return "needs PostScript rendering (without --no-postscript)";
}

std::string renderingUnavailable(const FilterChain& chain, const LoadOptions& options,
                                 const FilterProbe& probe) {
    const int32_t renderer = rendererPlace();
    if ((options.chainFlags & LOADOPT_CHAIN_FORCE_POSTSCRIPT) == 0 || probe.module < 0 ||
        probe.path == FILTER_PATH_RENDERED || renderer < 0)
        return "";
    // Still waiting: the file is not PostScript, so the renderer was never asked; it was there.
    const int32_t state = filterChainModuleState(&chain, renderer);
    if (state == FILTER_MODULE_LOADED || state == FILTER_MODULE_WAITING)
        return "";
    // With a message the text ends in brackets, "cannot render: NAME (message)"; without one it
    // stops after the name.
    const std::string why = filterChainModuleMessage(&chain, renderer);
    return "cannot render: " + fileOf(renderer) + (why.empty() ? "" : " (" + why + ")");
}
