// What load writes by the output's extension or --to, read back by independent decoders
// (libtiff, and the netpbm formats' headers by hand), and save's check of its output's name.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <sstream>

#include "tests/cli/cli_support.h"

namespace clitest {
namespace {

// Any of the formats load writes, as rows of 8-bit samples.
struct Decoded {
    // A maxval other than 255 is added to this text, as in "P5 maxval 65535", so a file of another
    // depth fails the comparison of kinds.
    std::string kind; // "P5", "P6", "P7 GRAYSCALE", "P7 RGB", "TIFF"
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    std::string samples;
};

// Reads the header as words, key then value in whatever order, and takes all that follows ENDHDR
// as samples. Their count is not checked against the width, height and depth here; the test's
// comparison of samples finds a short or long file.
Decoded decodePam(const std::string& bytes) {
    Decoded d;
    std::istringstream in(bytes);
    std::string key;
    std::string tupleType;
    int maxval = 0;
    in >> key; // P7
    while (in >> key && key != "ENDHDR") {
        if (key == "WIDTH")
            in >> d.width;
        else if (key == "HEIGHT")
            in >> d.height;
        else if (key == "DEPTH")
            in >> d.channels;
        else if (key == "MAXVAL")
            in >> maxval;
        else if (key == "TUPLTYPE")
            in >> tupleType;
    }
    // Extraction stops before the newline that ends ENDHDR. Left in the stream, it would become
    // the first sample and shift the rest by one.
    in.get();
    d.kind = "P7 " + tupleType + (maxval == 255 ? "" : " maxval " + std::to_string(maxval));
    // Copied through the buffer because >> would skip samples whose values are whitespace, such as
    // 10 or 32.
    std::ostringstream rest;
    rest << in.rdbuf();
    d.samples = rest.str();
    return d;
}

// Takes only 8-bit grey with black as zero, or 8-bit RGB. For a file that does not open or has
// another layout the sizes stay 0, so the test fails on the width while the kind still says TIFF.
Decoded decodeTiff(const std::string& path) {
    Decoded d;
    d.kind = "TIFF";
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr)
        return d;
    uint32_t width = 0, height = 0;
    uint16_t channels = 0, bits = 0, photometric = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // A TIFF may omit these two tags; libtiff then supplies 1 for both, and 1 bit is turned down
    // below.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &channels);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    if (bits == 8 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_RGB)) {
        d.width = int32_t(width);
        d.height = int32_t(height);
        d.channels = channels;
        std::string row(size_t(width) * channels, '\0');
        for (uint32_t y = 0; y < height; ++y) {
            // A row that fails to read leaves the samples short, which the comparison reports, and
            // the break still reaches TIFFClose.
            if (TIFFReadScanline(tiff, row.data(), y, 0) != 1)
                break;
            d.samples += row;
        }
    }
    TIFFClose(tiff);
    return d;
}

// Goes by the leading bytes and not by the name, since some cases pair a name with another type:
// out.png holds a TIFF and one out.tif a PPM.
Decoded decode(const std::string& path) {
    const std::string bytes = readBytes(path);
    if (bytes.rfind("P7", 0) == 0)
        return decodePam(bytes);
    // A big-endian TIFF has a zero byte after MM, which would end the literal, so two letters are
    // all that is compared.
    if (bytes.rfind("II*", 0) == 0 || bytes.rfind("MM", 0) == 0)
        return decodeTiff(path);
    const DecodedPnm pnm = readPnm(path);
    return Decoded{pnm.magic + (pnm.maxval == 255 ? "" : " maxval " + std::to_string(pnm.maxval)),
                   pnm.width, pnm.height, pnm.magic == "P5" ? 1 : 3, pnm.samples};
}

