// The tool's words for a render that failed or could not give what was asked: the filter's
// note from the kernel (host/failure_note.h), with the option that changes the outcome.
#pragma once

#include <cstdint>
#include <string>

#include "cli/options/render_options.h"
#include "eps/filter/filter_types.h"

// The line for a probe or load that failed with a note, such as "PostScript error: /undefined
// in foo" or "stopped after 30 s (--timeout to change)"; empty when the kernel holds none.
std::string notedFailure(const RenderOptions& render);

// Notes for a picture loaded without something the options asked: a transparent background
// from a filter that cannot give one, a size from a filter that does not scale. Empty when
// the picture is what was asked.
std::string unmetRenderRequest(const RenderOptions& render, const BitmapRecord& bitmap,
                               const FileInfoRecord& info);
