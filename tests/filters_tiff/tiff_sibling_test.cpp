// The TIFF filter module (QUELLOR.DLL), loaded as the kernel loads it and called through its
// entry points on files made at test time: by libtiff, by libtiff's tiffcp and by epstool.
// Every load is compared pixel for pixel with libtiff's own RGBA decoding of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "filters/common/sibling_formats.h"
#include "host/failure_note.h"
#include "host/obrilk.h"
#include "host/test_controls.h"
#include "platform/utf16.h"
#include "tests/filters_tiff/sibling_harness.h"
#include "tests/filters_tiff/tiff_fixtures.h"

namespace siblingtest {
namespace {

class TiffSiblingTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        module_ = openSibling("QUELLOR.DLL");
        // The test's own libtiff calls (writing, reference decoding) need no warnings either;
        // the filter's handlers are its own and stay in force.
        TIFFSetWarningHandler(nullptr);
    }
    void SetUp() override {
        ASSERT_NE(module_.info, nullptr) << "QUELLOR.DLL not found in " EPS_FILTER_DIR;
        ASSERT_NE(module_.load, nullptr);
        kernelTestReset();
    }
    void TearDown() override { kernelTestReset(); }

    // Probes and loads path; checks the record, the rows' flags, the released resources, and
    // that the pixels equal libtiff's decoding of reference (path itself by default).
    void expectLoadsLikeLibtiff(const std::string& path, int32_t expectedBitsPerPixel,
                                const std::string& reference = {}) {
        SCOPED_TRACE(path);
        RgbImage expected;
        ASSERT_TRUE(decodeWithLibtiff(reference.empty() ? path : reference, &expected));

        const HeldResources before = heldResources();
        const ProbeResult probe = probeFile(module_, path);
        ASSERT_EQ(probe.result, RC_OK);
        EXPECT_TRUE(probe.handleStillOpen);
        EXPECT_EQ(probe.info.format, FMT_TIFF);
        EXPECT_EQ(probe.info.width, expected.width);
        EXPECT_EQ(probe.info.height, expected.height);
        EXPECT_EQ(probe.info.bitsPerPixel, expectedBitsPerPixel);
        const uint32_t stride = (uint32_t(expected.width) * expectedBitsPerPixel + 31) / 32 * 4;
        EXPECT_EQ(probe.info.imageSize, stride * uint32_t(expected.height));

        LoadResult loaded = loadFile(module_, path);
        ASSERT_EQ(loaded.result, RC_OK);
        EXPECT_EQ(loaded.bitmap.bitsPerPixel, expectedBitsPerPixel);
        EXPECT_EQ(loaded.bitmap.viewPerspective, VIEW_TOP_DOWN);
        EXPECT_EQ(loaded.bitmap.colorOrder, 0);
        EXPECT_EQ(bitmapRgb(loaded.bitmap), expected.rgb);
        ASSERT_EQ(loaded.flags.size(), size_t(expected.height));
        for (size_t y = 0; y < loaded.flags.size(); ++y) {
            uint32_t flags = 3;
            if (y == 0)
                flags |= 4;
            if (y + 1 == loaded.flags.size())
                flags |= 8;
            EXPECT_EQ(loaded.flags[y], flags) << "row " << y;
            EXPECT_EQ(loaded.rowIndices[y], int32_t(y));
        }
        kernelFreeBitmap(&loaded.bitmap);
        EXPECT_EQ(heldResources(), before);
    }

    static SiblingModule module_;
    ScratchDir dir_;
};

SiblingModule TiffSiblingTest::module_;

struct LayoutCase {
    TiffSpec spec;
    int32_t bitsPerPixel; // what the filter delivers
    const char* compressionName;
};

class TiffLayoutTest : public TiffSiblingTest, public ::testing::WithParamInterface<LayoutCase> {};

