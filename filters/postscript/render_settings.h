// Resolution and time bound of one rasterisation, from the caller's load options.
#pragma once

#include <cstdint>

#include "eps/filter/filter_types.h"

inline constexpr int32_t kDefaultDpi = 96; // 0.75 point a pixel, the scale of the EPS writer
inline constexpr int32_t kMaxDpi = 9600;
inline constexpr int32_t kDefaultTimeoutSeconds = 30;

struct RenderSettings {
    int32_t dpi = kDefaultDpi;
    int32_t timeoutSeconds = kDefaultTimeoutSeconds;
};

// Null options, or 0 in a field, keep the default. RC_OK, or RC_BAD_PARAMETER for a
// resolution outside 1..kMaxDpi or a negative time bound.
[[nodiscard]] int32_t renderSettingsFrom(const LoadOptions* options, RenderSettings* settings);
