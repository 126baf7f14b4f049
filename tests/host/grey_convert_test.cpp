// The kernel's conversion callbacks for fltSave: 8-bit grey rows from every depth it stores.
#include <cstring>
#include <string>
#include <vector>

#include "tests/host/host_support.h"

namespace host_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Palette entries are blue, green, red, 0. Their greys by BT.601: red 76, green 150, blue 29,
// (r 200, g 100, b 50) 124, (r 10, g 20, b 30) 18; equal components give that value.
constexpr PaletteEntry kRed{0, 0, 255, 0};
constexpr PaletteEntry kGreen{0, 255, 0, 0};
constexpr PaletteEntry kBlue{255, 0, 0, 0};
constexpr PaletteEntry kBrown{50, 100, 200, 0};
constexpr PaletteEntry kDark{30, 20, 10, 0};
constexpr PaletteEntry kWhite{255, 255, 255, 0};

// Entry i is the grey i * 16, so entry 15 is 240 and not 255. Entries 2 and 7 are colours, so a
// converter that scaled the index instead of looking it up would give the wrong grey there.
std::vector<PaletteEntry> sixteenGreysWithColours() {
    std::vector<PaletteEntry> palette;
    for (uint8_t i = 0; i < 16; ++i)
        palette.push_back({static_cast<uint8_t>(i * 16), static_cast<uint8_t>(i * 16),
                           static_cast<uint8_t>(i * 16), 0});
    palette[2] = kRed;
    palette[7] = kBrown;
    return palette;
}

