// Colour arithmetic that the kernel's grey conversion and the tool's writers share, so a pixel
// means the same thing in every output.
#pragma once

#include <algorithm>
#include <cstdint>

namespace obrilk {

// BT.601 luminance.
inline uint8_t luminance(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<uint8_t>((299 * red + 587 * green + 114 * blue + 500) / 1000);
}

// A DeviceCMYK component as PostScript converts it to DeviceRGB.
inline uint8_t cmykComponent(uint8_t colour, uint8_t black) {
    return static_cast<uint8_t>(255 - std::min(255, int{colour} + int{black}));
}

// A component of straight alpha composed over a white page.
inline uint8_t overWhite(uint8_t component, uint8_t alpha) {
    return static_cast<uint8_t>((component * alpha + 255 * (255 - alpha) + 127) / 255);
}

// A component premultiplied by its alpha (associated alpha, as libtiff's RGBA reader gives it)
// composed over a white page.
inline uint8_t premultipliedOverWhite(uint8_t component, uint8_t alpha) {
    return static_cast<uint8_t>(std::min(255, int{component} + 255 - alpha));
}

// A premultiplied component made straight again; 0 where nothing covers the pixel.
inline uint8_t straightFromPremultiplied(uint8_t component, uint8_t alpha) {
    if (alpha == 0)
        return 0;
    return static_cast<uint8_t>(std::min(255, (component * 255 + alpha / 2) / alpha));
}

} // namespace obrilk