// Delivered as stored: bilevel, grey and palette images of 1, 4 and 8 bits, 8-bit RGB; widened
// to 8 bits: 2-bit and 16-bit grey, 2-bit palette; every other layout through libtiff's RGBA
// reader as 24-bit RGB.
const LayoutCase kLayouts[] = {
    {{"bilevel_black", 1, 1, PHOTOMETRIC_MINISBLACK}, 1, "None"},
    {{"bilevel_white", 1, 1, PHOTOMETRIC_MINISWHITE}, 1, "None"},
    {{"bilevel_g4", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4}, 1, "CCITT Group 4"},
    {{"bilevel_g3", 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX3}, 1, "CCITT Group 3"},
    {{"bilevel_packbits", 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS}, 1, "PackBits"},
    {{"grey2", 2, 1, PHOTOMETRIC_MINISBLACK}, 8, "None"},
    {{"grey4_white", 4, 1, PHOTOMETRIC_MINISWHITE}, 4, "None"},
    {{"grey8_lzw", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW}, 8, "LZW"},
    {{"grey8_white_deflate", 8, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_ADOBE_DEFLATE},
     8,
     "AdobeDeflate"},
    {{"grey16", 16, 1, PHOTOMETRIC_MINISBLACK}, 8, "None"},
    {{"palette1", 1, 1, PHOTOMETRIC_PALETTE}, 1, "None"},
    {{"palette2_packbits", 2, 1, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS}, 8, "PackBits"},
    {{"palette4", 4, 1, PHOTOMETRIC_PALETTE}, 4, "None"},
    {{"palette8_lzw", 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW}, 8, "LZW"},
    {{"palette8_8bit_map", 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, PLANARCONFIG_CONTIG, false,
      ORIENTATION_TOPLEFT, false, true},
     8,
     "None"},
    {{"rgb", 8, 3, PHOTOMETRIC_RGB}, 24, "None"},
    {{"rgb_packbits", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS}, 24, "PackBits"},
    {{"rgb_lzw", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW}, 24, "LZW"},
    {{"rgb_jpeg", 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG}, 24, "JPEG"},
    {{"rgb_separate", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_SEPARATE}, 24, "None"},
    {{"rgb_tiled", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, PLANARCONFIG_CONTIG, true}, 24, "LZW"},
    {{"rgb16", 16, 3, PHOTOMETRIC_RGB}, 24, "None"},
    {{"rgba", 8, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE, PLANARCONFIG_CONTIG, false,
      ORIENTATION_TOPLEFT, true},
     24,
     "None"},
    {{"cmyk", 8, 4, PHOTOMETRIC_SEPARATED}, 24, "None"},
    {{"grey8_bottom_up", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, PLANARCONFIG_CONTIG, false,
      ORIENTATION_BOTLEFT},
     24,
     "None"},
    {{"grey_tiled", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, PLANARCONFIG_CONTIG, true},
     24,
     "None"},
};

TEST_P(TiffLayoutTest, LoadsEveryPixelAsLibtiffDecodesIt) {
    const LayoutCase& layout = GetParam();
    const std::string path = dir_.path(std::string(layout.spec.name) + ".tif");
    ASSERT_TRUE(writeTiff(path, layout.spec));
    expectLoadsLikeLibtiff(path, layout.bitsPerPixel);
    const ProbeResult probe = probeFile(module_, path);
    EXPECT_EQ(utf16ToUtf8(probe.info.compression), layout.compressionName);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TiffLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.spec.name); });

// The bitmap's rows without padding.
std::vector<uint8_t> storedRows(const BitmapRecord& bitmap) {
    std::vector<uint8_t> rows;
    const size_t rowBytes = size_t(bitmap.width) * bitmap.bitsPerPixel / 8;
    for (int32_t y = 0; y < bitmap.height; ++y) {
        const uint8_t* row = bitmap.pixels + size_t(y) * bitmap.rowStride;
        rows.insert(rows.end(), row, row + rowBytes);
    }
    return rows;
}

