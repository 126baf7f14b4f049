// The picture every reader describes: a kernel bitmap, size-checked first; what every row
// source shares.
#include <cmath>
#include <cstdio>

#include "cli/image_reader.h"
#include "host/obrilk.h"

// Prepares the bitmap description that the image readers fill, and tells whether a picture is grey
// by its type. initInputBitmap tests the dimensions before asking the kernel for a bitmap, so
// oversized pictures are refused with their size, worded by mebibytes. greyByType relies on the
// format and flag the reader has set.
std::string mebibytes(double bytes) {
    char text[64];
    const double value = bytes / (1 << 20);
    std::snprintf(text, sizeof text, value == std::floor(value) ? "%.0f MiB" : "%.1f MiB", value);
    return text;
}

bool initInputBitmap(BitmapRecord* bitmap, long long width, long long height, int bitsPerPixel,
                     std::string* error) {
    // Besides refusing empty pictures, this keeps the division by width below from dividing by
    // zero.
    if (width < 1 || height < 1) {
        *error = "empty image (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        return false;
    }
    const long long pixelBytes = bitsPerPixel > 24 ? 4 : 3;
    // Dividing the limit avoids overflow in the product: at 3 bytes a pixel, a width of 30000
    // allows heights up to 23860.
    if (width > INT32_MAX || height > INT32_MAX || height > kMaxImageBytes / pixelBytes / width) {
        const bool fits = width <= INT32_MAX && height <= INT32_MAX;
        *error = "image too large: " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels" +
                 (fits ? " need " + mebibytes(static_cast<double>(pixelBytes * width) * height) +
                             " at " + std::to_string(pixelBytes) + " bytes a pixel"
                       : std::string()) +
                 ", more than the limit of " + mebibytes(static_cast<double>(kMaxImageBytes));
        return false;
    }
    // recordSize is read from the bitmap itself, so the caller must set it beforehand.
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

bool ImageRows::greyByType() const {
    switch (kernelSampleLayoutOf(&format_)) {
    case BITMAP_LAYOUT_GREY:
        return true;
    case BITMAP_LAYOUT_PALETTE:
        // Every palette entry counts, even one no pixel uses: a single entry of 10, 10, 12 makes
        // the answer false.
        for (int32_t i = 0; i < format_.paletteCount; ++i) {
            const PaletteEntry& entry = format_.palette[i];
            if (entry.red != entry.green || entry.green != entry.blue)
                return false;
        }
        return true;
    default:
        return greyType_;
    }
}
