// Keeps exceptions from crossing a module boundary: runs the body of an exported entry point
// and turns anything thrown into a result code.
#pragma once

#include <cstdint>
#include <new>

#include "eps/filter/filter_types.h"

template <typename Body> int32_t guardEntry(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return RC_NO_MEMORY;
    } catch (...) {
        return RC_FAILURE;
    }
}