// Asked for a transparent background, an image with an alpha channel comes as 32-bit RGBA with
// straight alpha: the very samples of an unassociated RGBA or grey-and-alpha file, and what
// ImageMagick decodes from its own files, exactly for unassociated alpha and within one level
// for associated alpha (whose colours have no exact inverse; ImageMagick rounds in 16 bits).
// An image without alpha stays as it is; without the option, alpha is composed over white.
TEST_F(TiffSiblingTest, KeepsAnAlphaChannelWhenAskedForTransparency) {
    LoadOptions transparent{};
    transparent.transparent = 1;
    LoadControls controls;
    controls.options = &transparent;

    const TiffSpec rgba{"rgba",
                        8,
                        4,
                        PHOTOMETRIC_RGB,
                        COMPRESSION_LZW,
                        PLANARCONFIG_CONTIG,
                        false,
                        ORIENTATION_TOPLEFT,
                        true};
    const TiffSpec greyAlpha{"grey_alpha",
                             8,
                             2,
                             PHOTOMETRIC_MINISBLACK,
                             COMPRESSION_NONE,
                             PLANARCONFIG_CONTIG,
                             false,
                             ORIENTATION_TOPLEFT,
                             true};
    for (const TiffSpec& spec : {rgba, greyAlpha}) {
        SCOPED_TRACE(spec.name);
        const std::string path = dir_.path(std::string(spec.name) + ".tif");
        ASSERT_TRUE(writeTiff(path, spec));
        EXPECT_EQ(probeFile(module_, path, &transparent).info.bitsPerPixel, 32);
        EXPECT_EQ(probeFile(module_, path).info.bitsPerPixel, 24);
        LoadResult loaded = loadFile(module_, path, controls);
        ASSERT_EQ(loaded.result, RC_OK);
        EXPECT_EQ(loaded.bitmap.bitsPerPixel, 32);
        EXPECT_EQ(kernelSampleLayoutOf(&loaded.bitmap), BITMAP_LAYOUT_RGBA);
        std::vector<uint8_t> expected = storedSamples(spec);
        if (spec.samplesPerPixel == 2) { // grey g, alpha a: g g g a
            std::vector<uint8_t> widened;
            for (size_t i = 0; i < expected.size(); i += 2)
                widened.insert(widened.end(),
                               {expected[i], expected[i], expected[i], expected[i + 1]});
            expected = widened;
        }
        EXPECT_EQ(storedRows(loaded.bitmap), expected);
        kernelFreeBitmap(&loaded.bitmap);
    }

    // Tiled, it goes through libtiff's RGBA reader, whose colours are premultiplied: alpha
    // stays exact, and so does every colour where alpha is 255.
    TiffSpec tiled = rgba;
    tiled.name = "rgba_tiled";
    tiled.tiled = true;
    const std::string tiledPath = dir_.path("rgba_tiled.tif");
    ASSERT_TRUE(writeTiff(tiledPath, tiled));
    LoadResult fromTiles = loadFile(module_, tiledPath, controls);
    ASSERT_EQ(fromTiles.result, RC_OK);
    ASSERT_EQ(kernelSampleLayoutOf(&fromTiles.bitmap), BITMAP_LAYOUT_RGBA);
    const std::vector<uint8_t> stored = storedSamples(rgba);
    const std::vector<uint8_t> delivered = storedRows(fromTiles.bitmap);
    ASSERT_EQ(delivered.size(), stored.size());
    size_t opaquePixels = 0;
    for (size_t i = 0; i < stored.size(); i += 4) {
        EXPECT_EQ(delivered[i + 3], stored[i + 3]) << "pixel " << i / 4;
        if (stored[i + 3] == 255) {
            ++opaquePixels;
            EXPECT_TRUE(std::equal(&stored[i], &stored[i + 3], &delivered[i])) << "pixel " << i / 4;
        }
    }
    EXPECT_GT(opaquePixels, 0u);
    kernelFreeBitmap(&fromTiles.bitmap);

    for (const char* alpha : {"unassociated", "associated"}) {
        SCOPED_TRACE(alpha);
        const std::string made = dir_.path(std::string("magick_") + alpha + ".tif");
        const std::string decoded = dir_.path("magick.rgba");
        ASSERT_EQ(runCommand("convert-im6.q16 -size 37x23 "
                             "'gradient:rgba(255,0,0,1)-rgba(0,0,255,0.1)' -depth 8 -define "
                             "tiff:alpha=" +
                             std::string(alpha) + " " + made),
                  0);
        ASSERT_EQ(runCommand("convert-im6.q16 " + made + " -depth 8 rgba:" + decoded), 0);
        LoadResult loaded = loadFile(module_, made, controls);
        ASSERT_EQ(loaded.result, RC_OK);
        const std::string reference = readBytes(decoded);
        const std::vector<uint8_t> rows = storedRows(loaded.bitmap);
        ASSERT_EQ(rows.size(), reference.size());
        const int tolerance = std::string(alpha) == "associated" ? 1 : 0;
        size_t outside = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const int allowed = i % 4 == 3 ? 0 : tolerance; // alpha itself is exact
            outside += std::abs(int{rows[i]} - int{uint8_t(reference[i])}) > allowed ? 1 : 0;
        }
        EXPECT_EQ(outside, 0u);
        kernelFreeBitmap(&loaded.bitmap);
    }

    const std::string opaque = dir_.path("rgb.tif");
    ASSERT_TRUE(writeTiff(opaque, TiffSpec{"rgb", 8, 3, PHOTOMETRIC_RGB}));
    LoadResult loaded = loadFile(module_, opaque, controls);
    ASSERT_EQ(loaded.result, RC_OK);
    EXPECT_EQ(loaded.bitmap.bitsPerPixel, 24);
    EXPECT_EQ(kernelSampleLayoutOf(&loaded.bitmap), BITMAP_LAYOUT_RGB);
    kernelFreeBitmap(&loaded.bitmap);
}

