// What the raster filter's tests share.
#include "tests/filters_raster/raster_support.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

namespace rastertest {

// Builds reference pictures and obtains the ones to hold against them: a filter's bitmap, a
// Ghostscript render of an EPS file, or libjpeg's decode of a stream inside a file. All end up as
// the same interleaved 8-bit Picture, so difference can compare them sample by sample. A render
// takes two gs runs: imagePlacement finds the box the images cover on the page, then renderWithGs
// derives resolution and shift from that box and has readNetpbm parse the output. A failed gs run
// comes back as a default Picture without samples. In makeSource, the ramps divide by width - 1 or
// height - 1, so those sources need sides of at least 2.
Picture makeSource(Source source, int32_t width, int32_t height) {
    Picture p;
    p.width = width;
    p.height = height;
    // Each case of the switch below must push exactly this many samples per pixel, or the rows no
    // longer line up with width.
    p.channels = source == Source::Rgb || source == Source::Palette ? 3
                 : source == Source::Cmyk                           ? 4
                                                                    : 1;
    static constexpr uint8_t kColours[7][3] = {{0, 0, 0},     {255, 255, 255}, {200, 30, 40},
                                               {20, 160, 60}, {30, 60, 220},   {250, 210, 0},
                                               {120, 0, 140}};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            switch (source) {
            case Source::Grey:
                // The ramp spans 0 to 255 across a row and moves up by 7 per row, wrapping at 256:
                // at width 11, x 10 and y 3 give 255 + 21 = 276, stored as 20.
                p.samples.push_back(static_cast<uint8_t>((x * 255 / (width - 1) + y * 7) % 256));
                break;
            case Source::Grey16Levels:
                // Sixteen levels spread over the full byte range, since 15 * 17 = 255; these are
                // the values a 4-bit grey image can hold exactly.
                p.samples.push_back(static_cast<uint8_t>(((x + 3 * y) % 16) * 17));
                break;
            case Source::Bilevel:
                // Blocks 3 wide and 2 high, one block in three black, plus a black diagonal that
                // breaks up the repetition. At x 3, y 2 the sum is 1 + 1 = 2, which gives 255.
                p.samples.push_back((x / 3 + y / 2) % 3 == 0 || x == y ? 0 : 255);
                break;
            case Source::Palette: {
                // Blocks 4 wide and 3 high step through the colours: x 9, y 4 gives 2 + 1 = 3, the
                // entry {20, 160, 60}.
                const uint8_t* c = kColours[(x / 4 + y / 3) % 7];
                p.samples.insert(p.samples.end(), c, c + 3);
                break;
            }
            case Source::Rgb:
                p.samples.push_back(static_cast<uint8_t>(x * 255 / (width - 1)));
                p.samples.push_back(static_cast<uint8_t>(y * 255 / (height - 1)));
                p.samples.push_back(static_cast<uint8_t>((x * 7 + y * 13) % 256));
                break;
            case Source::Cmyk:
                p.samples.push_back(static_cast<uint8_t>(x * 255 / (width - 1)));
                p.samples.push_back(static_cast<uint8_t>(y * 255 / (height - 1)));
                p.samples.push_back(static_cast<uint8_t>((x * 7 + y * 13) % 256));
                // The fourth channel takes the values 0, 40, 80, 120 and 160 along diagonals,
                // unlike the other three, so an exchanged channel shows.
                p.samples.push_back(static_cast<uint8_t>((x + y) % 5 * 40));
                break;
            }
        }
    }
    return p;
}

