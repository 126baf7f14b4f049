// Vector records drawn with cairo against a reference that the test rasterises itself (8 x 8
// samples a pixel, so edges get partial coverage as cairo's antialiasing gives them).
// Tolerance: at least 98% of the pixels within 12 levels in every channel, and none off by
// more than 32. Edge pixels differ by the two samplings: cairo's 15 sample rows a pixel give
// a half-covered pixel 8/15 coverage (8.5 levels away), the reference's 64 samples up to 4.
// Conventions of the filter that the reference follows: a device point is a pixel corner;
// fills cover their area; outlines run through pixel centres (half a pixel right and down)
// with round ends and joins; a pen is at least one pixel wide.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/filters_wmf/wmf_support.h"

namespace wmf_test {
namespace {

// What the reference draws with: 8 x 8 samples a pixel, each fully in or out of a shape.
class Reference {
  public:
    Reference(int32_t width, int32_t height)
        : w_(width), h_(height), rgb_(width * height * 3, 255) {}

    void fillRect(double l, double t, double r, double b, uint32_t color) {
        cover(color, l, t, r, b,
              [&](double x, double y) { return x >= l && x < r && y >= t && y < b; });
    }
    void fillEllipse(double l, double t, double r, double b, uint32_t color) {
        const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
        cover(color, l, t, r, b, [&](double x, double y) {
            const double u = (x - cx) / rx, v = (y - cy) / ry;
            return u * u + v * v <= 1;
        });
    }
    // Even-odd, as the metafile's default fill mode.
    void fillPolygon(const std::vector<std::pair<double, double>>& p, uint32_t color) {
        double l = 1e9, t = 1e9, r = -1e9, b = -1e9;
        for (const auto& [x, y] : p)
            l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
        cover(color, l, t, r, b, [&](double x, double y) {
            bool in = false;
            for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
                const auto [xi, yi] = p[i];
                const auto [xj, yj] = p[j];
                if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
                    in = !in;
            }
            return in;
        });
    }
    // Round-ended segments through the points, shifted to pixel centres.
    void stroke(std::vector<std::pair<double, double>> p, bool closed, double width,
                uint32_t color) {
        for (auto& [x, y] : p)
            x += 0.5, y += 0.5;
        if (closed)
            p.push_back(p.front());
        const double half = std::max(1.0, width) / 2;
        double l = 1e9, t = 1e9, r = -1e9, b = -1e9;
        for (const auto& [x, y] : p)
            l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
        cover(color, l - half, t - half, r + half, b + half, [&](double x, double y) {
            for (size_t i = 0; i + 1 < p.size(); ++i)
                if (distance(x, y, p[i], p[i + 1]) <= half)
                    return true;
            return false;
        });
    }
    void strokeEllipse(double l, double t, double r, double b, double width, uint32_t color) {
        std::vector<std::pair<double, double>> p;
        for (int i = 0; i < 720; ++i) {
            const double a = i * 3.141592653589793 / 360;
            p.emplace_back((l + r) / 2 + (r - l) / 2 * std::cos(a),
                           (t + b) / 2 + (b - t) / 2 * std::sin(a));
        }
        stroke(p, true, width, color);
    }
    void strokeRect(double l, double t, double r, double b, double width, uint32_t color) {
        stroke({{l, t}, {r, t}, {r, b}, {l, b}}, true, width, color);
    }

    Image image() const {
        Image out = makeImage(w_, h_, 0);
        for (size_t i = 0; i < out.rgb.size(); ++i)
            out.rgb[i] = static_cast<uint8_t>(std::lround(rgb_[i]));
        return out;
    }

  private:
    static double distance(double x, double y, std::pair<double, double> a,
                           std::pair<double, double> b) {
        const double dx = b.first - a.first, dy = b.second - a.second;
        const double len2 = dx * dx + dy * dy;
        double s = len2 > 0 ? ((x - a.first) * dx + (y - a.second) * dy) / len2 : 0;
        s = std::clamp(s, 0.0, 1.0);
        const double ex = a.first + s * dx - x, ey = a.second + s * dy - y;
        return std::sqrt(ex * ex + ey * ey);
    }

    void cover(uint32_t color, double l, double t, double r, double b,
               const std::function<bool(double, double)>& inside) {
        constexpr int kSamples = 8;
        const int32_t x0 = std::max(0, static_cast<int32_t>(std::floor(l)) - 1);
        const int32_t y0 = std::max(0, static_cast<int32_t>(std::floor(t)) - 1);
        const int32_t x1 = std::min(w_, static_cast<int32_t>(std::ceil(r)) + 1);
        const int32_t y1 = std::min(h_, static_cast<int32_t>(std::ceil(b)) + 1);
        for (int32_t py = y0; py < y1; ++py)
            for (int32_t px = x0; px < x1; ++px) {
                int hits = 0;
                for (int j = 0; j < kSamples; ++j)
                    for (int i = 0; i < kSamples; ++i)
                        hits +=
                            inside(px + (i + 0.5) / kSamples, py + (j + 0.5) / kSamples) ? 1 : 0;
                const double c = hits / double{kSamples * kSamples};
                double* p = &rgb_[(static_cast<size_t>(py) * w_ + px) * 3];
                for (int k = 0; k < 3; ++k)
                    p[k] = p[k] * (1 - c) + ((color >> (16 - 8 * k)) & 0xFF) * c;
            }
    }