// Files written by another writer: libtiff's tiffcp in each compression it offers.
TEST_F(TiffSiblingTest, LoadsEveryCompressionThatTiffcpWrites) {
    const std::string rgb = dir_.path("rgb.tif");
    const std::string bilevel = dir_.path("bilevel.tif");
    ASSERT_TRUE(writeTiff(rgb, {"rgb", 8, 3, PHOTOMETRIC_RGB}));
    ASSERT_TRUE(writeTiff(bilevel, {"bilevel", 1, 1, PHOTOMETRIC_MINISWHITE}));
    struct Copy {
        const std::string& source;
        const char* compression;
        int32_t bitsPerPixel;
    };
    const Copy copies[] = {{rgb, "none", 24},       {rgb, "packbits", 24}, {rgb, "lzw", 24},
                           {rgb, "lzw:2", 24},      {rgb, "zip", 24},      {rgb, "jpeg", 24},
                           {bilevel, "g3", 1},      {bilevel, "g4", 1},    {bilevel, "lzw", 1},
                           {bilevel, "packbits", 1}};
    for (const Copy& copy : copies) {
        const std::string out = dir_.path(std::string("copy_") + copy.compression + "_" +
                                          std::to_string(copy.bitsPerPixel) + ".tif");
        // JPEG needs strips of a multiple of 16 rows.
        ASSERT_EQ(runCommand("tiffcp -r 16 -c " + std::string(copy.compression) + " " +
                             copy.source + " " + out),
                  0);
        // Lossy JPEG is compared with its own decoding, the rest with the original.
        const bool lossy = std::string(copy.compression) == "jpeg";
        expectLoadsLikeLibtiff(out, copy.bitsPerPixel, lossy ? out : copy.source);
    }
}

// epstool's TIFF previews, loaded through a section window on the DOS EPS file that holds
// them, equal the preview that epstool extracts, as libtiff decodes it.
TEST_F(TiffSiblingTest, LoadsEpstoolPreviewsInsideTheirEpsFile) {
    const std::string source = corpusFile("zero_bb.eps");
    ASSERT_TRUE(std::filesystem::exists(source));
    struct Preview {
        const char* option;
        int32_t bitsPerPixel;
    };
    for (const Preview& preview :
         {Preview{"--add-tiff4-preview", 1}, Preview{"--add-tiff6u-preview", 24},
          Preview{"--add-tiff6p-preview", 24}}) {
        SCOPED_TRACE(preview.option);
        const std::string withPreview = dir_.path(std::string(preview.option + 6) + ".eps");
        const std::string extracted = dir_.path(std::string(preview.option + 6) + ".tif");
        ASSERT_EQ(runCommand("epstool --quiet " + std::string(preview.option) + " " + source + " " +
                             withPreview),
                  0);
        ASSERT_EQ(runCommand("epstool --quiet --extract-preview " + withPreview + " " + extracted),
                  0);
        RgbImage expected;
        ASSERT_TRUE(decodeWithLibtiff(extracted, &expected));
        const DosEpsSections sections = readDosEpsHeader(withPreview);
        ASSERT_NE(sections.tiffOffset, 0u);

        const HeldResources before = heldResources();
        const ProbeResult probe =
            probeSection(module_, withPreview, sections.tiffOffset, int32_t(sections.tiffLength));
        ASSERT_EQ(probe.result, RC_OK);
        EXPECT_TRUE(probe.handleStillOpen);
        EXPECT_EQ(probe.info.width, expected.width);
        EXPECT_EQ(probe.info.height, expected.height);
        EXPECT_EQ(probe.info.bitsPerPixel, preview.bitsPerPixel);

        LoadResult loaded =
            loadSection(module_, withPreview, sections.tiffOffset, int32_t(sections.tiffLength));
        ASSERT_EQ(loaded.result, RC_OK);
        EXPECT_EQ(loaded.bitmap.bitsPerPixel, preview.bitsPerPixel);
        EXPECT_EQ(bitmapRgb(loaded.bitmap), expected.rgb);
        kernelFreeBitmap(&loaded.bitmap);
        EXPECT_EQ(heldResources(), before);
    }
}

