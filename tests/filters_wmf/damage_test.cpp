// Damaged metafiles: cut short, with impossible sizes, objects or bitmap headers, too large to
// draw, and with random bytes changed; every allocation made to fail in turn. Each gives a
// result code, never a crash, and leaves nothing held (the fixture counts kernel blocks and
// handles; libwmf's own memory comes from the kernel too).
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "host/failure_note.h"
#include "host/obrilk.h"
#include "host/test_controls.h"
#include "tests/filters_wmf/wmf_support.h"

namespace wmf_test {
namespace {

// Where the first record starts: after the placeable header (22 bytes) and the header (18).
constexpr size_t kFirstRecord = 40;
// Offsets in the file, counting the 22 bytes of the placeable header before the standard one. The
// largest record is a 32-bit count of 16-bit words, not bytes.
constexpr size_t kMaxRecordField = 22 + 12;
// A 16-bit field: how many object slots a player has to provide for pens, brushes and the like.
constexpr size_t kObjectCountField = 22 + 10;
// Lies in the placeable header itself, so nothing is added to it.
constexpr size_t kUnitsPerInchField = 14;

// The bitmap transfer must stay the first record: kDib and the cases that write at kFirstRecord
// count on it starting right after the headers.
Bytes bitmapMetafile() {
    Image picture = makeImage(20, 10, 0);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x)
            picture.set(x, y, uint32_t(x * 12) << 16 | uint32_t(y * 25) << 8 | 0x40);
    DibSpec spec;
    WmfBuilder wmf(0, 0, 20, 10, 72);
    wmf.stretchDib(0, 0, 20, 10, 0, 0, 20, 10, kSrcCopy, makeDib(spec, picture, {}));
    return wmf.build();
}

// A run-length bitmap with a short colour table, for the random changes.
Bytes runLengthMetafile() {
    Image picture = makeImage(13, 6, 0);
    // Gives runs for the encoder to find. Row 0 is 0 0 0 1 1 1 2 2 2 3 3 3 4, four runs of three
    // and a single pixel. Indices stay within 0 to 4, the five colours declared below.
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 13; ++x)
            picture.set(x, y, static_cast<uint32_t>((x / 3 + y) % 5));
    DibSpec spec;
    spec.bitsPerPixel = 8;
    spec.compression = 1;
    spec.colorsUsed = 5;
    WmfBuilder wmf(0, 0, 13, 6, 72);
    wmf.stretchDib(0, 0, 13, 6, 0, 0, 13, 6, kSrcCopy,
                   makeDib(spec, picture, {0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0x000000}));
    return wmf.build();
}

// The offset of the first bitmap header in bitmapMetafile().
constexpr size_t kDib = kFirstRecord + 6 + 22;

// Creates and uses two objects, so the object count in the header matters, and removes them again
// before the closing record.
Bytes vectorMetafile() {
    WmfBuilder wmf(0, 0, 60, 40, 72);
    wmf.patBlt(0, 0, 60, 40, kWhiteness);
    const int pen = wmf.createPen(0, 2, 0x102030);
    const int brush = wmf.createBrush(0, 0xC08040);
    wmf.select(pen).select(brush).rectangle(5, 5, 30, 30).ellipse(20, 10, 55, 35);
    wmf.polygon({{2, 38}, {30, 20}, {58, 38}});
    wmf.remove(brush).remove(pen);
    return wmf.build();
}

