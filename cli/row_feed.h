// Conversion callbacks that feed an EPS writer (fltSave, the colour writer, the TIFF preview)
// from a picture's file: each row the writer asks for is read from the file then and converted
// by the callbacks a bitmap would use (the kernel's grey rows, the colour writer's RGB or CMYK
// rows), so the save holds one row of the picture, not all of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/image_reader.h"
#include "eps/filter/filter_types.h"

class RowFeed {
  public:
    // Rows of bitsPerPixel 8 (grey), 24 (RGB) or 32 (CMYK, from a CMYK picture) from rows, whose
    // next row is its top row.
    RowFeed(ImageRows& rows, int32_t bitsPerPixel);
    RowFeed(const RowFeed&) = delete;
    RowFeed& operator=(const RowFeed&) = delete;

    // Fills params for a save to fileName: the picture's format as its bitmap (no storage) and
    // this feed's callbacks. The writer must ask for the rows in display order, each once.
    void initSave(FilterSaveParams* params, const char16_t* fileName);
    // The reader's reason when a row could not be read (a callback then gave RC_READ_FAILED);
    // empty otherwise.
    const std::string& readError() const { return readError_; }

  private:
    static RowFeed& of(uintptr_t data) { return *reinterpret_cast<RowFeed*>(data); }
    static int32_t begin(BitmapRecord* source, BitmapRecord** workBitmap, int32_t bitsPerPixel,
                         uint32_t* flags, uint8_t** rowBuffer, int32_t one, uintptr_t data,
                         uintptr_t unused, uintptr_t* convertContext);
    static int32_t convert(BitmapRecord* source, BitmapRecord* workBitmap, uint8_t* rowBuffer,
                           int32_t rowIndex, int32_t lineCount, uint32_t saveFlags, uintptr_t data,
                           uintptr_t unused, uintptr_t convertContext);
    static int32_t end(BitmapRecord* source, BitmapRecord** workBitmap, uint32_t* flags,
                       uint8_t** rowBuffer, uintptr_t* convertContext);

    ImageRows& rows_;
    BitmapRecord picture_; // what the writer is given: the format, no storage
    // The format again, whose storage is the one row last read, always given as row 0: the
    // bitmap callbacks read only the row they are asked for.
    BitmapRecord window_;
    std::vector<uint8_t> row_;
    FilterSaveParams inner_; // the bitmap callbacks
    int32_t next_ = 0;
    std::string readError_;
};
