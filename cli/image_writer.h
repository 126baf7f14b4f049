// Writes a loaded kernel bitmap as PNG, PGM or PPM, chosen by the output's extension.
#pragma once

#include <cstdio>
#include <string>

#include "cli/codecs/png/png_level.h"
#include "eps/filter/filter_types.h"

enum class OutputType { Unknown, Png, Pgm, Ppm };

// By the extension, ignoring case.
OutputType outputTypeOf(const std::string& path);

// Checks that a filter left a bitmap the writers can read: storage, a known depth, rows that
// hold their pixels. False with the reason.
bool bitmapIsReadable(const BitmapRecord& bitmap, std::string* error);

// Writes the whole file to stream; false with the reason. The caller owns the stream and
// removes the output on failure.
bool writePng(const BitmapRecord& bitmap, std::FILE* stream, PngLevel level, std::string* error);
// PGM (P5) needs grey data (bitmapIsGrey); PPM (P6) takes any bitmap.
bool writePgm(const BitmapRecord& bitmap, std::FILE* stream, std::string* error);
bool writePpm(const BitmapRecord& bitmap, std::FILE* stream, std::string* error);

// Writes path by its extension through a temporary file renamed into place on success.
bool writeImage(const BitmapRecord& bitmap, const std::string& path, std::string* error,
                PngLevel pngLevel = PngLevel::Fast);
