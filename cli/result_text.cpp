// Names and meanings of the kernel's result and format codes.
#include "cli/result_text.h"

#include <cstring>

#include "eps/filter/filter_types.h"
#include "filters/common/sibling_formats.h"
#include "filters/common/sibling_results.h"

namespace {

// One shape serves both tables; a meaning is read only through findResult, so kFormats can leave
// it empty.
struct CodeText {
    int32_t code;
    const char* name;
    const char* meaning;
};

// Entries are matched by value, so their order is free, but of two with the same code only the
// first would be found.
constexpr CodeText kResults[] = {
    {RC_OK, "RC_OK", "success"},
    {RC_FAILURE, "RC_FAILURE",
     "the file is not recognised, or a sibling filter refused it or is not available"},
    {RC_NO_MEMORY, "RC_NO_MEMORY", "an allocation failed"},
    {RC_WRITE_FAILED, "RC_WRITE_FAILED", "the file could not be written in full"},
    {RC_READ_FAILED, "RC_READ_FAILED", "the file ends before the data it announces"},
    {RC_BAD_FORMAT, "RC_BAD_FORMAT",
     "a format or bits-per-pixel value the loader cannot serve, or a header that does not fit "
     "the format"},
    {RC_OPEN_FAILED, "RC_OPEN_FAILED", "the file cannot be opened for reading"},
    {RC_BAD_PARAMETER, "RC_BAD_PARAMETER", "a missing block, pointer or handle"},
    {RC_CREATE_FAILED, "RC_CREATE_FAILED", "the file cannot be opened for writing"},
    {RC_BPP_UNSUPPORTED, "RC_BPP_UNSUPPORTED", "the writer cannot write this bits per pixel"},
    {RC_TIMED_OUT, "RC_TIMED_OUT",
     "the rasterisation ran longer than its time bound and was stopped"},
};

constexpr CodeText kFormats[] = {
    {FMT_EPS_HEXIMAGE, "FMT_EPS_HEXIMAGE", ""},
    {FMT_EPS_TIFF_PREVIEW, "FMT_EPS_TIFF_PREVIEW", ""},
    {FMT_EPS_WMF_PREVIEW, "FMT_EPS_WMF_PREVIEW", ""},
    {FMT_EPS_POSTSCRIPT, "FMT_EPS_POSTSCRIPT", ""},
    {FMT_TIFF, "FMT_TIFF", ""},
    {FMT_POSTSCRIPT, "FMT_POSTSCRIPT", ""},
    {FMT_WMF, "FMT_WMF", ""},
    {FMT_EPS_RASTER, "FMT_EPS_RASTER", ""},
};

// The pointer leads into a constant table and stays valid; nullptr means that the code is not
// listed, and each caller tests for it.
const CodeText* findResult(int32_t result) {
    for (const CodeText& entry : kResults) {
        if (entry.code == result)
            return &entry;
    }
    return nullptr;
}

} // namespace

std::string resultName(int32_t result) {
    const CodeText* entry = findResult(result);
    return entry != nullptr ? entry->name : "result " + std::to_string(result);
}

std::string resultMeaning(int32_t result) {
    const CodeText* entry = findResult(result);
    return entry != nullptr ? entry->meaning : "an error code of the filter that handled the file";
}

std::string describeResult(int32_t result) {
    // An unlisted code has its number in its name already, so it is not repeated: -3 gives "result
    // -3: an error code of ...", while a listed code has its number in brackets.
    if (findResult(result) == nullptr)
        return resultName(result) + ": " + resultMeaning(result);
    return resultName(result) + " (" + std::to_string(result) + "): " + resultMeaning(result);
}

std::string describeResult(int32_t result, int systemError) {
    std::string text = describeResult(result);
    // With a systemError of 0 the text is left as it is. The words from strerror are copied at
    // once, as a later call may overwrite them.
    if (systemError != 0)
        text += std::string(" (") + std::strerror(systemError) + ")";
    return text;
}

std::string formatName(int32_t format) {
    for (const CodeText& entry : kFormats) {
        if (entry.code == format)
            return entry.name;
    }
    // Unlike resultName, this gives an empty string for an unlisted code, so a caller that prints
    // it must supply its own words.
    return {};
}
