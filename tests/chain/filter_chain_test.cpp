// The kernel's filter chain over stand-in modules named as the rows of its table: the order in
// which it asks them, which module loads, the path it names, and the modules it leaves out.
#include <gtest/gtest.h>

#include <cstring>

#include <filesystem>
#include <string>

#include "host/filter_chain.h"
#include "host/load_options.h"
#include "host/obrilk.h"
#include "host/test_controls.h"
#include "tests/support/file_bytes.h"
#include "tests/support/kernel_files.h"
#include "tests/support/scratch_dir.h"

namespace {

using testsupport::wide;

int32_t placeOf(const std::string& fileName) {
    for (int32_t place = 0; place < filterModuleCount(); ++place) {
        if (fileName == filterModuleRow(place)->fileName)
            return place;
    }
    ADD_FAILURE() << fileName << " is not in the table";
    return -1;
}

std::string fileOf(int32_t place) {
    return filterModuleRow(place)->fileName;
}

// A filter directory of its own, filled with doubles, and the files to probe.
class FilterChainTest : public ::testing::Test {
  protected:
    // The doubles read any file; the chain's signature check has a test of its own.
    FilterChainTest() : dir_("chain") { kernelTestAskEveryModule(1); }
    ~FilterChainTest() override {
        filterChainClose(chain_);
        kernelTestAskEveryModule(0);
    }

    // The double of the module at place, under its own file name or another one.
    void install(int32_t place) { installAs(fileOf(place), fileOf(place)); }
    void installAs(const std::string& double_, const std::string& fileName) {
        std::filesystem::copy_file(std::string(CHAIN_DOUBLE_DIR) + "/" + double_,
                                   dir_.path(fileName));
    }
    void installAll() {
        for (int32_t place = 0; place < filterModuleCount(); ++place)
            install(place);
    }

    int32_t open() { return filterChainOpen(&chain_, dir_.path("").c_str()); }

    // Probes a file whose first line is answers (see chain_double.cpp).
    int32_t probe(const std::string& answers, FilterProbe* probe, LoadOptions* options = nullptr) {
        const std::string path = dir_.path("probed.file");
        EXPECT_TRUE(testsupport::writeBytes(path, answers + "\n"));
        filterProbeReset(probe);
        return filterChainProbe(chain_, wide(path).c_str(), options, probe);
    }

    // What the accepting module loaded: the doubles spell their file name in their pixels.
    std::string loadedBy(const FilterProbe& probe) {
        BitmapRecord bitmap;
        const std::u16string name = wide(dir_.path("probed.file"));
        if (filterChainLoad(chain_, name.c_str(), nullptr, &probe, &bitmap) != RC_OK)
            return "(load failed)";
        const std::string spelled(reinterpret_cast<const char*>(bitmap.pixels),
                                  static_cast<size_t>(bitmap.width));
        kernelFreeBitmap(&bitmap);
        return spelled;
    }

