/*
 * Builds metafiles and bitmaps in memory, drives the filter module over files on disk, and reads
 * results back without that module so that tests can compare pixels. A load goes through probeFile
 * for the picture's size, then loadFile, which hands recordRow to the filter and gathers each row
 * and its arguments in a Load. WmfBuilder collects records as bytes and lays them out behind the
 * headers in build, with makeDib supplying bitmap data for stretchDib. Scratch paths are kept in
 * one list shared by scratchPath and the fixture, whose TearDown deletes the files and compares
 * kernel resource counts with those taken in SetUp.
 */
#include "tests/filters_wmf/wmf_support.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/obrilk.h"
#include "host/test_controls.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"

namespace wmf_test {

// The static is filled on the first call and reused afterwards. The module is not closed again, so
// the entry pointers stay valid for the rest of the process. RTLD_NOW makes an unresolved symbol
// fail here, in dlopen, and not in the middle of a test.
const Sibling& sibling() {
    static const Sibling loaded = [] {
        Sibling s;
        const std::string path = std::string(EPS_FILTER_DIR) + "/DRUMBEY.DLL";
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            return s;
        s.info = reinterpret_cast<FilterInfoEntry>(dlsym(module, "fltInfo"));
        s.load = reinterpret_cast<FilterLoadEntry>(dlsym(module, "fltLoad"));
        s.save = reinterpret_cast<FilterSaveEntry>(dlsym(module, "fltSave"));
        return s;
    }();
    return loaded;
}

// Coordinates are not checked, so callers must stay inside the image. With width 4, pixel (1, 2)
// starts at byte (2 * 4 + 1) * 3 = 27.
uint32_t Image::at(int32_t x, int32_t y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

void Image::set(int32_t x, int32_t y, uint32_t color) {
    uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    p[0] = static_cast<uint8_t>(color >> 16);
    p[1] = static_cast<uint8_t>(color >> 8);
    p[2] = static_cast<uint8_t>(color);
}

Image makeImage(int32_t width, int32_t height, uint32_t fill) {
    Image image;
    image.width = width;
    image.height = height;
    image.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            image.set(x, y, fill);
    return image;
}

// Sizes are compared first because the pixel loop walks both images with the dimensions of the
// actual one. The scan goes row by row from the top, so the reported pixel is the topmost, then
// leftmost, difference.
std::string firstDifference(const Image& actual, const Image& expected) {
    char text[128];
    if (actual.width != expected.width || actual.height != expected.height) {
        std::snprintf(text, sizeof text, "size %dx%d != %dx%d", actual.width, actual.height,
                      expected.width, expected.height);
        return text;
    }
    for (int32_t y = 0; y < actual.height; ++y)
        for (int32_t x = 0; x < actual.width; ++x)
            if (actual.at(x, y) != expected.at(x, y)) {
                std::snprintf(text, sizeof text, "(%d, %d) 0x%06X != 0x%06X", x, y, actual.at(x, y),
                              expected.at(x, y));
                return text;
            }
    return "";
}

// A file that cannot be opened fails the test and gives back a default Probe. Otherwise the handle
// is closed whatever the filter answered, which keeps the fixture's handle count level.
Probe probeFile(const std::string& path) {
    Probe probe;
    const KernelHandle handle = testsupport::openKernelFile(path);
    if (handle == KERNEL_NO_HANDLE) {
        ADD_FAILURE() << "cannot open " << path;
        return probe;
    }
    FilterInfoParams params{handle, &probe.info, nullptr};
    probe.result = sibling().info(&params);
    (void)kernelClose(handle);
    return probe;
}

namespace {

// Points at locals of loadFile, so it is valid only while the filter's load call is running.
struct Recorder {
    const LoadControl* control;
    FileInfoRecord* fileInfo;
    BitmapRecord* bitmap;
    Load* load;
    int32_t calls = 0;
};

// Added to the Recorder's address in loadFile and subtracted in recordRow, so the number the
// filter receives is not itself the object's address and has to come back unaltered.
constexpr uintptr_t kUserDataMark = 0x5EED0000;

int32_t recordRow(FileInfoRecord* fileInfo, BitmapRecord* bitmap, const uint8_t* row,
                  uint32_t flags, int32_t rowIndex, int32_t lineCount, uintptr_t userData) {
    auto* recorder = reinterpret_cast<Recorder*>(userData - kUserDataMark);
    Load& load = *recorder->load;
    // Identity is compared by address: the filter must hand back the very records it was given,
    // not copies of them.
    if (fileInfo != recorder->fileInfo || bitmap != recorder->bitmap)
        load.argumentsPassedOn = false;
    // The arguments are stored before the range check below, so a row index outside the picture
    // still shows up in the Load even though its pixels are dropped.
    load.flags.push_back(flags);
    load.rowIndices.push_back(rowIndex);
    load.lineCounts.push_back(lineCount);
    // The row is copied as it comes, with no channel reordering, and must supply width * 3 bytes.
    if (rowIndex >= 0 && rowIndex < load.image.height)
        std::memcpy(&load.image.rgb[static_cast<size_t>(rowIndex) * load.image.width * 3], row,
                    static_cast<size_t>(load.image.width) * 3);
    ++recorder->calls;
    // The counter has already been raised, so calls are numbered from 1 and a stopAtCall of 0
    // matches none. With stopAtCall 3, the third row is already recorded when stopResult goes
    // back.
    if (recorder->control->stopAtCall == recorder->calls)
        return recorder->control->stopResult;
    return RC_OK;
}

// Trace hook: data carries the address of the counter to raise, which is Load::initBitmapCalls
// when loadFile installs it.
void countInitBitmap(const char* operation, intptr_t, uintptr_t data) {
    if (std::strcmp(operation, "initBitmap") == 0)
        ++*reinterpret_cast<int32_t*>(data);
}

} // namespace

// The probe must come first: its size shapes the image that recordRow copies into, and its info
// record is the one passed on to the load. If the probe fails, its result is returned and the load
// is not tried.
Load loadFile(const std::string& path, const LoadControl& control) {
    Load load;
    Probe probe = probeFile(path);
    if (probe.result != RC_OK) {
        ADD_FAILURE() << "fltInfo gave " << probe.result << " for " << path;
        load.result = probe.result;
        return load;
    }
    load.image = makeImage(probe.info.width, probe.info.height, 0);
    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    if (control.presetStorage) {
        EXPECT_EQ(
            kernelInitBitmap(&bitmap, bitmap.recordSize, probe.info.width, probe.info.height, 24),
            RC_OK);
    }
    Recorder recorder{&control, &probe.info, &bitmap, &load};
    // Kept in a local because params holds only a pointer to its characters, which must last until
    // the load returns.
    const std::u16string name = wide(path);
    FilterLoadParams params{};
    params.fileName = name.c_str();
    params.bitmap = &bitmap;
    params.rowCallback = recordRow;
    params.userData = reinterpret_cast<uintptr_t>(&recorder) + kUserDataMark;
    params.bufferSize = 4096;
    params.fileInfo = &probe.info;
    params.loadOptions = const_cast<LoadOptions*>(control.options);
    // Installed after the optional kernelInitBitmap above, so that call is not counted among the
    // filter's own.
    kernelTestSetTrace(countInitBitmap, reinterpret_cast<uintptr_t>(&load.initBitmapCalls));
    // The simulated failures are armed last, so the probe and the preset storage cannot run into
    // them.
    if (control.shortReadAt != 0)
        kernelTestShortRead(control.shortReadAt);
    if (control.failAllocationAt != 0)
        kernelTestFailAllocation(control.failAllocationAt);
    load.result = sibling().load(&params);
    // Both failures are disarmed before the bitmap is freed, and the trace is removed because its
    // target lives in the local Load.
    kernelTestShortRead(0);
    kernelTestFailAllocation(0);
    kernelTestSetTrace(nullptr, 0);
    // Copied out before kernelFreeBitmap, while the record still holds what the load left in it.
    load.viewPerspective = bitmap.viewPerspective;
    load.colorOrder = bitmap.colorOrder;
    load.bitmapBitsPerPixel = bitmap.bitsPerPixel;
    kernelFreeBitmap(&bitmap);
    return load;
}

namespace {
std::vector<std::string>& scratchFiles() {
    static std::vector<std::string> files;
    return files;
}
} // namespace

// The path is registered before a file exists there, so output written later by the filter or by a
// tool is cleaned up too.
std::string scratchPath(const std::string& name) {
    const std::string path = testsupport::scratchPath("eps_wmf_", name);
    scratchFiles().push_back(path);
    return path;
}

// The assertion returns from this function only. The caller carries on after a failed write, with
// the test already marked as failed.
void writeBytes(const std::string& path, const Bytes& bytes) {
    ASSERT_TRUE(testsupport::writeBytes(path, bytes)) << path;
}

Bytes readBytes(const std::string& path) {
    return testsupport::readByteVector(path);
}

// Low byte first, with bits above the sixteenth dropped: 0x1234 is stored as 34 12.
void put16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(Bytes& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Uses at(), so reading past the end of the data throws std::out_of_range. get32 and the readers
// built on it inherit this.
uint32_t get16(const Bytes& in, size_t at) {
    return uint32_t{in.at(at)} | (uint32_t{in.at(at + 1)} << 8);
}

uint32_t get32(const Bytes& in, size_t at) {
    return get16(in, at) | (get16(in, at + 2) << 16);
}

// ---- metafiles ----

WmfBuilder::WmfBuilder(int16_t left, int16_t top, int16_t right, int16_t bottom,
                       uint16_t unitsPerInch)
    : left_(left), top_(top), right_(right), bottom_(bottom), unitsPerInch_(unitsPerInch) {}

// The size field counts 16-bit words and includes itself (two words) and the function number
// (one), hence the 3. A rectangle with four parameters is stored with size 7.
WmfBuilder& WmfBuilder::record(uint16_t function, const std::vector<uint16_t>& words) {
    Bytes r;
    put32(r, static_cast<uint32_t>(3 + words.size()));
    put16(r, function);
    for (uint16_t w : words)
        put16(r, w);
    records_.push_back(std::move(r));
    return *this;
}

namespace {

// Together with highWord this gives the byte order red, green, blue, zero once put16 has stored
// both words. For 0x2040C0 the words are 0x4020 and 0x00C0, stored as 20 40 C0 00.
uint16_t lowWord(uint32_t rgb) { // COLORREF's first word: red, then green
    return static_cast<uint16_t>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00));
}
uint16_t highWord(uint32_t rgb) {
    return static_cast<uint16_t>(rgb & 0xFF);
} // blue

// Takes the first free slot, or appends one. The vector does not shrink on removal, so its size is
// the peak number of slots. Creating two objects, removing slot 0 and creating another gives 0, 1
// and 0 again, with needed at 2.
int takeSlot(std::vector<bool>& slots, size_t& needed) {
    size_t i = 0;
    while (i < slots.size() && slots[i])
        ++i;
    if (i == slots.size())
        slots.push_back(true);
    else
        slots[i] = true;
    needed = std::max(needed, slots.size());
    return static_cast<int>(i);
}

uint16_t word(int16_t value) {
    return static_cast<uint16_t>(value);
}

} // namespace

// Returns the slot number for select and remove, not the builder, so it ends a call chain. A slot
// is taken for each creation record in file order, which keeps the numbers in step with those a
// player assigns.
int WmfBuilder::createPen(uint16_t style, uint16_t width, uint32_t rgb) {
    record(kCreatePen, {style, width, 0, lowWord(rgb), highWord(rgb)});
    return takeSlot(slots_, objectsNeeded_);
}

int WmfBuilder::createBrush(uint16_t style, uint32_t rgb, uint16_t hatch) {
    record(kCreateBrush, {style, lowWord(rgb), highWord(rgb), hatch});
    return takeSlot(slots_, objectsNeeded_);
}

WmfBuilder& WmfBuilder::floodFill(int16_t x, int16_t y, uint32_t rgb, bool surface) {
    // The mode word is 1 to fill over pixels of the given colour and 0 to fill up to a border of
    // that colour.
    return record(kExtFloodFill,
                  {static_cast<uint16_t>(surface ? 1 : 0), lowWord(rgb), highWord(rgb),
                   static_cast<uint16_t>(y), static_cast<uint16_t>(x)});
}

WmfBuilder& WmfBuilder::select(int object) {
    return record(kSelectObject, {static_cast<uint16_t>(object)});
}

WmfBuilder& WmfBuilder::remove(int object) {
    // Frees the slot for the next create call. An object number that was never given out throws
    // from at() before any record is written.
    slots_.at(static_cast<size_t>(object)) = false;
    return record(kDeleteObject, {static_cast<uint16_t>(object)});
}

WmfBuilder& WmfBuilder::rectangle(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    // Parameters run from the last argument to the first, so bottom leads and left closes. ellipse
    // does the same.
    return record(kRectangle, {word(bottom), word(right), word(top), word(left)});
}

WmfBuilder& WmfBuilder::ellipse(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    return record(kEllipse, {word(bottom), word(right), word(top), word(left)});
}

// The point count comes first, and each point is stored x before y, unlike the reversed arguments
// of the other drawing records.
WmfBuilder& WmfBuilder::polygon(std::initializer_list<Point> points) {
    std::vector<uint16_t> words{static_cast<uint16_t>(points.size())};
    for (const Point& p : points) {
        words.push_back(word(p.x));
        words.push_back(word(p.y));
    }
    return record(kPolygon, words);
}

WmfBuilder& WmfBuilder::polyline(std::initializer_list<Point> points) {
    std::vector<uint16_t> words{static_cast<uint16_t>(points.size())};
    for (const Point& p : points) {
        words.push_back(word(p.x));
        words.push_back(word(p.y));
    }
    return record(kPolyline, words);
}

// Writes two records: the first sets the current position, from which the second draws. Both store
// y before x.
WmfBuilder& WmfBuilder::line(Point from, Point to) {
    record(kMoveTo, {word(from.y), word(from.x)});
    return record(kLineTo, {word(to.y), word(to.x)});
}

WmfBuilder& WmfBuilder::patBlt(int16_t x, int16_t y, int16_t width, int16_t height, uint32_t rop) {
    // The raster operation is split low word first: 0x00F00021 becomes 0x0021, then 0x00F0.
    return record(kPatBlt, {static_cast<uint16_t>(rop & 0xFFFF), static_cast<uint16_t>(rop >> 16),
                            word(height), word(width), word(y), word(x)});
}

WmfBuilder& WmfBuilder::stretchDib(int16_t x, int16_t y, int16_t width, int16_t height,
                                   int16_t sourceX, int16_t sourceY, int16_t sourceWidth,
                                   int16_t sourceHeight, uint32_t rop, const Bytes& dib) {
    // Eleven parameter words precede the bitmap. decodeFirstBitmap relies on that count to find
    // the bitmap header.
    std::vector<uint16_t> words{static_cast<uint16_t>(rop & 0xFFFF),
                                static_cast<uint16_t>(rop >> 16),
                                0, // colours are RGB values
                                word(sourceHeight),
                                word(sourceWidth),
                                word(sourceY),
                                word(sourceX),
                                word(height),
                                word(width),
                                word(y),
                                word(x)};
    // Records consist of whole words, so an odd-sized bitmap gets a zero byte. The loop below
    // reads bytes in pairs and needs the even length.
    Bytes padded = dib;
    if (padded.size() % 2 != 0)
        padded.push_back(0);
    for (size_t i = 0; i < padded.size(); i += 2)
        words.push_back(static_cast<uint16_t>(padded[i] | (padded[i + 1] << 8)));
    return record(kStretchDib, words);
}

namespace {

// Writes 22 bytes: the 4-byte key, eight words and the checksum. decodeFirstBitmap skips the same
// number.
void putPlaceableHeader(Bytes& out, int16_t left, int16_t top, int16_t right, int16_t bottom,
                        uint16_t unitsPerInch) {
    put32(out, 0x9AC6CDD7);
    const uint16_t placeable[] = {0, word(left), word(top), word(right), word(bottom), unitsPerInch,
                                  0, 0};
    for (uint16_t w : placeable)
        put16(out, w);
    // The checksum is the XOR of the ten words before it. The starting value covers the two halves
    // of the key, and the loop adds the other eight.
    uint16_t checksum = 0xCDD7 ^ 0x9AC6;
    for (uint16_t w : placeable)
        checksum ^= w;
    put16(out, checksum);
}

} // namespace

Bytes WmfBuilder::build() const {
    Bytes out;
    if (unitsPerInch_ != 0)
        putPlaceableHeader(out, left_, top_, right_, bottom_, unitsPerInch_);
    // Sizes are in 16-bit words, and the placeable header is not counted. A metafile holding one
    // rectangle has 9 + 3 + 7 = 19 words and a largest record of 7. The closing record sets the
    // minimum of 3.
    size_t words = 9 + 3; // header and the closing record
    size_t largest = 3;
    for (const Bytes& r : records_) {
        words += r.size() / 2;
        largest = std::max(largest, r.size() / 2);
    }
    put16(out, 1);      // a file on disk
    put16(out, 9);      // header words
    put16(out, 0x0300); // version
    put32(out, static_cast<uint32_t>(words));
    // The peak number of slots in use at once, not the number of objects created.
    put16(out, static_cast<uint32_t>(objectsNeeded_));
    put32(out, static_cast<uint32_t>(largest));
    put16(out, 0);
    for (const Bytes& r : records_)
        out.insert(out.end(), r.begin(), r.end());
    put32(out, 3);
    put16(out, kEof);
    return out;
}

// ---- bitmaps ----

namespace {

// Position of the lowest set bit. A zero mask returns 0; without that test the loop would find no
// set bit to stop at.
int maskShift(uint32_t mask) {
    int shift = 0;
    while (mask != 0 && ((mask >> shift) & 1) == 0)
        ++shift;
    return shift;
}

// Counts the unbroken run of ones from the lowest set bit: 0x03E0 shifts down by 5 to 0x1F and
// gives 5. A zero mask gives 0.
int maskBits(uint32_t mask) {
    int bits = 0;
    for (uint32_t m = mask >> maskShift(mask); (m & 1) != 0; m >>= 1)
        ++bits;
    return bits;
}

// Keeps the top bits of each channel. Under the 5-5-5 masks, 0xFF8000 becomes 31 << 10 | 16 << 5 =
// 0x7E00. A mask may hold at most 8 bits, or the right shift would be negative; a zero mask drops
// its channel.
uint32_t packMasked(uint32_t rgb, const uint32_t masks[3]) {
    uint32_t value = 0;
    for (int c = 0; c < 3; ++c) {
        const uint32_t channel = (rgb >> (16 - 8 * c)) & 0xFF;
        value |= (channel >> (8 - maskBits(masks[c]))) << maskShift(masks[c]);
    }
    return value;
}

void encodeRleRow(Bytes& out, const std::vector<uint8_t>& indices, bool four, bool literal) {
    const size_t width = indices.size();
    // A literal run is a zero byte followed by its count. Counts 0, 1 and 2 in that place mean end
    // of row, end of bitmap and a position jump, and the count is a single byte, so widths outside
    // 3 to 255 fall through to repeat runs.
    if (literal && width >= 3 && width <= 255) {
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(width));
        size_t bytes = 0;
        // In the 4-bit form two pixels share a byte, the left one in the high half, and an odd
        // last pixel is paired with 0. Indices 1, 2, 3 give 00 03 12 30.
        for (size_t i = 0; i < width; i += four ? 2 : 1, ++bytes) {
            if (four)
                out.push_back(
                    static_cast<uint8_t>((indices[i] << 4) | (i + 1 < width ? indices[i + 1] : 0)));
            else
                out.push_back(indices[i]);
        }
        // Literal data must end on a 16-bit boundary; the padding byte is not part of the count.
        if (bytes % 2 != 0)
            out.push_back(0);
        return;
    }
    // Repeat runs are cut at 255, so 300 equal pixels become runs of 255 and 45. The 4-bit form
    // repeats the index in both halves of the byte, because a run alternates between the two.
    for (size_t i = 0; i < width;) {
        size_t run = 1;
        while (i + run < width && run < 255 && indices[i + run] == indices[i])
            ++run;
        out.push_back(static_cast<uint8_t>(run));
        out.push_back(four ? static_cast<uint8_t>((indices[i] << 4) | indices[i]) : indices[i]);
        i += run;
    }
}

} // namespace

