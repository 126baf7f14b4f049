// Why a DOS EPS binary file was refused: the sibling filters its sections need but that the
// filter directory cannot supply, or the preview that a present sibling could not read.
#pragma once

#include <string>

#include "host/filter_chain.h"

// For a DOS EPS binary file, the siblings that the EPS module would ask, in its order of
// preference (the PostScript section unless skipped, then the TIFF preview, else the WMF
// preview), that are not loaded in chain, each with the reason: "QUELLOR.DLL (not in the filter
// directory)". Empty for any other file, or when every sibling needed is there.
std::string unavailableSiblings(const std::string& path, const FilterChain& chain,
                                bool skipPostScript);

// For a DOS EPS binary file refused although the sibling of the one section it offered (a
// preview: the PostScript section was skipped or unusable) is there: "its TIFF preview (148
// bytes at 127) is damaged or in a layout QUELLOR.DLL cannot read". Empty otherwise.
std::string refusedPreview(const std::string& path, const FilterChain& chain, bool skipPostScript);