// A preview whose section ends before its image data does: the filter reads no further than
// the section, although the file goes on (here with a copy of the same TIFF).
TEST_F(TiffSiblingTest, ReadsNoFurtherThanTheSection) {
    const std::string tiff = dir_.path("epstool_like.tif");
    const std::string eps = dir_.path("preview.eps");
    const std::string extracted = dir_.path("preview.tif");
    ASSERT_EQ(
        runCommand("epstool --quiet --add-tiff6u-preview " + corpusFile("zero_bb.eps") + " " + eps),
        0);
    ASSERT_EQ(runCommand("epstool --quiet --extract-preview " + eps + " " + extracted), 0);
    const std::string bytes = readBytes(extracted);
    // Directory first (epstool writes it at offset 8), so half the file still parses.
    const std::string file = std::string(100, 'x') + bytes + bytes;
    writeBytes(tiff, file);

    const auto half = int32_t(bytes.size() / 2);
    EXPECT_EQ(probeSection(module_, tiff, 100, int32_t(bytes.size())).result, RC_OK);
    EXPECT_EQ(loadSection(module_, tiff, 100, int32_t(bytes.size())).result, RC_OK);
    EXPECT_EQ(probeSection(module_, tiff, 100, half).result, RC_OK);
    const HeldResources before = heldResources();
    EXPECT_EQ(loadSection(module_, tiff, 100, half).result, RC_READ_FAILED);
    EXPECT_EQ(heldResources(), before);
}

// A section whose header claims up to the largest position, far past the file's end: the
// uncompressed tiles that are read into memory (libtiff reads them only when mapped) take no
// more memory than under the true length, and load from the bytes there are, as strips do.
TEST_F(TiffSiblingTest, TakesNoMemoryForASectionLengthPastTheFilesEnd) {
    const std::string tiled = dir_.path("tiled.tif");
    const std::string eps = dir_.path("tiled_preview.eps");
    ASSERT_TRUE(writeTiff(tiled, {"tiled", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE,
                                  PLANARCONFIG_CONTIG, true}));
    RgbImage expected;
    ASSERT_TRUE(decodeWithLibtiff(tiled, &expected));
    const std::string bytes = readBytes(tiled);
    writeBytes(eps, std::string(100, 'x') + bytes);

    int64_t largest[2] = {};
    const int32_t lengths[2] = {int32_t(bytes.size()), INT32_MAX - 100};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(lengths[i]);
        kernelTestSetTrace(
            [](const char* operation, intptr_t value, uintptr_t data) {
                auto* most = reinterpret_cast<int64_t*>(data);
                if (std::string(operation) == "alloc")
                    *most = std::max<int64_t>(*most, value);
            },
            reinterpret_cast<uintptr_t>(&largest[i]));
        const ProbeResult probe = probeSection(module_, eps, 100, lengths[i]);
        LoadResult loaded = loadSection(module_, eps, 100, lengths[i]);
        kernelTestSetTrace(nullptr, 0);
        EXPECT_EQ(probe.result, RC_OK);
        EXPECT_EQ(loaded.result, RC_OK);
        if (loaded.result == RC_OK) {
            EXPECT_EQ(bitmapRgb(loaded.bitmap), expected.rgb);
        }
    }
    EXPECT_EQ(largest[1], largest[0]);
}

