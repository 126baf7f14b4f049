// epsfilter save: every input reader hands the writer the same picture, so the EPS the tool
// writes is byte for byte what fltSave writes for that picture given directly.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <functional>

#include "tests/cli/cli_support.h"

namespace clitest {
namespace {

// Writes one picture in many input formats, runs save on each file and compares the EPS byte for
// byte with writerOutput's result for the same picture, so a reader that swaps rows, components or
// palette entries shows up as a difference. Later tests cover the choice between the grey and the
// colour writer, which depends on the pixels and on --grey. The remaining ones check refusals and
// failures: exit status, the line on standard error, and that an earlier output survives or no
// output appears. Each row of the table below pairs a name with a function that makes the input
// file.
struct SaveCase {
    const char* name;
    const char* file;
    // Makes the input at the given path; the picture handed in is the one the tool must read back
    // from it.
    std::function<void(const std::string& path, const Picture& grey)> write;
    const char* note = nullptr; // what the tool says on standard error besides
};

// 61 pixels cross the writer's 60-byte line; 5 rows are enough to see row order.
const Picture kGrey = greyPicture(61, 5);

// A PAM of the picture's samples with `depth` - channels extra samples (alpha) of `alpha`, at
// 8 bits or, for a maxval above 255, 16.
void writePam(const std::string& path, const Picture& picture, int depth, int maxval,
              int alpha = 255) {
    // depth must not be below the picture's channels: the loop further down writes all channels,
    // and the header would then announce fewer samples than follow. The comment line and the
    // free-form TUPLTYPE are there for the reader to cope with.
    std::string bytes = "P7\nWIDTH " + std::to_string(picture.width) + "\nHEIGHT " +
                        std::to_string(picture.height) + "\n# a comment\nDEPTH " +
                        std::to_string(depth) + "\nMAXVAL " + std::to_string(maxval) +
                        "\nTUPLTYPE ANY\nENDHDR\n";
    // Scales an 8-bit value to maxval: at 65535, 128 becomes 128 * 65535 / 255 = 32896, or 0x8080.
    // Reduced to 8 bits this is 128 again, so 16-bit inputs can be held to the same reference.
    const auto put = [&](int v8) {
        const int v = v8 * maxval / 255;
        // PAM stores two-byte samples with the high byte first.
        if (maxval > 255)
            bytes += static_cast<char>(v >> 8);
        bytes += static_cast<char>(v & 255);
    };
    // One turn for each pixel: its own samples first, then the alpha that fills it up to depth. A
    // grey picture at depth 2 gives grey, alpha, grey, alpha.
    for (size_t i = 0; i < picture.samples.size(); i += size_t(picture.channels)) {
        for (int k = 0; k < picture.channels; ++k)
            put(picture.samples[i + size_t(k)]);
        for (int k = picture.channels; k < depth; ++k)
            put(alpha);
    }
    writeBytes(path, bytes);
}

// The RGB rows hold equal components and must still end up with the grey writer. The row with
// opaque 16-bit alpha expects only the note on sample depth, since nothing had to be composed.
const SaveCase kGreyInputs[] = {
    {"png8", "in.png", [](auto& p, auto& g) { writePng(p, g); }},
    {"png16", "in.png", [](auto& p, auto& g) { writePng(p, g, 16); },
     "16-bit samples reduced to 8 bits"},
    {"png_rgb_grey", "in.png", [](auto& p, auto& g) { writePng(p, asRgb(g)); }},
    {"png_interlaced", "in.png", [](auto& p, auto& g) { writePng(p, g, 8, true); }},
    {"tiff_minisblack", "in.tif",
     [](auto& p, auto& g) { writeTiff(p, g, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE); }},
    {"tiff_miniswhite_packbits", "in.tif",
     [](auto& p, auto& g) { writeTiff(p, g, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS); }},
    {"tiff_rgb_lzw", "in.tif",
     [](auto& p, auto& g) { writeTiff(p, asRgb(g), PHOTOMETRIC_RGB, COMPRESSION_LZW); }},
    {"pgm_raw", "in.pgm", [](auto& p, auto& g) { writePnm(p, g); }},
    {"pgm_plain", "in.pgm", [](auto& p, auto& g) { writePnm(p, g, true); }},
    {"ppm_raw_grey", "in.ppm", [](auto& p, auto& g) { writePnm(p, asRgb(g)); }},
    {"pam_grey", "in.pam", [](auto& p, auto& g) { writePam(p, g, 1, 255); }},
    {"pam_grey_opaque_alpha16", "in.pam", [](auto& p, auto& g) { writePam(p, g, 2, 65535); },
     "16-bit samples reduced to 8 bits"},
    // The type is told by content, not by name.
    {"png_named_tif", "in.tif", [](auto& p, auto& g) { writePng(p, g); }},
};

TEST(ToolSave, GreyPictureFromEveryReaderGivesTheWritersOutput) {
    ScratchDir dir;
    const std::string expected = writerOutput(kGrey, dir.path("reference.eps"));
    // An empty reference would equal an empty output and make the comparisons below worthless.
    ASSERT_FALSE(expected.empty());
    for (const SaveCase& c : kGreyInputs) {
        SCOPED_TRACE(c.name);
        const std::string input = dir.path(c.file);
        // Several rows share an input name and overwrite it, but the output is named after the
        // case, so no EPS of an earlier case can be mistaken for this one's.
        const std::string output = dir.path(std::string(c.name) + ".eps");
        c.write(input, kGrey);
        const ToolRun run = runTool({"save", input, output});
        EXPECT_EQ(run.status, 0) << run.err;
        // Without a note standard error must be empty, so a note that is not expected fails the
        // case as well.
        EXPECT_EQ(run.err,
                  c.note == nullptr ? "" : "epsfilter: " + input + ": note: " + c.note + "\n");
        EXPECT_EQ(readBytes(output), expected);
    }
}

TEST(ToolSave, BlackAndWhiteAndTransparentNetpbmInputs) {
    ScratchDir dir;
    // PBM: 1 is black; a plain row may run its digits together; raw rows pad to a byte.
    Picture bilevel = kGrey;
    // One bit a pixel can hold only the two extremes, so the reference is cut the same way: 127
    // becomes black, 128 white.
    for (uint8_t& v : bilevel.samples)
        v = v < 128 ? 0 : 255;
    const std::string expected = writerOutput(bilevel, dir.path("reference.eps"));
    std::string plain = "P1\n61 5\n";
    std::string raw = "P4 61 5\n";
    for (int32_t y = 0; y < bilevel.height; ++y) {
        // 61 pixels need 8 bytes; the last 3 bits are padding and stay 0.
        std::string bits(8, '\0');
        for (int32_t x = 0; x < bilevel.width; ++x) {
            const bool black = bilevel.row(y)[x] == 0;
            plain += black ? '1' : '0';
            // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x80 >> 2 = 0x20 in
            // byte 1.
            if (black)
                bits[size_t(x / 8)] = static_cast<char>(bits[size_t(x / 8)] | 0x80 >> (x % 8));
        }
        plain += '\n';
        raw += bits;
    }
    writeBytes(dir.path("plain.pbm"), plain);
    writeBytes(dir.path("raw.pbm"), raw);
    for (const char* name : {"plain.pbm", "raw.pbm"}) {
        SCOPED_TRACE(name);
        const ToolRun run = runTool({"save", dir.path(name), dir.path("out.eps")});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readBytes(dir.path("out.eps")), expected);
    }

