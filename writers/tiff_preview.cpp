// libtiff writes the preview through client procedures over a growing buffer in memory; it
// seeks back to patch its header, so the buffer is addressed by position, not appended to.
#include "writers/tiff_preview.h"

#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "eps/kernel/kernel.h"
#include "writers/preview_scale.h"

namespace {

// Stands in for a file on disk. The position moves independently of the size and may lie past the
// end; failed, once set, stays set, so an early write failure is still known after closing.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    uint64_t position = 0;
    bool failed = false;
};

MemoryFile& fileOf(thandle_t handle) {
    return *static_cast<MemoryFile*>(handle);
}

tmsize_t memoryRead(thandle_t handle, void* buffer, tmsize_t size) {
    MemoryFile& file = fileOf(handle);
    // Reading at or past the end gives 0 bytes, and a read that crosses the end is cut short, as
    // with an ordinary file.
    if (size < 0 || file.position >= file.bytes.size())
        return 0;
    const size_t count = std::min<size_t>(size_t(size), file.bytes.size() - file.position);
    std::memcpy(buffer, file.bytes.data() + file.position, count);
    file.position += count;
    return tmsize_t(count);
}

tmsize_t memoryWrite(thandle_t handle, void* buffer, tmsize_t size) {
    MemoryFile& file = fileOf(handle);
    // The preview goes into a DOS EPS section, whose length the header holds in 31 bits.
    if (size < 0 || file.position + uint64_t(size) > uint64_t(INT32_MAX - 30)) {
        // The flag is needed besides the return value because TIFFClose reports no result, and it
        // may be what triggers this write.
        file.failed = true;
        return -1;
    }
    try {
        // Grows only when the write passes the current end, so patching earlier bytes leaves the
        // size alone. If a seek went past the end, resize fills the gap with zeros.
        if (file.position + size_t(size) > file.bytes.size())
            file.bytes.resize(file.position + size_t(size));
    } catch (const std::bad_alloc&) {
        file.failed = true;
        return -1;
    }
    std::memcpy(file.bytes.data() + file.position, buffer, size_t(size));
    file.position += uint64_t(size);
    return size;
}

toff_t memorySeek(thandle_t handle, toff_t offset, int whence) {
    MemoryFile& file = fileOf(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = file.position;
    else if (whence == SEEK_END)
        base = file.bytes.size();
    // Seeking never grows the buffer; only a write does. The arithmetic is unsigned, so a negative
    // offset that arrives wrapped still lands at the right place before the base.
    file.position = base + offset;
    return file.position;
}

// Nothing is released here: the MemoryFile belongs to makeTiffPreview, which copies its bytes
// after libtiff has closed.
int memoryClose(thandle_t) {
    return 0;
}

toff_t memorySize(thandle_t handle) {
    return fileOf(handle).bytes.size();
}

// Returning 0 says that mapping is unavailable, which leaves libtiff with the read procedure.
int noMapping(thandle_t, void**, toff_t*) {
    return 0;
}

void noUnmapping(thandle_t, void*, toff_t) {}

// Lets early returns in encode close the TIFF too. Closing can still call the procedures above, so
// the MemoryFile must outlive the handle.
struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// libtiff's messages go nowhere: a failure is the result code.
void quiet(const char*, const char*, va_list) {}

// What beginConvert gave, released by endConvert on every path.
struct RowSource {
    FilterSaveParams& params;
    BitmapRecord* work = nullptr;
    uint8_t* row = nullptr;
    uintptr_t context = 0;
    uint32_t flags = 0;
    bool begun = false;

    // flags is a copy because beginConvert and endConvert take its address; params.saveFlags stays
    // as the caller set it.
    explicit RowSource(FilterSaveParams& p)
        : params(p), flags(p.saveFlags | SAVEFLAG_WRITER_ROWS) {}
    ~RowSource() {
        if (begun)
            (void)params.endConvert(params.bitmap, &work, &flags, &row, &context);
    }
    RowSource(const RowSource&) = delete;
    RowSource& operator=(const RowSource&) = delete;

    int32_t begin() {
        // Set before the call, so endConvert also runs when beginConvert fails, possibly with work
        // and row still null. A RowSource that never began skips it.
        begun = true;
        const int32_t result =
            params.beginConvert(params.bitmap, &work, params.bitsPerPixel, &flags, &row, 1,
                                params.callbackData1, params.callbackData2, &context);
        // Success without a row buffer counts as a failure, since addRow would otherwise read
        // through null.
        return result == RC_OK && row == nullptr ? RC_BAD_PARAMETER : result;
    }
    // Display row y, from the last stored row first for a bottom-up bitmap.
    int32_t fetch(int32_t y) {
        const BitmapRecord& source = *params.bitmap;
        // In a bottom-up bitmap of 100 rows, display row 0 is stored row 99 and display row 99 is
        // stored row 0.
        const int32_t stored = source.viewPerspective == VIEW_BOTTOM_UP ? source.height - 1 - y : y;
        return params.convertRow(params.bitmap, work, row, stored, 1, flags, params.callbackData1,
                                 params.callbackData2, context);
    }
};

// A picture 3000 pixels wide at 300 dots per inch measures 10 inches; a preview 256 pixels wide
// then gets 300 * 256 / 3000 = 25.6 on both axes.
bool setTags(TIFF* tiff, PreviewSize size, int32_t channels, const TiffPreviewSettings& settings,
             int32_t pictureWidth) {
    // The preview covers the picture's size in inches.
    const float resolution =
        float(double(settings.dotsPerInch) * size.width / double(std::max(pictureWidth, 1)));
    // The chain stops at the first tag refused. Order matters for the strip size:
    // TIFFDefaultStripSize works from the row size, so width, bits per sample, samples per pixel
    // and compression are set before it.
    return TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(size.width)) == 1 &&
           TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(size.height)) == 1 &&
           TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) == 1 &&
           TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels) == 1 &&
           TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                        channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB) == 1 &&
           TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
           TIFFSetField(tiff, TIFFTAG_COMPRESSION,
                        settings.packBits ? COMPRESSION_PACKBITS : COMPRESSION_NONE) == 1 &&
           TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1 &&
           TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0)) == 1 &&
           TIFFSetField(tiff, TIFFTAG_XRESOLUTION, resolution) == 1 &&
           TIFFSetField(tiff, TIFFTAG_YRESOLUTION, resolution) == 1 &&
           TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1;
}

