// What the codecs libraries' entry points share: results and reasons across the C interface,
// and the row readers behind its opaque handle.
#pragma once

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "cli/codecs/codecs.h"
#include "cli/image_reader.h"

// 1 when done, else 0 with reason copied into error (at most errorCapacity bytes).
inline int32_t codecResult(bool done, const std::string& reason, char* error,
                           int32_t errorCapacity) {
    if (done)
        return 1;
    if (error != nullptr && errorCapacity > 0)
        std::snprintf(error, static_cast<size_t>(errorCapacity), "%s", reason.c_str());
    return 0;
}

struct CodecImageRows {
    std::unique_ptr<ImageRows> rows;
};

// The handle over what open(&reason) gives; null with the reason.
template <typename Open>
CodecImageRows* openCodecRows(const Open& open, char* error, int32_t errorCapacity) {
    std::string reason;
    CodecImageRows* handle = nullptr;
    try {
        std::unique_ptr<ImageRows> rows = open(&reason);
        if (rows != nullptr)
            handle = new CodecImageRows{std::move(rows)};
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    }
    codecResult(handle != nullptr, reason, error, errorCapacity);
    return handle;
}
