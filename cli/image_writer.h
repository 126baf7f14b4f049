// Writes a loaded kernel bitmap as PNG, PGM, PPM, PNM, PAM or TIFF, chosen by the output's
// extension or by name.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/codecs/png/png_level.h"
#include "eps/filter/filter_types.h"

enum class OutputType { Unknown, Png, Pgm, Ppm, Pnm, Pam, Tiff };

// The part of the file name after its last dot, in lower case; empty when there is none.
std::string extensionOf(const std::string& path);
// By the extension, ignoring case.
OutputType outputTypeOf(const std::string& path);
// By a type's name as --to takes it ("png", "tiff", ...), ignoring case.
OutputType outputTypeNamed(const std::string& name);
// The names outputTypeNamed knows, and the same as text, each after before: "png, pgm, ...,
// tif or tiff".
std::vector<std::string> outputTypeList();
std::string outputTypeNames(const std::string& before = "");
// The extension a file of that type gets ("png", "tif", ...).
std::string outputExtension(OutputType type);

// Checks that a filter left a bitmap the writers can read: storage, a known depth, rows that
// hold their pixels. False with the reason.
bool bitmapIsReadable(const BitmapRecord& bitmap, std::string* error);

// Writes the whole file to stream; false with the reason. The caller owns the stream and
// removes the output on failure.
bool writePng(const BitmapRecord& bitmap, std::FILE* stream, PngLevel level, std::string* error);
// PGM (P5) needs grey data (bitmapIsGrey); PPM (P6) takes any bitmap; PNM is PGM for grey
// data and PPM for the rest; PAM (P7) is GRAYSCALE, RGB or, for RGBA bitmaps, RGB_ALPHA.
bool writePgm(const BitmapRecord& bitmap, std::FILE* stream, std::string* error);
bool writePpm(const BitmapRecord& bitmap, std::FILE* stream, std::string* error);
bool writePnm(const BitmapRecord& bitmap, std::FILE* stream, std::string* error);
bool writePam(const BitmapRecord& bitmap, std::FILE* stream, std::string* error);
// Grey, RGB or RGBA; the stream must be seekable.
bool writeTiff(const BitmapRecord& bitmap, std::FILE* stream, std::string* error);

// Writes path as type (Unknown: by its extension) through a temporary file renamed into place
// on success.
bool writeImage(const BitmapRecord& bitmap, const std::string& path, OutputType type,
                std::string* error, PngLevel pngLevel = PngLevel::Fast);

// The TIFF preview of a DOS EPS file from the rows' callbacks, through the codecs library
// (writers/tiff_preview.h). The result code; when the library is missing, RC_FAILURE with the
// reason in error. On RC_OK the caller frees *bytes with kernelFree.
int32_t encodeTiffPreview(FilterSaveParams* rows, int32_t longSide, bool packBits,
                          int32_t dotsPerInch, uint8_t** bytes, int32_t* length,
                          std::string* error);
