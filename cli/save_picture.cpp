// The choice between the grey and the colour writer, and the DOS EPS container.
#include "cli/save_picture.h"

#include <sys/stat.h>

#include <cstring>

#include "cli/colour_rows.h"
#include "cli/image_writer.h"
#include "cli/raster_rows.h"
#include "cli/result_text.h"
#include "cli/tool.h"
#include "host/obrilk.h"
#include "writers/colour_eps.h"
#include "writers/dos_eps.h"
#include "writers/preview_scale.h"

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

namespace {

// How the PostScript is written: by the module's writer in grey, or by the colour writer at
// bitsPerPixel (8, 24 or 32) and a resolution.
struct PostScriptJob {
    FilterChain* chain;
    BitmapRecord* bitmap;
    bool moduleWriter;
    int32_t bitsPerPixel;
    int32_t dotsPerInch;
};

int32_t writePostScript(const char16_t* fileName, uintptr_t data) {
    const PostScriptJob& job = *reinterpret_cast<const PostScriptJob*>(data);
    if (job.moduleWriter)
        return filterChainSave(job.chain, fileName, job.bitmap);
    FilterSaveParams params;
    if (job.bitsPerPixel == 8)
        kernelInitGreySave(&params, fileName, job.bitmap);
    else
        initColourSave(&params, fileName, job.bitmap, job.bitsPerPixel);
    return writeColourEps(&params, job.dotsPerInch);
}

// The most bytes a preview of that size takes: its samples and far less than 64 KiB of
// directory and strip tables.
int64_t previewBytesAtMost(const BitmapRecord& bitmap, int32_t side) {
    const PreviewSize size = previewSizeOf(bitmap.width, bitmap.height, side);
    return int64_t{3} * size.width * size.height + 65536;
}

int32_t writeWithPreview(const std::u16string& name, const PostScriptJob& job,
                         const SaveSettings& settings, std::string* error) {
    FilterSaveParams rows;
    if (job.bitsPerPixel == 8)
        kernelInitGreySave(&rows, name.c_str(), job.bitmap);
    else
        initColourSave(&rows, name.c_str(), job.bitmap, 24);
    uint8_t* tiff = nullptr;
    int32_t length = 0;
    const int32_t dotsPerInch = job.dotsPerInch != 0 ? job.dotsPerInch : kDefaultDotsPerInch;
    std::string reason;
    int32_t result = encodeTiffPreview(&rows, settings.previewSide, settings.previewPackBits,
                                       dotsPerInch, &tiff, &length, &reason);
    if (result != RC_OK) {
        *error =
            "cannot make the TIFF preview: " + (reason.empty() ? describeResult(result) : reason);
        return result;
    }
    result =
        writeDosEps(name.c_str(), writePostScript, reinterpret_cast<uintptr_t>(&job), tiff, length);
    kernelFree(tiff);
    return result;
}

} // namespace

bool savePicture(FilterChain* chain, const std::string& output, BitmapRecord* bitmap,
                 const SaveSettings& settings, std::string* error) {
    const bool grey = settings.grey || holdsOnlyGrey(*bitmap);
    const bool fixedScale =
        settings.dotsPerInch == 0 || settings.dotsPerInch == kDefaultDotsPerInch;
    PostScriptJob job{chain, bitmap, settings.grey || (grey && fixedScale),
                      grey                                                 ? 8
                      : kernelSampleLayoutOf(bitmap) == BITMAP_LAYOUT_CMYK ? 32
                                                                           : 24,
                      settings.dotsPerInch};
    // The module's writer takes every size; the file it makes must still fit the kernel's.
    int64_t bytes = hexEpsBytesAtMost(bitmap->width, bitmap->height, job.bitsPerPixel);
    if (settings.preview)
        bytes += kDosEpsHeaderBytes + previewBytesAtMost(*bitmap, settings.previewSide);
    if (bitmap->width < 1 || bitmap->height < 1) {
        *error = "cannot write EPS: the picture has no pixels (" + sizeText(*bitmap) + ")";
        return false;
    }
    if (bytes > INT32_MAX) {
        *error = "cannot write EPS: a " + sizeText(*bitmap) +
                 " picture needs more than the 2 GiB a file can hold here; make it smaller";
        return false;
    }
    if (!job.moduleWriter &&
        checkColourEps(bitmap->width, bitmap->height, job.bitsPerPixel, job.dotsPerInch) != RC_OK) {
        *error = "cannot write EPS: a " + sizeText(*bitmap) + " picture at " +
                 std::to_string(job.dotsPerInch) +
                 " dpi is larger than a bounding box can hold; give a larger --dpi";
        return false;
    }

    // The header goes in last, so a DOS EPS file must be written where the tool can seek.
    struct stat status {};
    if (settings.preview && stat(output.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        *error = "cannot write a DOS EPS file to a pipe or device: its header is written last; "
                 "give a file name";
        return false;
    }
    const std::u16string name = kernelName(output);
    kernelClearFileError();
    std::string previewFailure;
    const int32_t result = settings.preview
                               ? writeWithPreview(name, job, settings, &previewFailure)
                               : writePostScript(name.c_str(), reinterpret_cast<uintptr_t>(&job));
    if (result != RC_OK)
        *error = !previewFailure.empty()
                     ? previewFailure
                     : "cannot write EPS: " + describeResult(result, kernelLastFileError());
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
