/*
 * Lets an EPS writer pull a picture through its save callbacks one row at a time. initSave hands
 * the writer a bitmap without pixels and the feed's own address as the data word, by which begin
 * and convert find the feed again. convert reads the next row into a single buffer and passes it
 * to the inner callbacks that the constructor chose by depth. The feed must outlive the save, and
 * a second save needs the rows restarted first, since initSave resets only its own count.
 */
#include "cli/row_feed.h"

#include <cstring>

#include "cli/colour_rows.h"
#include "host/obrilk.h"

RowFeed::RowFeed(ImageRows& rows, int32_t bitsPerPixel)
    : rows_(rows), picture_(rows.format()), window_(rows.format()),
      row_(size_t(rows.format().rowStride > 0 ? rows.format().rowStride : 1)) {
    picture_.pixels = nullptr;
    // The buffer has at least one byte, so this is a real address even when the stride is 0 or
    // less.
    window_.pixels = row_.data();
    if (bitsPerPixel == 8)
        kernelInitGreySave(&inner_, nullptr, &window_);
    else
        initColourSave(&inner_, nullptr, &window_, bitsPerPixel);
}

void RowFeed::initSave(FilterSaveParams* params, const char16_t* fileName) {
    std::memset(params, 0, sizeof *params);
    params->fileName = fileName;
    params->bitmap = &picture_;
    params->bitsPerPixel = inner_.bitsPerPixel;
    params->callbackData1 = reinterpret_cast<uintptr_t>(this);
    params->beginConvert = begin;
    params->convertRow = convert;
    params->endConvert = end;
    next_ = 0;
    readError_.clear();
}

int32_t RowFeed::begin(BitmapRecord*, BitmapRecord** workBitmap, int32_t bitsPerPixel,
                       uint32_t* flags, uint8_t** rowBuffer, int32_t one, uintptr_t data, uintptr_t,
                       uintptr_t* convertContext) {
    RowFeed& feed = of(data);
    // The inner callbacks get their own data words from inner_, not the writer's, which carries
    // the feed's address.
    return feed.inner_.beginConvert(&feed.window_, workBitmap, bitsPerPixel, flags, rowBuffer, one,
                                    feed.inner_.callbackData1, feed.inner_.callbackData2,
                                    convertContext);
}

int32_t RowFeed::convert(BitmapRecord*, BitmapRecord* workBitmap, uint8_t* rowBuffer,
                         int32_t rowIndex, int32_t lineCount, uint32_t saveFlags, uintptr_t data,
                         uintptr_t, uintptr_t convertContext) {
    RowFeed& feed = of(data);
    // Rows are read only forwards, so a repeated, skipped or grouped request is refused before a
    // row is taken from the file.
    if (rowIndex != feed.next_ || lineCount != 1)
        return RC_BAD_PARAMETER;
    if (!feed.rows_.next(feed.row_.data(), &feed.readError_))
        return RC_READ_FAILED;
    ++feed.next_;
    return feed.inner_.convertRow(&feed.window_, workBitmap, rowBuffer, 0, 1, saveFlags,
                                  feed.inner_.callbackData1, feed.inner_.callbackData2,
                                  convertContext);
}

int32_t RowFeed::end(BitmapRecord*, BitmapRecord** workBitmap, uint32_t* flags, uint8_t** rowBuffer,
                     uintptr_t* convertContext) {
    // Both the kernel's grey rows and the colour rows release through kernelEndGreyConvert,
    // which needs no data word.
    return kernelEndGreyConvert(nullptr, workBitmap, flags, rowBuffer, convertContext);
}