std::string netpbmFile(const Picture& p, bool bilevel) {
    // CMYK samples go out without a header, so the reader of such a file has to be told width and
    // height separately.
    if (p.channels == 4)
        return {p.samples.begin(), p.samples.end()};
    std::string file = (bilevel           ? "P4\n"
                        : p.channels == 1 ? "P5\n"
                                          : "P6\n") +
                       std::to_string(p.width) + " " + std::to_string(p.height) + "\n" +
                       (bilevel ? "" : "255\n");
    // The packing below reads one sample per pixel, so bilevel goes with single-channel pictures.
    if (!bilevel)
        return file + std::string(p.samples.begin(), p.samples.end());
    for (int32_t y = 0; y < p.height; ++y) {
        // Each row starts on a new byte, as PBM requires: a row of 10 pixels takes two bytes, and
        // the last six bits of the second stay 0.
        for (int32_t x = 0; x < p.width; x += 8) {
            uint8_t byte = 0;
            for (int32_t b = 0; b < 8 && x + b < p.width; ++b)
                if (p.samples[size_t(y) * p.width + x + b] == 0)
                    byte |= static_cast<uint8_t>(0x80 >> b); // 1 is black in a PBM file
            file += static_cast<char>(byte);
        }
    }
    return file;
}

Picture bitmapPicture(const BitmapRecord& bitmap) {
    Picture p;
    p.width = bitmap.width;
    p.height = bitmap.height;
    if (bitmap.bitsPerPixel == 32) {
        p.channels = 4;
        for (int32_t y = 0; y < bitmap.height; ++y) {
            // Rows are rowStride bytes apart, which may be more than width * 4; copying row by row
            // leaves any padding out of the picture. The four bytes of a pixel are taken in their
            // stored order.
            const uint8_t* row = bitmap.pixels + size_t(y) * bitmap.rowStride;
            p.samples.insert(p.samples.end(), row, row + size_t(bitmap.width) * 4);
        }
        return p;
    }
    const std::vector<uint8_t> rgb = siblingtest::bitmapRgb(bitmap);
    // A 24-bit bitmap counts as RGB even when all its pixels are grey, so a grey source that was
    // loaded as 24-bit shows up as a channel mismatch. With an empty palette the loop does not run
    // and grey stays true.
    bool grey = bitmap.bitsPerPixel != 24;
    for (int32_t i = 0; grey && i < bitmap.paletteCount; ++i)
        grey = bitmap.palette[i].red == bitmap.palette[i].green &&
               bitmap.palette[i].green == bitmap.palette[i].blue;
    p.channels = grey ? 1 : 3;
    if (!grey) {
        p.samples = rgb;
        return p;
    }
    // The palette check found red, green and blue equal, so the first sample of each triple stands
    // for the pixel.
    for (size_t i = 0; i < rgb.size(); i += 3)
        p.samples.push_back(rgb[i]);
    return p;
}

std::string difference(const Picture& e, const Picture& a) {
    std::ostringstream out;
    if (e.width != a.width || e.height != a.height || e.channels != a.channels) {
        out << "expected " << e.width << "x" << e.height << "x" << e.channels << ", got " << a.width
            << "x" << a.height << "x" << a.channels;
        return out.str();
    }
    size_t count = 0;
    // The size serves as "none found yet", as no valid index can equal it.
    size_t first = e.samples.size();
    for (size_t i = 0; i < e.samples.size() && i < a.samples.size(); ++i) {
        if (e.samples[i] != a.samples[i]) {
            ++count;
            if (first == e.samples.size())
                first = i;
        }
    }
    if (count == 0 && e.samples.size() == a.samples.size())
        return "equal";
    // Turns the sample index back into a position: in an RGB picture of width 10, index 47 is
    // pixel 15, so x 5, y 1, channel 2.
    const size_t pixel = first / size_t(e.channels);
    out << count << " samples differ; first at x " << pixel % size_t(e.width) << " y "
        << pixel / size_t(e.width) << " channel " << first % size_t(e.channels) << ": expected "
        << int(e.samples[first]) << ", got " << int(a.samples[first]);
    return out.str();
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    // A shell that did not exit normally gives -1, which cannot be mistaken for an exit status of
    // 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool onPath(const std::string& program) {
    // The name goes into the shell command unquoted, so it has to be a plain program name.
    return run("command -v " + program + " >/dev/null 2>&1") == 0;
}

