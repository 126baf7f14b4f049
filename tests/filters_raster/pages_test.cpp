// Small hand-written pages: the layouts that no producer above writes (the dictionary form
// with an indexed space, inverting decode arrays, rows running up the page, 2-bit samples,
// one source per component), the pages that must be refused, and bad data.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "filters/common/sibling_formats.h"
#include "host/test_controls.h"
#include "tests/filters_raster/raster_support.h"

namespace {

using namespace rastertest;

std::string page(const std::string& box, const std::string& body) {
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: " + box + "\n%%EndComments\n" + body;
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string deflate(const std::string& bytes, int level = 9) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
              level);
    out.resize(size);
    return out;
}

class RasterPageTest : public testing::Test {
  protected:
    void SetUp() override {
        module_ = siblingtest::openSibling("libepsraster.so");
        ASSERT_NE(module_.info, nullptr) << "libepsraster.so not built";
        before_ = siblingtest::heldResources();
    }
    void TearDown() override { EXPECT_EQ(siblingtest::heldResources(), before_); }

    std::string write(const std::string& text) {
        const std::string path = scratch_.path("page" + std::to_string(++count_) + ".eps");
        EXPECT_TRUE(siblingtest::writeBytes(path, text));
        return path;
    }
    int32_t probe(const std::string& text) {
        return siblingtest::probeFile(module_, write(text)).result;
    }

    siblingtest::SiblingModule module_;
    siblingtest::ScratchDir scratch_;
    siblingtest::HeldResources before_{};
    int count_ = 0;
};

struct LayoutCase {
    const char* name;
    std::string text;
    Picture expected;
};

TEST_F(RasterPageTest, LayoutsNoProducerAboveWritesLoadExactlyAsGsPaintsThem) {
    const std::string rows("\x00\x40\x80\xff\x10\x20\x30\x40", 8); // 4 x 2 grey
    const LayoutCase cases[] = {
        {"rows running up the page come back top row first",
         page("0 0 4 2", "4 2 scale 4 2 8 [4 0 0 2 0 0] {<" + hex(rows) + ">} image\nshowpage\n"),
         Picture{4, 2, 1, {0x10, 0x20, 0x30, 0x40, 0x00, 0x40, 0x80, 0xff}}},
        {"an inverting decode array inverts the palette, not the samples",
         page("0 0 4 2", "4 2 scale /DeviceGray setcolorspace << /ImageType 1 /Width 4 /Height 2 "
                         "/BitsPerComponent 8 /Decode [1 0] /ImageMatrix [4 0 0 -2 0 2] "
                         "/DataSource <" +
                             hex(rows) + "> >> image showpage\n"),
         Picture{4, 2, 1, {0xff, 0xbf, 0x7f, 0x00, 0xef, 0xdf, 0xcf, 0xbf}}},
        {"an indexed space over a hex table, 2 bits a sample",
         page("0 0 4 1", "4 1 scale [/Indexed /DeviceRGB 3 <ff0000 00ff00 0000ff 101010>] "
                         "setcolorspace << /ImageType 1 /Width 4 /Height 1 /BitsPerComponent 2 "
                         "/Decode [0 3] /ImageMatrix [4 0 0 -1 0 1] /DataSource currentfile "
                         "/ASCIIHexDecode filter >> image\n1b>\nshowpage\n"),
         Picture{4, 1, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255, 16, 16, 16}}},
        {"an indexed space over a lookup procedure",
         page("0 0 2 1", "2 1 scale [/Indexed /DeviceGray 1 {0.5 mul 0.25 add}] setcolorspace "
                         "<< /ImageType 1 /Width 2 /Height 1 /BitsPerComponent 8 /Decode [0 255] "
                         "/ImageMatrix [2 0 0 -1 0 1] /DataSource <0001> >> image showpage\n"),
         Picture{2, 1, 1, {64, 191}}},
        {"one procedure per component, inverted colour, mirrored",
         page("0 0 2 1", "/r <ff00> def /g <8001> def /b <0002> def 2 1 scale "
                         "2 1 8 [-2 0 0 -1 2 1] {r} {g} {b} true 3 colorimage showpage\n"),
         Picture{2, 1, 3, {0, 1, 2, 255, 128, 0}}},
        {"definitions, procedures and a quarter turn",
         page("0 0 1 2", "/w 2 def /h 1 def /pic { w h 8 [w 0 0 h neg 0 h] {<00ff>} image } "
                         "def gsave 0 2 translate -90 rotate 2 1 scale pic grestore showpage\n"),
         Picture{1, 2, 1, {0, 255}}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.text);
        const siblingtest::ProbeResult probed = siblingtest::probeFile(module_, path);
        ASSERT_EQ(probed.result, RC_OK);
        const siblingtest::LoadResult loaded = siblingtest::loadFile(module_, path);
        ASSERT_EQ(loaded.result, RC_OK);
        const Picture picture = bitmapPicture(loaded.bitmap);
        EXPECT_TRUE(picture == c.expected) << difference(c.expected, picture);
        if (onPath("gs")) {
            const Picture rendered = renderWithGs(path, picture.width, picture.height,
                                                  picture.channels, scratch_.path("gs"));
            EXPECT_TRUE(rendered == picture) << "against gs: " << difference(rendered, picture);
        }
    }
}