    testsupport::ScratchDir dir_;
    FilterChain* chain_ = nullptr;
};

TEST_F(FilterChainTest, AsksTheModulesInTheTableOrderAndLoadsWithTheFirstThatAccepts) {
    installAll();
    for (int32_t accepting = 0; accepting < filterModuleCount(); ++accepting) {
        SCOPED_TRACE(fileOf(accepting));
        ASSERT_EQ(open(), RC_OK);
        // Every module from this place on would accept it.
        std::string answers;
        for (int32_t place = accepting; place < filterModuleCount(); ++place)
            answers += fileOf(place) + " ";
        const testsupport::HeldResources before = testsupport::heldResources();
        FilterProbe found;
        ASSERT_EQ(probe(answers, &found), RC_OK);
        EXPECT_EQ(testsupport::heldResources(), before) << "the probe closes the file";
        EXPECT_EQ(found.module, accepting);
        EXPECT_EQ(found.reader, accepting);
        EXPECT_EQ(found.path, filterModuleRow(accepting)->path);
        EXPECT_EQ(found.fileInfo.format, 1000);
        EXPECT_EQ(loadedBy(found), fileOf(accepting));
        // The modules before it were asked; those after it are not even loaded.
        for (int32_t place = 0; place < filterModuleCount(); ++place)
            EXPECT_EQ(filterChainModuleState(chain_, place),
                      place <= accepting ? FILTER_MODULE_LOADED : FILTER_MODULE_WAITING)
                << fileOf(place);
        filterChainClose(chain_);
        chain_ = nullptr;
    }
}

TEST_F(FilterChainTest, WhenNoModuleAcceptsTheEpsModulesAnswerIsReported) {
    installAll();
    ASSERT_EQ(open(), RC_OK);
    FilterProbe found;
    EXPECT_EQ(probe(fileOf(0) + "!-9 " + fileOf(filterModuleCount() - 1) + "!-7", &found), -9);
    EXPECT_EQ(found.module, -1);
    EXPECT_EQ(found.reader, -1);
    EXPECT_EQ(found.path, FILTER_PATH_NONE);
    EXPECT_EQ(found.fileInfo.format, 99) << "the EPS module's record, as it left it";

    BitmapRecord bitmap;
    kernelResetBitmap(&bitmap);
    const std::u16string name = wide(dir_.path("probed.file"));
    EXPECT_EQ(filterChainLoad(chain_, name.c_str(), nullptr, &found, &bitmap), RC_BAD_PARAMETER);
    EXPECT_EQ(bitmap.pixels, nullptr);
}

// A host's own row sink: the filter's bitmap gets no storage, every row reaches the sink, and
// the sink may give the bitmap its storage and keep the rows there, or stop the load.
struct SinkSeen {
    int32_t result = RC_OK; // what the sink answers
    bool allocate = false;  // give the bitmap storage and store the rows
    bool storageAtRow = true;
    std::string rows;
};

int32_t recordingSink(FileInfoRecord* info, BitmapRecord* bitmap, const uint8_t* row,
                      uint32_t flags, int32_t rowIndex, int32_t lineCount, uintptr_t data) {
    auto* seen = reinterpret_cast<SinkSeen*>(data);
    seen->storageAtRow = bitmap->pixels != nullptr;
    seen->rows.append(reinterpret_cast<const char*>(row), static_cast<size_t>(bitmap->width));
    if (seen->allocate && bitmap->pixels == nullptr && kernelAllocateRows(bitmap) != RC_OK)
        return RC_NO_MEMORY;
    if (seen->result != RC_OK || bitmap->pixels == nullptr)
        return seen->result;
    return kernelStoreRow(info, bitmap, row, flags, rowIndex, lineCount, 0);
}

TEST_F(FilterChainTest, LoadRowsHandsEachRowToTheHostsSinkWithoutStorage) {
    installAll();
    ASSERT_EQ(open(), RC_OK);
    FilterProbe found;
    ASSERT_EQ(probe(fileOf(0), &found), RC_OK);
    const std::u16string name = wide(dir_.path("probed.file"));

    SinkSeen streamed;
    BitmapRecord bitmap;
    ASSERT_EQ(filterChainLoadRows(chain_, name.c_str(), nullptr, &found, &bitmap, recordingSink,
                                  reinterpret_cast<uintptr_t>(&streamed)),
              RC_OK);
    EXPECT_EQ(streamed.rows, fileOf(0));
    EXPECT_FALSE(streamed.storageAtRow);
    EXPECT_EQ(bitmap.pixels, nullptr);
    EXPECT_EQ(bitmap.width, static_cast<int32_t>(fileOf(0).size()));
    EXPECT_EQ(bitmap.rowStride, (bitmap.width + 3) / 4 * 4);

    SinkSeen held;
    held.allocate = true;
    ASSERT_EQ(filterChainLoadRows(chain_, name.c_str(), nullptr, &found, &bitmap, recordingSink,
                                  reinterpret_cast<uintptr_t>(&held)),
              RC_OK);
    ASSERT_NE(bitmap.pixels, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bitmap.pixels), bitmap.width), fileOf(0));
    EXPECT_EQ(kernelAllocateRows(&bitmap), RC_BAD_PARAMETER) << "it has storage already";
    kernelFreeBitmap(&bitmap);

    // The sink's refusal ends the load with its result, and the storage it gave is released.
    SinkSeen refusing;
    refusing.allocate = true;
    refusing.result = RC_WRITE_FAILED;
    const testsupport::HeldResources before = testsupport::heldResources();
    EXPECT_EQ(filterChainLoadRows(chain_, name.c_str(), nullptr, &found, &bitmap, recordingSink,
                                  reinterpret_cast<uintptr_t>(&refusing)),
              RC_WRITE_FAILED);
    EXPECT_EQ(bitmap.pixels, nullptr);
    EXPECT_EQ(testsupport::heldResources(), before);
}

