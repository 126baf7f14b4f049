// Names and meanings of the kernel's result and format codes, for the tool's messages.
#pragma once

#include <cstdint>
#include <string>

// "RC_OK", ...; "result -3" for a code that is none of the kernel's (a sibling's own).
std::string resultName(int32_t result);
// A short sentence on what the code means.
std::string resultMeaning(int32_t result);
// "RC_FAILURE (0): the file is not recognised, ..."
std::string describeResult(int32_t result);
// The same followed by the system's reason, "(No space left on device)", when systemError (an
// errno value) is not 0.
std::string describeResult(int32_t result, int systemError);
// "FMT_EPS_HEXIMAGE", "FMT_TIFF", ... for the codes of the EPS module and its siblings; empty
// for any other.
std::string formatName(int32_t format);
