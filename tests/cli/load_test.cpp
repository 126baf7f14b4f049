// epsfilter load: what the tool writes for each kind of bitmap the EPS module delivers.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>

#include "tests/cli/cli_support.h"

namespace clitest {
namespace {

// The tests here load an EPS into PNG, PPM, PGM or PAM, decode what was written and compare it
// with the samples the EPS was made from. Grey pictures come from the tool's own save, while the
// bit depths and colour spaces that need exact operands come from hexEps, which puts each row
// through hexRow as two digits a byte, high half first. Large pictures cover disk use, the
// threaded PNG writer and the removal of a partly written output.
std::string hexRow(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text + "\r\n";
}

// A text EPS with one image statement of the given operands and the rows as hex lines.
std::string hexEps(int width, int height, const std::string& operands,
                   const std::vector<std::vector<uint8_t>>& rows) {
    // The operands begin with the bit depth and carry a matrix that repeats the size, so the
    // caller must keep them in step: width 10 with three rows goes with [10 0 0 -3 0 3]. The
    // negative height means that the first row is the top one.
    std::string text = "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 " + std::to_string(width) +
                       " " + std::to_string(height) + "\r\n" + std::to_string(width) + " " +
                       std::to_string(height) + " " + operands + "\r\n";
    // Rows are written as given, so for depths below 8 the caller packs the pixels and fills up
    // the last byte.
    for (const auto& row : rows)
        text += hexRow(row);
    return text + "showpage\r\n%%EOF\r\n";
}

TEST(ToolLoad, GreyRoundTripThroughPgmAndPng) {
    ScratchDir dir;
    const Picture grey = greyPicture(61, 5);
    writePnm(dir.path("in.pgm"), grey);
    ASSERT_EQ(runTool({"save", dir.path("in.pgm"), dir.path("x.eps")}).status, 0);

    const ToolRun toPgm = runTool({"load", dir.path("x.eps"), dir.path("back.pgm")});
    ASSERT_EQ(toPgm.status, 0) << toPgm.err;
    const DecodedPnm pgm = readPnm(dir.path("back.pgm"));
    EXPECT_EQ(pgm.magic, "P5");
    EXPECT_EQ(pgm.width, 61);
    EXPECT_EQ(pgm.height, 5);
    EXPECT_EQ(pgm.maxval, 255);
    EXPECT_EQ(pgm.samples, std::string(grey.samples.begin(), grey.samples.end()));

    const ToolRun toPng = runTool({"load", dir.path("x.eps"), dir.path("back.png")});
    ASSERT_EQ(toPng.status, 0) << toPng.err;
    const DecodedPng png = readPng(dir.path("back.png"));
    // The decoder's 8-bit bitmap carries a palette of 256 greys: the PNG is grey, as the input.
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_TRUE(png.palette.empty());
    ASSERT_EQ(png.rows.size(), 5u);
    for (int32_t y = 0; y < 5; ++y)
        EXPECT_EQ(png.rows[y], std::vector<uint8_t>(grey.row(y), grey.row(y) + 61)) << y;

    // And back again: the PNG saves to the same EPS.
    ASSERT_EQ(runTool({"save", dir.path("back.png"), dir.path("again.eps")}).status, 0);
    EXPECT_EQ(readBytes(dir.path("again.eps")), readBytes(dir.path("x.eps")));
}

// Outputs large enough that their disk is booked before they are written: the same bytes, and
// no disk held past their end.
TEST(ToolLoad, LargePgmIsExactAndHoldsNoDiskPastItsEnd) {
    ScratchDir dir;
    // The odd width matters: padding bytes written along with a row would shift the samples after
    // it and make the comparison fail.
    const Picture grey = greyPicture(3001, 3000); // 9 MB of samples
    writePnm(dir.path("in.pgm"), grey);
    ASSERT_EQ(runTool({"save", dir.path("in.pgm"), dir.path("x.eps")}).status, 0);
    const ToolRun load = runTool({"load", dir.path("x.eps"), dir.path("back.pgm")});
    ASSERT_EQ(load.status, 0) << load.err;

    const DecodedPnm pgm = readPnm(dir.path("back.pgm"));
    EXPECT_EQ(pgm.width, 3001);
    EXPECT_EQ(pgm.height, 3000);
    // Compared inside EXPECT_TRUE so that a failure prints one sentence and not two strings of 9
    // MB.
    EXPECT_TRUE(pgm.samples == std::string(grey.samples.begin(), grey.samples.end()))
        << "the samples differ from those saved";
    struct stat info {};
    ASSERT_EQ(stat(dir.path("back.pgm").c_str(), &info), 0);
    // The size is rounded up to whole 4096-byte blocks: 9003017 bytes become 9007104. Since
    // st_blocks counts units of 512 bytes, the check below converts it, and it allows 256 KiB on
    // top.
    const int64_t ownBytes = (static_cast<int64_t>(info.st_size) + 4095) / 4096 * 4096;
    EXPECT_LE(static_cast<int64_t>(info.st_blocks) * 512, ownBytes + 256 * 1024);
}

// Grey palettes are written as grey: at their depth when the indices are the PNG's own grey
// levels (1-bit black and white), else as the 8-bit levels of the palette (the decoder's 4-bit
// greys are i * 16, not PNG's i * 17).
TEST(ToolLoad, IndexedGreyDepthsBecomeGreyLosslessly) {
    ScratchDir dir;
    struct {
        const char* operands;
        int width;
        int bitDepth;
        std::vector<std::vector<uint8_t>> rows;
        int pngDepth;
        std::vector<std::vector<uint8_t>> pngRows;
    } cases[] = {
        {"1 [10 0 0 -3 0 3] {currentfile picstr readhexstring pop} image",
         10,
         1,
         {{0xA5, 0xC0}, {0xFF, 0x40}, {0x01, 0x80}},
         1,
         {{0xA5, 0xC0}, {0xFF, 0x40}, {0x01, 0x80}}},
        {"4 [5 0 0 -2 0 2] {currentfile picstr readhexstring pop} image",
         5,
         4,
         {{0x01, 0x23, 0xF0}, {0xFE, 0xDC, 0x70}},
         8,
         {{0, 16, 32, 48, 240}, {240, 224, 208, 192, 112}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bitDepth);
        const int height = int(c.rows.size());
        const std::string eps = dir.path("in" + std::to_string(c.bitDepth) + ".eps");
        writeBytes(eps, hexEps(c.width, height, c.operands, c.rows));
        const std::string out = dir.path("out" + std::to_string(c.bitDepth) + ".png");
        const ToolRun run = runTool({"load", eps, out});
        ASSERT_EQ(run.status, 0) << run.err;
        const DecodedPng png = readPng(out);
        EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_GRAY);
        EXPECT_EQ(png.bitDepth, c.pngDepth);
        EXPECT_EQ(png.rows, c.pngRows);
    }
}

TEST(ToolLoad, ColourAndCmykBecomeRgb) {
    ScratchDir dir;
    const std::vector<std::vector<uint8_t>> rgb = {{255, 0, 0, 0, 255, 0, 0, 0, 255},
                                                   {12, 34, 56, 200, 100, 50, 255, 255, 255}};
    // Cyan, magenta, yellow, black; sums past 255 clamp to no light.
    const std::vector<std::vector<uint8_t>> cmyk = {{255, 0, 0, 0, 0, 0, 0, 255, 100, 50, 0, 20},
                                                    {200, 200, 200, 100, 0, 0, 0, 0, 1, 2, 3, 4}};
    const std::string rgbEps = dir.path("rgb.eps");
    const std::string cmykEps = dir.path("cmyk.eps");
    // With false, one procedure supplies all components interleaved; the number after it, 3 here
    // and 4 below, tells RGB from CMYK.
    writeBytes(rgbEps, hexEps(3, 2,
                              "8 [3 0 0 -2 0 2] {currentfile picstr readhexstring pop} false 3 "
                              "colorimage",
                              rgb));
    writeBytes(cmykEps, hexEps(3, 2,
                               "8 [3 0 0 -2 0 2] {currentfile picstr readhexstring pop} false 4 "
                               "colorimage",
                               cmyk));
    std::vector<std::vector<uint8_t>> cmykAsRgb;
    for (const auto& row : cmyk) {
        std::vector<uint8_t> out;
        // Four ink bytes become three light bytes, with black added to each ink. The pixel 100,
        // 50, 0, 20 gives 135, 185, 235, and 200, 200, 200, 100 reaches 300 in each sum, is held
        // at 255 and ends as 0, 0, 0.
        for (size_t x = 0; x < row.size(); x += 4) {
            for (int c = 0; c < 3; ++c)
                out.push_back(uint8_t(255 - std::min(255, row[x + c] + row[x + 3])));
        }
        cmykAsRgb.push_back(out);
    }

    for (const auto& [eps, expected] : {std::pair{rgbEps, rgb}, std::pair{cmykEps, cmykAsRgb}}) {
        SCOPED_TRACE(eps);
        const ToolRun toPng = runTool({"load", eps, eps + ".png"});
        ASSERT_EQ(toPng.status, 0) << toPng.err;
        const DecodedPng png = readPng(eps + ".png");
        EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
        EXPECT_EQ(png.bitDepth, 8);
        EXPECT_EQ(png.rows, expected);

        // The PPM is checked against the same expected rows, not against the PNG, so each writer
        // has to be right by itself.
        const ToolRun toPpm = runTool({"load", eps, eps + ".ppm"});
        ASSERT_EQ(toPpm.status, 0) << toPpm.err;
        const DecodedPnm ppm = readPnm(eps + ".ppm");
        EXPECT_EQ(ppm.magic, "P6");
        EXPECT_EQ(ppm.width, 3);
        EXPECT_EQ(ppm.height, 2);
        EXPECT_EQ(ppm.maxval, 255);
        std::string samples;
        for (const auto& row : expected)
            samples.append(row.begin(), row.end());
        EXPECT_EQ(ppm.samples, samples);
    }
}

// A colour picture large enough for the PNG writer's worker threads: the file is valid for
// pngcheck and holds the pixels of the PPM the tool writes of the same EPS.
TEST(ToolLoad, LargeColourPngHoldsThePpmsPixels) {
    ScratchDir dir;
    const Picture colour = colourPicture(1500, 1100);
    std::vector<std::vector<uint8_t>> rows;
    // Each row is 3 x 1500 = 4500 bytes, copied out of the picture because hexEps takes separate
    // rows.
    for (int32_t y = 0; y < colour.height; ++y)
        rows.emplace_back(colour.row(y), colour.row(y) + 3 * colour.width);
    const std::string eps = dir.path("large.eps");
    // The matrix in the operands spells out 1500 and 1100, so it has to change together with the
    // picture's size above.
    writeBytes(eps, hexEps(colour.width, colour.height,
                           "8 [1500 0 0 -1100 0 1100] {currentfile picstr readhexstring pop} "
                           "false 3 colorimage",
                           rows));
    const ToolRun toPng = runTool({"load", eps, dir.path("large.png")});
    ASSERT_EQ(toPng.status, 0) << toPng.err;
    const ToolRun toPpm = runTool({"load", eps, dir.path("large.ppm")});
    ASSERT_EQ(toPpm.status, 0) << toPpm.err;

    const DecodedPng png = readPng(dir.path("large.png"));
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
    std::string pngSamples;
    for (const auto& row : png.rows)
        pngSamples.append(row.begin(), row.end());
    EXPECT_EQ(pngSamples, readPnm(dir.path("large.ppm")).samples);
    // Comparing with the source as well catches an error that both outputs have in common.
    EXPECT_EQ(pngSamples, std::string(colour.samples.begin(), colour.samples.end()));
    // The shell's status is also non-zero when pngcheck is not installed, so the test needs that
    // program.
    EXPECT_EQ(std::system(("pngcheck -q " + dir.path("large.png") + " >/dev/null").c_str()), 0);
}

// --png-level small gives the same pixels in a smaller file than the fast default.
TEST(ToolLoad, PngLevelSmallKeepsThePixelsInASmallerFile) {
    ScratchDir dir;
    const Picture colour = colourPicture(300, 200);
    writePnm(dir.path("in.ppm"), colour);
    const std::string eps = dir.path("colour.eps");
    ASSERT_EQ(runTool({"save", dir.path("in.ppm"), eps}).status, 0);
    const ToolRun fast = runTool({"load", eps, dir.path("fast.png")});
    ASSERT_EQ(fast.status, 0) << fast.err;
    const ToolRun small = runTool({"load", "--png-level", "small", eps, dir.path("small.png")});
    ASSERT_EQ(small.status, 0) << small.err;
    // These are the rows as stored in each PNG, so the two files must also agree in how they
    // represent the pixels, not just in how they look.
    EXPECT_EQ(readPng(dir.path("small.png")).rows, readPng(dir.path("fast.png")).rows);
    EXPECT_LT(readBytes(dir.path("small.png")).size(), readBytes(dir.path("fast.png")).size());
}

// Rows already written when the file turns out short: the load fails with the module's result
// and nothing is left where the output would have been, for every type written row by row.
TEST(ToolLoad, AFileThatEndsEarlyLeavesNoOutput) {
    ScratchDir dir;
    const Picture colour = colourPicture(1500, 1100);
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t y = 0; y < colour.height; ++y)
        rows.emplace_back(colour.row(y), colour.row(y) + 3 * colour.width);
    std::string text = hexEps(colour.width, colour.height,
                              "8 [1500 0 0 -1100 0 1100] {currentfile picstr readhexstring pop} "
                              "false 3 colorimage",
                              rows);
    // A row takes 9002 characters with its line end, so two thirds of the text hold about 733 of
    // the 1100 rows. The cut thus comes long after the first rows could be written.
    text.resize(text.size() * 2 / 3);
    const std::string eps = dir.path("short.eps");
    writeBytes(eps, text);
    // Taken once the shortened EPS exists, or that file itself would count as a leftover.
    const std::vector<std::string> before = dir.entries();
    for (const char* name : {"out.png", "out.ppm", "out.pam"}) {
        SCOPED_TRACE(name);
        const ToolRun run = runTool({"load", eps, dir.path(name)});
        EXPECT_EQ(run.status, 1);
        // The result's name shows that the load failed while reading the data, not because the
        // file was refused as unknown.
        EXPECT_NE(run.err.find("RC_READ_FAILED"), std::string::npos) << run.err;
        EXPECT_EQ(dir.entries(), before);
    }
}

} // namespace
} // namespace clitest
