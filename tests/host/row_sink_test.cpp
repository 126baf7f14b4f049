// kernelStoreRow: each delivered row lands at its index, exactly its bytes, padding untouched.
#include <cstring>
#include <string>
#include <vector>

#include "tests/host/host_support.h"

namespace host_test {
namespace {

TEST_F(KernelTest, RowSinkStoresEachRowAtItsIndex) {
    // The first four row lengths, 2, 3, 5 and 9 bytes, are not multiples of 4 and so leave padding
    // to check. Twelve bytes at 32 bits already are a multiple.
    const struct {
        int32_t bitsPerPixel;
        int32_t width;
        int32_t rowBytes;
    } depths[] = {{1, 10, 2}, {4, 5, 3}, {8, 5, 5}, {24, 3, 9}, {32, 3, 12}};
    for (const auto& d : depths) {
        SCOPED_TRACE(d.bitsPerPixel);
        BitmapRecord bitmap;
        kernelResetBitmap(&bitmap);
        ASSERT_EQ(kernelInitBitmap(&bitmap, bitmap.recordSize, d.width, 3, d.bitsPerPixel), RC_OK);
        ASSERT_EQ(kernelRowBytes(d.width, d.bitsPerPixel), d.rowBytes);
        const auto stride = static_cast<size_t>(bitmap.rowStride);
        ASSERT_EQ(stride % 4, 0u);
        // 0xEE differs from the fill values 1 to 3, so a row that was never stored is noticed as
        // well as padding that was overwritten.
        std::memset(bitmap.pixels, 0xEE, stride * 3);

        // Rows arrive out of order; each is filled with its own index + 1.
        for (const int32_t index : {2, 0, 1}) {
            // The source is 8 bytes longer than the row and filled throughout. A store that copied
            // too much would put index + 1 into the padding, where the check below finds it.
            const std::vector<uint8_t> row(static_cast<size_t>(d.rowBytes) + 8,
                                           static_cast<uint8_t>(index + 1));
            EXPECT_EQ(kernelStoreRow(nullptr, &bitmap, row.data(), ROW_FLAGS_ALWAYS, index, 1, 0),
                      RC_OK);
        }
        for (size_t y = 0; y < 3; ++y) {
            const uint8_t* stored = bitmap.pixels + y * stride;
            EXPECT_EQ(std::vector<uint8_t>(stored, stored + d.rowBytes),
                      std::vector<uint8_t>(static_cast<size_t>(d.rowBytes), y + 1))
                << "row " << y;
            EXPECT_EQ(std::vector<uint8_t>(stored + d.rowBytes, stored + stride),
                      std::vector<uint8_t>(stride - static_cast<size_t>(d.rowBytes), 0xEE))
                << "padding of row " << y;
        }
        kernelFreeBitmap(&bitmap);
    }
}

TEST_F(KernelTest, RowSinkRefusesRowsItCannotStore) {
    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    // No byte is 0, so any part of a refused row that reached the zeroed storage would show.
    const uint8_t row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(kernelStoreRow(nullptr, &bitmap, row, ROW_FLAGS_ALWAYS, 0, 1, 0), RC_BAD_PARAMETER)
        << "no storage";
    ASSERT_EQ(kernelInitBitmap(&bitmap, bitmap.recordSize, 4, 2, 8), RC_OK);
    // The bitmap has rows 0 and 1; these indices lie just outside.
    for (const int32_t index : {-1, 2}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(kernelStoreRow(nullptr, &bitmap, row, ROW_FLAGS_ALWAYS, index, 1, 0),
                  RC_BAD_PARAMETER);
    }
    // Covers two rows of 4 one-byte pixels, and also relies on kernelInitBitmap handing out
    // cleared storage.
    EXPECT_EQ(std::vector<uint8_t>(bitmap.pixels, bitmap.pixels + 8), std::vector<uint8_t>(8, 0));
    kernelFreeBitmap(&bitmap);
}

} // namespace
} // namespace host_test
