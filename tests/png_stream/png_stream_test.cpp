// The PNG encoder, on every layout the tool writes, at both levels, with one band on the
// calling thread and with many bands on worker threads. Each file is decoded by libpng, by zlib
// directly (the IDAT chunks joined must be one zlib stream that ends exactly at their end, with
// the right Adler-32), by pngcheck and by Pillow.
#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cli/codecs/png/png_stream.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"

namespace {

// Encodes generated pictures with PngStream and compares what independent readers get back with
// the rows that went in. A Case fixes layout, size, level and threading; from it come the rows,
// the palette and the expected row length, so encoder and checks work from the same numbers. The
// encoder is driven in a fixed order: begin, then fill row() and call putRow once per row, then
// finish, after which the caller closes the file and the readers open it by path. The last test
// breaks that sequence with an empty picture, a failing device and missing rows, and looks at the
// reason returned.
struct Case {
    const char* name;
    int colorType;
    int bitDepth;
    int32_t width;
    int32_t height;
    PngLevel level;
    bool manyBands; // bands of a few rows on worker threads, however small the picture
};

// GoogleTest finds this by argument lookup and prints the name in failures instead of the struct's
// raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

int channelsOf(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

// Bytes of one packed row, rounded up and without the filter byte: 203 one-bit pixels give (203 +
// 7) / 8 = 26.
size_t rowBytesOf(const Case& c) {
    return (size_t(c.width) * channelsOf(c.colorType) * c.bitDepth + 7) / 8;
}

// Rows like a rendered page: smooth shading with noise, flat runs, repeated rows (as scaling
// makes) and sharp edges, so that both fixed filters win somewhere. Indexed rows are random
// indices below the palette's size.
std::vector<std::vector<uint8_t>> pictureRows(const Case& c, int paletteCount) {
    // The seed comes from the size alone, so a case gets the same rows in every run and a failure
    // can be repeated.
    std::mt19937 random(static_cast<unsigned>(c.width * 131 + c.height));
    const size_t rowBytes = rowBytesOf(c);
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t y = 0; y < c.height; ++y) {
        std::vector<uint8_t> row(rowBytes);
        // Rows 3, 7, 11 and so on copy the row above. Row 0 never gets here, so rows.back()
        // exists.
        if (y % 4 == 3) {
            row = rows.back();
        } else if (c.colorType == PNG_COLOR_TYPE_PALETTE || c.bitDepth < 8) {
            const int pixelsPerByte = 8 / c.bitDepth;
            // With a palette the limit is its entry count, not what the depth could hold, so no
            // index points past the last entry. It is a divisor below and must not be 0.
            const int levels =
                c.colorType == PNG_COLOR_TYPE_PALETTE ? paletteCount : 1 << c.bitDepth;
            for (int32_t x = 0; x < c.width; ++x) {
                const unsigned index = (x / 16 + y / 8) % 3 == 0 ? random() % levels : 0;
                // PNG packs the leftmost pixel into the highest bits: at depth 4, x = 0 shifts by
                // 4 and x = 1 by 0; at depth 8 the shift is 0. The row starts as zeros, so OR is
                // enough and the unused bits after the last pixel stay 0, which the exact
                // comparison of rows relies on.
                const int shift = 8 - c.bitDepth * (x % pixelsPerByte + 1);
                row[size_t(x) / pixelsPerByte] |= static_cast<uint8_t>(index << shift);
            }
        } else {
            for (size_t i = 0; i < rowBytes; ++i) {
                const int shade = int(i * 255 / rowBytes + y) & 0xFF;
                // Each 97 bytes begin with a flat run of 20 bytes of 255; the others get the shade
                // plus noise from -4 to 4. With rowBytes 183, byte 90 of row 2 has shade 125 + 2 =
                // 127 and ends between 123 and 131. Near 0 and 255 the cast wraps, which gives
                // sharp edges.
                row[i] = i % 97 < 20 ? 255 : static_cast<uint8_t>(shade + int(random() % 9) - 4);
            }
        }
        rows.push_back(row);
    }
    return rows;
}

PngLayout layoutOf(const Case& c, int paletteCount) {
    PngLayout layout;
    layout.width = c.width;
    layout.height = c.height;
    layout.colorType = c.colorType;
    layout.bitDepth = c.bitDepth;
    layout.paletteCount = paletteCount;
    for (int i = 0; i < paletteCount; ++i) {
        // Red and blue wrap past 255 but green differs for every index, so no two entries are
        // equal: entry 7 is 3, 248, 36.
        layout.palette[i][0] = static_cast<uint8_t>(i * 37);
        layout.palette[i][1] = static_cast<uint8_t>(255 - i);
        layout.palette[i][2] = static_cast<uint8_t>(i * 5 + 1);
    }
    return layout;
}

struct Decoded {
    // Empty means success; otherwise the rows may be only partly filled.
    std::string error;
    int colorType = -1;
    int bitDepth = 0;
    std::vector<png_color> palette;
    std::vector<std::vector<uint8_t>> rows;
};

struct ReadJob {
    char message[200] = {};
};

// libpng does not allow its error handler to return. The message is copied first, cut to fit, and
// the jump then lands in readAll, which returns false.
void readError(png_structp png, png_const_charp message) {
    auto* job = static_cast<ReadJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", message);
    png_longjmp(png, 1);
}

// The whole file through libpng, its end chunk included; rows go into buffers made beforehand,
// so that nothing with a destructor is made between the jump point and libpng's calls.
bool readAll(png_structp png, png_infop info, std::FILE* file, std::vector<png_bytep>* rows,
             size_t rowBytes) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_read_info(png, info);
    // The buffers were sized from the case, not from the file, so a different size has to stop
    // here before libpng writes rows into them. png_error ends in readError, so this also comes
    // back through the jump point.
    if (png_get_rowbytes(png, info) != rowBytes || png_get_image_height(png, info) != rows->size())
        png_error(png, "unexpected size");
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    return true;
}

