// Conversion callbacks that feed the colour EPS writer from a kernel bitmap: red, green, blue
// rows of any bitmap that rgbRow reads (palette, grey, RGB in either order, CMYK, RGBA over
// white), or the cyan, magenta, yellow, black rows of a CMYK bitmap as they are stored.
#pragma once

#include "eps/filter/filter_types.h"

// Fills params for a save of bitmap to fileName at bitsPerPixel (24 or 32) through the
// callbacks below and kernelEndGreyConvert; every other field is zero.
void initColourSave(FilterSaveParams* params, const char16_t* fileName, BitmapRecord* bitmap,
                    int32_t bitsPerPixel);

// beginConvert: a working record and a row buffer from kernelAlloc, which the kernel's
// kernelEndGreyConvert releases. RC_BPP_UNSUPPORTED for a depth other than 24, or 32 from a
// bitmap that is not CMYK; RC_NO_MEMORY.
int32_t beginColourRows(BitmapRecord* source, BitmapRecord** workBitmap, int32_t bitsPerPixel,
                        uint32_t* flags, uint8_t** rowBuffer, int32_t one, uintptr_t callbackData1,
                        uintptr_t callbackData2, uintptr_t* convertContext);
// convertRow: the stored row rowIndex. RC_BAD_PARAMETER for a row out of range.
int32_t convertColourRow(BitmapRecord* source, BitmapRecord* workBitmap, uint8_t* rowBuffer,
                         int32_t rowIndex, int32_t lineCount, uint32_t saveFlags,
                         uintptr_t callbackData1, uintptr_t callbackData2,
                         uintptr_t convertContext);
