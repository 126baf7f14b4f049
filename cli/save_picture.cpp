// The choice between the grey and the colour writer.
#include "cli/save_picture.h"

#include <cstring>

#include "cli/colour_rows.h"
#include "cli/raster_rows.h"
#include "cli/result_text.h"
#include "cli/tool.h"
#include "host/obrilk.h"
#include "writers/colour_eps.h"

namespace {

// Pixels of `step` bytes whose first three are red, green and blue in either order.
bool rowIsGrey(const uint8_t* row, int32_t width, int32_t step) {
    for (int32_t x = 0; x < width; ++x, row += step) {
        if (row[0] != row[1] || row[1] != row[2])
            return false;
    }
    return true;
}

std::string sizeText(const BitmapRecord& bitmap) {
    return std::to_string(bitmap.width) + " x " + std::to_string(bitmap.height);
}

} // namespace

bool holdsOnlyGrey(const BitmapRecord& bitmap) {
    const int32_t layout = kernelSampleLayoutOf(&bitmap);
    if (layout == BITMAP_LAYOUT_CMYK)
        return false;
    if (layout != BITMAP_LAYOUT_RGB && layout != BITMAP_LAYOUT_RGBA)
        return bitmapIsGrey(bitmap);
    // Over white, a grey pixel stays grey whatever its alpha.
    const int32_t step = layout == BITMAP_LAYOUT_RGB ? 3 : 4;
    for (int32_t y = 0; y < bitmap.height; ++y) {
        if (!rowIsGrey(bitmap.pixels + size_t(y) * size_t(bitmap.rowStride), bitmap.width, step))
            return false;
    }
    return true;
}

bool savePicture(FilterChain* chain, const std::string& output, BitmapRecord* bitmap,
                 const SaveSettings& settings, std::string* error) {
    const std::u16string name = kernelName(output);
    kernelClearFileError();
    if (settings.grey || holdsOnlyGrey(*bitmap)) {
        const int32_t result = filterChainSave(chain, name.c_str(), bitmap);
        if (result != RC_OK)
            *error = "cannot write EPS: " + describeResult(result, kernelLastFileError());
        return result == RC_OK;
    }
    const int32_t bitsPerPixel = kernelSampleLayoutOf(bitmap) == BITMAP_LAYOUT_CMYK ? 32 : 24;
    if (checkColourEps(bitmap->width, bitmap->height, bitsPerPixel, settings.dotsPerInch) !=
        RC_OK) {
        *error = bitmap->width < 1 || bitmap->height < 1
                     ? "cannot write EPS: the picture has no pixels (" + sizeText(*bitmap) + ")"
                     : "cannot write EPS: a " + sizeText(*bitmap) +
                           " colour picture is more than an EPS file can describe";
        return false;
    }
    FilterSaveParams params;
    initColourSave(&params, name.c_str(), bitmap, bitsPerPixel);
    const int32_t result = writeColourEps(&params, settings.dotsPerInch);
    if (result != RC_OK)
        *error = "cannot write EPS: " + describeResult(result, kernelLastFileError());
    return result == RC_OK;
}

void reportInputNotes(const std::string& input, const ImageFacts& facts) {
    if (facts.sampleBits > 8)
        reportError(input,
                    "note: " + std::to_string(facts.sampleBits) + "-bit samples reduced to 8 bits");
    if (facts.transparency != 0)
        reportError(input, "note: transparent pixels composed over white (EPS images have no "
                           "transparency)");
}
