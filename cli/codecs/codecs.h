/* The tool's PNG and TIFF support, two libraries of their own that the tool loads on first use:
 * libpng and libtiff (and what libtiff brings: JPEG, WebP, zstd, LZMA, LERC, the C++ runtime)
 * take longer to load than a small picture takes to save, PGM and PPM need none of them, and
 * PNG needs no libtiff. Each library has the row reader entries (codecRows*) for the readers it
 * opens.
 *
 * Each reader and writer returns 1 on success; otherwise 0 with a one-line reason in error (at most
 * errorCapacity bytes, terminated). The readers hand out a picture's rows one at a time
 * (codecOpenPngRows, codecOpenTiffRows, codecRows*); the writers write to stream, the whole
 * file at once (codecWritePng) or row by row (codecPngBegin, codecPngRow, codecPngEnd). */
#ifndef CLI_CODECS_CODECS_H
#define CLI_CODECS_CODECS_H

#include <stdint.h>
#include <stdio.h>

#include "eps/filter/filter_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The libraries' file names, looked for in the tool's library directory (../lib beside bin/). */
#define EPS_PNG_CODECS_FILE "libepsfilter_png.so"
#define EPS_TIFF_CODECS_FILE "libepsfilter_tiff.so"

/* What a reader saw in the file beyond the pixels it delivered. */
typedef struct ImageFacts {
    int32_t sampleBits;   /* bits per sample in the file; above 8 they were reduced to 8 */
    int32_t transparency; /* 1: some pixel was not opaque; the bitmap holds it in an RGBA
                             layout, or already composed over white */
} ImageFacts;

/* A picture's rows, read as they are asked for (ImageRows in cli/image_reader.h). Open reads
 * the header of a PNG on stream (which the reader closes, also when it fails) or of the TIFF at
 * path; null with the reason. Format gives the picture (no storage), its facts so far and
 * whether it is grey by the file's type (1). Next fills row (the format's rowStride bytes) with
 * the next row; Restart goes back to the top row; both 1, or 0 with the reason. Close releases
 * the reader. */
typedef struct CodecImageRows CodecImageRows;
typedef CodecImageRows* (*CodecOpenPngRowsEntry)(FILE* stream, char* error, int32_t errorCapacity);
typedef CodecImageRows* (*CodecOpenTiffRowsEntry)(const char* path, char* error,
                                                  int32_t errorCapacity);
typedef void (*CodecRowsFormatEntry)(const CodecImageRows* rows, BitmapRecord* format,
                                     ImageFacts* facts, int32_t* greyByType);
typedef int32_t (*CodecRowsNextEntry)(CodecImageRows* rows, uint8_t* row, char* error,
                                      int32_t errorCapacity);
typedef int32_t (*CodecRowsRestartEntry)(CodecImageRows* rows, char* error, int32_t errorCapacity);
typedef void (*CodecRowsCloseEntry)(CodecImageRows* rows);
/* The resolution a picture was drawn at, in dots per inch of each axis, for the writers to
 * record: PNG as pHYs in pixels per metre, TIFF as X/YResolution per inch. 0 (or a null
 * pointer for the whole record): not known, and nothing is recorded. */
typedef struct CodecResolution {
    double xDpi;
    double yDpi;
} CodecResolution;

/* The TIFF preview of a DOS EPS file from the rows' conversion callbacks (writers/
 * tiff_preview.h): at most longSide pixels on the long side, PackBits when packBits is 1,
 * the resolution of the picture at dotsPerInch. Returns the result code; on RC_OK *bytes
 * (from kernelAlloc) holds *length bytes. */
typedef int32_t (*CodecMakeTiffPreviewEntry)(FilterSaveParams* rows, int32_t longSide,
                                             int32_t packBits, int32_t dotsPerInch, uint8_t** bytes,
                                             int32_t* length);
/* level: 0 fast, 1 small (cli/codecs/png/png_level.h). */
typedef int32_t (*CodecWriteTiffEntry)(const BitmapRecord* bitmap, FILE* stream,
                                       const CodecResolution* resolution, char* error,
                                       int32_t errorCapacity);
typedef int32_t (*CodecWritePngEntry)(const BitmapRecord* bitmap, FILE* stream, int32_t level,
                                      char* error, int32_t errorCapacity);

/* A PNG written row by row. Begin takes the picture's size, depth, sample layout and palette
 * from format, whose rows it does not read (a palette of fewer entries than the depth allows is
 * written as it is); null with the reason. Row takes the next row in display order as the
 * bitmap stores it. End writes the rest when finish is 1 (its result is the file's), and
 * releases the writer in any case; with finish 0 the file is left incomplete. */
typedef struct CodecPngWriter CodecPngWriter;
typedef CodecPngWriter* (*CodecPngBeginEntry)(const BitmapRecord* format, FILE* stream,
                                              int32_t level, const CodecResolution* resolution,
                                              char* error, int32_t errorCapacity);
typedef int32_t (*CodecPngRowEntry)(CodecPngWriter* writer, const uint8_t* row, char* error,
                                    int32_t errorCapacity);
typedef int32_t (*CodecPngEndEntry)(CodecPngWriter* writer, int32_t finish, char* error,
                                    int32_t errorCapacity);

#ifdef __cplusplus
}
#endif

#endif