// Little-endian, as metafiles store numbers; bits above the low 16 are dropped. at() throws for an
// offset outside the data, so a wrong offset fails the test instead of writing elsewhere.
void set16(Bytes& b, size_t at, uint32_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

// The low half goes first, each half low byte first: 0x80000000 is written as 00 00 00 80.
void set32(Bytes& b, size_t at, uint32_t v) {
    set16(b, at, v & 0xFFFF);
    set16(b, at + 2, v >> 16);
}

// Works on a copy, so the base metafile stays whole for the next case. length must not exceed the
// size, as resize would then append zeros instead of cutting.
Bytes cut(Bytes b, size_t length) {
    b.resize(length);
    return b;
}

int32_t infoResult(const std::string& path) {
    return probeFile(path).result;
}

// fltLoad on its own, as the kernel would call it after a probe that it trusted.
int32_t loadResult(const std::string& path, int32_t* rows) {
    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    FileInfoRecord info{};
    const std::u16string name = wide(path);
    *rows = 0;
    FilterLoadParams params{name.c_str(),
                            &bitmap,
                            [](FileInfoRecord*, BitmapRecord*, const uint8_t*, uint32_t, int32_t,
                               int32_t, uintptr_t data) -> int32_t {
                                // The callback is passed as a plain function pointer and cannot
                                // capture, so the counter's address travels through the load block
                                // as an integer and is turned back here.
                                ++*reinterpret_cast<int32_t*>(data);
                                return RC_OK;
                            },
                            reinterpret_cast<uintptr_t>(rows),
                            4096,
                            &info,
                            nullptr};
    const int32_t result = sibling().load(&params);
    // Done whatever the result, so that storage left in the bitmap by a load does not count as
    // held.
    kernelFreeBitmap(&bitmap);
    return result;
}

// One kind of damage: make builds the changed file when the case runs, and loadResult is what
// fltLoad must answer.
struct DamageCase {
    const char* name;
    std::function<Bytes()> make;
    int32_t loadResult;
    // fltInfo scans the records but reads no bitmap, so a damaged bitmap passes the probe and
    // fails the load; everything else fails both alike.
    bool bitmapDamage = false;
};

class WmfDamageTest : public WmfTest {};

TEST_F(WmfDamageTest, EachDamageGivesItsResultCode) {
    const Bytes bitmap = bitmapMetafile();
    const Bytes vector = vectorMetafile();
    // The first cases move the cut along the file. Up to the end of the standard header at byte 40
    // the data is not recognised and gives RC_FAILURE; from there on it is a metafile with damage,
    // RC_BAD_FORMAT.
    const DamageCase cases[] = {
        {"cut in the placeable header", [&] { return cut(bitmap, 10); }, RC_FAILURE},
        {"cut after the placeable header", [&] { return cut(bitmap, 22); }, RC_FAILURE},
        {"cut in the header", [&] { return cut(bitmap, 30); }, RC_FAILURE},
        {"cut after the header", [&] { return cut(bitmap, kFirstRecord); }, RC_BAD_FORMAT},
        {"cut in the first record's size", [&] { return cut(bitmap, kFirstRecord + 3); },
         RC_BAD_FORMAT},
        {"cut in the bitmap header", [&] { return cut(bitmap, kDib + 20); }, RC_BAD_FORMAT},
        {"cut in the bitmap's rows", [&] { return cut(bitmap, bitmap.size() - 100); },
         RC_BAD_FORMAT},
        {"cut before the closing record", [&] { return cut(vector, vector.size() - 6); },
         RC_BAD_FORMAT},
        {"cut in the closing record", [&] { return cut(vector, vector.size() - 2); },
         RC_BAD_FORMAT},
        {"no units per inch",
         [&] {
             Bytes b = bitmap;
             set16(b, kUnitsPerInchField, 0);
             return b;
         },
         RC_BAD_FORMAT},
        {"largest record beyond the file",
         [&] {
             Bytes b = bitmap;
             // The field counts words, so in bytes this is 0x1FFFFFFE0, which no longer fits in 32
             // bits. A check made on the doubled value in 32 bits would see a smaller number.
             set32(b, kMaxRecordField, 0xFFFFFFF0);
             return b;
         },
         RC_BAD_FORMAT},
        {"records larger than the header's largest",
         [&] {
             Bytes b = bitmap;
             // 20 words are 40 bytes, less than the bitmap transfer, whose bitmap header alone
             // takes that much. The record itself is intact; it only breaks the header's promise.
             set32(b, kMaxRecordField, 20);
             return b;
         },
         RC_BAD_FORMAT},
        {"record of size 0",
         [&] {
             Bytes b = vector;
             // A scan that steps forward by the record's size would stay on this record for good
             // if 0 were let through.
             set32(b, kFirstRecord, 0);
             return b;
         },
         RC_BAD_FORMAT},
        {"record of size 2",
         [&] {
             Bytes b = vector;
             // A record needs at least 3 words: two for its size and one for its function.
             set32(b, kFirstRecord, 2);
             return b;
         },
         RC_BAD_FORMAT},
        {"record running past the file",
         [&] {
             Bytes b = bitmap;
             // 50 words are 100 bytes, while only the 6-byte closing record follows, so the record
             // ends beyond the data.
             set32(b, kFirstRecord, get32(b, kFirstRecord) + 50);
             return b;
         },
         RC_BAD_FORMAT},
        {"objects without room for them",
         [&] {
             Bytes b = vector;
             // The file still creates a pen and a brush, but the header now grants no slot for
             // them.
             set16(b, kObjectCountField, 0);
             return b;
         },
         RC_BAD_FORMAT},
        {"selecting an object beyond the table",
         [] {
             WmfBuilder wmf(0, 0, 10, 10, 72);
             wmf.createBrush(0, 0x123456);
             // Only one object exists, so index 200 lies far outside the table.
             wmf.select(200).patBlt(0, 0, 10, 10, kPatCopy);
             return wmf.build();
         },
         RC_BAD_FORMAT},
        {"bitmap header size 0",
         [&] {
             Bytes b = bitmap;
             set32(b, kDib, 0);
             return b;
         },
         RC_BAD_FORMAT, true},
        {"bitmap header size beyond the record",
         [&] {
             Bytes b = bitmap;
             // Added to an offset in 32 bits, such a size would wrap round to a small number and
             // look as if it fitted.
             set32(b, kDib, 0xFFFFFFFF);
             return b;
         },
         RC_BAD_FORMAT, true},
        {"bitmap width 0",
         [&] {
             Bytes b = bitmap;
             set32(b, kDib + 4, 0);
             return b;
         },
         RC_BAD_FORMAT, true},
        {"bitmap width negative",
         [&] {
             Bytes b = bitmap;
             set32(b, kDib + 4, static_cast<uint32_t>(-20));
             return b;
         },
         RC_BAD_FORMAT, true},
        {"bitmap height of the lowest integer",
         [&] {
             Bytes b = bitmap;
             // The lowest 32-bit integer has no positive counterpart. A negative height means
             // top-down rows and is normally negated, which cannot be done for this value.
             set32(b, kDib + 8, 0x80000000u);
             return b;
         },
         RC_BAD_FORMAT, true},
        {"bitmap taller than its rows",
         [&] {
             Bytes b = bitmap;
             // The record holds ten rows, so drawing a thousand would read far past its end.
             set32(b, kDib + 8, 1000);
             return b;
         },
         RC_BAD_FORMAT, true},
        {"bitmap of 7 bits a pixel",
         [&] {
             Bytes b = bitmap;
             set16(b, kDib + 14, 7);
             return b;
         },
         RC_BAD_FORMAT, true},
        {"bitmap compressed as JPEG",
         [&] {
             Bytes b = bitmap;
             set32(b, kDib + 16, 4);
             return b;
         },
         RC_BAD_FORMAT, true},
        {"bitmap colour table beyond the record",
         [&] {
             Bytes b = bitmap;
             // The colour count. At four bytes an entry the table's size overflows 32 bits, so the
             // count has to be checked before it is multiplied.
             set32(b, kDib + 32, 0xFFFFFFFF);
             return b;
         },
         RC_BAD_FORMAT, true},
        {"nothing drawn",
         [] {
             WmfBuilder wmf(0, 0, 10, 10, 72);
             return wmf.build();
         },
         RC_BAD_FORMAT},
        {"too large to draw",
         [] {
             // Every coordinate fits in 16 bits, but the side is 30000 - (-30000) = 60000. No
             // single transfer can be that wide, since a width is 16 bits too, so two squares that
             // meet at the origin span the whole picture.
             WmfBuilder wmf(-30000, -30000, 30000, 30000, 72);
             wmf.patBlt(-30000, -30000, 30000, 30000, kWhiteness);
             wmf.patBlt(0, 0, 30000, 30000, kWhiteness);
             return wmf.build();
         },
         RC_BAD_FORMAT},
    };
    for (const DamageCase& c : cases) {
        const std::string path = scratchPath(std::string("damage_") + c.name + ".wmf");
        writeBytes(path, c.make());
        int32_t rows = 0;
        // Clears what an earlier case left, so the note read below can only come from this probe.
        // It is read before the load for the same reason.
        kernelClearFailureNote();
        EXPECT_EQ(infoResult(path), c.bitmapDamage ? RC_OK : c.loadResult) << c.name;
        // A refusal for size is noted with the size, for the host's line.
        char note[KERNEL_NOTE_CHARS];
        const int32_t cause = kernelFailureNote(note, sizeof note);
        if (std::string(c.name) == "too large to draw") {
            EXPECT_EQ(cause, KERNEL_CAUSE_IMAGE_TOO_LARGE);
            EXPECT_STREQ(note, "the picture is 60000 x 60000 pixels, above the 32767 a side and "
                               "67108864 in all that the WMF filter draws");
        } else {
            EXPECT_EQ(cause, KERNEL_CAUSE_NONE) << c.name;
        }
        EXPECT_EQ(loadResult(path, &rows), c.loadResult) << c.name;
        // Even a damaged bitmap, which passes the probe, must be found before the first row goes
        // out, so the caller never holds part of a picture.
        EXPECT_EQ(rows, 0) << c.name;
        EXPECT_EQ(kernelTestOpenHandles(), 0) << c.name;
    }
}

// Every kernel allocation of a probe and of a load (the library's own, the canvas, the row)
// made to fail in turn: each gives RC_NO_MEMORY and holds nothing, until the run gets through.
TEST_F(WmfDamageTest, EveryAllocationFailureGivesNoMemory) {
    // Draws with objects, shapes, a bitmap and a flood fill, so that allocations made for
    // different kinds of record are among those that fail.
    WmfBuilder wmf(0, 0, 40, 30, 72);
    wmf.patBlt(0, 0, 40, 30, kWhiteness);
    const int pen = wmf.createPen(0, 1, 0);
    const int brush = wmf.createBrush(0, 0x3050A0);
    wmf.select(pen).select(brush).rectangle(2, 2, 20, 20).polygon({{5, 28}, {20, 10}, {38, 28}});
    Image picture = makeImage(8, 4, 0x806040);
    wmf.stretchDib(24, 2, 8, 4, 0, 0, 8, 4, kSrcCopy, makeDib(DibSpec{}, picture, {}));
    // Written as raw parameters: mode 1 for a surface fill, the colour white as two words with the
    // low one first, then y 25 before x 35.
    wmf.record(kExtFloodFill, {1, 0xFFFF, 0xFF, 25, 35});
    const std::string path = scratchPath("allocations.wmf");
    writeBytes(path, wmf.build());
    // Later counts are compared with this one, not with 0, so blocks held before the first probe
    // are not taken for leaks.
    const int32_t held = kernelTestLiveAllocations();

    int32_t probeFailures = 0;
    // n is the allocation that fails. The loop needs no upper limit: once n exceeds the number the
    // probe makes, nothing fails, the result is RC_OK and the loop ends. Any result other than
    // RC_OK or RC_NO_MEMORY ends the test.
    for (int32_t n = 1;; ++n) {
        kernelTestFailAllocation(n);
        const int32_t result = infoResult(path);
        // Switched off at once, since a failure that was not reached would still be waiting for a
        // later allocation.
        kernelTestFailAllocation(0);
        // Stands before the break, so the run that succeeds is checked for leaks as well.
        ASSERT_EQ(kernelTestLiveAllocations(), held) << "probe, allocation " << n;
        if (result == RC_OK)
            break;
        ASSERT_EQ(result, RC_NO_MEMORY) << "probe, allocation " << n;
        ++probeFailures;
    }
    int32_t loadFailures = 0;
    for (int32_t n = 1;; ++n) {
        LoadControl control;
        control.failAllocationAt = n;
        const Load load = loadFile(path, control);
        ASSERT_EQ(kernelTestLiveAllocations(), held) << "load, allocation " << n;
        if (load.result == RC_OK)
            break;
        ASSERT_EQ(load.result, RC_NO_MEMORY) << "load, allocation " << n;
        EXPECT_TRUE(load.flags.empty()) << "load, allocation " << n;
        ++loadFailures;
    }
    // Guards the loops themselves: if the failures were never triggered, the first run would
    // succeed, the count would be 0 and the test would have proved nothing.
    EXPECT_GT(probeFailures, 5);
    EXPECT_GT(loadFailures, probeFailures) << "the load also allocates the canvas and a row";
    RecordProperty("probe_allocations", probeFailures);
    RecordProperty("load_allocations", loadFailures);
}

// Random bytes changed in valid metafiles: any result a damaged file may give, a complete
// picture when it still loads, and nothing held. The seed is fixed, so a failure repeats.
TEST_F(WmfDamageTest, RandomChangesNeverCrashOrLeak) {
    const Bytes bases[] = {bitmapMetafile(), vectorMetafile(), runLengthMetafile()};
    // The C++ standard fixes the numbers this generator gives for a seed, so the rounds are the
    // same with every standard library.
    std::mt19937 random(20240607);
    const std::string path = scratchPath("random.wmf");
    int32_t loaded = 0;
    for (int round = 0; round < 400; ++round) {
        Bytes bytes = bases[round % 3];
        const int changes = 1 + static_cast<int>(random() % 6);
        // One to six bytes change. Two changes may hit the same byte, or write the value already
        // there, so some rounds leave the file valid. In C++17 the right side of the assignment
        // runs first: the new value is drawn before its position.
        for (int i = 0; i < changes; ++i)
            bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        writeBytes(path, bytes);
        const Probe probe = probeFile(path);
        ASSERT_TRUE(probe.result == RC_OK || probe.result == RC_FAILURE ||
                    probe.result == RC_BAD_FORMAT || probe.result == RC_NO_MEMORY)
            << "round " << round << ": " << probe.result;
        int32_t rows = 0;
        const int32_t result = loadResult(path, &rows);
        ASSERT_TRUE(result == RC_OK || result == RC_FAILURE || result == RC_BAD_FORMAT ||
                    result == RC_NO_MEMORY)
            << "round " << round << ": " << result;
        // A load that succeeds must agree with the probe, which has to have passed and given the
        // height that was delivered. The reverse is not asked for, because the probe does not read
        // bitmaps and may pass a file that fails to load.
        if (result == RC_OK) {
            ASSERT_EQ(probe.result, RC_OK) << "round " << round;
            EXPECT_EQ(rows, probe.info.height) << "round " << round;
            ++loaded;
        }
        ASSERT_EQ(kernelTestOpenHandles(), 0) << "round " << round;
    }
    // Reported, not checked: it tells whether the changes still leave enough files that load for
    // the checks on complete pictures to mean something.
    RecordProperty("rounds_that_still_loaded", loaded);
}

} // namespace
} // namespace wmf_test