TEST_F(RasterPageTest, PagesThatDrawMoreOrOtherwiseAreRefusedAndTheSiblingTakesThem) {
    const std::string image = "2 1 scale 2 1 8 [2 0 0 -1 0 1] {<00ff>} image\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"a vector page", page("0 0 2 1", "0 0 moveto 2 1 lineto stroke showpage\n")},
        {"text after the image", page("0 0 2 1", image + "/Helvetica findfont 4 scalefont "
                                                         "setfont 0 0 moveto (A) show showpage\n")},
        {"a second image", page("0 0 2 1", image + image + "showpage\n")},
        {"a clip before it", page("0 0 2 1", "0 0 1 1 rectclip " + image + "showpage\n")},
        {"a transfer function", page("0 0 2 1", "{1 exch sub} settransfer " + image)},
        {"a mask tinted by setgray",
         page("0 0 2 1", "0.5 setgray 2 1 scale 2 1 true [2 0 0 -1 0 1] {<40>} imagemask\n")},
        {"an image smaller than the box", page("0 0 20 10", image + "showpage\n")},
        {"a sheared matrix", page("0 0 2 1", "[1 0 0.5 1 0 0] concat " + image)},
        {"a partial decode range",
         page("0 0 2 1", "2 1 scale << /ImageType 1 /Width 2 /Height 1 /BitsPerComponent 8 "
                         "/Decode [0 0.5] /ImageMatrix [2 0 0 -1 0 1] /DataSource <00ff> >> "
                         "image\n")},
        {"the image on the second page", page("0 0 2 1", "showpage " + image)},
        {"no bounding box", "%!PS-Adobe-3.0\n" + image},
        {"a redefinition undone by restore",
         "%!PS\n%%BoundingBox: 0 0 2 1\n/s save def /w 2 def s restore " + image},
        {"not PostScript", "GIF89a"},
    };
    const siblingtest::SiblingModule postscript = siblingtest::openSibling("VANTRICE.DLL");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.text);
        EXPECT_EQ(siblingtest::probeFile(module_, path).result, RC_FAILURE);
        if (postscript.info != nullptr && std::string(c.name) == "a vector page") {
            EXPECT_EQ(siblingtest::probeFile(postscript, path).result, RC_OK);
        }
    }
}

