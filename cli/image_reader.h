// Reads PNG, TIFF and PGM/PPM files into kernel bitmaps for saving: 8-bit grey, 8-bit palette,
// 24-bit RGB, 32-bit CMYK (CMYK TIFF) or 32-bit RGBA (PNG with transparency), top row first.
// The type is told by the file's first bytes, not its name.
#pragma once

#include <cstdio>
#include <string>

#include "cli/codecs/codecs.h"
#include "eps/filter/filter_types.h"

// Largest image the readers accept, in bytes of 24-bit pixels: what the kernel will store.
inline constexpr long long kMaxImageBytes = 1LL << 31;

// Fills bitmap (reset first; its storage from kernelInitBitmap) and facts from the file at
// path. False with the reason, and bitmap holding nothing, when the file cannot be read.
bool readImage(const std::string& path, BitmapRecord* bitmap, ImageFacts* facts,
               std::string* error);

// One reader per type; stream is open at the start of the file, bitmap is reset, facts say 8
// bits and no transparency.
bool readPng(std::FILE* stream, BitmapRecord* bitmap, ImageFacts* facts, std::string* error);
bool readTiff(const std::string& path, BitmapRecord* bitmap, ImageFacts* facts, std::string* error);
bool readPnm(std::FILE* stream, BitmapRecord* bitmap, ImageFacts* facts, std::string* error);

// "2008.5 MiB": a size for the refusals that state a size and the limit.
std::string mebibytes(double bytes);

// kernelInitBitmap for a top-down image, with a size check first (24-bit pixels, 32-bit ones
// for a 32-bit bitmap). False with the reason, which for a picture over kMaxImageBytes states
// the size it needs and the limit.
bool initInputBitmap(BitmapRecord* bitmap, long long width, long long height, int bitsPerPixel,
                     std::string* error);
