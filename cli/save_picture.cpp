// The choice between the grey and the colour writer, and the DOS EPS container.
#include "cli/save_picture.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "cli/image_writer.h"
#include "cli/result_text.h"
#include "cli/row_feed.h"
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

bool holdsOnlyGrey(ImageRows& rows, bool* grey, SaveFailure* failure) {
    const BitmapRecord& format = rows.format();
    const int32_t layout = kernelSampleLayoutOf(&format);
    *grey = rows.greyByType();
    if (*grey || (layout != BITMAP_LAYOUT_RGB && layout != BITMAP_LAYOUT_RGBA))
        return true;
    // Over white, a grey pixel stays grey whatever its alpha.
    const int32_t step = layout == BITMAP_LAYOUT_RGB ? 3 : 4;
    std::vector<uint8_t> row(size_t(format.rowStride));
    *grey = true;
    for (int32_t y = 0; y < format.height && *grey; ++y) {
        if (!rows.next(row.data(), &failure->reason)) {
            failure->input = true;
            return false;
        }
        *grey = rowIsGrey(row.data(), format.width, step);
    }
    if (rows.restart(&failure->reason))
        return true;
    failure->input = true;
    return false;
}

namespace {

// How the PostScript is written: by the module's writer in grey, or by the colour writer at
// bitsPerPixel (8, 24 or 32) and a resolution; and why the rows ran out, if they did.
struct PostScriptJob {
    FilterChain* chain;
    ImageRows* rows;
    bool moduleWriter;
    int32_t bitsPerPixel;
    int32_t dotsPerInch;
    std::string readError;
};

int32_t writePostScript(const char16_t* fileName, uintptr_t data) {
    PostScriptJob& job = *reinterpret_cast<PostScriptJob*>(data);
    RowFeed feed(*job.rows, job.bitsPerPixel);
    FilterSaveParams params;
    feed.initSave(&params, fileName);
    const int32_t result = job.moduleWriter ? filterChainSaveRows(job.chain, &params)
                                            : writeColourEps(&params, job.dotsPerInch);
    job.readError = feed.readError();
    return result;
}

// The most bytes a preview of that size takes: its samples and far less than 64 KiB of
// directory and strip tables.
int64_t previewBytesAtMost(const BitmapRecord& bitmap, int32_t side) {
    const PreviewSize size = previewSizeOf(bitmap.width, bitmap.height, side);
    return int64_t{3} * size.width * size.height + 65536;
}

// The preview from one pass over the rows, then the PostScript section from another.
int32_t writeWithPreview(const std::u16string& name, PostScriptJob& job,
                         const SaveSettings& settings, SaveFailure* failure) {
    uint8_t* tiff = nullptr;
    int32_t length = 0;
    int32_t result = RC_OK;
    {
        RowFeed feed(*job.rows, job.bitsPerPixel == 8 ? 8 : 24);
        FilterSaveParams rows;
        feed.initSave(&rows, name.c_str());
        const int32_t dotsPerInch = job.dotsPerInch != 0 ? job.dotsPerInch : kDefaultDotsPerInch;
        std::string reason;
        result = encodeTiffPreview(&rows, settings.previewSide, settings.previewPackBits,
                                   dotsPerInch, &tiff, &length, &reason);
        if (!feed.readError().empty()) {
            *failure = SaveFailure{feed.readError(), true};
            return result;
        }
        if (result != RC_OK) {
            failure->reason = "cannot make the TIFF preview: " +
                              (reason.empty() ? describeResult(result) : reason);
            return result;
        }
    }
    if (!job.rows->restart(&failure->reason)) {
        failure->input = true;
        kernelFree(tiff);
        return RC_READ_FAILED;
    }
    result =
        writeDosEps(name.c_str(), writePostScript, reinterpret_cast<uintptr_t>(&job), tiff, length);
    kernelFree(tiff);
    return result;
}

} // namespace

bool savePicture(FilterChain* chain, const std::string& output, ImageRows& rows,
                 const SaveSettings& settings, SaveFailure* failure) {
    const BitmapRecord& format = rows.format();
    bool onlyGrey = false;
    if (!settings.grey && !holdsOnlyGrey(rows, &onlyGrey, failure))
        return false;
    const bool grey = settings.grey || onlyGrey;
    const bool fixedScale =
        settings.dotsPerInch == 0 || settings.dotsPerInch == kDefaultDotsPerInch;
    PostScriptJob job{chain,
                      &rows,
                      settings.grey || (grey && fixedScale),
                      grey                                                  ? 8
                      : kernelSampleLayoutOf(&format) == BITMAP_LAYOUT_CMYK ? 32
                                                                            : 24,
                      settings.dotsPerInch,
                      {}};
    // The module's writer takes every size; the file it makes must still fit the kernel's.
    int64_t bytes = hexEpsBytesAtMost(format.width, format.height, job.bitsPerPixel);
    if (settings.preview)
        bytes += kDosEpsHeaderBytes + previewBytesAtMost(format, settings.previewSide);
    if (format.width < 1 || format.height < 1) {
        failure->reason = "cannot write EPS: the picture has no pixels (" + sizeText(format) + ")";
        return false;
    }
    if (bytes > INT32_MAX) {
        failure->reason =
            "cannot write EPS: a " + sizeText(format) +
            " picture needs more than the 2 GiB a file can hold here; make it smaller";
        return false;
    }
    if (!job.moduleWriter &&
        checkColourEps(format.width, format.height, job.bitsPerPixel, job.dotsPerInch) != RC_OK) {
        failure->reason = "cannot write EPS: a " + sizeText(format) + " picture at " +
                          std::to_string(job.dotsPerInch) +
                          " dpi is larger than a bounding box can hold; give a larger --dpi";
        return false;
    }

    // The header goes in last, so a DOS EPS file must be written where the tool can seek.
    struct stat status {};
    if (settings.preview && stat(output.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        failure->reason = "cannot write a DOS EPS file to a pipe or device: its header is written "
                          "last; give a file name";
        return false;
    }
    const std::u16string name = kernelName(output);
    kernelClearFileError();
    const int32_t result = settings.preview
                               ? writeWithPreview(name, job, settings, failure)
                               : writePostScript(name.c_str(), reinterpret_cast<uintptr_t>(&job));
    if (!job.readError.empty())
        *failure = SaveFailure{job.readError, true};
    else if (result != RC_OK && failure->reason.empty())
        failure->reason = "cannot write EPS: " + describeResult(result, kernelLastFileError());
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
