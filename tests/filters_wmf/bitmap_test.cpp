// Bitmap records: every kind of bitmap header and row format that metafiles carry, drawn 1:1
// (exact), scaled and cropped (nearest neighbour, exact by rule), and combined with what is
// already drawn through raster operations.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "tests/filters_wmf/wmf_support.h"

namespace wmf_test {
namespace {

// Channel order is red, green, blue, the order quantise() walks. The masks stand in for those a
// 16-bit spec without compression 3 does not carry itself: five bits a channel, the top bit
// unused.
constexpr uint32_t kMask555[3] = {0x7C00, 0x03E0, 0x001F};

// One row format. paletteSize also chooses what the picture holds: above 0 its pixels are indices
// into the palette, at 0 they are 0xRRGGBB colours.
struct FormatCase {
    const char* name;
    DibSpec spec;
    int32_t paletteSize; // colours the picture uses, for depths up to 8
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

// compression takes the values of the bitmap header: 0 for plain rows, 1 for RLE8, 2 for RLE4, 3
// for channel masks.
DibSpec spec(int32_t bpp, uint32_t compression = 0) {
    DibSpec s;
    s.bitsPerPixel = bpp;
    s.compression = compression;
    return s;
}

// Like the helpers below, takes the spec by value and returns the changed copy, so calls nest
// inside the case table: withColorsUsed(spec(8), 20).
DibSpec withColorsUsed(DibSpec s, uint32_t used) {
    s.colorsUsed = used;
    return s;
}

// Sets the masks only. The spec must already have compression 3, because the test looks at the
// masks for that value alone.
DibSpec withMasks(DibSpec s, uint32_t r, uint32_t g, uint32_t b) {
    s.masks[0] = r, s.masks[1] = g, s.masks[2] = b;
    return s;
}

DibSpec topDown(DibSpec s) {
    s.topDown = true;
    return s;
}

DibSpec core(DibSpec s) {
    s.coreHeader = true;
    return s;
}

// Names become both test names and file names, so they must be unique and alphanumeric. The short
// table declares 20 colours and the picture uses indices 0 to 19, so no pixel points past it.
// Rgb32Fields puts red in the second byte, green in the third and blue in the fourth, so a reader
// that ignored the masks would give other colours.
const FormatCase kFormats[] = {
    {"Palette1", spec(1), 2},
    {"Palette4", spec(4), 16},
    {"Palette8FullTable", spec(8), 256},
    {"Palette8ShortTable", withColorsUsed(spec(8), 20), 20},
    {"Palette8CoreHeader", core(spec(8)), 256},
    {"Rle8", spec(8, 1), 256},
    {"Rle4", spec(4, 2), 16},
    {"Rgb555", spec(16), 0},
    {"Rgb565Fields", withMasks(spec(16, 3), 0xF800, 0x07E0, 0x001F), 0},
    {"Rgb24", spec(24), 0},
    {"Rgb24TopDown", topDown(spec(24)), 0},
    {"Rgb32", spec(32), 0},
    {"Rgb32Fields", withMasks(spec(32, 3), 0x0000FF00, 0x00FF0000, 0xFF000000), 0},
};

// Counts the set bits wherever they lie in the mask: 0x07E0 gives 6.
int maskBits(uint32_t mask) {
    int bits = 0;
    for (; mask != 0; mask >>= 1)
        bits += mask & 1;
    return bits;
}

// A channel kept to the mask's width and spread back over 0..255, as a viewer shows it.
uint32_t quantise(uint32_t rgb, const uint32_t masks[3]) {
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        // Must come out as 1 to 8: an empty mask would make top 0 and divide by it, and more than
        // 8 bits would shift by a negative amount.
        const int bits = maskBits(masks[c]);
        const uint32_t top = (1u << bits) - 1;
        // The low bits are dropped, not rounded; only the spreading back rounds. Red 89 with five
        // bits: 89 >> 3 = 11, then 11 * 255 / 31 = 90.48, so 90 is expected. With eight bits the
        // value comes back unchanged.
        const uint32_t value = ((rgb >> (16 - 8 * c)) & 0xFF) >> (8 - bits);
        out |= static_cast<uint32_t>(std::lround(value * 255.0 / top)) << (16 - 8 * c);
    }
    return out;
}

// Frame, destination and source rectangle all have the same size, so each bitmap pixel lands on
// one canvas pixel and no scaling can hide a wrong row or column.
std::string oneBitmapMetafile(const std::string& name, const Bytes& dib, int16_t width,
                              int16_t height) {
    WmfBuilder wmf(0, 0, width, height, 72);
    wmf.stretchDib(0, 0, width, height, 0, 0, width, height, kSrcCopy, dib);
    const std::string path = scratchPath(name + ".wmf");
    writeBytes(path, wmf.build());
    return path;
}

class WmfFormatTest : public WmfTest, public testing::WithParamInterface<FormatCase> {};

// 7 x 5: odd, so rows of every depth end in padding; each pixel differs from its neighbours.
TEST_P(WmfFormatTest, DrawsEveryPixelAsTheBitmapHoldsIt) {
    const FormatCase& c = GetParam();
    constexpr int32_t kWidth = 7, kHeight = 5;
    std::vector<uint32_t> palette;
    // Green is 255 - i, so all 256 entries differ and a wrong index shows as a wrong colour. Entry
    // 1 is 0x25FE0B: red 37, green 254, blue 11.
    for (int32_t i = 0; i < 256; ++i)
        palette.push_back((uint32_t(i * 37 % 256) << 16) | (uint32_t(255 - i) << 8) |
                          uint32_t(i * 11 % 256));
    // picture is what goes into the bitmap, indices or colours; expected is what a viewer must
    // show, always colours.
    Image picture = makeImage(kWidth, kHeight, 0);
    Image expected = makeImage(kWidth, kHeight, 0);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            if (c.paletteSize > 0) {
                // The remainder keeps the index inside the table. At (6, 4) the sum is 18 + 28 +
                // 24 = 70, which gives 10 with 20 colours and 6 with 16.
                const uint32_t index = uint32_t(x * 3 + y * 7 + x * y) % uint32_t(c.paletteSize);
                picture.set(x, y, index);
                expected.set(x, y, palette[index]);
            } else {
                // Red reaches at most 6 * 40 + 9 = 249 and green 4 * 50 + 20 = 220, so neither
                // spills into the channel above it.
                const uint32_t color = (uint32_t(x * 40 + 9) << 16) | (uint32_t(y * 50 + 20) << 8) |
                                       uint32_t((x * 13 + y * 29) % 256);
                picture.set(x, y, color);
                // Plain 16-bit rows lose bits to the 555 masks, and compression 3 uses the spec's
                // own masks. The null case keeps all eight bits, so the colour is expected
                // exactly.
                const uint32_t* masks = c.spec.bitsPerPixel == 16 && c.spec.compression == 0
                                            ? kMask555
                                            : (c.spec.compression == 3 ? c.spec.masks : nullptr);
                expected.set(x, y, masks != nullptr ? quantise(color, masks) : color);
            }
        }
    const std::string path =
        oneBitmapMetafile(c.name, makeDib(c.spec, picture, palette), kWidth, kHeight);
    const Load load = loadFile(path);
    ASSERT_EQ(load.result, RC_OK);
    EXPECT_EQ(firstDifference(load.image, expected), "");
}

INSTANTIATE_TEST_SUITE_P(Headers, WmfFormatTest, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                             // GoogleTest takes only letters, digits and underscores here and
                             // needs each name once in the suite.
                             return std::string(info.param.name);
                         });

