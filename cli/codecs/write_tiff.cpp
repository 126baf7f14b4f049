// TIFF output through libtiff: grey bitmaps as 8-bit grey, RGBA as 8-bit RGB with unassociated
// alpha, every other one as 8-bit RGB (a palette of greys only is grey); the resolution per inch
// when it is known; LZW with horizontal differencing, strips of about 64 KiB.
// libtiff writes through the caller's stream, which must be seekable: the directory's offset
// is filled in at the start of the file once the image data is written.
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "cli/codecs/tiff_support.h"
#include "cli/image_writer.h"
#include "cli/raster_rows.h"
#include "host/obrilk.h"

namespace {

std::FILE* streamOf(thandle_t handle) {
    return static_cast<std::FILE*>(handle);
}

// With an item size of 1, fread's count is a count of bytes, which is what libtiff compares with
// the size it asked for; a short read shows up as a smaller number.
tmsize_t streamRead(thandle_t handle, void* data, tmsize_t size) {
    return static_cast<tmsize_t>(std::fread(data, 1, static_cast<size_t>(size), streamOf(handle)));
}

tmsize_t streamWrite(thandle_t handle, void* data, tmsize_t size) {
    return static_cast<tmsize_t>(std::fwrite(data, 1, static_cast<size_t>(size), streamOf(handle)));
}

toff_t streamSeek(thandle_t handle, toff_t offset, int whence) {
    // fseeko returns only success or failure, while libtiff expects the new offset, so ftello
    // supplies it.
    if (fseeko(streamOf(handle), static_cast<off_t>(offset), whence) != 0)
        return static_cast<toff_t>(-1);
    return static_cast<toff_t>(ftello(streamOf(handle)));
}

// The stream is the caller's: closing the TIFF leaves it open.
int streamClose(thandle_t) {
    return 0;
}

toff_t streamSize(thandle_t handle) {
    struct stat status {};
    // Bytes still in the stdio buffer are not in st_size, so they are flushed before fstat.
    std::fflush(streamOf(handle));
    return fstat(fileno(streamOf(handle)), &status) == 0 ? static_cast<toff_t>(status.st_size) : 0;
}

// Returning 0 tells libtiff that the file is not mapped, so it goes through the read and seek
// callbacks instead.
int noMap(thandle_t, void**, toff_t*) {
    return 0;
}

void noUnmap(thandle_t, void*, toff_t) {}

} // namespace

bool writeTiff(const BitmapRecord& bitmap, std::FILE* stream, const CodecResolution* resolution,
               std::string* error) {
    // This must come before the strip size is worked out, which divides by rowBytes: a width of 0
    // would make that 0.
    if (bitmap.width == 0 || bitmap.height == 0) {
        *error = "a TIFF cannot hold an image of width or height 0";
        return false;
    }
    // A seek that moves nowhere tests whether the stream can seek at all, before libtiff writes a
    // byte.
    if (fseeko(stream, 0, SEEK_CUR) != 0) {
        *error = "TIFF is written only to a file, not to a pipe or device";
        return false;
    }
    // Clears the message of an earlier call, which tiffFailure would otherwise append to this
    // one's error.
    startTiffMessages();
    // The unique_ptr closes the handle on every return below, failures included; streamClose
    // leaves the stream itself to the caller.
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpen("output", "w", stream, streamRead,
                                                          streamWrite, streamSeek, streamClose,
                                                          streamSize, noMap, noUnmap));
    if (tiff == nullptr) {
        *error = tiffFailure("cannot start the file");
        return false;
    }
    const int32_t layout = kernelSampleLayoutOf(&bitmap);
    const bool grey = bitmapIsGrey(bitmap);
    // Grey is tested first, so a palette of greys takes one channel; what is neither grey nor RGBA
    // takes three.
    const int channels = grey ? 1 : layout == BITMAP_LAYOUT_RGBA ? 4 : 3;
    const size_t rowBytes = static_cast<size_t>(bitmap.width) * static_cast<size_t>(channels);
    // An RGB row 1000 pixels wide has 3000 bytes, so a strip holds 65536 / 3000 = 21 rows. A row
    // longer than 65536 bytes gives 0, which is raised to 1.
    const uint32_t rowsPerStrip =
        static_cast<uint32_t>(std::max<size_t>(1, (size_t{64} << 10) / rowBytes));
    TIFF* t = tiff.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(bitmap.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(bitmap.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The predictor tag belongs to the LZW codec, so libtiff knows it only once the compression is
    // set.
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    // Both values must be above 0; with only one known, no resolution is written.
    if (resolution != nullptr && resolution->xDpi > 0.0 && resolution->yDpi > 0.0) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, resolution->xDpi);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, resolution->yDpi);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    // RGB accounts for three samples; the fourth has to be declared, here as alpha that the
    // colours are not multiplied by.
    if (channels == 4) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    std::vector<uint8_t> row(rowBytes);
    const GreyLevels levels = grey ? greyLevelsOf(bitmap) : GreyLevels{};
    for (int32_t y = 0; y < bitmap.height; ++y) {
        if (channels == 1)
            greyRow(bitmap, levels, y, row.data());
        else if (channels == 4)
            rgbaRow(bitmap, y, row.data());
        else
            rgbRow(bitmap, y, row.data());
        // Horizontal differencing may alter the buffer in place, so each pass fills the whole row
        // again. Rows go in ascending order, as LZW strips need.
        if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) != 1) {
            *error = tiffFailure("cannot write the image data");
            return false;
        }
    }
    // Writes out the last strip and then the directory; ferror also catches a stream error that an
    // earlier write left behind.
    if (TIFFWriteDirectory(t) != 1 || std::ferror(stream) != 0) {
        *error = tiffFailure("cannot finish the file");
        return false;
    }
    return true;
}