TEST_F(FilterChainTest, ADosEpsFileNamesTheSiblingThatReadsItsPixels) {
    installAll();
    ASSERT_EQ(open(), RC_OK);
    const struct {
        int32_t format;
        const char* reader;
        int32_t path;
    } cases[] = {
        {FMT_EPS_HEXIMAGE, "libepsfilter.so", FILTER_PATH_NATIVE},
        {FMT_EPS_TIFF_PREVIEW, "QUELLOR.DLL", FILTER_PATH_PREVIEW},
        {FMT_EPS_WMF_PREVIEW, "DRUMBEY.DLL", FILTER_PATH_PREVIEW},
        {FMT_EPS_POSTSCRIPT, "VANTRICE.DLL", FILTER_PATH_RENDERED},
    };
    for (const auto& c : cases) {
        FilterProbe found;
        ASSERT_EQ(probe(fileOf(0) + "=" + std::to_string(c.format), &found), RC_OK);
        EXPECT_EQ(found.module, 0) << c.format;
        EXPECT_EQ(found.reader, placeOf(c.reader)) << c.format;
        EXPECT_EQ(found.path, c.path) << c.format;
    }
    // Reading the section is the EPS module's business: its siblings stay unloaded.
    for (int32_t place = 1; place < filterModuleCount(); ++place)
        EXPECT_EQ(filterChainModuleState(chain_, place), FILTER_MODULE_WAITING) << fileOf(place);
}

TEST_F(FilterChainTest, LeavesOutModulesThatAreMissingOrCannotBeUsed) {
    install(0);
    ASSERT_TRUE(testsupport::writeBytes(dir_.path("QUELLOR.DLL"), "not a shared library"));
    installAs("no_info.so", "DRUMBEY.DLL");
    ASSERT_EQ(open(), RC_OK);
    const int32_t tiff = placeOf("QUELLOR.DLL");
    const int32_t wmf = placeOf("DRUMBEY.DLL");
    const int32_t postscript = placeOf("VANTRICE.DLL");
    EXPECT_EQ(filterChainModuleState(chain_, tiff), FILTER_MODULE_WAITING);
    EXPECT_EQ(filterChainModuleState(chain_, postscript), FILTER_MODULE_MISSING);
    EXPECT_STREQ(filterChainModuleMessage(chain_, postscript), "not in the filter directory");

    FilterProbe found;
    EXPECT_EQ(probe("QUELLOR.DLL DRUMBEY.DLL VANTRICE.DLL", &found), RC_FAILURE);
    EXPECT_EQ(found.module, -1);
    EXPECT_EQ(filterChainModuleState(chain_, tiff), FILTER_MODULE_FAILED);
    EXPECT_NE(std::string(filterChainModuleMessage(chain_, tiff)).find("QUELLOR.DLL"),
              std::string::npos)
        << "the loader's message: " << filterChainModuleMessage(chain_, tiff);
    EXPECT_EQ(filterChainModuleState(chain_, wmf), FILTER_MODULE_FAILED);
    EXPECT_STREQ(filterChainModuleMessage(chain_, wmf), "exports no fltInfo");

    // A module that is there still serves, whatever failed before it.
    ASSERT_EQ(probe(fileOf(0), &found), RC_OK);
    EXPECT_EQ(loadedBy(found), fileOf(0));
}

TEST_F(FilterChainTest, WithoutAUsableEpsModuleTheChainDoesNotOpen) {
    installAll();
    std::filesystem::remove(dir_.path(fileOf(0)));
    EXPECT_EQ(open(), RC_OPEN_FAILED);
    ASSERT_NE(chain_, nullptr) << "kept, so that it can say why";
    EXPECT_STREQ(filterChainModuleMessage(chain_, 0), "not in the filter directory");
    for (int32_t place = 1; place < filterModuleCount(); ++place)
        EXPECT_NE(filterChainModuleState(chain_, place), FILTER_MODULE_LOADED) << fileOf(place);
    filterChainClose(chain_);
    chain_ = nullptr;

    installAs("no_info.so", fileOf(0));
    EXPECT_EQ(open(), RC_OPEN_FAILED);
    EXPECT_STREQ(filterChainModuleMessage(chain_, 0), "exports no fltInfo");
}

