// Helpers of the WMF filter's tests: the module loaded from the filter directory, loads that
// record what the row callback was given, metafiles and bitmaps written record by record,
// an independent reading of a metafile's bitmap record, and the EPS tools.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "eps/filter/filter_types.h"
#include "tests/support/kernel_files.h"

namespace wmf_test {

using testsupport::wide;

using Bytes = std::vector<uint8_t>;

// The WMF filter module, loaded once with dlopen; its entry points are null when it is not.
struct Sibling {
    FilterInfoEntry info = nullptr;
    FilterLoadEntry load = nullptr;
    FilterSaveEntry save = nullptr;
};
const Sibling& sibling();

// Red, green, blue bytes, first row at the top.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    Bytes rgb;
    uint32_t at(int32_t x, int32_t y) const; // 0xRRGGBB
    void set(int32_t x, int32_t y, uint32_t color);
};
Image makeImage(int32_t width, int32_t height, uint32_t fill);
// The first differing pixel as "(x, y) 0x... != 0x...", or "" when equal.
std::string firstDifference(const Image& actual, const Image& expected);

struct Probe {
    int32_t result = 0;
    FileInfoRecord info{};
};
Probe probeFile(const std::string& path);

// How the test's row callback behaves.
struct LoadControl {
    int32_t stopAtCall = 0; // 1 = the first call returns stopResult; 0 = never
    int32_t stopResult = RC_FAILURE;
    bool presetStorage = false;   // give the bitmap storage (flag bit 0) before the load
    int32_t shortReadAt = 0;      // kernelTestShortRead(n) just before fltLoad; 0 = none
    int32_t failAllocationAt = 0; // kernelTestFailAllocation(n) just before fltLoad; 0 = none
    const LoadOptions* options = nullptr; // the block's load options
};

// What a load did: its result, the rows by index, and every callback's arguments.
struct Load {
    int32_t result = 0;
    Image image;
    std::vector<uint32_t> flags;
    std::vector<int32_t> rowIndices;
    std::vector<int32_t> lineCounts;
    bool argumentsPassedOn = true; // fileInfo, bitmap and userData came back unchanged
    int32_t initBitmapCalls = 0;
    int32_t viewPerspective = 0;
    int32_t colorOrder = -1;
    int32_t bitmapBitsPerPixel = 0;
};
Load loadFile(const std::string& path, const LoadControl& control = {});

// Scratch files in the test's temporary directory, unique to this process; WmfTest removes
// them after each test.
std::string scratchPath(const std::string& name);
void writeBytes(const std::string& path, const Bytes& bytes);
Bytes readBytes(const std::string& path);

void put16(Bytes& out, uint32_t value);
void put32(Bytes& out, uint32_t value);
uint32_t get16(const Bytes& in, size_t at);
uint32_t get32(const Bytes& in, size_t at);

// Record functions used by the tests.
enum : uint16_t {
    kEof = 0x0000,
    kSetBkMode = 0x0102,
    kSetMapMode = 0x0103,
    kSetPolyFillMode = 0x0106,
    kSelectObject = 0x012D,
    kDeleteObject = 0x01F0,
    kSetBkColor = 0x0201,
    kSetWindowOrg = 0x020B,
    kSetWindowExt = 0x020C,
    kSetViewportExt = 0x020E,
    kLineTo = 0x0213,
    kMoveTo = 0x0214,
    kCreatePen = 0x02FA,
    kCreateBrush = 0x02FC,
    kPolygon = 0x0324,
    kPolyline = 0x0325,
    kEllipse = 0x0418,
    kRectangle = 0x041B,
    kExtFloodFill = 0x0548,
    kPatBlt = 0x061D,
    kPie = 0x081A,
    kStretchDib = 0x0F43,
};

// Pen and brush styles, and the tests' colours (0xRRGGBB).
constexpr uint16_t kSolid = 0;     // pen and brush style
constexpr uint16_t kNullPen = 5;   // PS_NULL
constexpr uint16_t kNullBrush = 1; // BS_NULL
constexpr uint16_t kHatched = 2;   // BS_HATCHED
constexpr uint16_t kCross = 4;     // HS_CROSS