// Lays out header, bit-field masks, colour table and rows, in that order. Pixel values are taken
// from the picture as they are, so for indexed depths each must already be a valid palette index.
Bytes makeDib(const DibSpec& spec, const Image& picture, const std::vector<uint32_t>& palette) {
    Bytes out;
    const int32_t w = picture.width;
    const int32_t h = picture.height;
    const int32_t bpp = spec.bitsPerPixel;
    // The short header has 16-bit sizes and no fields for compression or colours used.
    if (spec.coreHeader) {
        put32(out, 12);
        put16(out, static_cast<uint32_t>(w));
        put16(out, static_cast<uint32_t>(h));
        put16(out, 1);
        put16(out, static_cast<uint32_t>(bpp));
    } else {
        put32(out, 40);
        put32(out, static_cast<uint32_t>(w));
        // A negative height is the format's mark for rows stored from the top down.
        put32(out, static_cast<uint32_t>(spec.topDown ? -h : h));
        put16(out, 1);
        put16(out, static_cast<uint32_t>(bpp));
        put32(out, spec.compression);
        put32(out, 0);
        put32(out, 2835);
        put32(out, 2835);
        put32(out, spec.colorsUsed);
        put32(out, 0);
        if (spec.compression == 3)
            for (uint32_t m : spec.masks)
                put32(out, m);
    }
    // An explicit colorsUsed decides the table's length at any depth. Otherwise 4 bits give 16
    // entries, and depths above 8 give none. Entries beyond the palette are written as black.
    const uint32_t tableEntries =
        spec.colorsUsed != 0 ? spec.colorsUsed : (bpp <= 8 ? 1u << bpp : 0);
    for (uint32_t i = 0; i < tableEntries; ++i) {
        const uint32_t c = i < palette.size() ? palette[i] : 0;
        // Table entries are stored blue, green, red, with a fourth zero byte only under the long
        // header.
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c >> 16));
        if (!spec.coreHeader)
            out.push_back(0);
    }
    // Maps a stored row to a picture row. In a bottom-up bitmap of height 3, stored row 0 is
    // picture row 2.
    const auto pictureRow = [&](int32_t stored) { return spec.topDown ? stored : h - 1 - stored; };
    if (spec.compression == 1 || spec.compression == 2) {
        for (int32_t r = 0; r < h; ++r) {
            std::vector<uint8_t> indices;
            for (int32_t x = 0; x < w; ++x)
                indices.push_back(static_cast<uint8_t>(picture.at(x, pictureRow(r))));
            // Even stored rows ask for literal runs and odd ones for repeat runs, so one bitmap of
            // two or more rows can exercise both.
            encodeRleRow(out, indices, spec.compression == 2, r % 2 == 0);
            out.push_back(0);
            // Each row closes with 0 0, except the last, where 0 1 ends the whole bitmap.
            out.push_back(r + 1 < h ? 0 : 1);
        }
        return out;
    }
    uint32_t masks[3] = {spec.masks[0], spec.masks[1], spec.masks[2]};
    // Uncompressed 16-bit pixels are 5-5-5 by definition, so any masks in the spec are replaced.
    if (spec.compression == 0 && bpp == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    }
    // Rows are padded to a multiple of 4 bytes: three pixels at 24 bits take 9 bytes and are
    // stored in 12.
    const size_t rowBytes = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
    for (int32_t r = 0; r < h; ++r) {
        Bytes row(rowBytes, 0);
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t v = picture.at(x, pictureRow(r));
            switch (bpp) {
            case 1:
                // The leftmost pixel sits in the highest bit of its byte.
                row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8));
                break;
            case 4:
                row[x / 2] |= static_cast<uint8_t>((v & 0xF) << (x % 2 == 0 ? 4 : 0));
                break;
            case 8:
                row[x] = static_cast<uint8_t>(v);
                break;
            case 16: {
                const uint32_t packed = packMasked(v, masks);
                row[x * 2] = static_cast<uint8_t>(packed);
                row[x * 2 + 1] = static_cast<uint8_t>(packed >> 8);
                break;
            }
            case 24:
                row[x * 3] = static_cast<uint8_t>(v);
                row[x * 3 + 1] = static_cast<uint8_t>(v >> 8);
                row[x * 3 + 2] = static_cast<uint8_t>(v >> 16);
                break;
            case 32: {
                const uint32_t packed = spec.compression == 3 ? packMasked(v, masks) : v;
                for (int b = 0; b < 4; ++b)
                    row[x * 4 + b] = static_cast<uint8_t>(packed >> (8 * b));
                break;
            }
            default:
                ADD_FAILURE() << "no such depth " << bpp;
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