// One depth and layout with a single stored row and the greys expected from it. The row must be
// exactly as long as kernelRowBytes says for the width and depth, which the test asserts before it
// copies anything.
struct GreyCase {
    const char* name;
    int32_t bitsPerPixel;
    // In the cases below, 0 goes with rows stored red first and 1 with rows stored blue first.
    int32_t colorOrder;
    std::vector<PaletteEntry> palette; // empty: none
    int32_t width;
    Bytes row; // stored bytes of the row under test, without padding
    Bytes grey;
    // This is not always 0: index 0 gives the grey of the first palette entry (76 for red), CMYK
    // without ink is white, and RGBA with alpha 0 shows the white behind it.
    uint8_t zeroGrey; // grey of an all-zero row's pixels
    int32_t sampleLayout = BITMAP_LAYOUT_UNSPECIFIED;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of a dump of the object's bytes.
void PrintTo(const GreyCase& c, std::ostream* out) {
    *out << c.name;
}

// Joins the kernel fixture with the case parameter, so the checks for held allocations and handles
// run after each depth separately.
class GreyConvert : public KernelTest, public testing::WithParamInterface<GreyCase> {};

// Row 0 is all zero and row 2 holds the row under test; every padding byte is 0xEE.
TEST_P(GreyConvert, GivesTheGreyOfEachPixel) {
    const GreyCase& c = GetParam();
    BitmapRecord bitmap;
    // The reset goes first because the next call passes the recordSize it reads from this same
    // record.
    kernelResetBitmap(&bitmap);
    ASSERT_EQ(kernelInitBitmap(&bitmap, bitmap.recordSize, c.width, 3, c.bitsPerPixel), RC_OK);
    if (!c.palette.empty()) {
        ASSERT_EQ(
            kernelSetPalette(&bitmap, c.palette.data(), static_cast<int32_t>(c.palette.size())),
            RC_OK);
    }
    // Order and layout are set after kernelInitBitmap, which puts the layout back to unspecified.
    bitmap.colorOrder = c.colorOrder;
    bitmap.sampleLayout = c.sampleLayout;
    // The length without padding: 10 pixels of 1 bit take 2 bytes, 5 pixels of 4 bits take 3.
    const auto rowBytes = static_cast<size_t>(kernelRowBytes(c.width, c.bitsPerPixel));
    ASSERT_EQ(c.row.size(), rowBytes);
    for (int32_t y = 0; y < 3; ++y) {
        uint8_t* stored = bitmap.pixels + static_cast<size_t>(y) * bitmap.rowStride;
        std::memset(stored, 0xEE, static_cast<size_t>(bitmap.rowStride));
        std::memset(stored, 0, rowBytes);
    }
    // Row 2 is used because its place depends on the stride. Five 24-bit pixels take 15 bytes in a
    // longer padded row, so stepping by row bytes would start the read too early.
    std::memcpy(bitmap.pixels + 2 * static_cast<size_t>(bitmap.rowStride), c.row.data(), rowBytes);

    BitmapRecord* work = nullptr;
    uint8_t* rowBuffer = nullptr;
    uintptr_t context = 0;
    // Begin takes the flags by address and the row calls take them by value, so the converter sees
    // whatever begin left in them.
    uint32_t flags = SAVEFLAG_WRITER_ROWS;
    ASSERT_EQ(kernelBeginGreyConvert(&bitmap, &work, 8, &flags, &rowBuffer, 1, 0, 0, &context),
              RC_OK);
    ASSERT_NE(work, nullptr);
    ASSERT_NE(rowBuffer, nullptr);
    EXPECT_EQ(work->width, c.width);
    EXPECT_EQ(work->height, 3);

    // Row 2 is converted before row 0 into the same buffer. Rows may therefore be asked for out of
    // order, and the second comparison fails if anything of the first result is left over.
    EXPECT_EQ(kernelConvertGreyRow(&bitmap, work, rowBuffer, 2, 1, flags, 0, 0, context), RC_OK);
    EXPECT_EQ(Bytes(rowBuffer, rowBuffer + c.width), c.grey);
    EXPECT_EQ(kernelConvertGreyRow(&bitmap, work, rowBuffer, 0, 1, flags, 0, 0, context), RC_OK);
    EXPECT_EQ(Bytes(rowBuffer, rowBuffer + c.width),
              Bytes(static_cast<size_t>(c.width), c.zeroGrey));

    // End takes the work record and the row buffer by address and must null both. The source
    // bitmap stays with the test, which frees it afterwards.
    EXPECT_EQ(kernelEndGreyConvert(&bitmap, &work, &flags, &rowBuffer, &context), RC_OK);
    EXPECT_EQ(work, nullptr);
    EXPECT_EQ(rowBuffer, nullptr);
    kernelFreeBitmap(&bitmap);
}

// Worked rows: 0xB0 0x40 starts with the bits 1011000001, so entry 1 (blue, 29) and entry 0 (red,
// 76) alternate as listed. 0x27 0xF2 0x7F gives the indices 2, 7, 15, 2, 7 and the final F is
// ignored. In CMYK each channel is 255 minus ink minus black, not below 0: 255 - 100 - 100 = 55
// for green. Case names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Depths, GreyConvert,
    testing::Values(
        // 1 bit, first pixel in the high bit; 10 pixels span two bytes.
        GreyCase{"OneBitPalette",
                 1,
                 0,
                 {kRed, kBlue},
                 10,
                 {0xB0, 0x40},
                 {29, 76, 29, 29, 76, 76, 76, 76, 76, 29},
                 76},
        GreyCase{"OneBitWithoutPalette",
                 1,
                 0,
                 {},
                 10,
                 {0xB0, 0x40},
                 {255, 0, 255, 255, 0, 0, 0, 0, 0, 255},
                 0},
        // 4 bits, first pixel in the high half; an odd width leaves the last low half unused.
        GreyCase{"FourBitPalette",
                 4,
                 0,
                 sixteenGreysWithColours(),
                 5,
                 {0x27, 0xF2, 0x7F},
                 {76, 124, 240, 76, 124},
                 0},
        GreyCase{"EightBitPalette",
                 8,
                 0,
                 {kRed, kGreen, kBlue, kWhite, kDark},
                 5,
                 {4, 3, 2, 1, 0},
                 {18, 255, 29, 150, 76},
                 76},
        GreyCase{
            "EightBitWithoutPaletteIsGrey", 8, 0, {}, 4, {0, 7, 128, 255}, {0, 7, 128, 255}, 0},
        GreyCase{"Rgb24",
                 24,
                 0,
                 {},
                 5,
                 {255, 0, 0, 0, 255, 0, 0, 0, 255, 200, 100, 50, 255, 255, 255},
                 {76, 150, 29, 124, 255},
                 0},
        GreyCase{"Bgr24",
                 24,
                 1,
                 {},
                 5,
                 {0, 0, 255, 0, 255, 0, 255, 0, 0, 50, 100, 200, 255, 255, 255},
                 {76, 150, 29, 124, 255},
                 0},
        // 32 bits without a layout are CMYK: (0 0 0 0) white, (200 100 50 100) RGB 0 55 105,
        // black 255 black.
        GreyCase{"Cmyk32",
                 32,
                 0,
                 {},
                 3,
                 {0, 0, 0, 0, 200, 100, 50, 100, 10, 20, 30, 255},
                 {255, 44, 0},
                 255},
        // Straight alpha over white: opaque red 76; (200 100 50) at 128 is RGB 227 177 152,
        // grey 189; alpha 0 is white whatever the colour.
        GreyCase{"Rgba32",
                 32,
                 0,
                 {},
                 3,
                 {255, 0, 0, 255, 200, 100, 50, 128, 10, 20, 30, 0},
                 {76, 189, 255},
                 255,
                 BITMAP_LAYOUT_RGBA},
        GreyCase{"Bgra32",
                 32,
                 1,
                 {},
                 3,
                 {0, 0, 255, 255, 50, 100, 200, 128, 30, 20, 10, 0},
                 {76, 189, 255},
                 255,
                 BITMAP_LAYOUT_RGBA},
        // An explicit grey layout ignores the palette.
        GreyCase{"EightBitGreyLayoutIgnoresThePalette",
                 8,
                 0,
                 {kRed, kGreen},
                 3,
                 {0, 1, 200},
                 {0, 1, 200},
                 0,
                 BITMAP_LAYOUT_GREY}),
    [](const testing::TestParamInfo<GreyCase>& info) { return std::string(info.param.name); });