class WmfPlacementTest : public WmfTest {};

// Nearest neighbour: destination pixel (x, y) shows the source pixel under its centre. The
// source rectangle's y counts from the bitmap's origin: its bottom row when stored bottom-up,
// its top row when stored top-down.
TEST_F(WmfPlacementTest, ScalesAndCropsByNearestNeighbour) {
    // Red tells the column and green the row, so all 48 pixels differ and the first difference
    // shows which source pixel was taken by mistake.
    Image source = makeImage(8, 6, 0);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x)
            source.set(x, y, (uint32_t(x * 30) << 16) | (uint32_t(y * 40) << 8) | 0x55);
    // Both bitmaps hold the same picture and differ only in stored row order, which changes what a
    // source y of 1 refers to in the two cropped transfers.
    const Bytes dib = makeDib(spec(24), source, {});
    const Bytes topDownDib = makeDib(topDown(spec(24)), source, {});

    WmfBuilder wmf(0, 0, 30, 20, 72);
    // The transfers leave gaps between them; this makes the gaps white, as the expected image
    // starts out.
    wmf.patBlt(0, 0, 30, 20, kWhiteness);
    wmf.stretchDib(0, 0, 24, 12, 0, 0, 8, 6, kSrcCopy, dib); // 3 x 2 larger
    wmf.stretchDib(24, 0, 4, 3, 0, 0, 8, 6, kSrcCopy, dib);  // half the size
    wmf.stretchDib(0, 14, 6, 4, 2, 1, 3, 2, kSrcCopy, dib);  // columns 2-4, rows 3-4 from the top
    wmf.stretchDib(10, 14, 3, 2, 2, 1, 3, 2, kSrcCopy, topDownDib); // columns 2-4, rows 1-2
    const std::string path = scratchPath("placement.wmf");
    writeBytes(path, wmf.build());

    const Load load = loadFile(path);
    ASSERT_EQ(load.result, RC_OK);
    ASSERT_EQ(load.image.width, 30);
    ASSERT_EQ(load.image.height, 20);
    Image expected = makeImage(30, 20, 0xFFFFFF);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 24; ++x)
            expected.set(x, y, source.at(x / 3, y / 2));
    // At half size the centre of destination pixel 0 lies at (0 + 0.5) * 2 = 1, so odd columns and
    // rows are taken, not even ones.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            expected.set(24 + x, y, source.at(2 * x + 1, 2 * y + 1));
    // Bottom-up: source y 1 with height 2 leaves out the lowest row, so the first row from the top
    // is 6 - 1 - 2 = 3. Each source pixel covers 2 x 2.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            expected.set(x, 14 + y, source.at(2 + x / 2, 3 + y / 2));
    // Top-down: source y 1 is already the second row from the top, and the size is unchanged.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            expected.set(10 + x, 14 + y, source.at(2 + x, 1 + y));
    EXPECT_EQ(firstDifference(load.image, expected), "");
}

