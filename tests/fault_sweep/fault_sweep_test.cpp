// Every allocation, every read and every write that each path makes, made to fail in turn:
// the n-th kernelAlloc returns null, or the n-th kernelRead or kernelWrite moves half the bytes
// asked, or the kernel's n-th write-back of a file's buffer (at the close, for these small
// files) finds the disk full, for n = 1, 2, ... until a run makes fewer such calls than n and
// so runs clean; the loads and the save have every kernelOpen fail in turn as well. After
// each run the result must be the documented one for what failed (or the clean run's result,
// with the same record, rows or file, where the module does not check that call), and the
// kernel must be left as it was: no block or handle held, the file operations back in force,
// no temporary file left.
//
// The binary paths run through the sibling doubles of tests/binary, which lie beside this
// executable: the module is attached with the executable's own handle, so it finds them there.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "eps/filter/entry_points.h"
#include "host/filter_chain.h"
#include "host/load_options.h"
#include "host/obrilk.h"
#include "host/test_controls.h"
#include "platform/windows_api.h"
#include "tests/binary/doubles/double_control.h"

namespace {

namespace fs = std::filesystem;

enum class Fault { Allocation, ShortRead, ShortWrite, WriteBack, Open };

const char* nameOf(Fault fault) {
    switch (fault) {
    case Fault::Allocation:
        return "allocation";
    case Fault::ShortRead:
        return "read";
    case Fault::ShortWrite:
        return "write";
    case Fault::WriteBack:
        return "write-back";
    case Fault::Open:
        return "open";
    }
    return "?";
}

void arm(Fault fault, int32_t n) {
    kernelTestReset();
    switch (fault) {
    case Fault::Allocation:
        kernelTestFailAllocation(n);
        break;
    case Fault::ShortRead:
        kernelTestShortRead(n);
        break;
    case Fault::ShortWrite:
        kernelTestShortWrite(n);
        break;
    case Fault::WriteBack:
        kernelTestFailWriteBack(n);
        break;
    case Fault::Open:
        kernelTestFailOpen(n);
        break;
    }
}

int32_t callsOf(Fault fault) {
    switch (fault) {
    case Fault::Allocation:
        return kernelTestAllocationCalls();
    case Fault::ShortRead:
        return kernelTestReadCalls();
    case Fault::ShortWrite:
        return kernelTestWriteCalls();
    case Fault::WriteBack:
        return kernelTestWriteBackCalls();
    case Fault::Open:
        return kernelTestOpenCalls();
    }
    return 0;
}

std::u16string wide(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The operations in force, read by exchanging them for the kernel's own and back.
struct Operations {
    KernelOpenOp open = kernelFileOpen;
    KernelReadOp read = kernelFileRead;
    KernelWriteOp write = kernelFileWrite;
    KernelSeekOp seek = kernelFileSeek;
    KernelCloseOp close = kernelFileClose;
    uintptr_t data[5] = {};
};

Operations operationsInForce() {
    Operations swapped;
    uintptr_t* d = swapped.data;
    (void)kernelRedirectIO(&swapped.open, &swapped.read, &swapped.write, &swapped.seek,
                           &swapped.close, &d[0], &d[1], &d[2], &d[3], &d[4]);
    const Operations inForce = swapped;
    (void)kernelRedirectIO(&swapped.open, &swapped.read, &swapped.write, &swapped.seek,
                           &swapped.close, &d[0], &d[1], &d[2], &d[3], &d[4]);
    return inForce;
}

// What a path's run left for the checks: its result and what it produced.
struct Outcome {
    int32_t result = RC_FAILURE;
    std::string produced; // the record, the rows or the file, as bytes
};

// Decides whether an outcome is the documented one for the n-th call of `fault` failing.
using Judge = std::function<void(Fault fault, int32_t n, const Outcome& outcome)>;

class FaultSweep : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch_ = fs::path(EPS_BINARY_DIR) / "tests" / "fault_sweep" /
                   ("scratch-" + std::to_string(getpid()));
        fs::remove_all(scratch_);
        fs::create_directories(scratch_ / "tmp");
        setenv("TMPDIR", (scratch_ / "tmp").c_str(), 1);
        static bool attached = false;
        if (!attached) {
            (void)DllMain(platformModuleOf(reinterpret_cast<void*>(&operationsInForce)), 1,
                          nullptr);
            attached = true;
        }
    }
    static void TearDownTestSuite() { fs::remove_all(scratch_); }