// Pulls each picture row through the conversion callbacks into the scaler and writes a scanline
// whenever a preview row completes, so only one picture row is requested at a time.
int32_t encode(FilterSaveParams& params, const TiffPreviewSettings& settings, MemoryFile& file) {
    const BitmapRecord& source = *params.bitmap;
    const int32_t channels = params.bitsPerPixel / 8;
    const PreviewSize size = previewSizeOf(source.width, source.height, settings.longSide);
    PreviewScaler scaler;
    // previewSizeOf never exceeds the picture and makeTiffPreview has checked the dimensions and
    // depth, so a refusal here means the sums could not be allocated.
    if (!scaler.start(source.width, source.height, channels, size))
        return RC_NO_MEMORY;
    // Declared before the TIFF handle and so destroyed after it: on an early return libtiff closes
    // first, then endConvert runs.
    RowSource rows(params);
    int32_t result = rows.begin();
    if (result != RC_OK)
        return result;

    // Installed before opening, so that messages from a failed open are silenced as well.
    TIFFSetErrorHandler(quiet);
    TIFFSetWarningHandler(quiet);
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpen("preview", "w", &file, memoryRead,
                                                          memoryWrite, memorySeek, memoryClose,
                                                          memorySize, noMapping, noUnmapping));
    if (tiff == nullptr || !setTags(tiff.get(), size, channels, settings, source.width))
        return RC_WRITE_FAILED;
    uint32_t previewRow = 0;
    for (int32_t y = 0; y < source.height; ++y) {
        result = rows.fetch(y);
        if (result != RC_OK)
            return result;
        // The && means previewRow advances only when addRow has completed a row; other picture
        // rows just add to the sums.
        if (scaler.addRow(rows.row) &&
            TIFFWriteScanline(tiff.get(), scaler.row(), previewRow++, 0) != 1)
            return RC_WRITE_FAILED;
    }
    tiff.reset(); // closing writes the directory
    // Checked only after the close, whose writes may be the ones that fail. The row count confirms
    // that the scaler delivered the full height announced in the tags.
    return file.failed || previewRow != uint32_t(size.height) ? RC_WRITE_FAILED : RC_OK;
}

} // namespace

int32_t makeTiffPreview(FilterSaveParams* rows, const TiffPreviewSettings& settings,
                        uint8_t** bytes, int32_t* length) {
    if (rows == nullptr || rows->bitmap == nullptr || rows->beginConvert == nullptr ||
        rows->convertRow == nullptr || rows->endConvert == nullptr || bytes == nullptr ||
        length == nullptr || settings.longSide < 1 || settings.longSide > kMaxPreviewSide ||
        settings.dotsPerInch < 1 || rows->bitmap->width < 1 || rows->bitmap->height < 1)
        return RC_BAD_PARAMETER;
    // One or three 8-bit samples per pixel are the only layouts the scaler and the tags here
    // handle; encode derives its channel count from this by dividing by 8.
    if (rows->bitsPerPixel != 8 && rows->bitsPerPixel != 24)
        return RC_BPP_UNSUPPORTED;
    *bytes = nullptr;
    *length = 0;
    MemoryFile file;
    const int32_t result = encode(*rows, settings, file);
    if (result != RC_OK)
        return result;
    // The cast cannot overflow because memoryWrite caps the size below INT32_MAX. The bytes are
    // copied because the caller releases them with kernelFree, while the vector frees its own
    // storage on return.
    auto* out = static_cast<uint8_t*>(kernelAlloc(int32_t(file.bytes.size())));
    if (out == nullptr)
        return RC_NO_MEMORY;
    std::memcpy(out, file.bytes.data(), file.bytes.size());
    *bytes = out;
    *length = int32_t(file.bytes.size());
    return RC_OK;
}
