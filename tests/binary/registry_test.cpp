// The sibling registry, called directly: where siblings are looked for, the current directory
// around the load, retries, the cache, long module paths and the last detach.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "eps/siblings/registry.h"
#include "platform/windows_api.h"
#include "tests/binary/binary_support.h"

namespace binary_test {
namespace {

const char* const kSiblingFiles[3] = {"VANTRICE.DLL", "QUELLOR.DLL", "DRUMBEY.DLL"};

class BinaryRegistry : public BinaryTest {
  protected:
    void TearDown() override {
        unloadSiblings();
        for (HMODULE own : owns_)
            (void)FreeLibrary(own);
        BinaryTest::TearDown();
    }

    // A copy of the EPS module in dir, loaded; it stands for "this module".
    HMODULE ownModuleIn(const std::string& dir, const std::string& fileName = "m.so") {
        copyFile(fixtureDir("doubles") + "/" + moduleFileName(), dir + "/" + fileName);
        HMODULE own = LoadLibraryW(wide(dir + "/" + fileName).c_str());
        owns_.push_back(own);
        return own;
    }

    // Copies the doubles named by letters (P, T, W) into dir.
    static void placeSiblings(const std::string& dir, const std::string& letters,
                              const std::string& from = "doubles") {
        for (int32_t i = 0; i < 3; ++i)
            if (letters.find("PTW"[i]) != std::string::npos)
                copyFile(fixtureDir(from) + "/" + kSiblingFiles[i], dir + "/" + kSiblingFiles[i]);
    }

    static std::string fileNameOf(HMODULE module) {
        char16_t path[1024];
        const DWORD n = GetModuleFileNameW(module, path, 1024);
        return narrow(std::u16string(path, n));
    }

    std::vector<HMODULE> owns_;
};

// Directory names with the characters that the search for the bare name also looks for.
TEST_F(BinaryRegistry, LoadsBesideThisModuleWithItsDirectoryCurrent) {
    for (const char* dirName : {"plain", "with:colon", "with\\backslash"}) {
        SCOPED_TRACE(dirName);
        const std::string dir = realPath(scratchDir(dirName));
        placeSiblings(dir, "PTW");
        HMODULE own = ownModuleIn(dir);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(fileNameOf(own), dir + "/m.so");

        (void)SetErrorMode(0x1234);
        for (int32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(kSiblingFiles[i]);
            const int32_t loadsBefore = sibling(i).lifecycle.loads;
            ASSERT_TRUE(ensureSiblingLoaded(own, i));
            EXPECT_EQ(sibling(i).lifecycle.loads, loadsBefore + 1);
            EXPECT_EQ(std::string(sibling(i).lifecycle.cwdAtLoad), dir);
            EXPECT_EQ(currentDirectory(), startDirectory_);
            const SiblingFilterEntry* entry = siblingEntry(i);
            EXPECT_EQ(fileNameOf(entry->module), dir + "/" + kSiblingFiles[i]);
            EXPECT_NE(entry->infoEntry, nullptr);
            EXPECT_NE(entry->loadEntry, nullptr);
            EXPECT_EQ(entry->saveEntry, nullptr); // the doubles have no fltSave

            // The entry point is that double's.
            FileInfoRecord info{};
            FilterInfoParams params{KERNEL_NO_HANDLE, &info, nullptr};
            EXPECT_EQ(entry->infoEntry(&params), RC_OK);
            EXPECT_EQ(sibling(i).record.infoCalls, 1);
        }
        EXPECT_EQ(SetErrorMode(0), 0x1234u) << "the error mode is restored";

        const int32_t unloadsBefore = sibling(1).lifecycle.unloads;
        unloadSiblings();
        EXPECT_EQ(sibling(1).lifecycle.unloads, unloadsBefore + 1);
        doubleControlReset();
    }
}

TEST_F(BinaryRegistry, MissingSiblingFailsEachTimeAndIsTriedAgain) {
    const std::string dir = realPath(scratchDir("missing"));
    placeSiblings(dir, "T");
    HMODULE own = ownModuleIn(dir);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(ensureSiblingLoaded(own, 0));
        EXPECT_EQ(siblingEntry(0)->module, nullptr);
        EXPECT_EQ(currentDirectory(), startDirectory_);
    }
    placeSiblings(dir, "P");
    EXPECT_TRUE(ensureSiblingLoaded(own, 0));
    EXPECT_EQ(std::string(sibling(0).lifecycle.cwdAtLoad), dir);
}

// Once loaded, a sibling is served from the table: the module's directory can be gone.
TEST_F(BinaryRegistry, SecondRequestTouchesNoFile) {
    const std::string dir = realPath(scratchDir("cached"));
    placeSiblings(dir, "T");
    HMODULE own = ownModuleIn(dir);
    ASSERT_TRUE(ensureSiblingLoaded(own, 1));
    void* const module = siblingEntry(1)->module;
    const int32_t loads = sibling(1).lifecycle.loads;

    ASSERT_EQ(std::rename(dir.c_str(), (dir + "-moved").c_str()), 0);
    EXPECT_TRUE(ensureSiblingLoaded(own, 1));
    EXPECT_TRUE(ensureSiblingLoaded(nullptr, 1));
    EXPECT_EQ(siblingEntry(1)->module, module);
    EXPECT_EQ(sibling(1).lifecycle.loads, loads);
    EXPECT_FALSE(ensureSiblingLoaded(own, 2)) << "the others are looked for where it was";
}

TEST_F(BinaryRegistry, SiblingWithoutEntryPointsStaysLoaded) {
    const std::string dir = realPath(scratchDir("noload"));
    placeSiblings(dir, "T", "doubles-noload");
    HMODULE own = ownModuleIn(dir);
    ASSERT_TRUE(ensureSiblingLoaded(own, 1));
    EXPECT_NE(siblingEntry(1)->module, nullptr);
    EXPECT_NE(siblingEntry(1)->infoEntry, nullptr);
    EXPECT_EQ(siblingEntry(1)->loadEntry, nullptr);
    EXPECT_TRUE(ensureSiblingLoaded(own, 1));
}

// Attaches are counted; the last detach frees each loaded sibling once and empties its
// entry, and leaves the never-loaded ones alone.
TEST_F(BinaryRegistry, LastDetachFreesEachLoadedSiblingOnce) {
    const std::string dir = realPath(scratchDir("detach"));
    placeSiblings(dir, "PTW");
    HMODULE own = ownModuleIn(dir);
    HMODULE other = ownModuleIn(dir, "other.so");
    EXPECT_EQ(moduleEntry(own, 1, nullptr), 1);
    EXPECT_EQ(moduleEntry(other, 1, nullptr), 1);
    EXPECT_EQ(ownModuleHandle(), own) << "only the first attach stores the handle";
    EXPECT_EQ(moduleEntry(other, 2, nullptr), 1);
    EXPECT_EQ(moduleEntry(other, 3, nullptr), 1);
    ASSERT_TRUE(ensureSiblingLoaded(ownModuleHandle(), 0));
    ASSERT_TRUE(ensureSiblingLoaded(ownModuleHandle(), 1));

    int32_t unloads[3];
    int32_t loads[3];
    for (int32_t i = 0; i < 3; ++i) {
        unloads[i] = sibling(i).lifecycle.unloads;
        loads[i] = sibling(i).lifecycle.loads;
    }
    EXPECT_EQ(moduleEntry(other, 0, nullptr), 1);
    EXPECT_NE(siblingEntry(0)->module, nullptr) << "one attach is still open";
    EXPECT_EQ(moduleEntry(own, 0, nullptr), 1);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(kSiblingFiles[i]);
        EXPECT_EQ(siblingEntry(i)->module, nullptr);
        EXPECT_EQ(siblingEntry(i)->infoEntry, nullptr);
        EXPECT_EQ(siblingEntry(i)->loadEntry, nullptr);
        EXPECT_EQ(sibling(i).lifecycle.unloads, unloads[i] + (i < 2 ? 1 : 0));
        EXPECT_EQ(sibling(i).lifecycle.loads, loads[i]);
    }
    // Leave no handle behind that TearDown is about to free.
    EXPECT_EQ(moduleEntry(nullptr, 1, nullptr), 1);
    EXPECT_EQ(moduleEntry(nullptr, 0, nullptr), 1);
}