// Damaged files: a result code, never a crash, no message from libtiff, nothing held.
TEST_F(TiffSiblingTest, RefusesDamagedFilesQuietly) {
    const std::string whole = dir_.path("whole.tif");
    ASSERT_TRUE(writeTiff(whole, {"rgb", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW}));
    const std::string bytes = readBytes(whole);
    struct Damage {
        const char* name;
        std::string bytes;
        int32_t probeResult;
    };
    std::string badOffset = bytes;
    badOffset[4] = '\xFF'; // directory offset beyond the end
    badOffset[5] = '\xFF';
    std::string corruptStrip = bytes;
    for (size_t i = 8; i < bytes.size() / 2; ++i)
        corruptStrip[i] = static_cast<char>(i * 131);
    const Damage damages[] = {
        {"empty", "", RC_FAILURE},
        {"not_tiff", "%!PS-Adobe-3.0\n", RC_FAILURE},
        {"header_only", bytes.substr(0, 8), RC_BAD_FORMAT},
        // libtiff writes the directory last: cutting the file loses it.
        {"truncated", bytes.substr(0, bytes.size() / 2), RC_BAD_FORMAT},
        {"bad_directory_offset", badOffset, RC_BAD_FORMAT},
        {"corrupt_strips", corruptStrip, RC_OK},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        const std::string path = dir_.path(std::string(damage.name) + ".tif");
        writeBytes(path, damage.bytes);
        const HeldResources before = heldResources();
        ::testing::internal::CaptureStderr();
        const ProbeResult probe = probeFile(module_, path);
        LoadResult loaded = loadFile(module_, path);
        const std::string messages = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(probe.result, damage.probeResult);
        EXPECT_NE(loaded.result, RC_OK);
        EXPECT_EQ(messages, "");
        kernelFreeBitmap(&loaded.bitmap);
        EXPECT_EQ(heldResources(), before);
    }
}

// A grey 8-bit TIFF directory of any size, with one strip of one byte: enough for libtiff to
// accept the directory, whatever the size claims.
std::string minimalTiff(uint32_t width, uint32_t height) {
    std::string bytes("II*\0\x08\0\0\0", 8);
    auto put16 = [&](uint32_t v) { bytes.append({char(v & 255), char(v >> 8 & 255)}); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const uint32_t dataOffset = 8 + 2 + 9 * 12 + 4;
    const Entry entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},
                             {259, 3, 1},     {262, 3, 1},      {273, 4, dataOffset},
                             {277, 3, 1},     {278, 4, height}, {279, 4, 1}};
    put16(9);
    for (const Entry& entry : entries) {
        put16(entry.tag);
        put16(entry.type);
        put32(1);
        if (entry.type == 3) {
            put16(entry.value);
            put16(0);
        } else {
            put32(entry.value);
        }
    }
    put32(0);
    bytes.push_back('\x80');
    return bytes;
}