Image decodeFirstBitmap(const Bytes& wmf) {
    // Skips the placeable header if its key is there, then the 18-byte metafile header, to reach
    // the first record.
    size_t at = get32(wmf, 0) == 0x9AC6CDD7 ? 22 : 0;
    at += 18;
    while (at + 6 <= wmf.size()) {
        const size_t words = get32(wmf, at);
        const uint32_t function = get16(wmf, at + 4);
        // A record is at least 3 words long. Stopping on less also keeps a size of 0 from holding
        // the loop in place forever.
        if (function == kEof || words < 3)
            break;
        size_t dib = 0;
        // The bitmap follows the 6-byte record head and the parameter words. META_DIBSTRETCHBLT
        // has one parameter fewer because it carries no colour usage word.
        if (function == kStretchDib)
            dib = at + 6 + 11 * 2;
        else if (function == 0x0B41) // META_DIBSTRETCHBLT
            dib = at + 6 + 10 * 2;
        if (dib != 0) {
            const uint32_t headerSize = get32(wmf, dib);
            const auto width = static_cast<int32_t>(get32(wmf, dib + 4));
            const auto height = static_cast<int32_t>(get32(wmf, dib + 8));
            const uint32_t bpp = get16(wmf, dib + 14);
            const uint32_t compression = get32(wmf, dib + 16);
            const uint32_t used = get32(wmf, dib + 32);
            if (headerSize != 40 || compression != 0 || width <= 0 || height == 0 ||
                (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24)) {
                ADD_FAILURE() << "a bitmap this reading does not cover";
                return {};
            }
            const size_t table = dib + headerSize;
            const size_t entries = bpp <= 8 ? (used != 0 ? used : size_t{1} << bpp) : 0;
            const size_t bits = table + entries * 4;
            const int32_t rows = height < 0 ? -height : height;
            const size_t stride = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
            Image image = makeImage(width, rows, 0);
            for (int32_t r = 0; r < rows; ++r) {
                const size_t row = bits + stride * r;
                // Rows are turned so that the image starts at the top: a negative height means
                // they are already stored that way.
                const int32_t y = height < 0 ? r : rows - 1 - r;
                for (int32_t x = 0; x < width; ++x) {
                    uint32_t color;
                    if (bpp == 24) {
                        const size_t p = row + x * 3;
                        color = (uint32_t{wmf.at(p + 2)} << 16) | (uint32_t{wmf.at(p + 1)} << 8) |
                                wmf.at(p);
                    } else {
                        const size_t bit = static_cast<size_t>(x) * bpp;
                        const uint32_t byte = wmf.at(row + bit / 8);
                        // Pixels are packed from the high bits down. At 4 bits, x = 3 starts at
                        // bit 12, so byte 1 is shifted by 8 - 4 - 4 = 0 and the low half is the
                        // index.
                        const uint32_t index = (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                        const size_t e = table + index * 4;
                        color = (uint32_t{wmf.at(e + 2)} << 16) | (uint32_t{wmf.at(e + 1)} << 8) |
                                wmf.at(e);
                    }
                    image.set(x, y, color);
                }
            }
            return image;
        }
        at += words * 2;
    }
    ADD_FAILURE() << "no bitmap record in the metafile";
    return {};
}

// ---- tools ----

bool run(const std::string& command) {
    // Both output streams are discarded. A non-zero exit status, death by a signal or a failure to
    // start the shell all give false.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool toolAvailable(const std::string& tool) {
    return run("command -v " + tool);
}

Section wmfSection(const Bytes& dosEps) {
    Section section;
    // The DOS header is 30 bytes long. The offset and length returned are as stored and are not
    // compared with the file's size.
    if (dosEps.size() < 30 || get32(dosEps, 0) != 0xC6D3D0C5) {
        ADD_FAILURE() << "not a DOS EPS binary file";
        return section;
    }
    section.offset = get32(dosEps, 12);
    section.length = get32(dosEps, 16);
    return section;
}

Image readPnm(const std::string& path) {
    const Bytes data = readBytes(path);
    size_t at = 0;
    // Returns the next word of the header, skipping whitespace and comments that run from # to the
    // end of the line. It stops on the whitespace after the word without consuming it, so the
    // samples begin one byte past the last token.
    const auto token = [&]() {
        std::string t;
        while (at < data.size()) {
            const char c = static_cast<char>(data[at]);
            if (c == '#') {
                while (at < data.size() && data[at] != '\n')
                    ++at;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                if (!t.empty())
                    break;
                ++at;
            } else {
                t += c;
                ++at;
            }
        }
        return t;
    };
    const std::string magic = token();
    const int32_t width = std::atoi(token().c_str());
    const int32_t height = std::atoi(token().c_str());
    // Only P6 has this field. It is read to move past it, and the samples are taken as bytes
    // without scaling.
    if (magic == "P6")
        (void)token(); // maximum value
    ++at;              // the one whitespace before the samples
    Image image = makeImage(width, height, 0);
    // Pixel data shorter than the header promises goes to the failure branch, and the black image
    // is still returned.
    if (magic == "P6" && data.size() >= at + image.rgb.size()) {
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(at),
                  data.begin() + static_cast<std::ptrdiff_t>(at + image.rgb.size()),
                  image.rgb.begin());
    } else if (magic == "P4") {
        // Bitmap rows are padded to whole bytes, so a width of 10 takes 2 bytes per row. A set bit
        // means black.
        const size_t stride = (static_cast<size_t>(width) + 7) / 8;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t byte = data.at(at + y * stride + x / 8);
                image.set(x, y, ((byte >> (7 - x % 8)) & 1) != 0 ? 0x000000 : 0xFFFFFF);
            }
    } else {
        ADD_FAILURE() << "cannot read " << path;
    }
    return image;
}

void WmfTest::SetUp() {
    // A fatal failure here keeps the test body from running, so tests can call the info and load
    // entries without checking them. The save entry is not checked.
    ASSERT_NE(sibling().info, nullptr) << "DRUMBEY.DLL not loaded from " << EPS_FILTER_DIR;
    ASSERT_NE(sibling().load, nullptr);
    // The reset comes before the count, so the baseline is taken with the test controls back at
    // their defaults.
    kernelTestReset();
    held_ = testsupport::heldResources();
}

void WmfTest::TearDown() {
    // Results of remove are ignored because a registered path may never have been written.
    // Clearing the list lets the next test start with none.
    for (const std::string& path : scratchFiles())
        std::remove(path.c_str());
    scratchFiles().clear();
    kernelTestReset();
    const testsupport::HeldResources held = testsupport::heldResources();
    // Non-fatal checks, so a test that leaves both blocks and handles behind reports both.
    EXPECT_EQ(held.allocations, held_.allocations) << "kernel blocks left behind";
    EXPECT_EQ(held.handles, held_.handles) << "kernel handles left open";
}

} // namespace wmf_test
