// The exported entry points of every sibling filter, one skeleton for all of them: the block
// checked on the first lines (nothing is touched when it is refused), the work run so that no
// exception crosses the module boundary, and fltSave refused, as the siblings only read.
//
//   SIBLING_EXPORT int32_t fltInfo(FilterInfoParams* params) {
//       return siblingInfo(params, probeTiff);
//   }
#pragma once

#include <cstdint>
#include <new>

#include "eps/filter/filter_types.h"

#define SIBLING_EXPORT extern "C" __attribute__((visibility("default")))

// Runs body and turns anything thrown into a result code: RC_NO_MEMORY for a failed
// allocation, RC_FAILURE for anything else.
template <typename Body> int32_t guardEntry(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return RC_NO_MEMORY;
    } catch (...) {
        return RC_FAILURE;
    }
}

// fltInfo: RC_BAD_PARAMETER for a missing block, record or handle; else what probe returns.
template <typename Probe> int32_t siblingInfo(FilterInfoParams* params, Probe probe) noexcept {
    if (params == nullptr || params->fileInfo == nullptr || params->fileHandle < 0)
        return RC_BAD_PARAMETER;
    return guardEntry([&] { return probe(params); });
}

// fltLoad: RC_BAD_PARAMETER for a missing block, name, bitmap or row callback; else what load
// returns.
template <typename Load> int32_t siblingLoad(FilterLoadParams* params, Load load) noexcept {
    if (params == nullptr || params->fileName == nullptr || params->bitmap == nullptr ||
        params->rowCallback == nullptr)
        return RC_BAD_PARAMETER;
    return guardEntry([&] { return load(params); });
}

// fltSave: RC_BAD_PARAMETER for a missing block; otherwise RC_BAD_FORMAT, the answer for a
// format that the module cannot serve.
[[nodiscard]] inline int32_t siblingSave(const FilterSaveParams* params) noexcept {
    return params == nullptr ? RC_BAD_PARAMETER : RC_BAD_FORMAT;
}