    void SetUp() override {
        doubleControlReset();
        for (int32_t index = 0; index < 3; ++index) {
            DoubleScript& script = doubleControl(index)->script;
            script.readCount = DOUBLE_READ_TO_END; // the siblings read too
            script.deliverRow = 1;
        }
        kernelTestReset();
    }

    // Runs `run` with each call of each kind failing in turn, and then clean; prints the cases
    // per kind and checks every outcome with judge and the kernel's state. Opens are swept
    // only where the run opens nothing of its own.
    void sweep(const std::string& path, const std::function<Outcome()>& run, const Judge& judge,
               bool opens = true) {
        const Operations before = operationsInForce();
        for (const Fault fault : {Fault::Allocation, Fault::ShortRead, Fault::ShortWrite,
                                  Fault::WriteBack, Fault::Open}) {
            if (fault == Fault::Open && !opens)
                continue;
            int32_t n = 1;
            for (;; ++n) {
                arm(fault, n);
                const Outcome outcome = run();
                const int32_t calls = callsOf(fault);
                kernelTestReset();
                SCOPED_TRACE(path + ": " + nameOf(fault) + " " + std::to_string(n) + " of " +
                             std::to_string(calls));
                expectKernelAsFound(before);
                if (calls < n) {
                    judge(fault, 0, outcome); // the clean run
                    break;
                }
                judge(fault, n, outcome);
                if (HasFatalFailure() || n > 100000)
                    return;
            }
            std::printf("[  sweep   ] %s: %d %s cases\n", path.c_str(), n - 1, nameOf(fault));
        }
    }

    void expectKernelAsFound(const Operations& before) const {
        EXPECT_EQ(kernelTestLiveAllocations(), 0);
        EXPECT_EQ(kernelTestOpenHandles(), 0);
        const Operations after = operationsInForce();
        EXPECT_EQ(after.open, before.open);
        EXPECT_EQ(after.read, before.read);
        EXPECT_EQ(after.write, before.write);
        EXPECT_EQ(after.seek, before.seek);
        EXPECT_EQ(after.close, before.close);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(after.data[i], before.data[i]);
        EXPECT_TRUE(fs::is_empty(scratch_ / "tmp")) << "a temporary file was left";
    }

    static fs::path scratch_;
};

fs::path FaultSweep::scratch_;

// ---- the files ------------------------------------------------------------------------------

// A 70 x 3 grey picture: each row needs a full data line and a short one.
constexpr int32_t kWidth = 70;
constexpr int32_t kHeight = 3;

uint8_t sample(int32_t x, int32_t y) {
    return static_cast<uint8_t>(x * 3 + y * 101);
}

void makeGreyBitmap(BitmapRecord* bitmap) {
    kernelResetBitmap(bitmap);
    ASSERT_EQ(kernelInitBitmap(bitmap, bitmap->recordSize, kWidth, kHeight, 8), RC_OK);
    bitmap->viewPerspective = VIEW_TOP_DOWN;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            bitmap->pixels[static_cast<size_t>(y) * bitmap->rowStride + x] = sample(x, y);
}

std::string expectedRows() {
    std::string rows;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            rows += static_cast<char>(sample(x, y));
    return rows;
}

Outcome saveTo(const fs::path& path) {
    BitmapRecord bitmap;
    makeGreyBitmap(&bitmap);
    const std::u16string name = wide(path.string());
    FilterSaveParams params;
    kernelInitGreySave(&params, name.c_str(), &bitmap);
    Outcome outcome;
    outcome.result = fltSave(&params);
    kernelFreeBitmap(&bitmap);
    outcome.produced = readFile(path);
    return outcome;
}

