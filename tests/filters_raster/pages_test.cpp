// Small hand-written pages: the layouts that no producer above writes (the dictionary form
// with an indexed space, inverting decode arrays, rows running up the page, 2-bit samples,
// one source per component), the pages that must be refused, and bad data.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "filters/common/sibling_formats.h"
#include "host/test_controls.h"
#include "tests/filters_raster/raster_support.h"

namespace {

using namespace rastertest;

// Writes small EPS pages as text, gives them to the raster module's probe and load, and checks the
// result codes and the picture. The helpers build the page header and encode samples as hex,
// deflate or ASCII85, so that a test states its samples once and derives both file and expected
// picture from them. The fixture puts each page into a scratch file and compares the resources
// held before and after a test. Pages that must load are also compared with gs where it is
// installed; the other tests check how pages are refused and how broken data fails.
std::string page(const std::string& box, const std::string& body) {
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: " + box + "\n%%EndComments\n" + body;
}

// Two lower-case digits a byte, high half first, with no line breaks: 0x1b becomes "1b".
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The unsigned loop variable matters: a plain char of 0x80 or more could be negative, and its
    // shift would index before the digits.
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string deflate(const std::string& bytes, int level = 9) {
    // compress2 takes size as the room available and sets it to the length written, so the buffer
    // starts at zlib's worst case and is cut down afterwards. The result has zlib's header and
    // checksum, the form that FlateDecode reads.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
              level);
    out.resize(size);
    return out;
}

// Base-85 text of bytes, "z" for four zeros, in lines of the given length (groups split by
// line ends, as other writers split them too).
std::string ascii85(const std::string& bytes, size_t line = 75) {
    std::string out;
    // Four bytes at a time, as one big-endian number. A short last group is filled up with zero
    // bytes and later written with one digit more than it has bytes, so two bytes give three
    // digits.
    for (size_t i = 0; i < bytes.size(); i += 4) {
        const size_t n = std::min<size_t>(4, bytes.size() - i);
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k)
            v = v << 8 | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0u);
        // Only a full group may become "z". A short last group of zeros must keep its digits, or
        // the reader would get four bytes from it.
        if (v == 0 && n == 4) {
            out += 'z';
            continue;
        }
        // The digits come out lowest first, so the group is filled from its end.
        char group[5];
        for (int k = 4; k >= 0; --k, v /= 85)
            group[k] = static_cast<char>('!' + v % 85);
        out.append(group, n + 1);
    }
    // The step is line + 1 because each inserted line end shifts the rest by one: with lines of 7
    // the breaks land at 7, 15 and 23.
    for (size_t at = line; at < out.size(); at += line + 1)
        out.insert(at, "\n");
    return out;
}

// Hex text in lines of the given lengths in turn.
std::string hexLines(const std::string& bytes, std::initializer_list<size_t> lengths) {
    // The lengths count hex digits, not bytes, so 32 makes a line of 16 samples. The list needs an
    // entry above zero, since only the digits taken move the loop on.
    const std::string digits = hex(bytes);
    std::string out;
    auto length = lengths.begin();
    for (size_t at = 0; at < digits.size();) {
        // The last line takes what is left and may be shorter than its turn says.
        const size_t n = std::min(*length, digits.size() - at);
        out += digits.substr(at, n) + "\n";
        at += n;
        // Back to the first length once the list is used up, so a single length serves for all
        // lines.
        if (++length == lengths.end())
            length = lengths.begin();
    }
    return out;
}

// ImageMagick's level 1 packet procedures as its prolog defines them, bound as it binds them
// or left unbound, which the filter does not take for them and so runs call by call.
std::string packetProcedures(bool bound) {
    const std::string def = bound ? "} bind def\n" : "} def\n";
    return "/DirectClassPacket\n{\n"
           "  currentfile color_packet readhexstring pop pop\n"
           "  compression 0 eq\n  {\n    /number_pixels 3 def\n  }\n  {\n"
           "    currentfile byte readhexstring pop 0 get\n"
           "    /number_pixels exch 1 add 3 mul def\n  } ifelse\n"
           "  0 3 number_pixels 1 sub\n  {\n    pixels exch color_packet putinterval\n  } for\n"
           "  pixels 0 number_pixels getinterval\n" +
           def +
           "/PseudoClassPacket\n{\n"
           "  currentfile byte readhexstring pop 0 get\n"
           "  /offset exch 3 mul def\n"
           "  /color_packet colormap offset 3 getinterval def\n"
           "  compression 0 eq\n  {\n    /number_pixels 3 def\n  }\n  {\n"
           "    currentfile byte readhexstring pop 0 get\n"
           "    /number_pixels exch 1 add 3 mul def\n  } ifelse\n"
           "  0 3 number_pixels 1 sub\n  {\n    pixels exch color_packet putinterval\n  } for\n"
           "  pixels 0 number_pixels getinterval\n" +
           def;
}