Decoded decodeWithLibpng(const std::string& path, const Case& c) {
    Decoded decoded;
    const size_t rowBytes = rowBytesOf(c);
    decoded.rows.assign(size_t(c.height), std::vector<uint8_t>(rowBytes));
    std::vector<png_bytep> pointers;
    // The pointers stay good because decoded.rows is not resized after this.
    for (auto& row : decoded.rows)
        pointers.push_back(row.data());
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        decoded.error = "cannot open";
        return decoded;
    }
    ReadJob job;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, readError, nullptr);
    png_infop info = png_create_info_struct(png);
    if (readAll(png, info, file, &pointers, rowBytes)) {
        decoded.colorType = png_get_color_type(png, info);
        decoded.bitDepth = png_get_bit_depth(png, info);
        png_colorp colours = nullptr;
        int count = 0;
        // The colours belong to libpng's info struct, so they are copied before it is destroyed
        // below.
        if (png_get_PLTE(png, info, &colours, &count) != 0)
            decoded.palette.assign(colours, colours + count);
    } else {
        decoded.error = job.message;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return decoded;
}

// The casts come before the shifts because a byte of 128 or more shifted by 24 would overflow an
// int.
uint32_t bigEndian(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The chunk names in order, and the IDAT chunks' data joined.
struct Chunks {
    std::vector<std::string> names;
    std::vector<uint8_t> imageData;
    int idatCount = 0;
};

Chunks chunksOf(const std::vector<uint8_t>& file) {
    Chunks chunks;
    // Starts after the 8-byte signature. A chunk is length, name, data and CRC, so 12 bytes
    // besides its data: IHDR with 13 data bytes at 8 puts the next chunk at 33. Lengths are taken
    // as read, so the file should have passed libpng first.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = bigEndian(&file[at]);
        const std::string name(reinterpret_cast<const char*>(&file[at + 4]), 4);
        // A run of equal names is kept once, so many IDAT chunks count as one entry, while an IDAT
        // after some other chunk would appear again and fail the order check.
        if (chunks.names.empty() || chunks.names.back() != name)
            chunks.names.push_back(name);
        if (name == "IDAT") {
            chunks.imageData.insert(chunks.imageData.end(), file.begin() + long(at + 8),
                                    file.begin() + long(at + 8 + length));
            ++chunks.idatCount;
        }
        at += 12 + length;
    }
    return chunks;
}

// Inflates the joined image data as one zlib stream; "" when it ends exactly at the end of the
// data, checksum verified, with expectedBytes of filtered rows.
std::string inflateWhole(std::vector<uint8_t> data, size_t expectedBytes) {
    // The spare byte lets a stream that is one byte too long finish and be reported by its size. A
    // longer one runs out of room and fails as not ended.
    std::vector<uint8_t> out(expectedBytes + 1);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return "inflateInit failed";
    z.next_in = data.data();
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    std::string problem;
    if (result != Z_STREAM_END)
        problem = "inflate: " + std::to_string(result) + (z.msg ? std::string(" ") + z.msg : "");
    else if (z.avail_in != 0)
        problem = std::to_string(z.avail_in) + " bytes after the end of the stream";
    else if (z.total_out != expectedBytes)
        problem = "inflated " + std::to_string(z.total_out) + " bytes";
    inflateEnd(&z);
    return problem;
}

// The shell answers 127 for a missing program and a signal gives -1, so a tool that cannot run
// fails the test instead of passing it.
int runCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PngStreamLayouts : public testing::TestWithParam<Case> {};