TEST_F(RasterPageTest, TruncatedDataDeliversTheFullRowsThenFails) {
    // 3 rows of 4 samples; the data stops inside the third row.
    for (const char* layout : {"hex", "flate", "bottom-up"}) {
        SCOPED_TRACE(layout);
        const std::string full = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c";
        std::string text;
        if (std::string(layout) == "hex") {
            text = page("0 0 4 3", "/l 4 string def 4 3 scale 4 3 8 [4 0 0 -3 0 3] "
                                   "{currentfile l readhexstring pop} image\n" +
                                       hex(full).substr(0, 20));
        } else if (std::string(layout) == "flate") {
            const std::string z = deflate(full);
            text = page("0 0 4 3", "4 3 scale 4 3 8 [4 0 0 -3 0 3] currentfile /FlateDecode "
                                   "filter image\n" +
                                       z.substr(0, z.size() - 6));
        } else {
            text = page("0 0 4 3", "/l 4 string def 4 3 scale 4 3 8 [4 0 0 3 0 0] "
                                   "{currentfile l readhexstring pop} image\n" +
                                       hex(full).substr(0, 20));
        }
        const std::string path = write(text);
        ASSERT_EQ(siblingtest::probeFile(module_, path).result, RC_OK);
        const siblingtest::LoadResult loaded = siblingtest::loadFile(module_, path);
        EXPECT_EQ(loaded.result, RC_READ_FAILED);
        const std::vector<int32_t> bottomUp{1, 2}; // rows 0 and 1 of the file: the lower two
        const std::vector<int32_t> topDown{0, 1};
        EXPECT_EQ(loaded.rowIndices, std::string(layout) == "bottom-up" ? bottomUp : topDown);
        // The file's first row is on top, or at the bottom when the rows run up the page.
        const int32_t firstRow = std::string(layout) == "bottom-up" ? 2 : 0;
        EXPECT_EQ(loaded.bitmap.pixels[firstRow * loaded.bitmap.rowStride], 1);
        EXPECT_EQ(loaded.bitmap.pixels[loaded.bitmap.rowStride], 5);
    }
}

TEST_F(RasterPageTest, DamagedOrHostileDataFailsCleanly) {
    const std::string head = "4 3 scale 4 3 8 [4 0 0 -3 0 3] ";
    // A deflate stream of 64 MiB of zeros for an image of 12 bytes: decoding stops at what the
    // image needs.
    const std::string bomb = deflate(std::string(64 << 20, '\0'));
    const struct {
        const char* name;
        std::string text;
        int32_t probe;
        int32_t load;
    } cases[] = {
        {"damaged deflate data",
         page("0 0 4 3", head + "currentfile /FlateDecode filter image\n" +
                             std::string("\x78\x9c\xff\xff\xff\xff\x00\x00garbage", 14)),
         RC_OK, RC_BAD_FORMAT},
        {"damaged ASCII85 data",
         page("0 0 4 3", head + "currentfile /ASCII85Decode filter image\nab{{cd~>\n"), RC_OK,
         RC_BAD_FORMAT},
        {"a deflate bomb", page("0 0 4 3", head + "currentfile /FlateDecode filter image\n" + bomb),
         RC_OK, RC_OK},
        {"a size whose rows overflow",
         page("0 0 4 3", "4 3 scale 2147483647 2147483647 8 [2147483647 0 0 -2147483647 0 "
                         "2147483647] {<00>} image\n"),
         RC_FAILURE, RC_BAD_FORMAT},
        {"an endless loop", page("0 0 4 3", "{1 pop} loop\n"), RC_FAILURE, RC_BAD_FORMAT},
        {"runaway recursion", page("0 0 4 3", "/f {f} def f\n"), RC_FAILURE, RC_BAD_FORMAT},
        {"a name that names itself", page("0 0 4 3", "/a /a cvx def a\n"), RC_FAILURE,
         RC_BAD_FORMAT},
        {"a huge string", page("0 0 4 3", "1 1 100 {pop 1000000 string} for\n"), RC_FAILURE,
         RC_BAD_FORMAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.text);
        EXPECT_EQ(siblingtest::probeFile(module_, path).result, c.probe);
        EXPECT_EQ(siblingtest::loadFile(module_, path).result, c.load);
    }
}

} // namespace