// A page that draws a width x height image of colour packets (a colour map makes them
// indices), data being the text after the image operator's line. With showState, the strings
// and numbers the calls leave (pixels, color_packet, byte, number_pixels, and offset for
// indices) are drawn too, as a strip of their bytes below the image.
struct PacketPage {
    int32_t width;
    int32_t height;
    int32_t bits;
    int32_t compression;
    std::string colormap; // bytes; empty for colours
    std::string data;
    std::string after = "showpage\n";
    bool showState = false;
    std::string before = {}; // program text before the image
    std::string text(bool bound) const {
        const int32_t stateRows = showState ? (774 + 3 * width - 1) / (3 * width) : 0;
        const std::string w = std::to_string(width), h = std::to_string(height);
        const std::string all = std::to_string(height + stateRows);
        std::string body = packetProcedures(bound) +
                           "/byte 1 string def /color_packet 3 string def /pixels 768 string def "
                           "/compression " +
                           std::to_string(compression) + " def\n";
        if (!colormap.empty())
            body += "/colormap <" + hex(colormap) + "> def\n";
        body += before + w + " " + all + " scale " + w + " " + h + " " + std::to_string(bits) +
                " [" + w + " 0 0 -" + all + " 0 " + all + "] {" +
                (colormap.empty() ? "DirectClassPacket" : "PseudoClassPacket") +
                "} false 3 colorimage\n" + data;
        if (showState) {
            const std::string rows = std::to_string(stateRows);
            body += "/state " + std::to_string(3 * width * stateRows) +
                    " string def state 0 pixels putinterval state 768 color_packet putinterval "
                    "state 771 byte putinterval state 772 number_pixels 3 idiv 1 sub put " +
                    (colormap.empty() ? "" : "state 773 offset 3 idiv put ") + w + " " + rows +
                    " 8 [" + w + " 0 0 -" + all + " 0 " + rows + "] {state} false 3 colorimage\n";
        }
        return page("0 0 " + w + " " + all, body + after);
    }
};

// Packets of a colour (or an index) and a run: count more pixels of it.
struct PacketRun {
    std::string colour;
    int count;
};
std::string runPackets(const std::vector<PacketRun>& runs) {
    std::string bytes;
    for (const PacketRun& r : runs)
        bytes += r.colour + static_cast<char>(r.count);
    return bytes;
}
Picture runPicture(int32_t width, int32_t height, const std::vector<PacketRun>& runs) {
    Picture p{width, height, 3, {}};
    const auto size = static_cast<size_t>(width) * height * 3;
    for (const PacketRun& r : runs)
        for (int i = 0; i <= r.count && p.samples.size() < size; ++i)
            p.samples.insert(p.samples.end(), r.colour.begin(), r.colour.end());
    return p;
}

// Opens the module for each test and notes the held resources only after that, so that what
// opening takes is not counted as a leak. TearDown repeats the count, which covers refused and
// failed loads as well as good ones.
class RasterPageTest : public testing::Test {
  protected:
    void SetUp() override {
        module_ = siblingtest::openSibling("libepsraster.so");
        ASSERT_NE(module_.info, nullptr) << "libepsraster.so not built";
        before_ = siblingtest::heldResources();
    }
    void TearDown() override { EXPECT_EQ(siblingtest::heldResources(), before_); }