TEST_P(PngStreamLayouts, DecodesToTheRowsGiven) {
    const Case& c = GetParam();
    // One entry fewer than the depth can address: 1, 15 or 255. With the single entry at depth 1
    // every index is 0.
    const int paletteCount = c.colorType == PNG_COLOR_TYPE_PALETTE ? (1 << c.bitDepth) - 1 : 0;
    const auto rows = pictureRows(c, paletteCount);
    const std::string path = testsupport::scratchPath("png_stream", c.name, ".png");

    PngStreamTuning tuning;
    if (c.manyBands) {
        tuning.bandBytes = 3 * rowBytesOf(c) + 1;
        tuning.parallelBytes = 0;
        tuning.maxThreads = 4;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    {
        // The inner scope destroys the stream, and with it the workers, before the file is closed.
        PngStream png;
        std::string error;
        ASSERT_TRUE(png.begin(file, layoutOf(c, paletteCount), c.level, &error, tuning)) << error;
        EXPECT_EQ(png.threads() > 0, c.manyBands);
        ASSERT_EQ(png.rowBytes(), rowBytesOf(c));
        for (const auto& row : rows) {
            std::memcpy(png.row(), row.data(), row.size());
            ASSERT_TRUE(png.putRow(&error)) << error;
        }
        ASSERT_TRUE(png.finish(&error)) << error;
    }
    // Closing flushes what stdio still holds, so a late write error shows here and the readers
    // below see the whole file.
    ASSERT_EQ(std::fclose(file), 0);

    const Decoded decoded = decodeWithLibpng(path, c);
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.colorType, c.colorType);
    EXPECT_EQ(decoded.bitDepth, c.bitDepth);
    EXPECT_EQ(decoded.rows, rows);
    const PngLayout layout = layoutOf(c, paletteCount);
    ASSERT_EQ(decoded.palette.size(), size_t(paletteCount));
    for (int i = 0; i < paletteCount; ++i) {
        EXPECT_EQ(decoded.palette[i].red, layout.palette[i][0]) << i;
        EXPECT_EQ(decoded.palette[i].green, layout.palette[i][1]) << i;
        EXPECT_EQ(decoded.palette[i].blue, layout.palette[i][2]) << i;
    }

    const Chunks chunks = chunksOf(testsupport::readByteVector(path));
    const std::vector<std::string> order =
        paletteCount > 0 ? std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}
                         : std::vector<std::string>{"IHDR", "IDAT", "IEND"};
    EXPECT_EQ(chunks.names, order);
    if (c.manyBands) {
        // At about three rows a band, even the 50-row case is cut into far more than four pieces.
        EXPECT_GT(chunks.idatCount, 4);
    }
    // Each row is preceded by its filter byte: 61 RGB pixels by 23 rows make 23 * (183 + 1) = 4232
    // bytes.
    EXPECT_EQ(inflateWhole(chunks.imageData, size_t(c.height) * (rowBytesOf(c) + 1)), "");
    EXPECT_EQ(runCommand("pngcheck -q " + path + " >/dev/null"), 0) << "pngcheck refuses " << path;
}

constexpr auto kFast = PngLevel::Fast;
constexpr auto kSmall = PngLevel::Small;

