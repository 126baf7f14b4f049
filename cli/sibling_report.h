// Why a DOS EPS binary file was refused: the sibling filters its sections need but that the
// filter directory cannot supply.
#pragma once

#include <string>

#include "host/filter_chain.h"

// For a DOS EPS binary file, the siblings that the EPS module would ask, in its order of
// preference (the PostScript section unless skipped, then the TIFF preview, else the WMF
// preview), that are not loaded in chain, each with the reason: "QUELLOR.DLL (not in the filter
// directory)". Empty for any other file, or when every sibling needed is there.
std::string unavailableSiblings(const std::string& path, const FilterChain& chain,
                                bool skipPostScript);