namespace {

// A binary PGM, PPM or CMYK PAM file's samples; gs writes a comment line into the header.
Picture readNetpbm(const std::string& bytes) {
    Picture p;
    size_t at = 0;
    auto word = [&]() {
        std::string w;
        while (at < bytes.size()) {
            const char c = bytes[at];
            if (c == '#') {
                // Leaves the newline in place, so the next turn of the loop treats it as ordinary
                // white space.
                at = bytes.find('\n', at);
                continue;
            }
            // Steps past the character before looking at it, so exactly one white-space byte after
            // a word is consumed. After the last header word, at therefore stands on the first
            // sample, even if that sample's value happens to be a white-space code.
            ++at;
            if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
                if (!w.empty())
                    return w;
                continue;
            }
            w += c;
        }
        return w;
    };
    const std::string magic = word();
    if (magic == "P7") {
        // PAM headers are key and value pairs; the values of other keys are read and dropped so
        // that the next word is a key again. The empty word at the end of the data also ends the
        // loop.
        for (std::string key = word(); !key.empty() && key != "ENDHDR"; key = word()) {
            if (key == "WIDTH")
                p.width = std::stoi(word());
            else if (key == "HEIGHT")
                p.height = std::stoi(word());
            else if (key == "DEPTH")
                p.channels = std::stoi(word());
            else
                (void)word();
        }
    } else if (magic == "P5" || magic == "P6") {
        p.width = std::stoi(word());
        p.height = std::stoi(word());
        (void)word(); // maxval, 255
        p.channels = magic == "P5" ? 1 : 3;
    } else {
        return {};
    }
    // Bytes beyond these n samples are ignored, so a file with several pages yields its first one.
    const size_t n = size_t(p.width) * p.height * p.channels;
    if (at + n > bytes.size())
        return {};
    p.samples.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    return p;
}

// A prologue that has gs print, at each image operator, the matrix from user space to default
// user space, the image matrix, the height and the width: where the image lies, in points.
const char* const kImageReport =
    "/rtReport { (RASTER ) print matrix currentmatrix matrix defaultmatrix matrix invertmatrix "
    "matrix concatmatrix { =only ( ) print } forall { =only ( ) print } forall =only ( ) print "
    "=only (\\n) print flush } bind def "
    "/image { dup type /dicttype eq { dup /Width get 1 index /Height get 2 index /ImageMatrix "
    "get } { 4 index 4 index 3 index } ifelse rtReport systemdict /image get exec } bind def "
    "/colorimage { 2 copy exch { } { pop 1 } ifelse /rtN exch def rtN 5 add index rtN 5 add "
    "index rtN 4 add index rtReport systemdict /colorimage get exec } bind def";

struct Placement {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The nullpage device draws nothing; the run is there for the lines that the redefined image
// operators print. The prologue is passed in single quotes, so it must not contain one itself, and
// neither may the paths. Runs that share a scratch name overwrite each other's report.
bool imagePlacement(const std::string& eps, const std::string& scratch, Placement* out) {
    const std::string report = scratch + ".report";
    if (run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage -c '" + std::string(kImageReport) +
            "' -f '" + eps + "' >'" + report + "' 2>/dev/null") != 0)
        return false;
    const std::string text = siblingtest::readBytes(report);
    // Every image call's place; a stack of strips is the union of them.
    bool found = false;
    // Each report holds 14 numbers after the 7 characters of the tag: six for the page matrix, six
    // for the image matrix, then height and width, in the order the prologue prints them.
    for (size_t at = text.find("RASTER "); at != std::string::npos;
         at = text.find("RASTER ", at + 1)) {
        double c[6], m[6], h = 0, w = 0;
        std::istringstream in(text.substr(at + 7));
        for (double& v : c)
            in >> v;
        for (double& v : m)
            in >> v;
        in >> h >> w;
        if (!in)
            return false;
        // Image space to user space is the image matrix's inverse; then user to page.
        const double det = m[0] * m[3] - m[1] * m[2];
        // For a 10 by 20 image with matrix [10 0 0 -20 0 20], det is -200 and the inverse is [0.1
        // 0 0 -0.05 0 1]. Corner (0, 0) then lands on (0, 1) and corner (10, 20) on (1, 0), the
        // unit square.
        const double inv[6] = {m[3] / det,
                               -m[1] / det,
                               -m[2] / det,
                               m[0] / det,
                               (m[2] * m[5] - m[3] * m[4]) / det,
                               (m[1] * m[4] - m[0] * m[5]) / det};
        double xs[4], ys[4];
        // All four corners are needed, because a rotated or mirrored image may have its extremes
        // at any of them.
        const double corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
        for (int i = 0; i < 4; ++i) {
            const double u = corners[i][0], v = corners[i][1];
            const double ux = inv[0] * u + inv[2] * v + inv[4];
            const double uy = inv[1] * u + inv[3] * v + inv[5];
            xs[i] = c[0] * ux + c[2] * uy + c[4];
            ys[i] = c[1] * ux + c[3] * uy + c[5];
        }
        const Placement one{*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                            *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)};
        *out = found ? Placement{std::min(out->x1, one.x1), std::min(out->y1, one.y1),
                                 std::max(out->x2, one.x2), std::max(out->y2, one.y2)}
                     : one;
        found = true;
    }
    // renderWithGs divides by both sides of the box, so a box without area counts as a failure.
    return found && out->x2 > out->x1 && out->y2 > out->y1;
}

} // namespace

