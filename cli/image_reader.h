// Reads PNG, TIFF and PGM/PPM files into kernel bitmaps for saving: 8-bit grey, 8-bit palette
// or 24-bit RGB, top row first. The type is told by the file's first bytes, not its name.
#pragma once

#include <cstdio>
#include <string>

#include "eps/filter/filter_types.h"

// Largest image the readers accept, in bytes of 24-bit pixels: what the kernel will store.
inline constexpr long long kMaxImageBytes = 1LL << 31;

// Fills bitmap (reset first; its storage from kernelInitBitmap) from the file at path. False
// with the reason, and bitmap holding nothing, when the file cannot be read.
bool readImage(const std::string& path, BitmapRecord* bitmap, std::string* error);

// One reader per type; stream is open at the start of the file, bitmap is reset.
bool readPng(std::FILE* stream, BitmapRecord* bitmap, std::string* error);
bool readTiff(const std::string& path, BitmapRecord* bitmap, std::string* error);
bool readPnm(std::FILE* stream, BitmapRecord* bitmap, std::string* error);

// kernelInitBitmap for a top-down image, with a size check first. False with the reason.
bool initInputBitmap(BitmapRecord* bitmap, long long width, long long height, int bitsPerPixel,
                     std::string* error);
