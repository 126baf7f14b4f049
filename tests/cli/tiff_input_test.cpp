// save's TIFF reader over layouts that go through libtiff's RGBA reader a band of rows at a
// time: the pixels are libtiff's own whole-image reading of the file, whatever the strips,
// tiles and row order. A file that claims a picture too large to read in memory is refused with
// its size and the limit before anything is allocated; a file cut short while it is read gives
// an error, not a crash.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "tests/cli/cli_support.h"

namespace clitest {
namespace {

struct TiffLayout {
    const char* name;
    int32_t width;
    int32_t height;
    uint16_t bitsPerSample;
    uint16_t samples;
    uint16_t photometric;
    uint16_t orientation;
    uint32_t rowsPerStrip; // 0: tiled
    uint32_t tileSide;
};

// Samples of a pattern that differs along both axes, at the layout's depth.
void writeLayout(const std::string& path, const TiffLayout& layout) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
        throw std::runtime_error("cannot write " + path);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(layout.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(layout.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
    const auto sample = [&](int64_t x, int64_t y, int64_t s) {
        const uint32_t value = static_cast<uint32_t>(x * 7 + y * 3 + s * 85 + (x * y) / 64);
        return layout.bitsPerSample == 16 ? (value * 257) & 0xFFFF : value & 0xFF;
    };
    const int bytes = layout.bitsPerSample / 8;
    if (layout.rowsPerStrip != 0) {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
        std::vector<uint8_t> row(size_t(layout.width) * layout.samples * bytes);
        for (int32_t y = 0; y < layout.height; ++y) {
            for (int32_t x = 0; x < layout.width; ++x)
                for (int s = 0; s < layout.samples; ++s) {
                    const uint32_t v = sample(x, y, s);
                    uint8_t* at = row.data() + (size_t(x) * layout.samples + s) * bytes;
                    at[0] = static_cast<uint8_t>(v);
                    if (bytes == 2)
                        at[1] = static_cast<uint8_t>(v >> 8);
                }
            TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0);
        }
    } else {
        const uint32_t side = layout.tileSide;
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, side);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, side);
        std::vector<uint8_t> tile(size_t(side) * side * layout.samples * bytes);
        for (uint32_t ty = 0; ty < uint32_t(layout.height); ty += side)
            for (uint32_t tx = 0; tx < uint32_t(layout.width); tx += side) {
                for (uint32_t y = 0; y < side; ++y)
                    for (uint32_t x = 0; x < side; ++x)
                        for (int s = 0; s < layout.samples; ++s) {
                            const uint32_t v = sample(tx + x, ty + y, s);
                            uint8_t* at =
                                tile.data() + ((size_t(y) * side + x) * layout.samples + s) * bytes;
                            at[0] = static_cast<uint8_t>(v);
                            if (bytes == 2)
                                at[1] = static_cast<uint8_t>(v >> 8);
                        }
                TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0);
            }
    }
    TIFFClose(tiff);
}

// libtiff's whole-image reading of the file, top row first, as an RGB picture.
Picture libtiffPicture(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr)
        throw std::runtime_error("cannot read " + path);
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::vector<uint32_t> raster(size_t(width) * height);
    const int read =
        TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(tiff);
    if (read != 1)
        throw std::runtime_error("libtiff cannot read " + path);
    Picture picture{int32_t(width), int32_t(height), 3, {}};
    for (const uint32_t pixel : raster) {
        picture.samples.push_back(uint8_t(TIFFGetR(pixel)));
        picture.samples.push_back(uint8_t(TIFFGetG(pixel)));
        picture.samples.push_back(uint8_t(TIFFGetB(pixel)));
    }
    return picture;
}