    // Numbers the files so that pages of one test don't overwrite each other. A failed write is
    // reported with EXPECT because the ASSERT macros can't be used in a function that returns a
    // value.
    std::string write(const std::string& text) {
        const std::string path = scratch_.path("page" + std::to_string(++count_) + ".eps");
        EXPECT_TRUE(siblingtest::writeBytes(path, text));
        return path;
    }
    // The probe accepts the page and the load gives exactly the expected picture, which is
    // also what gs paints.
    void expectLoadsExactly(const std::string& path, const Picture& expected) {
        // A failed ASSERT leaves only this helper; a caller's loop goes on to its next page.
        ASSERT_EQ(siblingtest::probeFile(module_, path).result, RC_OK);
        const siblingtest::LoadResult loaded = siblingtest::loadFile(module_, path);
        ASSERT_EQ(loaded.result, RC_OK);
        const Picture picture = bitmapPicture(loaded.bitmap);
        EXPECT_TRUE(picture == expected) << difference(expected, picture);
        // Without gs the comparison with the expected samples still stands. With it, gs renders at
        // the loaded picture's own size and channel count, so samples can be compared one to one.
        if (onPath("gs")) {
            const Picture rendered = renderWithGs(path, picture.width, picture.height,
                                                  picture.channels, scratch_.path("gs"));
            EXPECT_TRUE(rendered == picture) << "against gs: " << difference(rendered, picture);
        }
    }

    siblingtest::SiblingModule module_;
    siblingtest::ScratchDir scratch_;
    siblingtest::HeldResources before_{};
    int count_ = 0;
};

// A whole page and the picture it must load as, top row first and with the channels of a pixel
// side by side.
struct LayoutCase {
    const char* name;
    std::string text;
    Picture expected;
};

TEST_F(RasterPageTest, LayoutsNoProducerAboveWritesLoadExactlyAsGsPaintsThem) {
    const std::string rows("\x00\x40\x80\xff\x10\x20\x30\x40", 8); // 4 x 2 grey
    // 17 x 2 (rows long enough for three groups at a time): the largest group between others,
    // four zeros ("z"), a last group of two bytes.
    std::string base85Samples;
    for (int i = 0; i < 34; ++i)
        base85Samples += static_cast<char>(i >= 12 && i < 16   ? 0xff
                                           : i >= 24 && i < 28 ? 0
                                                               : i * 53);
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
        {"ASCII85 groups in a long line",
         page("0 0 17 2", "17 2 scale 17 2 8 [17 0 0 -2 0 2] currentfile /ASCII85Decode filter "
                          "image\n" +
                              ascii85(base85Samples) + "~>\nshowpage\n"),
         Picture{17, 2, 1, {base85Samples.begin(), base85Samples.end()}}},
        {"ASCII85 groups split by short lines",
         page("0 0 17 2", "17 2 scale 17 2 8 [17 0 0 -2 0 2] currentfile /ASCII85Decode filter "
                          "image\n" +
                              ascii85(base85Samples, 7) + "~>\nshowpage\n"),
         Picture{17, 2, 1, {base85Samples.begin(), base85Samples.end()}}},
        {"clips that hold the page: a rectangle larger than it, and a path around it, flipped",
         page("0 0 4 2", "-1 -1 6 4 rectclip [1 0 0 -1 0 2] concat 0 0 moveto 4 0 rlineto "
                         "0 2 rlineto -4 0 rlineto closepath clip newpath [1 0 0 -1 0 2] concat "
                         "4 2 scale 4 2 8 [4 0 0 -2 0 2] {<" +
                             hex(rows) + ">} image\nshowpage\n"),
         Picture{4, 2, 1, {rows.begin(), rows.end()}}},
        {"definitions, procedures and a quarter turn",
         page("0 0 1 2", "/w 2 def /h 1 def /pic { w h 8 [w 0 0 h neg 0 h] {<00ff>} image } "
                         "def gsave 0 2 translate -90 rotate 2 1 scale pic grestore showpage\n"),
         Picture{1, 2, 1, {0, 255}}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectLoadsExactly(write(c.text), c.expected);
    }
}

