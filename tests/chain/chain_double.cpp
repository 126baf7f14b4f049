// A stand-in filter module for the chain's tests, built once per row of the module table under
// that row's file name (CHAIN_DOUBLE_FILE). What it answers is written in the probed file's
// first line, a list of words:
//   FILE        this module accepts the file (format 1000, one row)
//   FILE=N      accepts it with format N
//   FILE!N      refuses it with result N, after writing format 99 into the record
// When it accepts, yResolution holds the flags of the load options it was given (-1: none). It
// loads a one-row, 8-bit image whose pixels spell its own file name, so a test can see which
// module loaded. Built with CHAIN_DOUBLE_WITHOUT_INFO it exports no fltInfo.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "eps/kernel/kernel.h"

#ifndef CHAIN_DOUBLE_FILE
#error "CHAIN_DOUBLE_FILE names the module this double stands for"
#endif

#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef CHAIN_DOUBLE_WITHOUT_INFO
namespace {

constexpr int32_t kAcceptedFormat = 1000;
constexpr int32_t kRefusalFormat = 99;

// What the first line says about this module: RC_OK with *format, or the refusal's result.
int32_t answerFor(KernelHandle handle, int32_t* format) {
    char line[512] = {};
    const int32_t got = kernelRead(handle, line, sizeof line - 1);
    if (got <= 0)
        return RC_FAILURE;
    // A signature's zero bytes (TIFF, WMF) are only separators here.
    std::replace(line, line + got, '\0', ' ');
    line[std::strcspn(line, "\n")] = '\0';
    const std::string own = CHAIN_DOUBLE_FILE;
    for (char* word = std::strtok(line, " "); word != nullptr; word = std::strtok(nullptr, " ")) {
        if (std::strncmp(word, own.c_str(), own.size()) != 0)
            continue;
        const char* rest = word + own.size();
        if (*rest == '\0') {
            *format = kAcceptedFormat;
            return RC_OK;
        }
        if (*rest == '=') {
            *format = std::atoi(rest + 1);
            return RC_OK;
        }
        if (*rest == '!') {
            *format = kRefusalFormat;
            return std::atoi(rest + 1);
        }
    }
    return RC_FAILURE;
}

} // namespace

DOUBLE_EXPORT int32_t fltInfo(FilterInfoParams* params) {
    int32_t format = 0;
    const int32_t result = answerFor(params->fileHandle, &format);
    params->fileInfo->format = format;
    if (result == RC_OK) {
        params->fileInfo->width = static_cast<int32_t>(std::strlen(CHAIN_DOUBLE_FILE));
        params->fileInfo->height = 1;
        params->fileInfo->bitsPerPixel = 8;
        params->fileInfo->yResolution =
            params->loadOptions != nullptr ? static_cast<int32_t>(params->loadOptions->flags) : -1;
    }
    return result;
}
#endif

DOUBLE_EXPORT int32_t fltLoad(FilterLoadParams* params) {
    const char* name = CHAIN_DOUBLE_FILE;
    const auto width = static_cast<int32_t>(std::strlen(name));
    const int32_t result =
        kernelInitBitmap(params->bitmap, params->bitmap->recordSize, width, 1, 8);
    if (result != RC_OK)
        return result;
    return params->rowCallback(params->fileInfo, params->bitmap,
                               reinterpret_cast<const uint8_t*>(name), 0xF, 0, 1, params->userData);
}