TEST_F(FilterChainTest, RefusesMissingArgumentsAndRecordsTooSmall) {
    EXPECT_EQ(filterChainOpen(nullptr, "."), RC_BAD_PARAMETER);
    chain_ = reinterpret_cast<FilterChain*>(1);
    EXPECT_EQ(filterChainOpen(&chain_, nullptr), RC_BAD_PARAMETER);
    EXPECT_EQ(chain_, nullptr);

    installAll();
    ASSERT_EQ(open(), RC_OK);
    const std::u16string name = wide(dir_.path("probed.file"));
    ASSERT_TRUE(testsupport::writeBytes(dir_.path("probed.file"), fileOf(0) + "\n"));
    FilterProbe small;
    filterProbeReset(&small);
    small.recordSize = sizeof(FilterProbe) - 1;
    small.result = 77;
    EXPECT_EQ(filterChainProbe(chain_, name.c_str(), nullptr, &small), RC_BAD_PARAMETER);
    EXPECT_EQ(small.result, 77) << "a refused record is not touched";
    EXPECT_EQ(filterChainProbe(chain_, nullptr, nullptr, &small), RC_BAD_PARAMETER);

    FilterProbe found;
    filterProbeReset(&found);
    const std::u16string missing = wide(dir_.path("no such file"));
    EXPECT_EQ(filterChainProbe(chain_, missing.c_str(), nullptr, &found), RC_OPEN_FAILED);
    EXPECT_EQ(found.module, -1);

    EXPECT_EQ(filterChainModuleState(chain_, -1), FILTER_MODULE_MISSING);
    EXPECT_EQ(filterChainModuleState(chain_, filterModuleCount()), FILTER_MODULE_MISSING);
    EXPECT_STREQ(filterChainModuleMessage(nullptr, 0), "");
    filterChainClose(nullptr);
}

LoadOptions chainOptions(uint32_t chainFlags) {
    LoadOptions options;
    kernelInitLoadOptions(&options);
    options.chainFlags = chainFlags;
    return options;
}

// A DOS EPS file whose PostScript section starts with postScript, and a TIFF preview.
std::string dosEps(const std::string& postScript) {
    std::string section = postScript + std::string(40, ' ');
    std::string file = "\xC5\xD0\xD3\xC6";
    const auto field = [&file](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            file += static_cast<char>((value >> shift) & 0xFF);
    };
    field(30);
    field(static_cast<uint32_t>(section.size()));
    field(0);
    field(0);
    field(static_cast<uint32_t>(30 + section.size()));
    field(8);
    file += "\xFF\xFF";
    return file + section + "II*\0\0\0\0\0";
}