    int32_t w_, h_;
    std::vector<double> rgb_;
};

struct Agreement {
    double withinTolerance; // share of pixels whose channels all lie within 12 levels
    int worst;              // the largest difference of any channel of any pixel
    double notWhite;        // share of the reference's pixels that are not white
};

Agreement compare(const Image& actual, const Image& reference) {
    size_t close = 0, ink = 0;
    int worstOfAll = 0;
    const size_t pixels = static_cast<size_t>(reference.width) * reference.height;
    for (size_t i = 0; i < pixels; ++i) {
        int worst = 0;
        for (int k = 0; k < 3; ++k)
            worst = std::max(worst,
                             std::abs(int{actual.rgb[i * 3 + k]} - int{reference.rgb[i * 3 + k]}));
        close += worst <= 12 ? 1 : 0;
        worstOfAll = std::max(worstOfAll, worst);
        ink += (reference.rgb[i * 3] & reference.rgb[i * 3 + 1] & reference.rgb[i * 3 + 2]) != 255
                   ? 1
                   : 0;
    }
    return {double(close) / pixels, worstOfAll, double(ink) / pixels};
}

// A five-pointed star, its points in drawing order: even-odd leaves its centre empty.
std::vector<Point> star(int16_t cx, int16_t cy, int16_t radius) {
    std::vector<Point> p;
    for (int i = 0; i < 5; ++i) {
        const double a = -3.141592653589793 / 2 + i * 4 * 3.141592653589793 / 5;
        p.push_back({static_cast<int16_t>(std::lround(cx + radius * std::cos(a))),
                     static_cast<int16_t>(std::lround(cy + radius * std::sin(a)))});
    }
    return p;
}

class WmfVectorTest : public WmfTest, public testing::WithParamInterface<int> {};

// The same scene of 200 x 150 logical units at 72 units per inch (one pixel a unit) and at
// 144 (half a pixel a unit): the picture's size follows the units, and it matches the
// reference within the tolerance above.
TEST_P(WmfVectorTest, DrawsLinesPolygonsRectanglesAndEllipsesCloseToTheReference) {
    const int unitsPerInch = GetParam();
    const double s = 72.0 / unitsPerInch;
    const std::vector<Point> starPoints = star(150, 118, 28);

    WmfBuilder wmf(0, 0, 200, 150, static_cast<uint16_t>(unitsPerInch));
    wmf.patBlt(0, 0, 200, 150, kWhiteness);
    const int thin = wmf.createPen(kSolid, 1, kBlack);
    const int red = wmf.createBrush(kSolid, kRed);
    wmf.select(thin).select(red).rectangle(20, 20, 90, 70);
    const int wide = wmf.createPen(kSolid, 3, kBlue);
    const int hollow = wmf.createBrush(kNullBrush, 0);
    wmf.select(wide).select(hollow).ellipse(100, 15, 190, 80);
    const int noPen = wmf.createPen(kNullPen, 1, 0);
    const int green = wmf.createBrush(kSolid, kGreen);
    wmf.select(noPen).select(green).polygon({{30, 140}, {100, 90}, {160, 140}});
    const int yellow = wmf.createBrush(kSolid, kYellow);
    std::vector<uint16_t> starWords{5};
    for (const Point& p : starPoints)
        starWords.insert(starWords.end(), {static_cast<uint16_t>(p.x), static_cast<uint16_t>(p.y)});
    wmf.select(yellow).record(kPolygon, starWords);
    const int magenta = wmf.createPen(kSolid, 2, kMagenta);
    wmf.select(magenta).select(hollow).polyline({{10, 100}, {60, 120}, {110, 95}, {190, 120}});
    wmf.select(thin).line({5, 5}, {195, 5});
    const std::string path = scratchPath("vector_" + std::to_string(unitsPerInch) + ".wmf");
    writeBytes(path, wmf.build());

    const auto at = [s](double v) { return v * s; };
    const auto penWidth = [s](double w) { return std::max(1.0, w * s); };
    const int32_t width = static_cast<int32_t>(std::lround(200 * s));
    const int32_t height = static_cast<int32_t>(std::lround(150 * s));
    Reference ref(width, height);
    ref.fillRect(at(20), at(20), at(90), at(70), kRed);
    ref.strokeRect(at(20), at(20), at(90), at(70), penWidth(1), kBlack);
    ref.strokeEllipse(at(100), at(15), at(190), at(80), penWidth(3), kBlue);
    ref.fillPolygon({{at(30), at(140)}, {at(100), at(90)}, {at(160), at(140)}}, kGreen);
    std::vector<std::pair<double, double>> starRef;
    for (const Point& p : starPoints)
        starRef.emplace_back(at(p.x), at(p.y));
    ref.fillPolygon(starRef, kYellow);
    ref.stroke({{at(10), at(100)}, {at(60), at(120)}, {at(110), at(95)}, {at(190), at(120)}}, false,
               penWidth(2), kMagenta);
    ref.stroke({{at(5), at(5)}, {at(195), at(5)}}, false, penWidth(1), kBlack);
    const Image reference = ref.image();

    const Load load = loadFile(path);
    ASSERT_EQ(load.result, RC_OK);
    ASSERT_EQ(load.image.width, width);
    ASSERT_EQ(load.image.height, height);
    const Agreement agreement = compare(load.image, reference);
    EXPECT_GE(agreement.withinTolerance, 0.98);
    EXPECT_LE(agreement.worst, 32);
    EXPECT_GT(agreement.notWhite, 0.25) << "the scene must cover the picture well";
    RecordProperty("pixels_within_12_levels", std::to_string(agreement.withinTolerance));
    RecordProperty("largest_difference", std::to_string(agreement.worst));

    // Inside the shapes the colours are exact, and the star's centre is left empty.
    EXPECT_EQ(load.image.at(std::lround(at(50)), std::lround(at(45))), kRed);
    EXPECT_EQ(load.image.at(std::lround(at(145)), std::lround(at(47))), kWhite);
    EXPECT_EQ(load.image.at(std::lround(at(100)), std::lround(at(130))), kGreen);
    EXPECT_EQ(load.image.at(std::lround(at(150)), std::lround(at(118))), kWhite);
    EXPECT_EQ(load.image.at(std::lround(at(150)), std::lround(at(100))), kYellow);
}

INSTANTIATE_TEST_SUITE_P(UnitsPerInch, WmfVectorTest, testing::Values(72, 144));

class WmfFillTest : public WmfTest {};

// A pie runs counter-clockwise from its start ray to its end ray; a flood fills up to a
// border colour or over a surface colour; a hatched brush repeats every 8 pixels and lets
// the background through when the background mode is transparent.
TEST_F(WmfFillTest, PiesFloodsAndHatches) {
    WmfBuilder wmf(0, 0, 100, 100, 72);
    wmf.patBlt(0, 0, 100, 100, kWhiteness);
    const int noPen = wmf.createPen(kNullPen, 1, 0);
    const int blue = wmf.createBrush(kSolid, kBlue);
    // In the box (5, 5)-(45, 45), from the ray to the right (45, 25) to the ray upwards
    // (25, 5): the upper right quarter.
    wmf.select(noPen).select(blue).record(kPie, {5, 25, 25, 45, 45, 45, 5, 5});
    const int black = wmf.createPen(kSolid, 1, kBlack);
    const int hollow = wmf.createBrush(kNullBrush, 0);
    wmf.select(black).select(hollow).rectangle(10, 60, 40, 90);
    const int green = wmf.createBrush(kSolid, kGreen);
    wmf.select(green).record(kExtFloodFill, {0, 0, 0, 75, 25});        // up to black
    wmf.select(blue).record(kExtFloodFill, {1, 0xA030, 0x40, 75, 25}); // over green: blue
    const int hatch = wmf.createBrush(kHatched, kRed, kCross);
    wmf.select(noPen)
        .select(hatch)
        .record(kSetBkMode, {1})
        .rectangle(56, 56, 96, 96); // transparent
    const std::string path = scratchPath("fills.wmf");
    writeBytes(path, wmf.build());

    const Load load = loadFile(path);
    ASSERT_EQ(load.result, RC_OK);
    ASSERT_EQ(load.image.width, 100);
    const Image& im = load.image;
    EXPECT_EQ(im.at(33, 17), kBlue) << "upper right quarter of the pie's box";
    EXPECT_EQ(im.at(17, 17), kWhite) << "upper left";
    EXPECT_EQ(im.at(17, 33), kWhite) << "lower left";
    EXPECT_EQ(im.at(33, 33), kWhite) << "lower right";

    EXPECT_EQ(im.at(25, 75), kBlue) << "flooded inside the outline, then flooded again";
    EXPECT_EQ(im.at(12, 62), kBlue);
    EXPECT_EQ(im.at(10, 75), kBlack) << "the border stays";
    EXPECT_EQ(im.at(5, 75), kWhite) << "the flood stops at the border";

    int lines = 0, gaps = 0;
    for (int y = 56; y < 96; ++y)
        for (int x = 56; x < 96; ++x) {
            const bool line = x % 8 == 4 || y % 8 == 4;
            lines += line && im.at(x, y) == kRed ? 1 : 0;
            gaps += !line && im.at(x, y) == kWhite ? 1 : 0;
        }
    EXPECT_EQ(lines, 40 * 40 - 35 * 35);
    EXPECT_EQ(gaps, 35 * 35);
}

} // namespace
} // namespace wmf_test
