// Why a DOS EPS binary file was refused: the sibling filters its sections need but that the
// filter directory cannot supply, or the preview that a present sibling could not read.
#pragma once

#include <string>

#include "host/filter_chain.h"

// For a DOS EPS binary file, what its refusal tells of the sibling filters the EPS module would
// ask, in its order of preference (the PostScript section unless skipped, then the TIFF
// preview, else the WMF preview). Both empty for any other file.
struct SiblingReport {
    // Those not loaded in chain and not in its directory, or not loadable, each with the
    // reason: "QUELLOR.DLL (not in the filter directory)"; empty when every one needed is there.
    std::string missing;
    // When nothing is missing and the one section offered is a preview (the PostScript section
    // skipped or unusable): "its TIFF preview (148 bytes at 127) is damaged or in a layout
    // QUELLOR.DLL cannot read".
    std::string refusedPreview;
};
SiblingReport reportSiblings(const std::string& path, const FilterChain& chain,
                             bool skipPostScript);
