#include "cli/load_sink.h"

#include <new>

#include "cli/raster_rows.h"
#include "host/obrilk.h"

int32_t LoadSink::deliver(FileInfoRecord*, BitmapRecord* bitmap, const uint8_t* row, uint32_t,
                          int32_t rowIndex, int32_t lineCount, uintptr_t userData) {
    auto* sink = reinterpret_cast<LoadSink*>(userData);
    try {
        return sink->take(bitmap, row, rowIndex, lineCount);
    } catch (const std::bad_alloc&) {
        sink->error_ = "out of memory";
        return RC_NO_MEMORY;
    }
}

// Rows go straight out when the first comes first, one at a time, top-down, and the writer needs
// nothing from the rows that are to come: a PNG palette shorter than the depth allows is
// extended over the indices the pixels use, so such a picture is held (unless it is all grey,
// which is written as grey levels).
bool LoadSink::canStream(const BitmapRecord& bitmap, int32_t rowIndex, int32_t lineCount) const {
    if (!writtenByRows(type_) || rowIndex != 0 || lineCount != 1 ||
        bitmap.viewPerspective == VIEW_BOTTOM_UP)
        return false;
    if (type_ == OutputType::Png && kernelSampleLayoutOf(&bitmap) == BITMAP_LAYOUT_PALETTE &&
        bitmap.paletteCount < (1 << bitmap.bitsPerPixel) && !bitmapIsGrey(bitmap))
        return false;
    return true;
}

int32_t LoadSink::take(BitmapRecord* bitmap, const uint8_t* row, int32_t rowIndex,
                       int32_t lineCount) {
    if (!started_) {
        started_ = true;
        if (canStream(*bitmap, rowIndex, lineCount)) {
            output_ = std::make_unique<ImageOutput>();
            if (!output_->open(*bitmap, path_, type_, facts_, &error_))
                return RC_WRITE_FAILED;
        } else {
            const int32_t given = kernelAllocateRows(bitmap);
            if (given != RC_OK)
                return given;
        }
    }
    if (output_ == nullptr)
        return kernelStoreRow(nullptr, bitmap, row, 0, rowIndex, lineCount, 0);
    if (rowIndex != next_ || lineCount != 1) {
        error_ = "the filter delivered row " + std::to_string(rowIndex) + " where row " +
                 std::to_string(next_) + " was due";
        return RC_BAD_FORMAT;
    }
    ++next_;
    return output_->row(row, &error_) ? RC_OK : RC_WRITE_FAILED;
}

bool LoadSink::finish(const BitmapRecord& bitmap) {
    if (output_ == nullptr)
        return writeImage(bitmap, path_, type_, facts_, &error_);
    if (next_ != bitmap.height) {
        error_ = "the filter delivered " + std::to_string(next_) + " of " +
                 std::to_string(bitmap.height) + " rows";
        return false;
    }
    return output_->commit(&error_);
}