constexpr uint32_t kRed = 0xE02020;
constexpr uint32_t kBlue = 0x2040C0;
constexpr uint32_t kGreen = 0x30A040;
constexpr uint32_t kMagenta = 0xB030B0;
constexpr uint32_t kYellow = 0xE0C020;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

constexpr uint32_t kSrcCopy = 0x00CC0020;
constexpr uint32_t kWhiteness = 0x00FF0062;
constexpr uint32_t kPatCopy = 0x00F00021;

struct Point {
    int16_t x;
    int16_t y;
};

// A placeable metafile written record by record (units per inch 0: a metafile without the
// placeable header). Objects take the lowest free slot, as the player gives them out; the
// header's object count and largest record follow the records.
class WmfBuilder {
  public:
    WmfBuilder(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t unitsPerInch);

    // Parameter words in file order (the last argument of the drawing call first).
    WmfBuilder& record(uint16_t function, const std::vector<uint16_t>& words);
    int createPen(uint16_t style, uint16_t width, uint32_t rgb);
    int createBrush(uint16_t style, uint32_t rgb, uint16_t hatch = 0);
    WmfBuilder& select(int object);
    WmfBuilder& remove(int object);
    WmfBuilder& rectangle(int16_t left, int16_t top, int16_t right, int16_t bottom);
    WmfBuilder& ellipse(int16_t left, int16_t top, int16_t right, int16_t bottom);
    WmfBuilder& polygon(std::initializer_list<Point> points);
    WmfBuilder& polyline(std::initializer_list<Point> points);
    WmfBuilder& line(Point from, Point to);
    // META_EXTFLOODFILL from (x, y): over the pixels of colour rgb (surface) or up to them.
    WmfBuilder& floodFill(int16_t x, int16_t y, uint32_t rgb, bool surface);
    WmfBuilder& patBlt(int16_t x, int16_t y, int16_t width, int16_t height, uint32_t rop);
    // META_STRETCHDIB: the source rectangle's y counts from the bitmap's bottom row.
    WmfBuilder& stretchDib(int16_t x, int16_t y, int16_t width, int16_t height, int16_t sourceX,
                           int16_t sourceY, int16_t sourceWidth, int16_t sourceHeight, uint32_t rop,
                           const Bytes& dib);

    Bytes build() const;

  private:
    int16_t left_, top_, right_, bottom_;
    uint16_t unitsPerInch_;
    std::vector<Bytes> records_;
    std::vector<bool> slots_;
    size_t objectsNeeded_ = 0;
};

// Bitmap headers and rows for the bitmap records.
struct DibSpec {
    int32_t bitsPerPixel = 24;
    uint32_t compression = 0; // 0 rows, 1 RLE8, 2 RLE4, 3 bit fields
    bool topDown = false;
    bool coreHeader = false;       // the 12-byte header and 3-byte colour table entries
    uint32_t colorsUsed = 0;       // written into the header; 0 = the depth's full table
    uint32_t masks[3] = {0, 0, 0}; // bit fields
};
// The picture's pixels are palette indices for depths up to 8 (palette holds 0xRRGGBB), and
// colours above that (16 bits: the top bits of each channel under the masks, or 5-5-5).
Bytes makeDib(const DibSpec& spec, const Image& picture, const std::vector<uint32_t>& palette);

// Reads the first META_STRETCHDIB or META_DIBSTRETCHBLT record's bitmap (uncompressed, 1, 4,
// 8 or 24 bits) as an image, without the filter. Fails the test on any other content.
Image decodeFirstBitmap(const Bytes& wmf);

// Runs a shell command; true for exit status 0.
bool run(const std::string& command);
bool toolAvailable(const std::string& tool);

// The WMF section of a DOS EPS file: its offset and length from the 30-byte header.
struct Section {
    uint32_t offset = 0;
    uint32_t length = 0;
};
Section wmfSection(const Bytes& dosEps);

// A binary PPM or PBM file (P6, P4) as an image.
Image readPnm(const std::string& path);

// Checks that every kernel block and handle taken during the test is given back.
class WmfTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

  private:
    testsupport::HeldResources held_{};
};

} // namespace wmf_test
