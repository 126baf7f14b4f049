// The WMF filter's bounds: a metafile of flood fills, each over the whole canvas, stops at the
// load options' time bound with RC_TIMED_OUT and delivers nothing; flood fills paint exactly
// their area, however many there are and wherever they start.
#include <cstdlib>
#include <deque>
#include <utility>

#include "filters/common/sibling_results.h"
#include "host/failure_note.h"
#include "host/load_options.h"
#include "tests/filters_wmf/wmf_support.h"

namespace wmf_test {
namespace {

// 200 fills of a 8000 x 8000 canvas, turn about blue over white and white over blue: 5 KB.
Bytes floodBomb() {
    constexpr int16_t kSide = 8000;
    WmfBuilder wmf(0, 0, kSide, kSide, 72);
    wmf.patBlt(0, 0, kSide, kSide, kWhiteness);
    const int blue = wmf.createBrush(kSolid, kBlue);
    const int white = wmf.createBrush(kSolid, kWhite);
    for (int i = 0; i < 100; ++i) {
        wmf.select(blue).floodFill(kSide / 2, kSide / 2, kWhite, true);
        wmf.select(white).floodFill(kSide / 2, kSide / 2, kBlue, true);
    }
    return wmf.build();
}

TEST_F(WmfTest, FloodBombStopsAtTheTimeBoundAndDeliversNothing) {
    const std::string path = scratchPath("bomb.wmf");
    writeBytes(path, floodBomb());
    LoadOptions options;
    kernelInitLoadOptions(&options);
    options.timeoutSeconds = 1;
    LoadControl control;
    control.options = &options;
    kernelClearFailureNote();
    const Load load = loadFile(path, control);
    EXPECT_EQ(load.result, RC_TIMED_OUT);
    EXPECT_TRUE(load.flags.empty()) << load.flags.size() << " rows delivered";
    char note[KERNEL_NOTE_CHARS];
    EXPECT_EQ(kernelFailureNote(note, sizeof note), KERNEL_CAUSE_TIME_BOUND);
    EXPECT_STREQ(note, "stopped after 1 s");

    // The tool says so, and leaves no output.
    const std::string output = scratchPath("bomb.ppm");
    const std::string message = scratchPath("bomb.err");
    const std::string command = std::string(EPS_BINARY_DIR) + "/bin/epsfilter load --timeout 1 " +
                                path + " " + output + " 2>" + message;
    EXPECT_NE(std::system(command.c_str()), 0);
    const Bytes said = readBytes(message);
    EXPECT_EQ(std::string(said.begin(), said.end()),
              "epsfilter: " + path +
                  ": stopped after 1 s (--timeout to change) [RC_TIMED_OUT (-30) from "
                  "DRUMBEY.DLL]\n");
    EXPECT_TRUE(readBytes(output).empty());
}

// What a flood fill gives, the plain way: the 4-connected area of the seed's colour (surface)
// or of the colours other than it (border), painted.
void referenceFlood(Image* image, int32_t x, int32_t y, uint32_t color, bool surface,
                    uint32_t paint) {
    const auto fillable = [&](int32_t px, int32_t py) {
        return (image->at(px, py) == color) == surface;
    };
    std::vector<bool> seen(static_cast<size_t>(image->width) * image->height);
    std::deque<std::pair<int32_t, int32_t>> todo{{x, y}};
    while (!todo.empty()) {
        const auto [px, py] = todo.front();
        todo.pop_front();
        if (px < 0 || py < 0 || px >= image->width || py >= image->height)
            continue;
        const size_t at = static_cast<size_t>(py) * image->width + px;
        if (seen[at] || !fillable(px, py))
            continue;
        seen[at] = true;
        todo.insert(todo.end(), {{px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}});
    }
    for (int32_t py = 0; py < image->height; ++py)
        for (int32_t px = 0; px < image->width; ++px)
            if (seen[static_cast<size_t>(py) * image->width + px])
                image->set(px, py, paint);
}

struct Fill {
    int16_t x, y;
    uint32_t color;
    bool surface;
    uint32_t brush;
};

TEST_F(WmfTest, FloodFillsPaintExactlyTheirArea) {
    // Outlines at odd places, so that areas start at columns that are not multiples of 4, one
    // at the canvas's left edge; the fills overlap in time, so marks left by one would show in
    // the next.
    const auto outlines = [](WmfBuilder& wmf) {
        wmf.patBlt(0, 0, 67, 45, kWhiteness);
        const int pen = wmf.createPen(kSolid, 1, kBlack);
        const int hollow = wmf.createBrush(kNullBrush, 0);
        wmf.select(pen).select(hollow);
        wmf.rectangle(13, 7, 31, 21).rectangle(37, 25, 58, 44).rectangle(-1, 30, 9, 40);
        wmf.ellipse(40, 3, 63, 20);
    };
    const Fill fills[] = {
        {20, 12, kBlack, false, kBlue},  // inside the first box, up to its outline
        {45, 30, kBlack, false, kGreen}, // the second box
        {20, 12, kBlue, true, kRed},     // the first box again, over its blue
        {3, 35, kBlack, false, kBlue},   // the box at the left edge
        {51, 11, kBlack, false, kRed},   // inside the ellipse
        {33, 40, kWhite, true, kGreen},  // everything white that is outside the shapes
    };
    WmfBuilder plain(0, 0, 67, 45, 72);
    outlines(plain);
    const std::string plainPath = scratchPath("outlines.wmf");
    writeBytes(plainPath, plain.build());
    Load reference = loadFile(plainPath);
    ASSERT_EQ(reference.result, RC_OK);

    WmfBuilder wmf(0, 0, 67, 45, 72);
    outlines(wmf);
    for (const Fill& fill : fills) {
        const int brush = wmf.createBrush(kSolid, fill.brush);
        wmf.select(brush).floodFill(fill.x, fill.y, fill.color, fill.surface);
        referenceFlood(&reference.image, fill.x, fill.y, fill.color, fill.surface, fill.brush);
    }
    const std::string path = scratchPath("fills.wmf");
    writeBytes(path, wmf.build());
    const Load load = loadFile(path);
    ASSERT_EQ(load.result, RC_OK);
    EXPECT_EQ(firstDifference(load.image, reference.image), "");
}

} // namespace
} // namespace wmf_test