TEST_F(FilterChainTest, KeepingPostScriptOutNeverLoadsTheRendererAndNamesWhatAFileNeeds) {
    installAll();
    ASSERT_EQ(open(), RC_OK);
    const int32_t renderer = placeOf("VANTRICE.DLL");
    LoadOptions options = chainOptions(LOADOPT_CHAIN_NO_POSTSCRIPT);
    const struct {
        const char* name;
        std::string file;
        int32_t path; // of the refusal
    } refused[] = {
        {"PostScript program", "%!PS-Adobe-3.0 VANTRICE.DLL", FILTER_PATH_RENDERED},
        {"DOS EPS", dosEps("%!PS-Adobe-3.0 EPSF-3.0"), FILTER_PATH_RENDERED},
        {"DOS EPS, section not PostScript", dosEps("%%Adobe"), FILTER_PATH_NONE},
        {"not PostScript", "QUELLOR.DLL!0 VANTRICE.DLL", FILTER_PATH_NONE},
    };
    for (const auto& c : refused) {
        FilterProbe found;
        EXPECT_EQ(probe(c.file, &found, &options), RC_FAILURE) << c.name;
        EXPECT_EQ(found.module, -1) << c.name;
        EXPECT_EQ(found.path, c.path) << c.name;
        EXPECT_EQ(found.reader, c.path == FILTER_PATH_RENDERED ? renderer : -1) << c.name;
    }
    EXPECT_EQ(filterChainModuleState(chain_, renderer), FILTER_MODULE_WAITING);

    // The EPS module is told to read a DOS EPS file through its preview.
    FilterProbe found;
    ASSERT_EQ(probe(fileOf(0), &found, &options), RC_OK);
    EXPECT_EQ(found.fileInfo.yResolution & LOADOPT_SKIP_POSTSCRIPT, LOADOPT_SKIP_POSTSCRIPT);
    EXPECT_EQ(loadedBy(found), fileOf(0));

    // Nor does a load start the renderer for a probe made without the flag.
    LoadOptions plain = chainOptions(0);
    ASSERT_EQ(probe("VANTRICE.DLL", &found, &plain), RC_OK);
    EXPECT_EQ(found.fileInfo.yResolution & LOADOPT_SKIP_POSTSCRIPT, 0u);
    // The refused load leaves the bitmap holding nothing, whatever it held before.
    BitmapRecord bitmap;
    std::memset(&bitmap, 0xA5, sizeof bitmap);
    const std::u16string name = wide(dir_.path("probed.file"));
    EXPECT_EQ(filterChainLoad(chain_, name.c_str(), &options, &found, &bitmap), RC_BAD_PARAMETER);
    EXPECT_EQ(bitmap.pixels, nullptr);
    EXPECT_EQ(bitmap.recordSize, sizeof bitmap);
}

TEST_F(FilterChainTest, ForcingRenderingAsksTheRenderersFirst) {
    installAll();
    ASSERT_EQ(open(), RC_OK);
    LoadOptions options = chainOptions(LOADOPT_CHAIN_FORCE_POSTSCRIPT);
    FilterProbe found;
    ASSERT_EQ(probe(fileOf(0) + " VANTRICE.DLL", &found, &options), RC_OK);
    EXPECT_EQ(found.module, placeOf("VANTRICE.DLL"));
    EXPECT_EQ(found.path, FILTER_PATH_RENDERED);
    EXPECT_EQ(loadedBy(found), "VANTRICE.DLL");
    // What the renderer refuses goes to the others, in their order.
    ASSERT_EQ(probe("QUELLOR.DLL DRUMBEY.DLL", &found, &options), RC_OK);
    EXPECT_EQ(found.module, placeOf("QUELLOR.DLL"));

    LoadOptions both = chainOptions(LOADOPT_CHAIN_FORCE_POSTSCRIPT | LOADOPT_CHAIN_NO_POSTSCRIPT);
    EXPECT_EQ(probe(fileOf(0), &found, &both), RC_BAD_PARAMETER);
    EXPECT_EQ(found.module, -1);

    // Without a renderer the native module serves, and the path says so.
    filterChainClose(chain_);
    std::filesystem::remove(dir_.path("VANTRICE.DLL"));
    ASSERT_EQ(open(), RC_OK);
    ASSERT_EQ(probe(fileOf(0) + " VANTRICE.DLL", &found, &options), RC_OK);
    EXPECT_EQ(found.module, 0);
    EXPECT_EQ(found.path, FILTER_PATH_NATIVE);
}