struct RopCase {
    const char* name;
    uint32_t rop;
    bool withBitmap; // a bitmap transfer; otherwise a pattern transfer (PatBlt)
    // Takes pattern, source and destination in that order. The formulas work on whole colours at
    // once, because each bit depends only on the same bit of the operands.
    uint32_t (*expected)(uint32_t p, uint32_t s, uint32_t d);
};

void PrintTo(const RopCase& c, std::ostream* os) {
    *os << c.name;
}

// The third byte of each code is the operation's truth table: the result bit for pattern, source
// and destination is at position 4p + 2s + d. MergeCopy's 0xC0 has bits 6 and 7 set, where both p
// and s are 1, hence s & p.
const RopCase kRops[] = {
    {"SrcCopy", 0x00CC0020, true, [](uint32_t, uint32_t s, uint32_t) { return s; }},
    {"SrcPaint", 0x00EE0086, true, [](uint32_t, uint32_t s, uint32_t d) { return s | d; }},
    {"SrcAnd", 0x008800C6, true, [](uint32_t, uint32_t s, uint32_t d) { return s & d; }},
    {"SrcInvert", 0x00660046, true, [](uint32_t, uint32_t s, uint32_t d) { return s ^ d; }},
    {"SrcErase", 0x00440328, true, [](uint32_t, uint32_t s, uint32_t d) { return s & ~d; }},
    {"NotSrcCopy", 0x00330008, true, [](uint32_t, uint32_t s, uint32_t) { return ~s; }},
    {"NotSrcErase", 0x001100A6, true, [](uint32_t, uint32_t s, uint32_t d) { return ~(s | d); }},
    {"MergeCopy", 0x00C000CA, true, [](uint32_t p, uint32_t s, uint32_t) { return s & p; }},
    {"MergePaint", 0x00BB0226, true, [](uint32_t, uint32_t s, uint32_t d) { return ~s | d; }},
    {"PatCopy", 0x00F00021, false, [](uint32_t p, uint32_t, uint32_t) { return p; }},
    {"PatInvert", 0x005A0049, false, [](uint32_t p, uint32_t, uint32_t d) { return p ^ d; }},
    {"DstInvert", 0x00550009, false, [](uint32_t, uint32_t, uint32_t d) { return ~d; }},
    {"Blackness", 0x00000042, false, [](uint32_t, uint32_t, uint32_t) { return 0u; }},
    {"Whiteness", 0x00FF0062, false, [](uint32_t, uint32_t, uint32_t) { return ~0u; }},
};

class WmfRopTest : public WmfTest, public testing::WithParamInterface<RopCase> {};

// Over a destination colour, with a brush colour selected: each channel as the operation's
// formula gives it.
TEST_P(WmfRopTest, CombinesSourcePatternAndDestination) {
    const RopCase& c = GetParam();
    constexpr uint32_t kDest = 0x3C96F0;
    constexpr uint32_t kPattern = 0xA5C30F;
    // In the green channel of the first source pixel, pattern C3, source F0 and destination 96
    // meet in all eight combinations of bits, so one wrong entry in an operation's truth table
    // changes the result.
    const uint32_t sources[2] = {0x5AF00F, 0x12345E};
    Image source = makeImage(2, 1, 0);
    source.set(0, 0, sources[0]);
    source.set(1, 0, sources[1]);

    WmfBuilder wmf(0, 0, 4, 2, 72);
    wmf.patBlt(0, 0, 4, 2, kWhiteness);
    const int dest = wmf.createBrush(0, kDest);
    wmf.select(dest).patBlt(0, 0, 2, 1, kPatCopy);
    const int pattern = wmf.createBrush(0, kPattern);
    // The pattern brush must be selected after the destination is painted and before the tested
    // operation, since a raster operation takes its pattern from the brush selected at that time.
    wmf.select(pattern);
    if (c.withBitmap)
        wmf.stretchDib(0, 0, 2, 1, 0, 0, 2, 1, c.rop, makeDib(spec(24), source, {}));
    else
        wmf.patBlt(0, 0, 2, 1, c.rop);
    const std::string path = scratchPath(std::string("rop_") + c.name + ".wmf");
    writeBytes(path, wmf.build());

    const Load load = loadFile(path);
    ASSERT_EQ(load.result, RC_OK);
    // The formulas with ~ also set the eight bits above the colour, so those are cleared:
    // Whiteness gives 0xFFFFFFFF and is compared as 0xFFFFFF.
    for (int32_t x = 0; x < 2; ++x)
        EXPECT_EQ(load.image.at(x, 0), c.expected(kPattern, sources[x], kDest) & 0xFFFFFF)
            << "x " << x;
    EXPECT_EQ(load.image.at(2, 0), 0xFFFFFFu) << "outside the transfer";
}

