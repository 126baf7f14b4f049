// What save does with what an EPS image cannot hold, for files that Pillow and ImageMagick
// write at test time: transparency is composed over white with one note, samples of 16 bits
// are reduced to 8 with one note, and a CMYK TIFF stays CMYK.
#include <cstdlib>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/reference_decoders.h"

namespace e2e {
namespace {

// Debian's Pillow loads in Debian's Python.
constexpr const char* kPython = "/usr/bin/python3";

// Importing the module in the same interpreter that later runs the scripts shows that both are
// usable; a failed import exits with a nonzero code.
bool havePillow(const std::string& tmpDir) {
    return runProgram({kPython, "-c", "import PIL"}, tmpDir).exitCode == 0;
}

// "(x, y) channel c: a != b" for the first sample that differs by more than tolerance, a size
// mismatch, or "" when they agree.
std::string firstDifferenceBeyond(const Image& actual, const Image& expected, int tolerance) {
    // Checking the sizes first lets the loop index both pictures with one counter.
    if (actual.width != expected.width || actual.height != expected.height ||
        actual.rgb.size() != expected.rgb.size())
        return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
               " != " + std::to_string(expected.width) + "x" + std::to_string(expected.height);
    for (size_t i = 0; i < actual.rgb.size(); ++i) {
        if (std::abs(int(actual.rgb[i]) - int(expected.rgb[i])) > tolerance) {
            // For a width of 23, sample 70 belongs to pixel 23, reported as (0, 1) channel 1.
            const size_t pixel = i / 3;
            return "(" + std::to_string(pixel % actual.width) + ", " +
                   std::to_string(pixel / actual.width) + ") channel " + std::to_string(i % 3) +
                   ": " + std::to_string(actual.rgb[i]) + " != " + std::to_string(expected.rgb[i]);
        }
    }
    return "";
}

// Writes a picture in the given Pillow mode with alpha from 0 to 255, and the picture as
// Pillow composes it over white, as raw RGB.
constexpr const char* kTransparentPicture = R"(
import sys
from PIL import Image
kind, width, height, out, flat = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
opaque = kind.endswith('-opaque')
pixels = [((x * 37 + y * 11) % 256, ((x * 13) ^ (y * 7)) % 256, (x * 5 + y * 90) % 256,
           255 if opaque else (x * 50 + y * 30) % 256 if (x + y) % 5 else (0, 255)[x % 2])
          for y in range(height) for x in range(width)]
picture = Image.new('RGBA', (width, height))
picture.putdata(pixels)
if kind.startswith('LA'):
    picture.convert('LA').save(out)
elif kind.startswith('P'):
    indexed = picture.convert('RGB').quantize(16)
    indexed.save(out, transparency=3)
else:
    picture.save(out)
white = Image.new('RGBA', (width, height), (255, 255, 255, 255))
composed = Image.alpha_composite(white, Image.open(out).convert('RGBA')).convert('RGB')
open(flat, 'wb').write(composed.tobytes())
)";

// Compared as part of the tool's whole error output, so the wording must match the tool's exactly.
constexpr const char* kTransparencyNote =
    "note: transparent pixels composed over white (EPS images have no transparency)";

// Shares the round trip through the tool between tests. Each call reuses the same output names and
// replaces the stored file information, so results must be checked before the next call.
class SaveInputsTest : public E2eTest {
  protected:
    // save, then load the EPS back through the tool as PPM; the run of save.
    ProgramRun saveAndLoad(const std::string& input, Image* loaded) {
        const std::string eps = path("out.eps");
        const ProgramRun save = epsfilter({"save", input, eps});
        // A failure is recorded without stopping here, because the fatal assertions cannot be used
        // in a function that returns a value.
        EXPECT_EQ(save.exitCode, 0) << describe(save);
        const std::string back = path("back.ppm");
        const ProgramRun load = epsfilter({"load", eps, back});
        EXPECT_EQ(load.exitCode, 0) << describe(load);
        *loaded = decodePnm(readFile(back));
        // The decoded RGB samples cannot tell a grey file from a colour one, so the saved depth is
        // taken from the filter chain's information.
        info_ = loadWithChain(eps, 0, 0, false).info;
        return save;
    }
    // Builds the complete expected error output, newline included; a repeated note or an
    // additional message therefore fails the comparison.
    std::string noteLine(const std::string& input, const std::string& note) const {
        return "epsfilter: " + input + ": " + note + "\n";
    }
    FileInfoRecord info_{};
};

TEST_F(SaveInputsTest, TransparencyIsComposedOverWhiteWithOneNote) {
    if (!havePillow(path(".")))
        GTEST_SKIP() << "needs Debian's python3 with python3-pil (scripts/setup.sh)";
    // The opaque case still has an alpha channel, but with 255 throughout: having the channel must
    // not be enough to cause the note. The palette case makes one index transparent instead of
    // storing alpha per pixel.
    struct Case {
        const char* kind;
        const char* file;
        int32_t savedBits; // grey pictures stay grey
        bool note;
    } cases[] = {
        {"RGBA", "in.png", 24, true},
        {"LA", "in.png", 8, true},
        {"P", "in.png", 24, true},
        {"RGBA", "in.tif", 24, true},
        {"RGBA-opaque", "in.png", 24, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.file);
        const std::string input = path(c.file);
        const std::string flat = path("flat.rgb");
        // The script composes the file it has just saved, reopened, rather than its original
        // pixels. Changes made by palette reduction or grey conversion are thus in the reference
        // as well.
        const ProgramRun made =
            tool({kPython, "-c", kTransparentPicture, c.kind, "23", "9", input, flat});
        ASSERT_EQ(made.exitCode, 0) << describe(made);
        Image loaded;
        const ProgramRun save = saveAndLoad(input, &loaded);
        EXPECT_EQ(save.err, c.note ? noteLine(input, kTransparencyNote) : "");
        EXPECT_EQ(info_.bitsPerPixel, c.savedBits);
        // The script writes bare samples without a header, so the size is repeated here: 23 x 9 x
        // 3 = 621 bytes.
        const Image expected{23, 9, readFile(flat)};
        // One step of difference is accepted, since two programs may round the blend with white
        // differently.
        EXPECT_EQ(firstDifferenceBeyond(loaded, expected, 1), "");
    }
    EXPECT_TRUE(nothingHeld());
}

TEST_F(SaveInputsTest, SixteenBitSamplesAreReducedToEightWithOneNote) {
    if (!onPath("convert-im6.q16"))
        GTEST_SKIP() << "needs ImageMagick (scripts/setup.sh)";
    // Big-endian 16-bit samples that are not multiples of 257, so that the low byte counts.
    const int32_t width = 19, height = 4;
    Bytes raw;
    for (int32_t i = 0; i < width * height * 3; ++i) {
        // The cast wraps modulo 65536, spreading the samples over the range. Sample 1 is 2808,
        // stored as 0x0A 0xF8: dropping the low byte gives 10, while scaling by 1/257 gives about
        // 10.9.
        const uint16_t sample = uint16_t(i * 2731 + 77);
        raw.push_back(uint8_t(sample >> 8));
        raw.push_back(uint8_t(sample));
    }
    writeFile(path("in.rgb16"), raw);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // The prefix picks the output format explicitly; PNG48 keeps 16 bits in each of the three
    // channels.
    const struct {
        const char* coder;
        const char* file;
    } outputs[] = {{"PNG48:", "in.png"}, {"TIFF:", "in.tif"}, {"PPM:", "in.ppm"}};
    for (const auto& output : outputs) {
        SCOPED_TRACE(output.file);
        const std::string input = path(output.file);
        const ProgramRun made = tool({"convert-im6.q16", "-size", size, "-depth", "16",
                                      "rgb:" + path("in.rgb16"), output.coder + input});
        ASSERT_EQ(made.exitCode, 0) << describe(made);
        // The reference is reduced from the same file that save reads, so both start from
        // identical samples.
        const ProgramRun reference = tool({"convert-im6.q16", input, "-depth", "8", "ppm:-"});
        ASSERT_EQ(reference.exitCode, 0) << describe(reference);
        Image loaded;
        const ProgramRun save = saveAndLoad(input, &loaded);
        EXPECT_EQ(save.err, noteLine(input, "note: 16-bit samples reduced to 8 bits"));
        // The tolerance of 1 admits either truncation or rounding, such as 10 or 11 for the sample
        // 2808.
        EXPECT_EQ(firstDifferenceBeyond(loaded, decodePnm(reference.out), 1), "");
    }
}

TEST_F(SaveInputsTest, CmykTiffStaysCmyk) {
    // Pillow is needed only at the end, to read the samples out of the page that Ghostscript
    // renders.
    if (!onPath("convert-im6.q16") || !onPath("gs") || !havePillow(path(".")))
        GTEST_SKIP() << "needs ImageMagick, Ghostscript and Pillow (scripts/setup.sh)";
    Bytes cmyk;
    // The four inks of a pixel differ, and each ink moves by 31 from pixel to pixel: 0, 71, 142,
    // 213, then 31, 102, 173, 244. Swapped channels or shifted pixels would therefore show.
    for (int32_t i = 0; i < 13 * 5 * 4; ++i)
        cmyk.push_back(uint8_t(i * 71 + (i / 4) * 3));
    writeFile(path("in.cmyk"), cmyk);
    const std::string input = path("in.tif");
    const ProgramRun made = tool({"convert-im6.q16", "-size", "13x5", "-depth", "8",
                                  "cmyk:" + path("in.cmyk"), "TIFF:" + input});
    ASSERT_EQ(made.exitCode, 0) << describe(made);
    const std::string eps = path("out.eps");
    const ProgramRun save = epsfilter({"save", input, eps});
    ASSERT_EQ(save.exitCode, 0) << describe(save);
    // CMYK needs no reduction, so save must stay silent.
    EXPECT_EQ(save.err, "");
    const ChainLoad probe = loadWithChain(eps, 0, 0, false);
    EXPECT_EQ(probe.info.format, FMT_EPS_HEXIMAGE);
    // Four samples of 8 bits; a conversion to RGB would report 24.
    EXPECT_EQ(probe.info.bitsPerPixel, 32);

    // Ghostscript's CMYK device keeps DeviceCMYK samples as they are.
    const std::string rendered = path("gs.tif");
    std::vector<std::string> gs = gsCommand(eps, rendered);
    // Without the swap the page would be rendered as RGB, with three samples per pixel instead of
    // four.
    for (std::string& argument : gs) {
        if (argument == "-sDEVICE=ppmraw")
            argument = "-sDEVICE=tiff32nc";
    }
    const ProgramRun render = tool(gs);
    ASSERT_EQ(render.exitCode, 0) << describe(render);
    // Pillow yields the decoded samples without the TIFF structure, so they can be compared with
    // the raw input.
    const ProgramRun samples = tool({kPython, "-c",
                                     "import sys; from PIL import Image; "
                                     "sys.stdout.buffer.write(Image.open(sys.argv[1]).tobytes())",
                                     rendered});
    ASSERT_EQ(samples.exitCode, 0) << describe(samples);
    // No tolerance here: all 260 bytes must match, which also requires the page to be 13 by 5
    // pixels at the command's default resolution.
    EXPECT_TRUE(samples.out == cmyk);
}

} // namespace
} // namespace e2e