// A module whose files begin otherwise is neither loaded nor asked: a PostScript page never
// brings the TIFF and WMF filters, and their libraries, into the process.
TEST_F(FilterChainTest, LeavesModulesUnloadedThatTheFileCannotBeFor) {
    installAll();
    kernelTestAskEveryModule(0);
    const struct {
        const char* name;
        std::string start; // then every module's file name, so that any asked would accept
        const char* accepting;
    } cases[] = {
        {"PostScript", "%!PS", "VANTRICE.DLL"},
        {"TIFF, little-endian", std::string("II*\0", 4), "QUELLOR.DLL"},
        {"BigTIFF, big-endian", std::string("MM\0+", 4), "QUELLOR.DLL"},
        {"placeable WMF", "\xD7\xCD\xC6\x9A", "DRUMBEY.DLL"},
        {"disk WMF", std::string("\x02\0\x09\0", 4), "DRUMBEY.DLL"},
        {"no signature", "%!  ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(open(), RC_OK);
        std::string answers = c.start;
        for (int32_t place = 1; place < filterModuleCount(); ++place) {
            if (filterModuleRow(place)->signature != FILTER_SIGNATURE_ANY)
                answers += " " + fileOf(place);
        }
        FilterProbe found;
        const int32_t result = probe(answers, &found);
        if (c.accepting == nullptr) {
            EXPECT_EQ(result, RC_FAILURE);
        } else {
            ASSERT_EQ(result, RC_OK);
            EXPECT_EQ(fileOf(found.module), c.accepting);
        }
        for (int32_t place = 0; place < filterModuleCount(); ++place) {
            const bool mayRead = filterModuleRow(place)->signature == FILTER_SIGNATURE_ANY ||
                                 (c.accepting != nullptr && fileOf(place) == c.accepting);
            EXPECT_EQ(filterChainModuleState(chain_, place),
                      mayRead ? FILTER_MODULE_LOADED : FILTER_MODULE_WAITING)
                << fileOf(place);
        }
        filterChainClose(chain_);
        chain_ = nullptr;
    }
}

TEST(FilterSignature, TellsEachModulesFilesByTheirFirstBytes) {
    const struct {
        int32_t signature;
        std::string head;
        int32_t matches;
    } cases[] = {
        {FILTER_SIGNATURE_ANY, "", 1},
        {FILTER_SIGNATURE_TIFF, std::string("II*\0", 4), 1},
        {FILTER_SIGNATURE_TIFF, std::string("II+\0", 4), 1},
        {FILTER_SIGNATURE_TIFF, std::string("MM\0*", 4), 1},
        {FILTER_SIGNATURE_TIFF, std::string("MI\0*", 4), 0},
        {FILTER_SIGNATURE_TIFF, std::string("II*", 3), 0},
        {FILTER_SIGNATURE_WMF, "\xD7\xCD\xC6\x9A", 1},
        {FILTER_SIGNATURE_WMF, std::string("\x01\0\x09\0", 4), 1},
        {FILTER_SIGNATURE_WMF, std::string("\x03\0\x09\0", 4), 0},
        {FILTER_SIGNATURE_WMF, std::string("\x01\0\x08\0", 4), 0},
        {FILTER_SIGNATURE_POSTSCRIPT, "%!PS", 1},
        {FILTER_SIGNATURE_POSTSCRIPT, "%!Ps", 0},
        {FILTER_SIGNATURE_POSTSCRIPT, "\xC5\xD0\xD3\xC6", 0},
        {99, "%!PS", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            filterSignatureMatches(c.signature, c.head.data(), static_cast<int32_t>(c.head.size())),
            c.matches)
            << c.signature << " " << c.head;
}

// The order that the table must keep, whatever rows are added: the EPS module first (it
// saves, and its answer is the one reported), the native raster reader before the PostScript
// renderer (so that a file it can decode never reaches the interpreter), and one module for
// each DOS EPS section.
TEST(FilterModuleTable, KeepsTheOrderTheChainReliesOn) {
    EXPECT_EQ(placeOf("libepsfilter.so"), 0);
    EXPECT_LT(placeOf("libepsraster.so"), placeOf("VANTRICE.DLL"));
    EXPECT_EQ(filterModuleRow(placeOf("libepsraster.so"))->path, FILTER_PATH_NATIVE);
    EXPECT_EQ(filterModuleForSection(DOS_EPS_POSTSCRIPT), placeOf("VANTRICE.DLL"));
    EXPECT_EQ(filterModuleForSection(DOS_EPS_TIFF_PREVIEW), placeOf("QUELLOR.DLL"));
    EXPECT_EQ(filterModuleForSection(DOS_EPS_WMF_PREVIEW), placeOf("DRUMBEY.DLL"));
    EXPECT_EQ(filterModuleForSection(DOS_EPS_NO_SECTION), -1);
    EXPECT_EQ(filterModuleRow(-1), nullptr);
    EXPECT_EQ(filterModuleRow(filterModuleCount()), nullptr);
}

} // namespace