    // PAM alpha is composed over white, as a PNG's is: half-transparent black is mid grey.
    const Picture black{3, 2, 1, std::vector<uint8_t>(6, 0)};
    // Alpha 128 lets 255 - 128 = 127 of the white through and black adds nothing, hence samples of
    // 127 and not 128 in the picture expected below.
    writePam(dir.path("half.pam"), black, 2, 255, 128);
    const Picture mid{3, 2, 1, std::vector<uint8_t>(6, 127)};
    const ToolRun run = runTool({"save", dir.path("half.pam"), dir.path("half.eps")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("note: transparent pixels composed over white"), std::string::npos)
        << run.err;
    EXPECT_EQ(readBytes(dir.path("half.eps")), writerOutput(mid, dir.path("mid.eps")));
}

TEST(ToolSave, ColourInputsReachTheColourWriterAsTheirOwnBitmaps) {
    ScratchDir dir;
    const Picture colour = colourPicture(33, 7);
    // The colour writer has to be named, as writerOutput uses the grey one by default.
    const std::string rgbExpected =
        writerOutput(colour, dir.path("rgb-reference.eps"), {}, Writer::colour);

    // A palette picture: indices 0..5 over six colours, kept as a palette bitmap.
    const std::vector<PaletteEntry> palette = {{0, 0, 255, 0},   {0, 255, 0, 0},     {255, 0, 0, 0},
                                               {10, 200, 30, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}};
    // 68 indices run through 0 to 5 in turn. As 17 is no multiple of 6, each row starts at another
    // entry, so rows in the wrong order would change the output.
    Picture indices{17, 4, 1, {}};
    for (int i = 0; i < 17 * 4; ++i)
        indices.samples.push_back(uint8_t(i % 6));
    const std::string paletteExpected =
        writerOutput(indices, dir.path("palette-reference.eps"), palette, Writer::colour);
    // The same indices over grey entries only: a grey picture, for the grey writer.
    const std::vector<PaletteEntry> greys = {{9, 9, 9, 0},    {200, 200, 200, 0},
                                             {0, 0, 0, 0},    {255, 255, 255, 0},
                                             {77, 77, 77, 0}, {130, 130, 130, 0}};
    const std::string greyPaletteExpected =
        writerOutput(indices, dir.path("grey-palette-reference.eps"), greys);

    // expected refers to one of the three strings above, which must outlive the table.
    struct {
        const char* name;
        std::function<void(const std::string&)> write;
        const std::string& expected;
    } cases[] = {
        {"png_rgb", [&](auto& p) { writePng(p, colour); }, rgbExpected},
        {"png_rgb_interlaced", [&](auto& p) { writePng(p, colour, 8, true); }, rgbExpected},
        {"tiff_rgb", [&](auto& p) { writeTiff(p, colour, PHOTOMETRIC_RGB, COMPRESSION_NONE); },
         rgbExpected},
        {"ppm_plain", [&](auto& p) { writePnm(p, colour, true); }, rgbExpected},
        {"pam_rgb", [&](auto& p) { writePam(p, colour, 3, 255); }, rgbExpected},
        {"pam_rgb_opaque_alpha", [&](auto& p) { writePam(p, colour, 4, 255); }, rgbExpected},
        {"png_palette", [&](auto& p) { writePalettePng(p, indices, palette); }, paletteExpected},
        {"png_palette_grey", [&](auto& p) { writePalettePng(p, indices, greys); },
         greyPaletteExpected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The .in extension says nothing about the format, so the reader has to be chosen by
        // content.
        const std::string input = dir.path(std::string(c.name) + ".in");
        const std::string output = dir.path(std::string(c.name) + ".eps");
        c.write(input);
        const ToolRun run = runTool({"save", input, output});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readBytes(output), c.expected);
        // Guards against a reference and an output that are both empty and therefore equal.
        EXPECT_NE(c.expected, "");
    }
}

TEST(ToolSave, AnRgbPictureIsGreyOnlyIfItsLastPixelIsGreyToo) {
    // Grey up to the last pixel of the last row: the pass that looks for colour must read to
    // the end, and the writer's pass must start again from the top.
    ScratchDir dir;
    Picture picture = asRgb(kGrey);
    // Changes only the blue sample of the very last pixel, by 64. If the search for colour stopped
    // any earlier, the grey writer would be picked and the bytes would differ.
    picture.samples.back() = uint8_t(picture.samples.back() ^ 0x40);
    const std::string expected =
        writerOutput(picture, dir.path("reference.eps"), {}, Writer::colour);
    const struct {
        const char* name;
        std::function<void(const std::string&)> write;
    } cases[] = {
        {"ppm", [&](auto& p) { writePnm(p, picture); }},
        {"png", [&](auto& p) { writePng(p, picture); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir.path(std::string("in.") + c.name);
        c.write(input);
        const ToolRun run = runTool({"save", input, dir.path("out.eps")});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readBytes(dir.path("out.eps")), expected);
    }
}

TEST(ToolSave, AnInputThatEndsWhileTheEpsIsWrittenLeavesTheOldOutput) {
    // The rows are read as the writer asks for them, so these files fail after the output was
    // begun (in the pass that looks for colour, in the preview's pass, or in the writer's):
    // the line names the input, the file that stood under the output's name keeps its
    // content, and nothing is left beside it.
    ScratchDir dir;
    const Picture grey = greyPicture(300, 200);
    const Picture colour = colourPicture(300, 200);
    const Picture greyRgb = asRgb(grey);
    // The returned function keeps a reference to the picture, so it must be given a variable that
    // lives as long as the table, not a temporary.
    const auto cutPnm = [](const Picture& picture) {
        return [&picture](const std::string& path) {
            writePnm(path, picture);
            const std::string bytes = readBytes(path);
            // Half of the file is a little less than 100 of the 200 rows, because the header takes
            // its share of that half. Rows 0 to 98 are whole and row 99 is the one cut short,
            // which is the number in the messages below.
            writeBytes(path, bytes.substr(0, bytes.size() / 2));
        };
    };
    // The Netpbm reasons end in a newline and so fix the message to its end; the PNG row fixes
    // only its beginning. In the PPM of greys no colour turns up before the cut, so the pass that
    // looks for one runs into the missing data itself.
    const struct {
        const char* name;
        const char* file;
        std::function<void(const std::string&)> write;
        std::vector<std::string> options;
        const char* reason;
    } cases[] = {
        {"pgm", "in.pgm", cutPnm(grey), {}, "truncated pixel data (row 99 of 200)\n"},
        {"ppm", "in.ppm", cutPnm(colour), {}, "truncated pixel data (row 99 of 200)\n"},
        {"ppm of greys", "in.ppm", cutPnm(greyRgb), {}, "truncated pixel data (row 99 of 200)\n"},
        {"ppm with a preview",
         "in.ppm",
         cutPnm(colour),
         {"--preview", "tiff"},
         "truncated pixel data (row 99 of 200)\n"},
        {"png",
         "in.png",
         [&](const std::string& path) {
             writePng(path, colour);
             const std::string bytes = readBytes(path);
             writeBytes(path, bytes.substr(0, bytes.size() / 2));
         },
         {},
         "PNG: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir.path(c.file);
        const std::string output = dir.path("kept.eps");
        c.write(input);
        writeBytes(output, "earlier content");
        // Taken after the input and the old output are written, so both belong to the expected
        // listing.
        const std::vector<std::string> before = dir.entries();
        std::vector<std::string> arguments = {"save"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {input, output});
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("epsfilter: " + input + ": " + c.reason, 0), 0u) << run.err;
        // Exactly one newline means that the failure is the only thing reported, with no note
        // beside it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(readBytes(output), "earlier content");
        EXPECT_EQ(dir.entries(), before) << "something was left behind";
    }
}

TEST(ToolSave, SavingOverALongerFileLeavesOnlyTheNewContent) {
    ScratchDir dir;
    const std::string input = dir.path("in.pgm");
    const std::string output = dir.path("out.eps");
    writePnm(input, kGrey);
    // Far longer than the EPS of 61 x 5 pixels, so if the old file were written over in place, a
    // tail of x would remain and break the equality.
    writeBytes(output, std::string(100000, 'x'));
    const ToolRun run = runTool({"save", input, output});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readBytes(output), writerOutput(kGrey, dir.path("reference.eps")));
}

TEST(ToolSave, GreyForcesTheModulesGreyWriter) {
    ScratchDir dir;
    const Picture colour = colourPicture(33, 7);
    const std::string input = dir.path("in.ppm");
    const std::string output = dir.path("out.eps");
    writePnm(input, colour);
    const ToolRun run = runTool({"save", "--grey", input, output});
    EXPECT_EQ(run.status, 0) << run.err;
    // The reference is given the colour picture too, with the default grey writer, so turning
    // colour into grey is left to the module on both sides.
    EXPECT_EQ(readBytes(output), writerOutput(colour, dir.path("reference.eps")));
}

TEST(ToolSave, OptionsThatDoNotGoTogetherAreAWrongCommandLine) {
    ScratchDir dir;
    const std::string input = dir.path("in.ppm");
    const std::string output = dir.path("out.eps");
    writePnm(input, colourPicture(3, 2));
    // A preview's size and compression mean something only with --preview, and --dpi does not go
    // with --grey. The other rows give a value that is unknown or below the range.
    const struct {
        std::vector<std::string> options;
        const char* names; // what the message must mention
    } cases[] = {
        {{"--grey", "--dpi", "300"}, "--dpi"},
        {{"--preview-size", "100"}, "--preview-size"},
        {{"--preview-compression", "packbits"}, "--preview-compression"},
        {{"--preview", "png"}, "--preview"},
        {{"--dpi", "0"}, "--dpi"},
        {{"--preview", "tiff", "--preview-size", "0"}, "--preview-size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names);
        std::vector<std::string> arguments = {"save"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {input, output});
        const ToolRun run = runTool(arguments);
        // Status 2 marks a wrong command line, unlike the 1 of a run that fails. The input is
        // valid, so only the options can be the cause.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.names), std::string::npos) << run.err;
        EXPECT_FALSE(testsupport::fileExists(output));
    }
}

TEST(ToolSave, APictureTheFileCannotDescribeIsRefusedBeforeWriting) {
    // At 1 dpi, 30 million pixels are 2.16 billion points, beyond what a bounding box holds.
    ScratchDir dir;
    const std::string input = dir.path("wide.pgm");
    const std::string output = dir.path("out.eps");
    // The input is complete, one byte for each of its 30000000 pixels, so the refusal cannot come
    // from missing data. 30000000 * 72 = 2160000000 points exceed 2147483647, the largest signed
    // 32-bit number.
    writeBytes(input, "P5 30000000 1 255\n" + std::string(30000000, '\x80'));
    const ToolRun run = runTool({"save", "--dpi", "1", input, output});
    EXPECT_EQ(run.status, 1);
    // The line names the output, since the picture was readable and it is the EPS that cannot
    // describe it.
    EXPECT_EQ(run.err, "epsfilter: " + output +
                           ": cannot write EPS: a 30000000 x 1 picture at 1 dpi is larger than a "
                           "bounding box can hold; give a larger --dpi\n");
    EXPECT_FALSE(testsupport::fileExists(output));
}

TEST(ToolSave, ADosEpsFileIsRefusedWhereItsHeaderCannotBeWrittenLast) {
    ScratchDir dir;
    const std::string input = dir.path("in.ppm");
    writePnm(input, colourPicture(3, 2));
    // The command line itself is well formed, so the status is 1 and not 2; what stands in the way
    // is the kind of output, which the message names.
    const ToolRun run = runTool({"save", "--preview", "tiff", input, "/dev/null"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "epsfilter: /dev/null: cannot write a DOS EPS file to a pipe or device: its "
                       "header is written last; give a file name\n");
}

} // namespace
} // namespace clitest