// Every way the probe finds the end of the data (binary by count, strings and lines of plain
// read procedures, the end marks of text filters, a %%BeginData announcement, and reading the
// data through) must leave it where the data really ends: a clean page loads, and a page that
// paints after its data is refused; the load alone refuses it too, as it checks the rest of
// the page itself.
TEST_F(RasterPageTest, EveryWayOfSkippingTheDataStopsWhereTheDataEnds) {
    // The first eight bytes are zero and make two "z" groups.
    std::string grey; // 16 x 4 samples, zeros among them for ASCII85's "z"
    for (int i = 0; i < 64; ++i)
        grey += static_cast<char>(i < 8 ? 0 : i * 37 % 256);
    // A picture row takes 48 bytes here, 16 for each colour, as three sources read in turn consume
    // them.
    std::string planes; // three rows of 16 samples per picture row: red, green, blue
    Picture rgb{16, 4, 3, {}};
    for (int y = 0; y < 4; ++y)
        for (int k = 0; k < 3; ++k)
            for (int x = 0; x < 16; ++x)
                planes += static_cast<char>((x * 16 + y * 64 + k * 85) % 256);
    // Reorders the planes into pixels: sample x of colour k in row y lies at y * 48 + k * 16 + x,
    // so blue of pixel 3 in row 1 is byte 83.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            for (int k = 0; k < 3; ++k)
                rgb.samples.push_back(static_cast<uint8_t>(planes[size_t(y * 48 + k * 16 + x)]));
    const Picture greyPicture{16, 4, 1, {grey.begin(), grey.end()}};
    // The negative height with offset 4 puts the first row of the data at the top.
    const std::string grid = "16 4 scale 16 4 8 [16 0 0 -4 0 4] ";
    // A stroke is enough to make the page more than an image; it goes right after the data, where
    // a wrong idea of the data's end would miss it.
    const std::string paint = "0 0 moveto 16 4 lineto stroke\n";
    const std::string z = deflate(grey);
    const std::string a85 = ascii85(grey) + "~>\n";
    // A program line and its data between %%BeginData and %%EndData, as ImageMagick writes them.
    const auto announced = [&](const std::string& program, const std::string& data) {
        // The count takes in the program line as well as the data, but neither the announcement
        // itself nor the %%EndData line.
        return "%%BeginData: " + std::to_string(program.size() + data.size()) + " Bytes\n" +
               program + data + "%%EndData\n";
    };
    // A 16-byte string is filled by 32 hex digits, so lines of 32 match the reads one to one. With
    // 32, 32, 30 and 34 digits the third read has to take its last byte from the fourth line. In
    // the two strips the second matrix has offset 2 instead of 4, which moves it down by the two
    // rows already painted.
    const struct {
        const char* name;
        std::string body; // the page up to the end of its data
        Picture expected;
    } cases[] = {
        {"binary samples of the file itself", grid + "currentfile image\n" + grey, greyPicture},
        {"binary strings by readstring",
         "/s 16 string def " + grid + "{currentfile s readstring pop} image\n" + grey, greyPicture},
        {"hex lines by a plain read procedure",
         "/s 16 string def " + grid + "{currentfile s readhexstring pop} image\n" +
             hexLines(grey, {32}),
         greyPicture},
        {"hex lines of uneven lengths",
         "/s 16 string def " + grid + "{currentfile s readhexstring pop} image\n" +
             hexLines(grey, {32, 32, 30, 34}),
         greyPicture},
        {"three hex sources read in turn",
         "/r 16 string def /g 16 string def /b 16 string def 16 4 scale 16 4 8 "
         "[16 0 0 -4 0 4] {currentfile r readhexstring pop} {currentfile g readhexstring pop} "
         "{currentfile b readhexstring pop} true 3 colorimage\n" +
             hexLines(planes, {32}),
         rgb},
        {"an ASCII85 filter", grid + "currentfile /ASCII85Decode filter image\n" + a85,
         greyPicture},
        {"a deflate filter", grid + "currentfile /FlateDecode filter image\n" + z + "\n",
         greyPicture},
        {"an ASCII85 filter in an announced block",
         announced(grid + "currentfile /ASCII85Decode filter image\n", a85), greyPicture},
        {"a deflate filter in an announced block",
         announced(grid + "currentfile /FlateDecode filter image\n", z + "\n"), greyPicture},
        {"two strips of hex lines",
         "/s 16 string def 16 4 scale 16 2 8 [16 0 0 -4 0 4] {currentfile s readhexstring pop} "
         "image\n" +
             hexLines(grey.substr(0, 32), {32}) +
             "16 2 8 [16 0 0 -4 0 2] {currentfile s readhexstring pop} image\n" +
             hexLines(grey.substr(32), {32}),
         greyPicture},
    };
    // Each body is used twice, once closed by showpage alone and once with the stroke before it,
    // so the same way of skipping is tested for stopping too early and for running too far.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectLoadsExactly(write(page("0 0 16 4", c.body + "showpage\n")), c.expected);
        const std::string mixed = write(page("0 0 16 4", c.body + paint + "showpage\n"));
        // The load is called although the probe refused, and reports the refusal with a different
        // code.
        EXPECT_EQ(siblingtest::probeFile(module_, mixed).result, RC_FAILURE);
        EXPECT_EQ(siblingtest::loadFile(module_, mixed).result, RC_BAD_FORMAT);
    }
    // An announcement that lies about where the data ends: the probe takes its word and finds
    // a clean page; the load finds the data's real end and the stroke after it.
    const std::string misled =
        write(page("0 0 16 4", announced(grid + "currentfile /ASCII85Decode filter image\n",
                                         a85 + paint + "~>\n") +
                                   "showpage\n"));
    // The ASCII85 text already has its end mark, so the announced block holds the stroke after it
    // and closes with a second mark.
    EXPECT_EQ(siblingtest::probeFile(module_, misled).result, RC_OK);
    EXPECT_EQ(siblingtest::loadFile(module_, misled).result, RC_BAD_FORMAT);
}