TEST(ToolTiffInput, BandedReadingGivesLibtiffsWholeImage) {
    // Wide enough that the reader takes several bands (whole strips or tiles of about 4 MiB)
    // and ends on a short one.
    const TiffLayout layouts[] = {
        {"strips of 7 rows", 2000, 1100, 16, 3, PHOTOMETRIC_RGB, ORIENTATION_TOPLEFT, 7, 0},
        {"bottom-up strips", 2000, 1100, 16, 3, PHOTOMETRIC_RGB, ORIENTATION_BOTLEFT, 7, 0},
        {"tiles", 1500, 1300, 8, 4, PHOTOMETRIC_SEPARATED, ORIENTATION_TOPLEFT, 0, 256},
        {"bottom-up tiles", 1500, 1300, 16, 1, PHOTOMETRIC_MINISBLACK, ORIENTATION_BOTLEFT, 0, 256},
        {"one strip", 300, 200, 16, 3, PHOTOMETRIC_RGB, ORIENTATION_TOPLEFT, 200, 0},
    };
    ScratchDir dir;
    for (const TiffLayout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string tiff = dir.path("in.tif");
        writeLayout(tiff, layout);
        const std::string reference = dir.path("reference.ppm");
        writePnm(reference, libtiffPicture(tiff));
        const ToolRun expected = runTool({"save", reference, dir.path("expected.eps")});
        ASSERT_EQ(expected.status, 0) << expected.err;
        const ToolRun run = runTool({"save", tiff, dir.path("out.eps")});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(readBytes(dir.path("out.eps")) == readBytes(dir.path("expected.eps")))
            << "the pixels differ from libtiff's";
    }
}

TEST(ToolTiffInput, PictureTooLargeToReadIsRefusedWithItsSizeAndTheLimit) {
    // 8 KB claiming 26000 x 27000 RGB in one LZW strip: one band of it would take 2.6 GiB.
    ScratchDir dir;
    const std::string path = dir.path("claims.tif");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(26000));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(27000));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(27000));
    const std::vector<uint8_t> some(8000, 0x55);
    TIFFWriteRawStrip(tiff, 0, const_cast<uint8_t*>(some.data()), tmsize_t(some.size()));
    TIFFClose(tiff);

    const ToolRun run = runTool({"save", path, dir.path("out.eps")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "epsfilter: " + path +
                           ": TIFF: 26000 x 27000 pixels in bands of 27000 rows need 2677.9 MiB "
                           "to read, more than the limit of 2048 MiB\n");
    EXPECT_LT(run.peakKilobytes, 200 * 1024) << "refused only after allocating";
    EXPECT_FALSE(std::filesystem::exists(dir.path("out.eps")));
}

TEST(ToolTiffInput, RowsAreReadAsTheSaveAsksForThem) {
    // 256 MB of grey pixels in 256 KB of Deflate strips: the save holds a strip, not the picture.
    ScratchDir dir;
    const std::string path = dir.path("tall.tif");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    const uint32_t side = 16000;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(64));
    std::vector<uint8_t> row(side);
    for (uint32_t y = 0; y < side; ++y) {
        std::fill(row.begin(), row.end(), uint8_t(y));
        ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
    }
    TIFFClose(tiff);

    const ToolRun run = runTool({"save", path, "/dev/null"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_LT(run.peakKilobytes, 64 * 1024) << "the picture was held whole";
}

TEST(ToolTiffInput, FileCutShortWhileItIsReadGivesAnError) {
    // 72 MB of pixels in strips of a row, cut to its first kilobyte once the tool has it open twice
    // (the sniffing stream and libtiff's descriptor). A mapped file would end the tool with SIGBUS.
    ScratchDir dir;
    const std::string path = dir.path("big.tif");
    const TiffLayout big{"big", 4000, 3000, 16, 3, PHOTOMETRIC_RGB, ORIENTATION_TOPLEFT, 1, 0};
    writeLayout(path, big);
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        writeLayout(path, big);
        ToolStreams streams;
        streams.whileRunning = [&](pid_t pid) {
            return openCount(pid, path) >= 2 && truncate(path.c_str(), 1024) == 0;
        };
        const ToolRun run = runTool({"save", path, "/dev/null"}, streams);
        EXPECT_EQ(run.signal, 0) << "the tool was ended by signal " << run.signal;
        EXPECT_TRUE(run.status == 0 || run.status == 1) << "status " << run.status << run.err;
        if (run.status == 1) {
            EXPECT_EQ(run.err.rfind("epsfilter: " + path + ": TIFF: ", 0), 0u) << run.err;
        }
    }
}

} // namespace
} // namespace clitest
