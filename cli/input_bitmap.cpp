// The storage every reader fills: a kernel bitmap, size-checked first.
#include "cli/image_reader.h"
#include "host/obrilk.h"

bool initInputBitmap(BitmapRecord* bitmap, long long width, long long height, int bitsPerPixel,
                     std::string* error) {
    if (width < 1 || height < 1) {
        *error = "empty image (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        return false;
    }
    const long long pixelBytes = bitsPerPixel > 24 ? 4 : 3;
    if (width > INT32_MAX || height > INT32_MAX || height > kMaxImageBytes / pixelBytes / width) {
        *error = "image too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        return false;
    }
    const int32_t result = kernelInitBitmap(bitmap, bitmap->recordSize, static_cast<int32_t>(width),
                                            static_cast<int32_t>(height), bitsPerPixel);
    if (result != RC_OK) {
        *error = "cannot hold the image in memory";
        return false;
    }
    bitmap->viewPerspective = VIEW_TOP_DOWN;
    bitmap->colorOrder = 0;
    return true;
}
