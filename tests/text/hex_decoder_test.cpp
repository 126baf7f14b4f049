// fltLoad of plain-text EPS images: rows, palettes and bitmap settings for every depth, the
// spellings of the samples, read buffer sizes, and the ways a load ends early.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "eps/filter/entry_points.h"
#include "tests/text/hex_fixture.h"
#include "tests/text/text_support.h"

namespace {

using text_test::HexImage;
using text_test::HexSpelling;
using text_test::LoadOutcome;

// Keeps one bitmap, file record and path for each test. A test that loads more than once frees the
// bitmap in between when it needs the decoder to set up fresh storage.
class TextHexDecoder : public text_test::TextTest {
  protected:
    void SetUp() override {
        TextTest::SetUp();
        // bitmap_ has no initialiser of its own, so it is reset here before a test or TearDown can
        // use it.
        kernelResetBitmap(&bitmap_);
    }
    void TearDown() override {
        kernelFreeBitmap(&bitmap_);
        TextTest::TearDown();
    }

    // fltInfo, then fltLoad into bitmap_.
    LoadOutcome load(const std::string& text, int32_t bufferSize = 4096, int32_t stopAtRow = -1,
                     int32_t stopResult = RC_OK) {
        // Each call writes the text to a scratch file and probes it, because the load works from
        // the record the probe fills. That record stays in info_ for the test to check. With
        // stopAtRow at -1 no row index matches, so the load runs to its end.
        path_ = scratchFile(text);
        const text_test::InfoOutcome probed = text_test::probeFile(path_);
        EXPECT_EQ(probed.result, RC_OK);
        info_ = probed.info;
        return text_test::loadFile(path_, &info_, &bitmap_, bufferSize, stopAtRow, stopResult);
    }

    // Asks for the bytes the samples fill, not the whole stride, which may hold padding.
    std::vector<std::vector<uint8_t>> stored(const HexImage& image) const {
        return text_test::storedRows(bitmap_, text_test::rowBytesOf(image));
    }