// Absurd dimensions are refused before any storage is taken.
TEST_F(TiffSiblingTest, RefusesAbsurdDimensions) {
    struct Size {
        uint32_t width, height;
        int32_t result;
        const char* note; // the start of the failure note the host words its line from
    };
    for (const Size& size :
         {Size{100000, 100000, RC_NO_MEMORY,
               "the image is 100000 x 100000 pixels at 24 bits per pixel (28610.2 MiB), above the "
               "1024 MiB a filter delivers"},
          Size{4000000000u, 2, RC_NO_MEMORY,
               "the image is 4000000000 x 2 pixels at 24 bits per pixel, above the 1024 MiB"},
          // Both sides fit the record, but their product does not fit 64 bits.
          Size{2000000000u, 2000000000u, RC_NO_MEMORY,
               "the image is 2000000000 x 2000000000 pixels at 24 bits per pixel, above the"},
          Size{1, 0, RC_BAD_FORMAT, ""}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const std::string path = dir_.path("huge.tif");
        writeBytes(path, minimalTiff(size.width, size.height));
        kernelClearFailureNote();
        const ProbeResult probe = probeFile(module_, path);
        EXPECT_EQ(probe.result, size.result);
        char note[KERNEL_NOTE_CHARS];
        const int32_t cause = kernelFailureNote(note, sizeof note);
        EXPECT_EQ(cause, size.note[0] != '\0' ? KERNEL_CAUSE_IMAGE_TOO_LARGE : KERNEL_CAUSE_NONE);
        EXPECT_EQ(std::string(note).rfind(size.note, 0), 0u) << note;
        LoadResult loaded = loadFile(module_, path);
        EXPECT_EQ(loaded.result, size.result);
        EXPECT_EQ(loaded.bitmap.pixels, nullptr);
    }
    // The same directory at a sane size loads, so the refusals above are the size's.
    const std::string path = dir_.path("small.tif");
    writeBytes(path, minimalTiff(1, 1));
    EXPECT_EQ(loadFile(module_, path).result, RC_OK);
}

// A callback's result other than 1 ends the load at once and comes back unchanged.
TEST_F(TiffSiblingTest, PassesACallbackResultBackAtOnce) {
    const std::string path = dir_.path("grey.tif");
    ASSERT_TRUE(writeTiff(path, {"grey", 8, 1, PHOTOMETRIC_MINISBLACK}));
    for (int32_t stop : {int32_t{RC_FAILURE}, int32_t{7}, int32_t{RC_NO_MEMORY}}) {
        const HeldResources before = heldResources();
        LoadControls controls;
        controls.stopAtRow = 1;
        controls.stopResult = stop;
        LoadResult loaded = loadFile(module_, path, controls);
        EXPECT_EQ(loaded.result, stop);
        EXPECT_EQ(loaded.rowIndices, (std::vector<int32_t>{0, 1}));
        kernelFreeBitmap(&loaded.bitmap);
        EXPECT_EQ(heldResources(), before);
    }
}

// A single row is first and last at once.
TEST_F(TiffSiblingTest, FlagsASingleRowAsFirstAndLast) {
    const std::string path = dir_.path("row.tif");
    TiffSpec spec{"row", 8, 3, PHOTOMETRIC_RGB};
    spec.height = 1;
    ASSERT_TRUE(writeTiff(path, spec));
    LoadResult loaded = loadFile(module_, path);
    ASSERT_EQ(loaded.result, RC_OK);
    EXPECT_EQ(loaded.flags, (std::vector<uint32_t>{3 | 4 | 8}));
}

// A bitmap that already holds storage is used as it is, and one of another size refused.
TEST_F(TiffSiblingTest, KeepsABitmapThatHoldsStorage) {
    const std::string path = dir_.path("rgb.tif");
    ASSERT_TRUE(writeTiff(path, {"rgb", 8, 3, PHOTOMETRIC_RGB}));
    RgbImage expected;
    ASSERT_TRUE(decodeWithLibtiff(path, &expected));

    int32_t initCalls = 0;
    kernelTestSetTrace(
        [](const char* operation, intptr_t, uintptr_t data) {
            if (std::string(operation) == "initBitmap")
                ++*reinterpret_cast<int32_t*>(data);
        },
        reinterpret_cast<uintptr_t>(&initCalls));
    LoadControls controls;
    controls.bitmapHasStorage = true;
    controls.presetWidth = expected.width;
    controls.presetHeight = expected.height;
    LoadResult loaded = loadFile(module_, path, controls);
    const int32_t callsForSameSize = initCalls;
    controls.presetWidth = expected.width + 1;
    LoadResult wrongSize = loadFile(module_, path, controls);
    kernelTestSetTrace(nullptr, 0);

    EXPECT_EQ(loaded.result, RC_OK);
    EXPECT_EQ(callsForSameSize, 1); // the test's own set-up only
    EXPECT_EQ(bitmapRgb(loaded.bitmap), expected.rgb);
    EXPECT_EQ(wrongSize.result, RC_BAD_FORMAT);
    EXPECT_TRUE(wrongSize.flags.empty());
}

TEST_F(TiffSiblingTest, ChecksItsArguments) {
    EXPECT_EQ(module_.info(nullptr), RC_BAD_PARAMETER);
    EXPECT_EQ(module_.load(nullptr), RC_BAD_PARAMETER);
    ASSERT_NE(module_.save, nullptr);
    EXPECT_EQ(module_.save(nullptr), RC_BAD_PARAMETER);
    FilterSaveParams save{};
    EXPECT_EQ(module_.save(&save), RC_BAD_FORMAT);
    FileInfoRecord info{};
    FilterInfoParams noHandle{KERNEL_NO_HANDLE, &info, nullptr};
    EXPECT_EQ(module_.info(&noHandle), RC_BAD_PARAMETER);
    FilterLoadParams noCallback{};
    noCallback.fileName = u"x.tif";
    EXPECT_EQ(module_.load(&noCallback), RC_BAD_PARAMETER);

    const std::string path = dir_.path("grey.tif");
    ASSERT_TRUE(writeTiff(path, {"grey", 8, 1, PHOTOMETRIC_MINISBLACK}));
    kernelTestFailOpen(1);
    LoadResult loaded = loadFile(module_, path);
    EXPECT_EQ(loaded.result, RC_OPEN_FAILED);
    EXPECT_EQ(loadFile(module_, dir_.path("missing.tif")).result, RC_OPEN_FAILED);
}

} // namespace
} // namespace siblingtest