// The packet procedures of ImageMagick's level 1 pages are decoded in bulk when bound as its
// prolog binds them. Unbound, the evaluator runs them call by call; both must come to the
// same probe, the same load result and the same rows, whatever the data holds: runs across
// rows and past the image's end, data cut inside a packet (the calls then go on returning the
// stale colour), an index past the colour map, and more steps than the budget allows.
TEST_F(RasterPageTest, ColourPacketsDecodeInBulkExactlyAsTheEvaluatorRunsThem) {
    const std::string red("\xff\x00\x00", 3), green("\x00\xff\x00", 3), blue("\x00\x00\xff", 3),
        grey("\x80\x80\x80", 3);
    std::string colours; // 7 x 3, a different colour each
    for (int i = 0; i < 21; ++i)
        colours +=
            {static_cast<char>(i * 12), static_cast<char>(255 - i * 5), static_cast<char>(i * i)};
    const Picture colourPicture{7, 3, 3, {colours.begin(), colours.end()}};
    // Runs across rows: one that the row ends inside of after a longer one, one of 256
    // pixels, and a last one past the image's end.
    const std::vector<PacketRun> runs = {PacketRun{red, 14}, PacketRun{green, 9},
                                         PacketRun{blue, 255}, PacketRun{grey, 99},
                                         PacketRun{red, 99}};
    const std::string runText = hexLines(runPackets(runs), {40});
    const std::string map = red + green + blue;
    const std::string indices("\x00\x02\x01\x01\x00\x02", 6); // 3 x 2
    const std::string indexRuns("\x00\x03\x02\x01", 4);
    const Picture indexPicture{
        3, 2, 3, {255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255}};
    const Picture indexRunPicture{
        3, 2, 3, {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255}};
    const std::string paint = "0 0 moveto 7 3 lineto stroke\n";
    // Runs worth 1571 steps a call each, for 8 digits of data: past the budget of 64 a byte.
    std::string costly;
    for (int i = 0; i < 2000; ++i)
        costly += red + '\xff';
    const std::string cut = hexLines(colours, {36}).substr(0, 88); // 14 colours, 2 digits
    // After the cut each call returns the last colour with its first byte read anew.
    Picture stale = colourPicture;
    for (size_t i = 14 * 3; i < stale.samples.size(); i += 3) {
        stale.samples[i] = static_cast<uint8_t>(colours[14 * 3]);
        stale.samples[i + 1] = static_cast<uint8_t>(colours[13 * 3 + 1]);
        stale.samples[i + 2] = static_cast<uint8_t>(colours[13 * 3 + 2]);
    }
    // Colours after a loop that leaves the image too few steps, and one that leaves it
    // enough: the budget is 1000000 steps and 64 a byte of the page; the image's calls take
    // 32 steps each.
    std::string squares;
    for (int i = 0; i < 900; ++i)
        squares += colours.substr(size_t(i % 21) * 3, 3);
    PacketPage overBudget{30, 30, 8, 0, "", hexLines(squares, {60})};
    overBudget.before = "00000000 {} repeat\n";
    const int64_t budget = 1'000'000 + 64 * int64_t(overBudget.text(true).size());
    const int64_t imageSteps = 32 * 900;
    PacketPage withinBudget = overBudget;
    const auto repeats = [](int64_t n) {
        const std::string digits = std::to_string(n);
        return std::string(8 - digits.size(), '0') + digits;
    };
    overBudget.before.replace(0, 8, repeats(budget - imageSteps / 2));
    withinBudget.before.replace(0, 8, repeats(budget - 3 * imageSteps / 2));
    const struct {
        const char* name;
        PacketPage page;
        int32_t probe;
        int32_t load;
        Picture expected; // also gs's; none where a refusal or the layout leaves it unknown
    } cases[] = {
        {"colours", {7, 3, 8, 0, "", hexLines(colours, {36})}, RC_OK, RC_OK, colourPicture},
        {"colours, and the strings they leave",
         {7, 3, 8, 0, "", hexLines(colours, {36}), "showpage\n", true},
         RC_OK,
         RC_OK,
         {}},
        {"colours whose packets cross rows of 4 bits",
         {5, 2, 4, 0, "", hexLines(colours.substr(0, 18), {14})},
         RC_OK,
         RC_OK,
         {}},
        {"runs", {20, 20, 8, 1, "", runText}, RC_OK, RC_OK, runPicture(20, 20, runs)},
        {"runs, and the strings they leave",
         {20, 20, 8, 1, "", runText, "showpage\n", true},
         RC_OK,
         RC_OK,
         {}},
        {"paint after runs", {20, 20, 8, 1, "", runText, paint}, RC_FAILURE, RC_BAD_FORMAT, {}},
        {"indices", {3, 2, 8, 0, map, hex(indices) + "\n"}, RC_OK, RC_OK, indexPicture},
        {"indices with runs",
         {3, 2, 8, 1, map, hex(indexRuns) + "\n"},
         RC_OK,
         RC_OK,
         indexRunPicture},
        {"indices with runs, and the strings they leave",
         {3, 2, 8, 1, map, hex(indexRuns) + "\n", "showpage\n", true},
         RC_OK,
         RC_OK,
         {}},
        {"data cut inside a colour", {7, 3, 8, 0, "", cut, ""}, RC_OK, RC_OK, stale},
        {"data cut inside a colour, one digit more",
         {7, 3, 8, 0, "", cut + "7", ""},
         RC_OK,
         RC_OK,
         stale},
        {"data cut before a run's count",
         {20, 20, 8, 1, "", hex(runPackets({PacketRun{red, 2}}) + blue), ""},
         RC_FAILURE,
         RC_BAD_FORMAT,
         {}},
        {"data cut inside a colour of a run",
         {20, 20, 8, 1, "", hex(runPackets({PacketRun{red, 2}})) + "00ff", ""},
         RC_FAILURE,
         RC_BAD_FORMAT,
         {}},
        {"data cut inside an index's run",
         {3, 2, 8, 1, map, "0201000", ""},
         RC_FAILURE,
         RC_BAD_FORMAT,
         {}},
        {"an index past the colour map",
         {3, 2, 8, 0, map, "000103000000\n"},
         RC_FAILURE,
         RC_BAD_FORMAT,
         {}},
        {"a large image over little data",
         {2000, 2000, 8, 0, "", hex(red) + "\n", ""},
         RC_FAILURE,
         RC_BAD_FORMAT,
         {}},
        {"colours past the budget", overBudget, RC_FAILURE, RC_BAD_FORMAT, {}},
        {"colours within the budget", withinBudget, RC_OK, RC_OK, {}},
        {"runs that cost more steps than the budget allows",
         {1000, 512, 8, 1, "", hexLines(costly, {64})},
         RC_FAILURE,
         RC_BAD_FORMAT,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bound = write(c.page.text(true));
        const std::string unbound = write(c.page.text(false));
        EXPECT_EQ(siblingtest::probeFile(module_, bound).result, c.probe);
        EXPECT_EQ(siblingtest::probeFile(module_, unbound).result, c.probe);
        const siblingtest::LoadResult bulk = siblingtest::loadFile(module_, bound);
        const siblingtest::LoadResult calls = siblingtest::loadFile(module_, unbound);
        EXPECT_EQ(bulk.result, c.load);
        EXPECT_EQ(calls.result, c.load);
        EXPECT_EQ(bulk.rowIndices, calls.rowIndices);
        if (bulk.bitmap.pixels == nullptr || calls.bitmap.pixels == nullptr) {
            EXPECT_EQ(bulk.bitmap.pixels == nullptr, calls.bitmap.pixels == nullptr);
            continue;
        }
        const Picture picture = bitmapPicture(bulk.bitmap);
        const Picture evaluated = bitmapPicture(calls.bitmap);
        EXPECT_TRUE(picture == evaluated) << difference(evaluated, picture);
        if (!c.expected.samples.empty())
            expectLoadsExactly(bound, c.expected);
    }
}

TEST_F(RasterPageTest, PagesThatDrawMoreOrOtherwiseAreRefusedAndTheSiblingTakesThem) {
    const std::string image = "2 1 scale 2 1 8 [2 0 0 -1 0 1] {<00ff>} image\n";
    // Row n of a picture of 2 x 3, as a strip of its own (rows of 10 points on the page, so that
    // a missing one is more than the box's rounding).
    const auto strip = [](int n) {
        return "2 1 8 [2 0 0 -3 0 " + std::to_string(3 - n) + "] {<00ff>} image ";
    };
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"a vector page", page("0 0 2 1", "0 0 moveto 2 1 lineto stroke showpage\n")},
        {"text after the image", page("0 0 2 1", image + "/Helvetica findfont 4 scalefont "
                                                         "setfont 0 0 moveto (A) show showpage\n")},
        {"a second image", page("0 0 2 1", image + image + "showpage\n")},
        {"a clip before it", page("0 0 2 1", "0 0 1 1 rectclip " + image + "showpage\n")},
        {"a path clip inside the box",
         page("0 0 2 1", "0 0 moveto 2 0 lineto 2 0.5 lineto 0 0.5 lineto clip " + image)},
        {"a clip to the box's corners crossed",
         page("0 0 2 1", "0 0 moveto 2 1 lineto 2 0 lineto 0 1 lineto clip " + image)},
        {"a clip to the box wound twice, even-odd",
         page("0 0 2 1", "0 0 moveto 2 0 lineto 2 1 lineto 0 1 lineto 0 0 lineto 2 0 lineto "
                         "2 1 lineto 0 1 lineto eoclip " +
                             image)},
        {"a clip to a slanted square",
         page("0 0 2 1", "gsave 45 rotate -5 -5 10 10 rectclip grestore " + image)},
        {"a clip of no path", page("0 0 2 1", "clip " + image)},
        {"a filled path", page("0 0 2 1", image + "0 0 moveto 1 0 lineto 1 1 lineto fill\n")},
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
        {"a stack of strips with a gap",
         page("0 0 2 30", "2 30 scale " + strip(0) + strip(2) + "showpage\n")},
        {"a stack that stops short of the bottom",
         page("0 0 2 30", "2 30 scale " + strip(0) + strip(1) + "showpage\n")},
        {"a strip of another width",
         page("0 0 2 30", "2 30 scale " + strip(0) + "1 1 8 [1 0 0 -3 0 2] {<00>} image " +
                              strip(2) + "showpage\n")},
        {"a stack's strips from the bottom up",
         page("0 0 2 30", "2 30 scale " + strip(2) + strip(1) + strip(0) + "showpage\n")},
        {"a PNG predictor",
         page("0 0 2 1", "2 1 scale 2 1 8 [2 0 0 -1 0 1] currentfile << /Predictor 12 /Columns 2 "
                         ">> /FlateDecode filter image\n")},
        {"a predictor's row longer than any image's",
         page("0 0 2 1", "2 1 scale 2 1 8 [2 0 0 -1 0 1] currentfile << /Predictor 2 /Colors 60 "
                         "/Columns 2000000000 >> /LZWDecode filter image\n")},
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

// The rows completed before the data ends must reach the caller and the bitmap, and the load must
// still report RC_READ_FAILED. Three layouts cover plain text, a compressed stream and rows that
// run up the page.
TEST_F(RasterPageTest, TruncatedDataDeliversTheFullRowsThenFails) {
    // 3 rows of 4 samples; the data stops inside the third row.
    for (const char* layout : {"hex", "flate", "bottom-up"}) {
        SCOPED_TRACE(layout);
        // Samples 1 to 12, so the rows begin with 1, 5 and 9 and can be told apart by their first
        // sample. No byte is zero, so the literal is taken whole.
        const std::string full = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c";
        std::string text;
        if (std::string(layout) == "hex") {
            // 20 of the 24 digits are ten samples: two full rows and half of the third.
            text = page("0 0 4 3", "/l 4 string def 4 3 scale 4 3 8 [4 0 0 -3 0 3] "
                                   "{currentfile l readhexstring pop} image\n" +
                                       hex(full).substr(0, 20));
        } else if (std::string(layout) == "flate") {
            // The last four bytes of the stream are its checksum, so cutting six also takes two
            // bytes of the compressed data itself.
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
        // The probe accepts the cut page; the shortage comes out only in the load.
        ASSERT_EQ(siblingtest::probeFile(module_, path).result, RC_OK);
        const siblingtest::LoadResult loaded = siblingtest::loadFile(module_, path);
        EXPECT_EQ(loaded.result, RC_READ_FAILED);
        const std::vector<int32_t> bottomUp{1, 2}; // rows 0 and 1 of the file: the lower two
        const std::vector<int32_t> topDown{0, 1};
        // The upward page expects 1 before 2 although the file's first row is the one at index 2.
        EXPECT_EQ(loaded.rowIndices, std::string(layout) == "bottom-up" ? bottomUp : topDown);
        // The file's first row is on top, or at the bottom when the rows run up the page.
        const int32_t firstRow = std::string(layout) == "bottom-up" ? 2 : 0;
        // Row offsets use the bitmap's stride, which need not equal the width.
        EXPECT_EQ(loaded.bitmap.pixels[firstRow * loaded.bitmap.rowStride], 1);
        // With three rows the file's second row is the middle one in either direction, so no case
        // distinction is needed.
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
        {"an ASCII85 group too large for four bytes, between whole groups",
         page("0 0 16 1", "16 1 scale 16 1 8 [16 0 0 -1 0 1] currentfile /ASCII85Decode filter "
                          "image\n!!!!!s8W-\"!!!!!!!!!!~>\n"),
         RC_OK, RC_BAD_FORMAT},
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
        {"bind of a string before a clean image",
         page("0 0 4 3", "12 string bind pop " + head + "{<000102030405060708090a0b>} image\n"),
         RC_FAILURE, RC_BAD_FORMAT},
        {"a huge string", page("0 0 4 3", "1 1 100 {pop 1000000 string} for\n"), RC_FAILURE,
         RC_BAD_FORMAT},
        // Beyond any double: refused as a real written with a point or an exponent would be.
        {"an integer literal beyond any real",
         page("0 0 4 3", "1" + std::string(400, '0') + " rotate " + head +
                             "{<000102030405060708090a0b>} image\n"),
         RC_FAILURE, RC_BAD_FORMAT},
        // A %%BeginData count is only a hint: one of the largest 64-bit value, past the file's
        // end, is passed over and the data skipped another way.
        {"a %%BeginData count of the largest 64-bit value",
         page("0 0 4 3", "%%BeginData: 9223372036854775807 Hex Bytes\n" + head +
                             "currentfile /ASCIIHexDecode filter image\n000102030405060708090a0b>"
                             "\n%%EndData\nshowpage\n"),
         RC_OK, RC_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.text);
        EXPECT_EQ(siblingtest::probeFile(module_, path).result, c.probe);
        EXPECT_EQ(siblingtest::loadFile(module_, path).result, c.load);
    }
}

} // namespace