// A directory path of exactly `length` characters (no trailing separator) below base.
std::string directoryOfLength(const std::string& base, size_t length) {
    std::string dir = base;
    while (dir.size() < length) {
        size_t left = length - dir.size(); // room for "/" and the component
        size_t component = left - 1;
        if (left > 201)
            component = left - 201 == 1 ? 199 : 200;
        dir += '/';
        dir.append(component, 'd');
    }
    return dir;
}

struct LongPathCase {
    const char* name;
    size_t directoryLength; // the directory part, its separator included
    const char* moduleName;
    bool loads[3];
};

// The path buffer holds 512 characters with the terminator: VANTRICE.DLL needs 12 of them,
// the other two 11.
const LongPathCase kLongPathCases[] = {
    {"every name just fits", 499, "m.so", {true, true, true}},
    {"the longest name one too many", 500, "m.so", {false, true, true}},
    {"module path of 511 characters", 507, "m.so", {false, false, false}},
    {"module path cut short", 508, "m.so", {false, false, false}},
    {"long module name, short directory part",
     480,
     "nnnnnnnnnnnnnnnnnnnnnnnnnnn.so",
     {true, true, true}},
};

TEST_F(BinaryRegistry, LongModulePaths) {
    const std::string base = realPath(scratchDir("long"));
    for (const LongPathCase& c : kLongPathCases) {
        SCOPED_TRACE(c.name);
        const std::string dir = directoryOfLength(base + "/" + std::to_string(c.directoryLength),
                                                  c.directoryLength - 1);
        ASSERT_EQ(dir.size() + 1, c.directoryLength);
        std::filesystem::create_directories(dir);
        placeSiblings(dir, "PTW");
        HMODULE own = ownModuleIn(dir, c.moduleName);
        ASSERT_NE(own, nullptr);
        for (int32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(kSiblingFiles[i]);
            EXPECT_EQ(ensureSiblingLoaded(own, i), c.loads[i]);
            EXPECT_EQ(currentDirectory(), startDirectory_);
            if (c.loads[i]) {
                EXPECT_EQ(fileNameOf(siblingEntry(i)->module), dir + "/" + kSiblingFiles[i]);
            }
        }
        unloadSiblings();
    }
}

} // namespace
} // namespace binary_test
