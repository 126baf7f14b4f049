// The path through the filter chain that a probe names, in the tool's words.
#pragma once

#include <string>

#include "host/filter_chain.h"

// "native", "preview", "rendered"; null for FILTER_PATH_NONE.
const char* pathName(int32_t path);

// What info prints: "native", "preview read by QUELLOR.DLL", "rendered by VANTRICE.DLL";
// empty when no module accepted the file.
std::string pathText(const FilterProbe& probe);

// For a probe that found a file only a renderer could read while --no-postscript kept the
// renderers out: the reason for the error line. Empty otherwise.
std::string renderingKeptOut(const FilterProbe& probe);

// For a load that options force to be rendered (--render, or a resolution or size) but that
// takes another path because no renderer could be loaded: why, naming the module. Empty when the
// file is rendered, or a renderer refused it or was not asked (it is no PostScript).
std::string renderingUnavailable(const FilterChain& chain, const LoadOptions& options,
                                 const FilterProbe& probe);