std::string little32(uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A DOS EPS file with the sections given (empty ones get offset and length 0).
std::string binaryEps(const std::string& postScript, const std::string& wmf,
                      const std::string& tiff) {
    uint32_t offset = 30;
    std::string fields;
    std::string body;
    for (const std::string* section : {&postScript, &wmf, &tiff}) {
        fields += little32(section->empty() ? 0 : offset);
        fields += little32(static_cast<uint32_t>(section->size()));
        body += *section;
        offset += static_cast<uint32_t>(section->size());
    }
    return std::string("\xC5\xD0\xD3\xC6", 4) + fields + "\xFF\xFF" + body;
}

const std::string kPostScript = "%!PS-Adobe-3.0\r\n%%BoundingBox: 0 0 4 2\r\nshowpage\r\n";
const std::string kTiff = std::string("II*\0\x08\0\0\0", 8) + std::string(40, 'T');
const std::string kWmf = std::string("\xD7\xCD\xC6\x9A", 4) + std::string(40, 'W');

// ---- the operations -------------------------------------------------------------------------

std::string recordBytes(const FileInfoRecord& info) {
    return {reinterpret_cast<const char*>(&info), sizeof info};
}

Outcome probeFile(const fs::path& path, FileInfoRecord* info, FilterInfoEntry probe = fltInfo) {
    const std::u16string name = wide(path.string());
    Outcome outcome;
    const KernelHandle handle = kernelOpen(name.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    if (handle == KERNEL_NO_HANDLE) {
        ADD_FAILURE() << "cannot open " << path;
        return outcome;
    }
    *info = FileInfoRecord{};
    FilterInfoParams params{handle, info, nullptr};
    outcome.result = probe(&params);
    (void)kernelClose(handle);
    outcome.produced = recordBytes(*info);
    return outcome;
}

Outcome loadFile(const fs::path& path, const FileInfoRecord& probed,
                 FilterLoadEntry load = fltLoad) {
    const std::u16string name = wide(path.string());
    FileInfoRecord info = probed;
    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    FilterLoadParams params{};
    params.fileName = name.c_str();
    params.bitmap = &bitmap;
    params.rowCallback = kernelStoreRow;
    params.bufferSize = 64; // several refills per row
    params.fileInfo = &info;
    Outcome outcome;
    outcome.result = load(&params);
    if (bitmap.pixels != nullptr)
        for (int32_t y = 0; y < bitmap.height; ++y)
            outcome.produced.append(reinterpret_cast<const char*>(bitmap.pixels) +
                                        static_cast<size_t>(y) * bitmap.rowStride,
                                    static_cast<size_t>(kernelRowBytes(bitmap.width, 8)));
    kernelFreeBitmap(&bitmap);
    return outcome;
}

// The clean result, with what the clean run produced.
void expectClean(const Outcome& outcome, int32_t result, const std::string& produced) {
    EXPECT_EQ(outcome.result, result);
    EXPECT_EQ(outcome.produced, produced);
}

// One of the failure codes, or the clean result with the clean product: a call whose count
// the module does not examine, or one whose shortfall a later call makes up.
void expectFailureOrClean(const Outcome& outcome, std::initializer_list<int32_t> failures,
                          int32_t result, const std::string& produced) {
    for (const int32_t failure : failures)
        if (outcome.result == failure)
            return;
    expectClean(outcome, result, produced);
}

// ---- the sweeps -----------------------------------------------------------------------------

TEST_F(FaultSweep, SaveWritesTheDocumentedCodeForEveryFailedCall) {
    const fs::path path = scratch_ / "saved.eps";
    const Outcome clean = saveTo(path);
    ASSERT_EQ(clean.result, RC_OK);
    // Writes in order: line 1, lines 2 to 19, per row a full data line and the row's end,
    // "%%Trailer", "showpage". Only the row ends and "showpage" are checked.
    constexpr int32_t kHeaderWrites = 19;
    constexpr int32_t kWritesPerRow = 2;
    constexpr int32_t kShowpage = kHeaderWrites + kHeight * kWritesPerRow + 2;
    sweep(
        "save", [&] { return saveTo(path); },
        [&](Fault fault, int32_t n, const Outcome& outcome) {
            if (n == 0)
                return expectClean(outcome, RC_OK, clean.produced);
            if (fault == Fault::Allocation) {
                // The conversion's work bitmap and row buffer, then the line buffer.
                EXPECT_EQ(outcome.result, RC_NO_MEMORY);
                return;
            }
            if (fault == Fault::Open) {
                EXPECT_EQ(outcome.result, RC_CREATE_FAILED);
                return;
            }
            if (fault == Fault::WriteBack) {
                // The whole file stood in the kernel's buffer until the close.
                EXPECT_EQ(n, 1);
                EXPECT_EQ(outcome.result, RC_WRITE_FAILED);
                EXPECT_EQ(outcome.produced, "");
                return;
            }
            ASSERT_EQ(fault, Fault::ShortWrite) << "save reads nothing";
            const bool rowEnd = n > kHeaderWrites && n <= kHeaderWrites + kHeight * kWritesPerRow &&
                                (n - kHeaderWrites) % kWritesPerRow == 0;
            EXPECT_EQ(outcome.result, rowEnd || n == kShowpage ? RC_WRITE_FAILED : RC_OK);
            EXPECT_NE(outcome.produced, clean.produced); // half a line is missing
        });
}

TEST_F(FaultSweep, TextEpsInfoAndLoad) {
    const fs::path path = scratch_ / "text.eps";
    ASSERT_EQ(saveTo(path).result, RC_OK);
    FileInfoRecord probed{};
    const Outcome cleanInfo = probeFile(path, &probed);
    ASSERT_EQ(cleanInfo.result, RC_OK);
    ASSERT_EQ(probed.format, FMT_EPS_HEXIMAGE);
    const Outcome cleanLoad = loadFile(path, probed);
    ASSERT_EQ(cleanLoad.result, RC_OK);
    ASSERT_EQ(cleanLoad.produced, expectedRows());

    FileInfoRecord info{};
    sweep(
        "text info", [&] { return probeFile(path, &info); },
        [&](Fault fault, int32_t n, const Outcome& outcome) {
            if (n == 0)
                return expectClean(outcome, RC_OK, cleanInfo.produced);
            if (fault == Fault::Allocation) {
                EXPECT_EQ(outcome.result, RC_NO_MEMORY);
                return;
            }
            // A read that fails ends the statements: the file is not recognised, unless the
            // read was in the header line, which the probe skips whatever it holds.
            EXPECT_NE(fault, Fault::ShortWrite);
            expectFailureOrClean(outcome, {RC_FAILURE}, RC_OK, cleanInfo.produced);
        },
        false);
    sweep(
        "text load", [&] { return loadFile(path, probed); },
        [&](Fault fault, int32_t n, const Outcome& outcome) {
            if (n == 0)
                return expectClean(outcome, RC_OK, cleanLoad.produced);
            if (fault == Fault::Allocation) {
                EXPECT_EQ(outcome.result, RC_NO_MEMORY);
                return;
            }
            if (fault == Fault::Open) {
                EXPECT_EQ(outcome.result, RC_OPEN_FAILED);
                return;
            }
            // In the probe the decoder runs again: not recognised; in the samples: the text
            // ends early, or a short block is made up by the next one and the rows are whole.
            EXPECT_NE(fault, Fault::ShortWrite);
            expectFailureOrClean(outcome, {RC_FAILURE, RC_READ_FAILED}, RC_OK, cleanLoad.produced);
        });
}

struct BinaryKind {
    const char* name;
    std::string file;
    int32_t format;
};

TEST_F(FaultSweep, BinaryEpsInfoAndLoadThroughTheSiblingDoubles) {
    const BinaryKind kinds[] = {
        {"PostScript section", binaryEps(kPostScript, kWmf, kTiff), FMT_EPS_POSTSCRIPT},
        {"TIFF preview", binaryEps("", kWmf, kTiff), FMT_EPS_TIFF_PREVIEW},
        {"WMF preview", binaryEps("", kWmf, ""), FMT_EPS_WMF_PREVIEW},
    };
    for (const BinaryKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const fs::path path = scratch_ / "binary.eps";
        writeFile(path, kind.file);
        FileInfoRecord probed{};
        const Outcome cleanInfo = probeFile(path, &probed);
        ASSERT_EQ(cleanInfo.result, RC_OK);
        ASSERT_EQ(probed.format, kind.format);
        const Outcome cleanLoad = loadFile(path, probed);
        ASSERT_EQ(cleanLoad.result, RC_OK); // the double's own result

        FileInfoRecord info{};
        sweep(
            std::string(kind.name) + " info", [&] { return probeFile(path, &info); },
            [&](Fault fault, int32_t n, const Outcome& outcome) {
                if (n == 0)
                    return expectClean(outcome, RC_OK, cleanInfo.produced);
                if (fault == Fault::Allocation) {
                    EXPECT_EQ(outcome.result, RC_NO_MEMORY);
                    return;
                }
                // The head or the PostScript section's first bytes: not recognised; the
                // sibling's own reads: the sibling decides, and the double accepts.
                EXPECT_NE(fault, Fault::ShortWrite);
                expectFailureOrClean(outcome, {RC_FAILURE}, RC_OK, cleanInfo.produced);
            },
            false);
        sweep(
            std::string(kind.name) + " load", [&] { return loadFile(path, probed); },
            [&](Fault fault, int32_t n, const Outcome& outcome) {
                if (n == 0)
                    return expectClean(outcome, RC_OK, cleanLoad.produced);
                if (fault == Fault::Allocation) {
                    EXPECT_EQ(outcome.result, RC_NO_MEMORY);
                    return;
                }
                if (fault == Fault::Open) {
                    // The file itself; the temporary file; the sibling's open, which the
                    // double answers with its own result.
                    expectFailureOrClean(outcome, {RC_OPEN_FAILED, RC_CREATE_FAILED}, RC_OK,
                                         cleanLoad.produced);
                    if (n == 1) {
                        EXPECT_EQ(outcome.result, RC_OPEN_FAILED);
                    }
                    return;
                }
                if (fault == Fault::ShortWrite) {
                    // Only the PostScript load writes: its temporary file.
                    EXPECT_EQ(kind.format, FMT_EPS_POSTSCRIPT);
                    {
                        EXPECT_EQ(outcome.result, RC_WRITE_FAILED);
                        return;
                    }
                }
                if (fault == Fault::WriteBack) {
                    // The temporary copy, written back at its close, which the module does not
                    // examine: the sibling decides what the empty copy gives, and the double
                    // gives its result.
                    EXPECT_EQ(kind.format, FMT_EPS_POSTSCRIPT);
                    expectClean(outcome, RC_OK, cleanLoad.produced);
                    return;
                }
                // The header or the section: RC_READ_FAILED; the sibling's own reads: the
                // sibling decides, and the double gives its result.
                expectFailureOrClean(outcome, {RC_READ_FAILED}, RC_OK, cleanLoad.produced);
            });
    }
}

// The native raster module, on a grey page whose samples come through two filters: reads are
// made up by the next block, so a short read changes nothing; the probe and the load need
// kernel memory only for their rows.
TEST_F(FaultSweep, RasterModuleInfoAndLoad) {
    const std::string module = std::string(EPS_FILTER_DIR) + "/libepsraster.so";
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const auto info = reinterpret_cast<FilterInfoEntry>(dlsym(handle, "fltInfo"));
    const auto load = reinterpret_cast<FilterLoadEntry>(dlsym(handle, "fltLoad"));
    ASSERT_TRUE(info != nullptr && load != nullptr);
    std::string hexRows;
    for (const char c : expectedRows()) {
        static const char* digits = "0123456789abcdef";
        hexRows += digits[static_cast<uint8_t>(c) >> 4];
        hexRows += digits[static_cast<uint8_t>(c) & 15];
        if (hexRows.size() % 65 == 64)
            hexRows += '\n';
    }
    const fs::path path = scratch_ / "raster.eps";
    writeFile(path, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 70 3\n70 3 scale\n"
                    "70 3 8 [70 0 0 -3 0 3] currentfile /ASCIIHexDecode filter image\n" +
                        hexRows + ">\nshowpage\n");
    auto probe = [&](FileInfoRecord* record) { return probeFile(path, record, info); };
    auto loadRows = [&](const FileInfoRecord& probed) { return loadFile(path, probed, load); };
    FileInfoRecord probed{};
    const Outcome cleanInfo = probe(&probed);
    ASSERT_EQ(cleanInfo.result, RC_OK);
    const Outcome cleanLoad = loadRows(probed);
    ASSERT_EQ(cleanLoad.result, RC_OK);
    ASSERT_EQ(cleanLoad.produced, expectedRows());

    FileInfoRecord record{};
    sweep(
        "raster info", [&] { return probe(&record); },
        [&](Fault fault, int32_t n, const Outcome& outcome) {
            if (n == 0)
                return expectClean(outcome, RC_OK, cleanInfo.produced);
            EXPECT_NE(fault, Fault::ShortWrite);
            if (fault == Fault::Allocation) {
                EXPECT_EQ(outcome.result, RC_NO_MEMORY);
                return;
            }
            // The first read checks the file's first two bytes: a short one refuses it.
            expectFailureOrClean(outcome, {RC_FAILURE}, RC_OK, cleanInfo.produced);
        },
        false);
    sweep(
        "raster load", [&] { return loadRows(probed); },
        [&](Fault fault, int32_t n, const Outcome& outcome) {
            if (n == 0)
                return expectClean(outcome, RC_OK, cleanLoad.produced);
            EXPECT_NE(fault, Fault::ShortWrite);
            if (fault == Fault::Allocation) {
                EXPECT_EQ(outcome.result, RC_NO_MEMORY);
                return;
            }
            if (fault == Fault::Open) {
                EXPECT_EQ(outcome.result, RC_OPEN_FAILED);
                return;
            }
            // A short first read: the file is not taken for PostScript any more.
            expectFailureOrClean(outcome, {RC_BAD_FORMAT}, RC_OK, cleanLoad.produced);
        });
    dlclose(handle);
}

// A 2 x 2 grey TIFF, uncompressed, one strip: what the real TIFF filter reads as a preview.
std::string tinyTiff() {
    const auto short16 = [](uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
    std::string ifd = short16(8);
    const uint16_t tags[8][2] = {{256, 2}, {257, 2},   {258, 8}, {259, 1},
                                 {262, 1}, {273, 110}, {278, 2}, {279, 4}};
    for (const auto& tag : tags)
        ifd += short16(tag[0]) + short16(3) + little32(1) + short16(tag[1]) + short16(0);
    std::string file = std::string("II*\0", 4) + little32(8) + ifd + little32(0);
    return file + std::string("\x10\x60\xA0\xF0", 4);
}

// The filter chain over the real modules of the build with the PostScript filter kept out: a
// DOS EPS file loads through its TIFF preview, and a page that needs rendering is refused as
// such; neither the probe nor the load ever loads the PostScript filter, whatever fails.
TEST_F(FaultSweep, ChainWithPostScriptKeptOut) {
    FilterChain* chain = nullptr;
    ASSERT_EQ(filterChainOpen(&chain, EPS_FILTER_DIR), RC_OK);
    int32_t renderer = -1;
    for (int32_t place = 0; place < filterModuleCount(); ++place)
        if (filterModuleRow(place)->path == FILTER_PATH_RENDERED)
            renderer = place;
    ASSERT_GE(renderer, 0);
    LoadOptions options;
    kernelInitLoadOptions(&options);
    options.chainFlags = LOADOPT_CHAIN_NO_POSTSCRIPT;

    const fs::path dosEps = scratch_ / "chain-preview.eps";
    const fs::path page = scratch_ / "chain-page.eps";
    writeFile(dosEps, binaryEps(kPostScript, "", tinyTiff()));
    writeFile(page, kPostScript + "0 0 moveto 4 2 lineto stroke\r\n");
    const auto probeWith = [&](const fs::path& path, FilterProbe* found) {
        filterProbeReset(found);
        Outcome outcome;
        outcome.result = filterChainProbe(chain, wide(path.string()).c_str(), &options, found);
        outcome.produced = recordBytes(found->fileInfo) + std::to_string(found->module) + "/" +
                           std::to_string(found->path);
        return outcome;
    };
    // Clean runs first, so that every module the chain uses is loaded before the sweep.
    FilterProbe preview;
    const Outcome cleanPreview = probeWith(dosEps, &preview);
    ASSERT_EQ(cleanPreview.result, RC_OK);
    ASSERT_EQ(preview.path, FILTER_PATH_PREVIEW);
    FilterProbe refused;
    const Outcome cleanPage = probeWith(page, &refused);
    ASSERT_EQ(cleanPage.result, RC_FAILURE);
    ASSERT_EQ(refused.path, FILTER_PATH_RENDERED);
    const auto loadPreview = [&] {
        BitmapRecord bitmap;
        Outcome outcome;
        outcome.result =
            filterChainLoad(chain, wide(dosEps.string()).c_str(), &options, &preview, &bitmap);
        if (outcome.result == RC_OK)
            outcome.produced.assign(reinterpret_cast<const char*>(bitmap.pixels),
                                    static_cast<size_t>(bitmap.rowStride) * bitmap.height);
        kernelFreeBitmap(&bitmap);
        return outcome;
    };
    const Outcome cleanLoad = loadPreview();
    ASSERT_EQ(cleanLoad.result, RC_OK);

    // A failed call refuses the file, or is made up by a later one; the EPS module passes no
    // sibling's error on, so a refused preview is RC_FAILURE.
    const auto judge = [&](const Outcome& clean, std::vector<int32_t> failures) -> Judge {
        return [&chain, renderer, clean, failures](Fault, int32_t n, const Outcome& outcome) {
            EXPECT_EQ(filterChainModuleState(chain, renderer), FILTER_MODULE_WAITING);
            for (const int32_t failure : failures)
                if (n != 0 && outcome.result == failure)
                    return;
            expectClean(outcome, clean.result, clean.produced);
        };
    };
    FilterProbe found;
    sweep(
        "chain probe of a DOS EPS file", [&] { return probeWith(dosEps, &found); },
        judge(cleanPreview, {RC_FAILURE, RC_NO_MEMORY, RC_OPEN_FAILED}));
    sweep("chain load of its preview", loadPreview,
          judge(cleanLoad,
                {RC_FAILURE, RC_NO_MEMORY, RC_READ_FAILED, RC_OPEN_FAILED, RC_BAD_FORMAT}));
    // Refused either way; a failed read may only hide that the page needs rendering.
    sweep(
        "chain probe of a page", [&] { return probeWith(page, &found); },
        [&](Fault, int32_t n, const Outcome& outcome) {
            EXPECT_EQ(filterChainModuleState(chain, renderer), FILTER_MODULE_WAITING);
            if (n == 0)
                return expectClean(outcome, cleanPage.result, cleanPage.produced);
            EXPECT_TRUE(outcome.result == RC_FAILURE || outcome.result == RC_NO_MEMORY ||
                        outcome.result == RC_OPEN_FAILED)
                << outcome.result;
            EXPECT_EQ(found.module, -1);
            EXPECT_TRUE(found.path == FILTER_PATH_RENDERED || found.path == FILTER_PATH_NONE);
        });
    filterChainClose(chain);
}

} // namespace