Picture renderWithGs(const std::string& eps, int32_t width, int32_t height, int32_t channels,
                     const std::string& scratch) {
    Placement place;
    if (!imagePlacement(eps, scratch, &place))
        return {};
    char options[512];
    // An image 50 points wide that should give 100 pixels needs 72 * 100 / 50 = 144 dpi. The
    // translate moves the lower left corner of the box to the page origin, so the -g page holds
    // just that box.
    std::snprintf(options, sizeof options,
                  "-r%.6fx%.6f -g%dx%d -dUseFastColor -c '%.6f %.6f translate' -f",
                  72.0 * width / (place.x2 - place.x1), 72.0 * height / (place.y2 - place.y1),
                  width, height, -place.x1, -place.y1);
    // Grey as RGB: gs's grey devices lose a quarter of the 256 levels, its RGB device none.
    const char* device = channels == 4 ? "pamcmyk32" : "ppmraw";
    const std::string out = scratch + ".pnm";
    // A page without showpage (several writers leave it out) is put out by the one after it.
    if (run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + std::string(device) + " -sOutputFile='" +
            out + "' " + options + " '" + eps + "' -c showpage >/dev/null 2>&1") != 0)
        return {};
    Picture picture = readNetpbm(siblingtest::readBytes(out));
    if (channels != 1)
        return picture;
    Picture grey{picture.width, picture.height, 1, {}};
    for (size_t i = 0; i + 2 < picture.samples.size(); i += 3) {
        if (picture.samples[i] != picture.samples[i + 1] ||
            picture.samples[i] != picture.samples[i + 2])
            return picture; // not grey: the comparison shows it
        // Reached only when all three samples agree, so dropping two of them loses nothing.
        grey.samples.push_back(picture.samples[i]);
    }
    return grey;
}

Picture decodeEmbeddedJpeg(const std::string& file) {
    const size_t start = file.find("\xFF\xD8\xFF");
    // The search begins at the start marker, so an earlier FF D9 is not taken for the end. Had the
    // start not been found, this search would fail as well.
    const size_t stop = file.find("\xFF\xD9", start);
    if (start == std::string::npos || stop == std::string::npos)
        return {};
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    // The error manager must be in place before jpeg_create_decompress, which already reports its
    // errors through it.
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.data() + start),
                 static_cast<unsigned long>(stop + 2 - start));
    Picture p;
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
        // libjpeg converts YCCK to CMYK but has no conversion from four components to RGB.
        if (info.num_components == 4)
            info.out_color_space = JCS_CMYK;
        jpeg_start_decompress(&info);
        // The output sizes and component count are settled by jpeg_start_decompress, so they are
        // read after it.
        p.width = static_cast<int32_t>(info.output_width);
        p.height = static_cast<int32_t>(info.output_height);
        p.channels = info.output_components;
        p.samples.resize(size_t(p.width) * p.height * p.channels);
        while (info.output_scanline < info.output_height) {
            // output_scanline moves on with each row read, so the target row is worked out anew
            // before every call.
            JSAMPROW row = p.samples.data() + size_t(info.output_scanline) * p.width * p.channels;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    return p;
}

} // namespace rastertest