    BitmapRecord bitmap_;
    FileInfoRecord info_{};
    std::string path_;
};

TEST_F(TextHexDecoder, WritersExampleGivesItsRowsInOrder) {
    const LoadOutcome outcome = load(text_test::kExampleFile);
    ASSERT_EQ(outcome.result, RC_OK);
    ASSERT_EQ(outcome.rows.size(), 3u);
    for (size_t y = 0; y < 3; ++y) {
        EXPECT_EQ(outcome.rows[y],
                  std::vector<uint8_t>(text_test::kExampleRows[y], text_test::kExampleRows[y] + 6));
    }
    // Bits 1 and 2 are set on all three rows; the first row adds 4 (7) and the last adds 8 (11).
    EXPECT_EQ(outcome.flags, (std::vector<uint32_t>{7, 3, 11}));
    EXPECT_EQ(outcome.rowIndexes, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(bitmap_.viewPerspective, VIEW_TOP_DOWN);
    EXPECT_EQ(bitmap_.width, 6);
    EXPECT_EQ(bitmap_.height, 3);
}

// One depth and the bitmap settings it must lead to. Components multiply the depth at 8 bits a
// sample, so three give 24, while a colour image of 4 bits a sample stays at 4 bits a pixel with
// 16 greys.
struct DepthCase {
    const char* name;
    int32_t width, bitsPerSample, components;
    int32_t bitsPerPixel;
    int32_t paletteCount;
    // Sixteen greys lie 16 apart, so the last is 15 * 16 = 240; 256 greys lie 1 apart and end at
    // 255; two greys are plain black and white. It is 0 where there is no palette.
    uint8_t lastGrey; // grey of the last palette entry
};

void PrintTo(const DepthCase& c, std::ostream* out) {
    *out << c.name;
}

class TextHexDepth : public TextHexDecoder, public testing::WithParamInterface<DepthCase> {};

TEST_P(TextHexDepth, DecodesRowsAndSetsThePalette) {
    const DepthCase& c = GetParam();
    const HexImage image = text_test::makeImage(c.width, 4, c.bitsPerSample, c.components, 7);
    const LoadOutcome outcome = load(text_test::hexEpsText(image));
    ASSERT_EQ(outcome.result, RC_OK);
    EXPECT_EQ(info_.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(outcome.rows, image.rows);
    // The rows are checked twice, as the callback received them and as they stand in the bitmap.
    EXPECT_EQ(stored(image), image.rows);
    EXPECT_EQ(bitmap_.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(bitmap_.paletteCount, c.paletteCount);
    // Without a palette, paletteCount - 1 would be -1, so the 24 and 32 bit cases stop here.
    if (c.paletteCount > 0) {
        const PaletteEntry& first = bitmap_.palette[0];
        const PaletteEntry& last = bitmap_.palette[c.paletteCount - 1];
        EXPECT_EQ(std::vector<int>({first.blue, first.green, first.red, first.reserved}),
                  std::vector<int>({0, 0, 0, 0}));
        EXPECT_EQ(std::vector<int>({last.blue, last.green, last.red, last.reserved}),
                  std::vector<int>({c.lastGrey, c.lastGrey, c.lastGrey, 0}));
        const PaletteEntry& second = bitmap_.palette[1];
        // The second entry shows the step: 256 / 16 = 16 and 256 / 256 = 1. With two entries the
        // division would give 128, but the second is white, 255.
        EXPECT_EQ(second.red, c.paletteCount == 2 ? 255 : 256 / c.paletteCount);
    }
}

// Several widths leave the last byte of a row partly used: 10 bits take 2 bytes, 17 bits take 3,
// and 5 samples of 4 bits take 3.
INSTANTIATE_TEST_SUITE_P(TextDepths, TextHexDepth,
                         testing::Values(DepthCase{"bits1", 10, 1, 1, 1, 2, 255},
                                         DepthCase{"bits1wide", 17, 1, 1, 1, 2, 255},
                                         DepthCase{"bits4", 5, 4, 1, 4, 16, 240},
                                         DepthCase{"bits4colour", 5, 4, 3, 4, 16, 240},
                                         DepthCase{"bits8", 6, 8, 1, 8, 256, 255},
                                         DepthCase{"bits24", 3, 8, 3, 24, 0, 0},
                                         DepthCase{"bits32", 2, 8, 4, 32, 0, 0}),
                         [](const testing::TestParamInfo<DepthCase>& info) {
                             // gtest allows only letters, digits and underscores here, so a new
                             // case needs a name of that kind.
                             return std::string(info.param.name);
                         });

TEST_F(TextHexDecoder, SpellingsOfTheSamplesDecodeAlike) {
    struct Spelling {
        const char* name;
        HexSpelling spelling;
    };
    // An odd line length splits bytes: the seventh digit is the high half of a byte whose low half
    // starts the next line.
    HexSpelling lines7;
    lines7.digitsPerLine = 7;
    HexSpelling lower;
    lower.lowerCase = true;
    HexSpelling tabs;
    tabs.between = "\t";
    tabs.separator = "\n";
    HexSpelling lineFeeds;
    // Here the two digits of each byte are always on different lines.
    lineFeeds.separator = "\n";
    lineFeeds.digitsPerLine = 1;
    HexSpelling junk;
    // None of these bytes is a hexadecimal digit, though Z and g are letters and > is the end mark
    // of PostScript hex strings. All must be skipped without ending the samples.
    junk.between = " >,Zg\x80\xff\x01";
    HexSpelling oneLine;
    // With no separator the rows run into each other and the trailer follows the last digit
    // directly, so only the row length tells where a row ends.
    oneLine.digitsPerLine = 0;
    oneLine.separator = "";
    const std::vector<Spelling> spellings = {{"lines of 7 digits", lines7},
                                             {"lower case", lower},
                                             {"tabs", tabs},
                                             {"line feed after every digit", lineFeeds},
                                             {"other bytes", junk},
                                             {"no line ends", oneLine}};
    // A row is 23 * 3 = 69 bytes or 138 digits, more than the default line of 120, so rows wrap in
    // the spellings that keep that default.
    const HexImage image = text_test::makeImage(23, 5, 8, 3, 11);
    for (const Spelling& s : spellings) {
        // A bitmap that already has storage keeps it, so each spelling starts from a freed one.
        kernelFreeBitmap(&bitmap_);
        const LoadOutcome outcome = load(text_test::hexEpsText(image, s.spelling));
        EXPECT_EQ(outcome.result, RC_OK) << s.name;
        EXPECT_EQ(outcome.rows, image.rows) << s.name;
    }
}

TEST_F(TextHexDecoder, EveryReadBufferSizeDecodesTheSameRows) {
    HexSpelling spelling;
    spelling.digitsPerLine = 9;
    const HexImage image = text_test::makeImage(13, 6, 8, 1, 3);
    const std::string text = text_test::hexEpsText(image, spelling);
    // Size 1 refills after every byte, and the other small sizes put refills inside digit pairs
    // and line ends. Sizes of 0 and -1 must decode the same rows too instead of failing.
    for (const int32_t bufferSize : {1, 2, 3, 5, 8, 27, 28, 29, 64, 65536, 0, -1}) {
        kernelFreeBitmap(&bitmap_);
        const LoadOutcome outcome = load(text, bufferSize);
        EXPECT_EQ(outcome.result, RC_OK) << bufferSize;
        EXPECT_EQ(outcome.rows, image.rows) << bufferSize;
    }
}

TEST_F(TextHexDecoder, ReadsTheSamplesInBlocksOfTheBufferSize) {
    // 2 rows of 3 bytes: the prologue, then 12 digits and a line end per row on one line.
    const HexImage image = text_test::makeImage(6, 2, 8, 1, 5);
    HexSpelling spelling;
    // Without a trailer the samples are the last bytes of the file, so their length follows by
    // subtraction: 2 * (12 + 2) = 28.
    spelling.trailer = "";
    const std::string text = text_test::hexEpsText(image, spelling);
    const size_t samples = text.size() - text_test::imageStatement(image).size() -
                           std::strlen("%!PS-Adobe-3.0 EPSF-3.0\r\n");
    ASSERT_EQ(samples, 28u);
    path_ = scratchFile(text);
    info_ = text_test::probeFile(path_).info;
    // fltLoad probes the file again before it reads samples. The reads of a probe alone are
    // counted first and taken off each total below, which leaves the sample blocks.
    kernelTestReset();
    (void)text_test::probeFile(path_);
    const int32_t probeReads = kernelTestReadCalls();
    for (const int32_t bufferSize : {1, 4, 26, 100}) {
        kernelFreeBitmap(&bitmap_);
        kernelTestReset();
        const LoadOutcome outcome = text_test::loadFile(path_, &info_, &bitmap_, bufferSize);
        EXPECT_EQ(outcome.result, RC_OK);
        // The last digit is byte 26 of the samples; the buffer is refilled right after the
        // last byte of a block is taken.
        const int32_t blocks = 26 / bufferSize + 1;
        // Sizes 1, 4, 26 and 100 give 27, 7, 2 and 1 blocks. At 26 the first block ends exactly
        // with the last digit, and the refill after it still counts.
        EXPECT_EQ(kernelTestReadCalls() - probeReads, blocks) << bufferSize;
    }
}

TEST_F(TextHexDecoder, SamplesThatEndEarlyDeliverTheCompleteRowsAndFail) {
    const HexImage image = text_test::makeImage(5, 4, 8, 1, 9); // 10 digits a row
    HexSpelling spelling;
    spelling.trailer = "";
    // The counts lie on and around row ends: 9 digits give no row, 10 and 11 give one, 29 gives
    // two, 30 and 39 give three. Even 39, one digit short of the image, must not deliver the last
    // row.
    for (const int64_t digits : {0, 1, 9, 10, 11, 29, 30, 39}) {
        kernelFreeBitmap(&bitmap_);
        for (const int32_t bufferSize : {1, 7, 4096}) {
            const LoadOutcome outcome =
                load(text_test::hexEpsText(image, spelling, digits), bufferSize);
            EXPECT_EQ(outcome.result, RC_READ_FAILED) << digits << " digits";
            const size_t complete = static_cast<size_t>(digits / 10);
            ASSERT_EQ(outcome.rows.size(), complete) << digits << " digits";
            EXPECT_EQ(outcome.rows, std::vector<std::vector<uint8_t>>(
                                        image.rows.begin(), image.rows.begin() + complete));
        }
    }
}

TEST_F(TextHexDecoder, CallbackResultEndsTheLoad) {
    // Stopping at row 1 leaves two rows, since the row whose callback ends the load has already
    // been delivered.
    const LoadOutcome outcome = load(text_test::kExampleFile, 4096, 1, RC_WRITE_FAILED);
    EXPECT_EQ(outcome.result, RC_WRITE_FAILED);
    EXPECT_EQ(outcome.rows.size(), 2u);
    // A callback result of 0 ends the load as well and comes back as the load's own result.
    const LoadOutcome zero = load(text_test::kExampleFile, 4096, 0, 0);
    EXPECT_EQ(zero.result, 0);
    EXPECT_EQ(zero.rows.size(), 1u);
}

TEST_F(TextHexDecoder, DepthItCannotServeTouchesNothing) {
    const std::string text =
        "%!PS-Adobe-3.0 EPSF-3.0\r\n4 2 2 [4 0 0 -2 0 2] {} image\r\nAB\r\nCD\r\n";
    path_ = scratchFile(text);
    text_test::InfoOutcome probed = text_test::probeFile(path_);
    ASSERT_EQ(probed.result, RC_OK);
    EXPECT_EQ(probed.info.bitsPerPixel, 2);
    // Marker values: a load that set up the bitmap before checking the depth would overwrite them,
    // as a colour order of 2 normally becomes 0.
    bitmap_.viewPerspective = 4;
    bitmap_.colorOrder = 2;
    const LoadOutcome outcome = text_test::loadFile(path_, &probed.info, &bitmap_);
    EXPECT_EQ(outcome.result, RC_BAD_FORMAT);
    EXPECT_TRUE(outcome.rows.empty());
    EXPECT_EQ(bitmap_.pixels, nullptr);
    EXPECT_EQ(bitmap_.viewPerspective, 4);
    EXPECT_EQ(bitmap_.colorOrder, 2);
}

TEST_F(TextHexDecoder, BitmapWithStorageKeepsIt) {
    // The same shape as the example file, so its rows fit the storage made here.
    ASSERT_EQ(kernelInitBitmap(&bitmap_, bitmap_.recordSize, 6, 3, 8), RC_OK);
    const uint8_t* pixels = bitmap_.pixels;
    const LoadOutcome outcome = load(text_test::kExampleFile);
    EXPECT_EQ(outcome.result, RC_OK);
    EXPECT_EQ(bitmap_.pixels, pixels);
    // Reading row 2, byte 4 through the stride shows that the samples really went into the storage
    // that was kept.
    EXPECT_EQ(bitmap_.pixels[2 * bitmap_.rowStride + 4], 0xFF);
}

// Trace hook: counts the kernelSetPalette calls into the int at data.
void countSetPalette(const char* operation, intptr_t, uintptr_t data) {
    if (std::strcmp(operation, "setPalette") == 0)
        ++*reinterpret_cast<int*>(data);
}

TEST_F(TextHexDecoder, PaletteIsSetOnlyWhenTheBitmapHasEntries) {
    const HexImage image = text_test::makeImage(3, 2, 8, 3, 1);
    const std::string text = text_test::hexEpsText(image);
    int setPalette = 0;
    kernelTestSetTrace(countSetPalette, reinterpret_cast<uintptr_t>(&setPalette));
    EXPECT_EQ(load(text).result, RC_OK);
    EXPECT_EQ(setPalette, 0);
    kernelFreeBitmap(&bitmap_);
    // Set by hand after the free: a 24 bit image brings no palette of its own, so this count alone
    // makes the decoder set one. The red of 99 is there to be overwritten.
    bitmap_.paletteCount = 3;
    bitmap_.palette[0].red = 99;
    kernelTestSetTrace(countSetPalette, reinterpret_cast<uintptr_t>(&setPalette));
    EXPECT_EQ(load(text).result, RC_OK);
    EXPECT_EQ(setPalette, 1);
    EXPECT_EQ(bitmap_.palette[0].red, 0); // the decoder's palette holds no colours for 24 bits
    // The hook holds the address of a local, so it is removed before that goes out of scope and
    // before TearDown runs.
    kernelTestSetTrace(nullptr, 0);
}

TEST_F(TextHexDecoder, ColourOrderKeepsZeroOrOne) {
    // Pairs of the order given and the order found after the load; values other than 0 and 1 fall
    // back to 0.
    for (const auto& [given, kept] : {std::pair{0, 0}, {1, 1}, {2, 0}, {-1, 0}}) {
        kernelFreeBitmap(&bitmap_);
        bitmap_.colorOrder = given;
        EXPECT_EQ(load(text_test::kExampleFile).result, RC_OK);
        EXPECT_EQ(bitmap_.colorOrder, kept) << given;
    }
}

TEST_F(TextHexDecoder, FileThatNoLongerProbesDeliversNoRow) {
    path_ = scratchFile(text_test::kExampleFile);
    info_ = text_test::probeFile(path_).info;
    ASSERT_EQ(info_.format, FMT_EPS_HEXIMAGE);
    // The old record still describes an image, but the file now has no image operator. The load
    // probes again and returns the failure of that probe.
    text_test::writeBytes(path_, "%!PS-Adobe-3.0 EPSF-3.0\r\n100 100 moveto\r\n");
    const LoadOutcome outcome = text_test::loadFile(path_, &info_, &bitmap_);
    EXPECT_EQ(outcome.result, RC_FAILURE);
    EXPECT_TRUE(outcome.rows.empty());
    EXPECT_EQ(bitmap_.pixels, nullptr);
}

TEST_F(TextHexDecoder, SizesTooLargeForARowAreRefusedBeforeAnythingIsSetUp) {
    struct Huge {
        const char* statement;
        int32_t bitsPerPixel;
    };
    // At 600000000 pixels a row has 4800000000 or 19200000000 bits, beyond the int32_t limit of
    // 2147483647. The last width fits that limit exactly as a count of bits, but rounding it up to
    // whole bytes does not.
    for (const Huge& huge : {Huge{"600000000 1 8 [] {} image", 8},
                             Huge{"gsave 600000000 1 8 [] {} false 4 colorimage", 32},
                             Huge{"2147483647 1 1 [] {} image", 1}}) {
        path_ =
            scratchFile(std::string("%!PS-Adobe-3.0 EPSF-3.0\r\n") + huge.statement + "\r\n00\r\n");
        info_ = text_test::probeFile(path_).info;
        ASSERT_EQ(info_.bitsPerPixel, huge.bitsPerPixel);
        std::vector<std::string> operations;
        // The hook takes a plain function pointer, so the lambda captures nothing and reaches the
        // list through the data argument. It notes allocations and bitmap set-up, the steps a
        // refused size must not reach.
        kernelTestSetTrace(
            [](const char* operation, intptr_t value, uintptr_t data) {
                if (std::strcmp(operation, "alloc") == 0 ||
                    std::strcmp(operation, "initBitmap") == 0)
                    reinterpret_cast<std::vector<std::string>*>(data)->push_back(
                        std::string(operation) + " " + std::to_string(value));
            },
            reinterpret_cast<uintptr_t>(&operations));
        const LoadOutcome outcome = text_test::loadFile(path_, &info_, &bitmap_);
        // Removed before the list it points to is destroyed at the end of this pass.
        kernelTestSetTrace(nullptr, 0);
        EXPECT_EQ(outcome.result, RC_BAD_FORMAT) << huge.statement;
        EXPECT_TRUE(outcome.rows.empty());
        // Only the probe's statement buffer was allocated.
        EXPECT_EQ(operations, std::vector<std::string>{"alloc 5001"}) << huge.statement;
    }
}

TEST_F(TextHexDecoder, MissingPiecesOfTheBlock) {
    path_ = scratchFile(text_test::kExampleFile);
    info_ = text_test::probeFile(path_).info;
    // params keeps a pointer into this string, so it must live as long as the loads below.
    const std::u16string name = text_test::wide(path_);
    FilterLoadParams params{};
    params.fileName = name.c_str();
    params.bitmap = &bitmap_;
    params.rowCallback = kernelStoreRow;
    params.bufferSize = 64;
    params.fileInfo = &info_;
    // The probe above opened the file, so the counters start over here; the open count of 0 below
    // then covers just the three refusals.
    kernelTestReset();
    for (int piece = 0; piece < 3; ++piece) {
        // A copy loses one piece at a time, so each refusal has a single cause and params stays
        // complete for the last load.
        FilterLoadParams broken = params;
        if (piece == 0)
            broken.fileName = nullptr;
        if (piece == 1)
            broken.bitmap = nullptr;
        if (piece == 2)
            broken.rowCallback = nullptr;
        EXPECT_EQ(fltLoad(&broken), RC_BAD_PARAMETER) << piece;
    }
    EXPECT_EQ(kernelTestOpenCalls(), 0);
    // With all pieces present the load gets as far as opening the file, and that failure has its
    // own result.
    const std::u16string missing = text_test::wide(path_ + ".missing");
    params.fileName = missing.c_str();
    EXPECT_EQ(fltLoad(&params), RC_OPEN_FAILED);
    EXPECT_EQ(bitmap_.pixels, nullptr);
}

} // namespace