TEST(ToolOutputTypes, EachTypeHoldsThePictureAsTheNameOrToTells) {
    ScratchDir dir;
    const Picture grey = greyPicture(61, 5);
    const Picture colour = colourPicture(9, 4);
    writePnm(dir.path("grey.pgm"), grey);
    writePnm(dir.path("colour.ppm"), colour);
    ASSERT_EQ(runTool({"save", dir.path("grey.pgm"), dir.path("grey.eps")}).status, 0);
    ASSERT_EQ(runTool({"save", dir.path("colour.ppm"), dir.path("colour.eps")}).status, 0);
    struct {
        std::string output;
        std::string to;         // --to, or none
        std::string greyKind;   // what a grey picture becomes
        std::string colourKind; // and a colour one ("" when the type refuses colour)
    } cases[] = {
        {"out.pgm", "", "P5", ""},
        {"out.ppm", "", "P6", "P6"},
        {"out.pnm", "", "P5", "P6"},
        {"out.pam", "", "P7 GRAYSCALE", "P7 RGB"},
        {"out.tif", "", "TIFF", "TIFF"},
        {"out.TIFF", "", "TIFF", "TIFF"},
        {"picture", "pam", "P7 GRAYSCALE", "P7 RGB"},
        {"out.png", "TIFF", "TIFF", "TIFF"}, // --to over the extension
        {"out.tif", "ppm", "P6", "P6"},
    };
    for (const auto& c : cases) {
        for (const Picture* picture : {&grey, &colour}) {
            const bool isGrey = picture == &grey;
            const std::string kind = isGrey ? c.greyKind : c.colourKind;
            if (kind.empty())
                continue;
            SCOPED_TRACE(c.output + " " + c.to + (isGrey ? " grey" : " colour"));
            const std::string output = dir.path(c.output);
            std::vector<std::string> args{"load", dir.path(isGrey ? "grey.eps" : "colour.eps"),
                                          output};
            if (!c.to.empty())
                args.insert(args.end(), {"--to", c.to});
            const ToolRun run = runTool(args);
            ASSERT_EQ(run.status, 0) << run.err;
            // PPM holds grey as RGB.
            const Picture expected = isGrey && kind == "P6" ? asRgb(grey) : *picture;
            const Decoded d = decode(output);
            EXPECT_EQ(d.kind, kind);
            EXPECT_EQ(d.width, expected.width);
            EXPECT_EQ(d.height, expected.height);
            EXPECT_EQ(d.channels, expected.channels);
            // Compared as a bool so that a mismatch does not print the binary samples.
            EXPECT_TRUE(d.samples == std::string(expected.samples.begin(), expected.samples.end()));
            // out.tif serves two cases, and a name may take grey and then colour, so a leftover
            // file could be decoded as the next run's result.
            std::filesystem::remove(output);
        }
    }
}

TEST(ToolOutputTypes, TiffNeedsAFileItCanSeekIn) {
    ScratchDir dir;
    writePnm(dir.path("grey.pgm"), greyPicture(8, 2));
    ASSERT_EQ(runTool({"save", dir.path("grey.pgm"), dir.path("grey.eps")}).status, 0);
    ToolStreams streams;
    streams.outputPipe = true;
    const ToolRun run =
        runTool({"load", dir.path("grey.eps"), "/dev/stdout", "--to", "tiff"}, streams);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "epsfilter: /dev/stdout: TIFF is written only to a file, not to a pipe or "
                       "device\n");
}

TEST(ToolOutputTypes, SaveWritesEpsUnderOtherNamesOnlyWhenForced) {
    ScratchDir dir;
    writePnm(dir.path("grey.pgm"), greyPicture(8, 2));
    ASSERT_EQ(runTool({"save", dir.path("grey.pgm"), dir.path("ref.eps")}).status, 0);
    // The same picture saved under the other names must give these very bytes, so the EPS cannot
    // carry its output's name or the time of writing without failing the comparisons below.
    const std::string eps = readBytes(dir.path("ref.eps"));
    for (const char* name : {"a.epsf", "a.EPSI", "a.ps", "a.Eps"}) {
        SCOPED_TRACE(name);
        const ToolRun run = runTool({"save", dir.path("grey.pgm"), dir.path(name)});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(readBytes(dir.path(name)) == eps);
    }
    const ToolRun refused = runTool({"save", dir.path("grey.pgm"), dir.path("a.pdf")});
    EXPECT_EQ(refused.status, 2);
    // Only the first line of the message is pinned; more may follow it.
    EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')),
              "epsfilter: " + dir.path("a.pdf") +
                  ": save writes EPS: name the output .eps, .epsf, .epsi or .ps, or give "
                  "--force-name");
    // Must be checked before the forced run, which creates this same file.
    EXPECT_FALSE(std::filesystem::exists(dir.path("a.pdf")));
    const ToolRun forced =
        runTool({"save", "--force-name", dir.path("grey.pgm"), dir.path("a.pdf")});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(readBytes(dir.path("a.pdf")) == eps);
}

} // namespace
} // namespace clitest