// Holds a 4 x 2 bitmap of 24 bits and the variables a caller of the conversion keeps, so a test
// can look at what a refused call left in them.
class GreyConvertRefusals : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        kernelResetBitmap(&bitmap_);
        ASSERT_EQ(kernelInitBitmap(&bitmap_, bitmap_.recordSize, 4, 2, 24), RC_OK);
    }
    // The bitmap is freed before the base class runs its checks for held resources.
    void TearDown() override {
        kernelFreeBitmap(&bitmap_);
        KernelTest::TearDown();
    }
    int32_t begin(BitmapRecord* source, int32_t bitsPerPixel) {
        return kernelBeginGreyConvert(source, &work_, bitsPerPixel, &flags_, &rowBuffer_, 1, 0, 0,
                                      &context_);
    }

    BitmapRecord bitmap_{};
    BitmapRecord* work_ = nullptr;
    uint8_t* rowBuffer_ = nullptr;
    uintptr_t context_ = 0;
    uint32_t flags_ = 0;
};

TEST_F(GreyConvertRefusals, BeginHoldsNothingWhenItFails) {
    BitmapRecord empty;
    kernelResetBitmap(&empty);
    EXPECT_EQ(begin(&bitmap_, 24), RC_BPP_UNSUPPORTED);
    EXPECT_EQ(begin(&empty, 8), RC_BAD_PARAMETER);
    // A layout that does not fit the depth: 24-bit RGBA.
    bitmap_.sampleLayout = BITMAP_LAYOUT_RGBA;
    EXPECT_EQ(begin(&bitmap_, 8), RC_BPP_UNSUPPORTED);
    bitmap_.sampleLayout = BITMAP_LAYOUT_UNSPECIFIED;
    // Both rounds must report RC_NO_MEMORY and leave nothing live, so a begin that fails part-way
    // has to give back what it already took. Zero is expected even though bitmap_ keeps its
    // storage until TearDown.
    for (const int32_t failing : {1, 2}) {
        SCOPED_TRACE(failing);
        kernelTestFailAllocation(failing);
        EXPECT_EQ(begin(&bitmap_, 8), RC_NO_MEMORY);
        EXPECT_EQ(kernelTestLiveAllocations(), 0);
    }
    // No failed begin above may leave a pointer behind, which is why the test never calls end.
    EXPECT_EQ(work_, nullptr);
    EXPECT_EQ(rowBuffer_, nullptr);
}

TEST_F(GreyConvertRefusals, RowsOutsideTheBitmapAreRefused) {
    ASSERT_EQ(begin(&bitmap_, 8), RC_OK);
    // The bitmap has rows 0 and 1, so these are the nearest indices outside on either side.
    for (const int32_t row : {-1, 2}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(kernelConvertGreyRow(&bitmap_, work_, rowBuffer_, row, 1, 0, 0, 0, context_),
                  RC_BAD_PARAMETER);
    }
    // Rows 0 and 1 both exist, yet a count of 2 is refused: a call converts one row.
    EXPECT_EQ(kernelConvertGreyRow(&bitmap_, work_, rowBuffer_, 0, 2, 0, 0, 0, context_),
              RC_BAD_PARAMETER);
    EXPECT_EQ(kernelEndGreyConvert(&bitmap_, &work_, &flags_, &rowBuffer_, &context_), RC_OK);
}

} // namespace
} // namespace host_test