INSTANTIATE_TEST_SUITE_P(Operations, WmfRopTest, testing::ValuesIn(kRops),
                         [](const testing::TestParamInfo<RopCase>& info) {
                             return std::string(info.param.name);
                         });

// Run-length data that goes on past its row's end without ending the row: what lies past the
// width is dropped however far it reaches, here past 2^31 columns, by runs alone or by runs and
// then a move, and the row after it decodes as it stands.
struct RunOnCase {
    const char* name;
    int32_t bitsPerPixel; // 8: RLE8, 4: RLE4
    uint32_t runs;        // runs of 255 values past the row's end
    bool moveAfterRuns;   // then a move of 255 columns and a run of one value
};

void PrintTo(const RunOnCase& c, std::ostream* os) {
    *os << c.name;
}

// The two values of the row, and 255 of them: enough runs to pass 2^31 columns, or one fewer,
// which leaves the move to pass it.
constexpr uint32_t kRunsPastInt32 = (uint32_t{1} << 31) / 255 + 1;

const RunOnCase kRunOnCases[] = {
    {"Rle8Runs", 8, kRunsPastInt32, false},
    {"Rle4Runs", 4, kRunsPastInt32, false},
    {"Rle8RunsThenAMove", 8, kRunsPastInt32 - 1, true},
};

class WmfRunOnTest : public WmfTest, public testing::WithParamInterface<RunOnCase> {};

TEST_P(WmfRunOnTest, DropsWhatRunsPastTheRowsEnd) {
    const RunOnCase& c = GetParam();
    // Index 1 red, 2 blue, 3 green; RLE4 runs alternate the value's two halves.
    const auto both = [&](uint8_t index) {
        return static_cast<uint8_t>(c.bitsPerPixel == 4 ? index << 4 | index : index);
    };
    Bytes dib;
    put32(dib, 40);
    put32(dib, 2);
    put32(dib, 2);
    put16(dib, 1);
    put16(dib, static_cast<uint32_t>(c.bitsPerPixel));
    put32(dib, c.bitsPerPixel == 4 ? 2 : 1);
    for (const uint32_t field : {0u, 2835u, 2835u, 4u, 0u})
        put32(dib, field);
    for (const uint32_t colour : {kBlack, kRed, kBlue, kGreen})
        put32(dib, colour);
    // Stored row 0, the bottom one: two red values, then the run-on, a literal of three green
    // values (padded to 16 bits) and the row's end.
    dib.insert(dib.end(), {2, both(1)});
    for (uint32_t i = 0; i < c.runs; ++i)
        dib.insert(dib.end(), {255, both(3)});
    if (c.moveAfterRuns)
        dib.insert(dib.end(), {0, 2, 255, 0, 1, both(3)});
    if (c.bitsPerPixel == 4)
        dib.insert(dib.end(), {0, 3, 0x33, 0x30});
    else
        dib.insert(dib.end(), {0, 3, 3, 3, 3, 0});
    dib.insert(dib.end(), {0, 0});
    // Stored row 1, the top one: two blue values, and the bitmap's end.
    dib.insert(dib.end(), {2, both(2), 0, 1});

    WmfBuilder wmf(0, 0, 2, 2, 72);
    wmf.stretchDib(0, 0, 2, 2, 0, 0, 2, 2, kSrcCopy, dib);
    const std::string path = scratchPath(std::string("run_on_") + c.name + ".wmf");
    writeBytes(path, wmf.build());
    dib.clear();

    const Load load = loadFile(path);
    ASSERT_EQ(load.result, RC_OK);
    Image expected = makeImage(2, 2, kRed);
    expected.set(0, 0, kBlue);
    expected.set(1, 0, kBlue);
    EXPECT_EQ(firstDifference(load.image, expected), "");
}

INSTANTIATE_TEST_SUITE_P(RunLength, WmfRunOnTest, testing::ValuesIn(kRunOnCases),
                         [](const testing::TestParamInfo<RunOnCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace wmf_test