// Several widths leave unused bits in the last byte of a row, such as 13 or 203 at one bit and 17
// or 155 at four, and one picture is a single pixel. The names become test and file names, so they
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PngStreamLayouts,
    testing::Values(Case{"rgb", PNG_COLOR_TYPE_RGB, 8, 61, 23, kFast, false},
                    Case{"rgb_bands", PNG_COLOR_TYPE_RGB, 8, 301, 97, kFast, true},
                    Case{"rgb_small", PNG_COLOR_TYPE_RGB, 8, 61, 23, kSmall, false},
                    Case{"rgb_small_bands", PNG_COLOR_TYPE_RGB, 8, 301, 97, kSmall, true},
                    Case{"rgba_bands", PNG_COLOR_TYPE_RGB_ALPHA, 8, 257, 50, kFast, true},
                    Case{"grey", PNG_COLOR_TYPE_GRAY, 8, 1, 1, kFast, false},
                    Case{"grey_bands", PNG_COLOR_TYPE_GRAY, 8, 333, 90, kFast, true},
                    Case{"grey1_bands", PNG_COLOR_TYPE_GRAY, 1, 203, 70, kFast, true},
                    Case{"grey4", PNG_COLOR_TYPE_GRAY, 4, 17, 9, kSmall, false},
                    Case{"palette1", PNG_COLOR_TYPE_PALETTE, 1, 13, 7, kFast, false},
                    Case{"palette4_bands", PNG_COLOR_TYPE_PALETTE, 4, 155, 80, kSmall, true},
                    Case{"palette8_bands", PNG_COLOR_TYPE_PALETTE, 8, 240, 64, kFast, true}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Pillow reads the files of the 8-bit layouts to exactly the rows given (indices for palettes).
TEST(PngStreamPillow, ReadsTheRowsGiven) {
    const Case cases[] = {{"pil_rgb", PNG_COLOR_TYPE_RGB, 8, 301, 97, kFast, true},
                          {"pil_rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, 120, 33, kFast, true},
                          {"pil_grey", PNG_COLOR_TYPE_GRAY, 8, 333, 90, kSmall, true},
                          {"pil_palette", PNG_COLOR_TYPE_PALETTE, 8, 240, 64, kFast, false}};
    testsupport::ScratchDir dir("png-stream-pillow");
    std::string arguments;
    for (const Case& c : cases) {
        const int paletteCount = c.colorType == PNG_COLOR_TYPE_PALETTE ? 200 : 0;
        const auto rows = pictureRows(c, paletteCount);
        PngStreamTuning tuning;
        tuning.bandBytes = 2 * rowBytesOf(c);
        // SIZE_MAX is a threshold no picture reaches, so the palette case keeps its small bands on
        // the calling thread.
        tuning.parallelBytes = c.manyBands ? 0 : SIZE_MAX;
        std::FILE* file = std::fopen(dir.path(std::string(c.name) + ".png").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        PngStream png;
        std::string error;
        ASSERT_TRUE(png.begin(file, layoutOf(c, paletteCount), c.level, &error, tuning)) << error;
        std::vector<uint8_t> samples;
        for (const auto& row : rows) {
            std::memcpy(png.row(), row.data(), row.size());
            ASSERT_TRUE(png.putRow(&error)) << error;
            samples.insert(samples.end(), row.begin(), row.end());
        }
        ASSERT_TRUE(png.finish(&error)) << error;
        ASSERT_EQ(std::fclose(file), 0);
        ASSERT_TRUE(testsupport::writeBytes(dir.path(std::string(c.name) + ".raw"), samples));
        // Only the base name is passed; the script adds .png and .raw itself.
        arguments += " " + dir.path(c.name);
    }
    const std::string script = dir.path("compare.py");
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python starts.
    std::ofstream(script) << "import sys\n"
                             "from PIL import Image\n"
                             "for base in sys.argv[1:]:\n"
                             "    image = Image.open(base + '.png')\n"
                             "    image.load()\n"
                             "    if image.tobytes() != open(base + '.raw', 'rb').read():\n"
                             "        sys.exit(base + ': pixels differ')\n";
    // sys.exit with a text prints it and returns 1, and a failed import also ends nonzero.
    EXPECT_EQ(runCommand("/usr/bin/python3 " + script + arguments), 0);
}

// Every failure is a false result with its reason, and the workers stop with the stream.
TEST(PngStreamErrors, ReportsTheCause) {
    const Case c{"errors", PNG_COLOR_TYPE_RGB, 8, 400, 300, kFast, true};
    const auto rows = pictureRows(c, 0);
    PngStreamTuning tuning;
    tuning.bandBytes = 4 * rowBytesOf(c);
    tuning.parallelBytes = 0;
    std::string error;

    PngLayout empty = layoutOf(c, 0);
    empty.height = 0;
    EXPECT_FALSE(PngStream().begin(stdout, empty, kFast, &error));
    EXPECT_NE(error.find("width or height 0"), std::string::npos) << error;

    // A device that refuses every write: the chunks' writes fail while workers are busy.
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    {
        PngStream png;
        // Output is buffered, so the refusal may surface in begin, in any putRow or in finish.
        // Nothing more is called after the first false, which keeps that call's reason in error.
        bool written = png.begin(full, layoutOf(c, 0), kFast, &error, tuning);
        for (int32_t y = 0; written && y < c.height; ++y) {
            std::memcpy(png.row(), rows[size_t(y)].data(), rows[size_t(y)].size());
            written = png.putRow(&error);
        }
        written = written && png.finish(&error);
        EXPECT_FALSE(written);
        EXPECT_NE(error.find("Write Error"), std::string::npos) << error;
    }
    // The result is not checked, as flushing to this device may fail again.
    std::fclose(full);

    const std::string path = testsupport::scratchPath("png_stream", "short", ".png");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    {
        PngStream png;
        ASSERT_TRUE(png.begin(file, layoutOf(c, 0), kFast, &error, tuning)) << error;
        // Only the number of rows matters here, so row() is not filled.
        for (int32_t y = 0; y < 10; ++y)
            ASSERT_TRUE(png.putRow(&error)) << error;
        EXPECT_FALSE(png.finish(&error));
        EXPECT_EQ(error, "PNG: the image has 300 rows, 10 were given");
    }
    std::fclose(file);
}

} // namespace
