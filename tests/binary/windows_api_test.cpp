// The Windows calls over POSIX, where their results are the module's to rely on: temporary
// names, buffer sizes and module names.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "platform/windows_api.h"
#include "tests/binary/binary_support.h"

namespace binary_test {
namespace {

std::string hexName(const std::string& dir, UINT number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%X", number);
    return dir + "/eps" + digits + ".tmp";
}

using BinaryPlatform = BinaryTest;

TEST_F(BinaryPlatform, TempPathEndsWithASeparator) {
    struct {
        const char* tmpdir;
        const char* expected;
    } cases[] = {
        {"/some/dir", "/some/dir/"},
        {"/some/dir/", "/some/dir/"},
        {"/tmp/d\xC3\xA9j\xC3\xA0-\xF0\x9D\x84\x9E", "/tmp/d\xC3\xA9j\xC3\xA0-\xF0\x9D\x84\x9E/"},
        {nullptr, "/tmp/"},
        {"", "/tmp/"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpdir == nullptr ? "unset" : c.tmpdir);
        ScopedTmpdir tmpdir(c.tmpdir);
        char16_t buffer[260];
        const DWORD n = GetTempPathW(260, buffer);
        EXPECT_EQ(narrow(std::u16string(buffer, n)), c.expected);
    }
    // Too small a buffer: the size needed, terminator included, and nothing written.
    ScopedTmpdir tmpdir("/some/dir");
    char16_t small[5] = {u'x', u'x', u'x', u'x', u'x'};
    EXPECT_EQ(GetTempPathW(5, small), 11u);
    EXPECT_EQ(small[0], u'x');
}

// Names are prefix (three characters at most), hex digits and ".tmp"; a name already taken is
// never reused, and the file is made empty and owner-only.
TEST_F(BinaryPlatform, TempFileNamesAreNewFilesForTheOwnerOnly) {
    const std::string dir = realPath(scratchDir("temp-names"));
    const std::u16string directory = wide(dir + "/");
    char16_t name[260];
    const UINT first = GetTempFileNameW(directory.c_str(), u"epsilon", 0, name);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(narrow(name), hexName(dir, first));
    struct stat info {};
    ASSERT_EQ(stat(narrow(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_size, 0);

    // The next number is taken by someone else's file: it is skipped and left alone.
    const UINT taken = first == 0xFFFF ? 1 : first + 1;
    writeBytes(hexName(dir, taken), "keep");
    const UINT next = GetTempFileNameW(directory.c_str(), u"eps", 0, name);
    ASSERT_NE(next, 0u);
    EXPECT_NE(next, taken);
    EXPECT_NE(next, first);
    EXPECT_EQ(readBytes(hexName(dir, taken)), "keep");

    // A given number only makes the name.
    EXPECT_EQ(GetTempFileNameW(directory.c_str(), u"eps", 0xBEEF, name), 0xBEEFu);
    EXPECT_EQ(narrow(name), dir + "/epsBEEF.tmp");
    EXPECT_FALSE(exists(dir + "/epsBEEF.tmp"));

    // No directory, or a name longer than the caller's 260 characters: 0.
    EXPECT_EQ(GetTempFileNameW(wide(dir + "/missing/").c_str(), u"eps", 0, name), 0u);
    const std::string deep = dir + "/" + std::string(250, 'd');
    std::filesystem::create_directories(deep);
    EXPECT_EQ(GetTempFileNameW(wide(deep).c_str(), u"eps", 0, name), 0u);
    EXPECT_TRUE(entriesOf(deep).empty());

    EXPECT_EQ(DeleteFileW(wide(hexName(dir, first)).c_str()), 1);
    EXPECT_FALSE(exists(hexName(dir, first)));
    EXPECT_EQ(DeleteFileW(wide(hexName(dir, first)).c_str()), 0);

    // Names outside ASCII, a character beyond 16 bits among them, reach the file system as UTF-8.
    const std::string accented = dir + "/d\xC3\xA9j\xC3\xA0-\xF0\x9D\x84\x9E";
    std::filesystem::create_directories(accented);
    const UINT number = GetTempFileNameW(wide(accented).c_str(), u"eps", 0, name);
    ASSERT_NE(number, 0u);
    EXPECT_EQ(narrow(name), hexName(accented, number));
    EXPECT_TRUE(exists(hexName(accented, number)));
    EXPECT_EQ(DeleteFileW(name), 1);
    EXPECT_TRUE(entriesOf(accented).empty());
    // A name longer than any path the system takes is refused, not cut.
    EXPECT_EQ(DeleteFileW(wide("/" + std::string(5000, 'a')).c_str()), 0);
}

TEST_F(BinaryPlatform, NamesThatDoNotFitAreCutOrMeasured) {
    const std::string dir = realPath(scratchDir("module-names"));
    copyFile(fixtureDir("doubles") + "/QUELLOR.DLL", dir + "/QUELLOR.DLL");
    HMODULE module = LoadLibraryW(wide(dir + "/QUELLOR.DLL").c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "fltInfo"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "fltSave"), nullptr);

    const std::string full = dir + "/QUELLOR.DLL";
    char16_t cut[8];
    EXPECT_EQ(GetModuleFileNameW(module, cut, 8), 8u);
    EXPECT_EQ(narrow(cut), full.substr(0, 7));
    EXPECT_EQ(FreeLibrary(module), 1);

    EXPECT_EQ(LoadLibraryW(wide(dir + "/MISSING.DLL").c_str()), nullptr);
    EXPECT_EQ(FreeLibrary(nullptr), 0);

    char16_t small[2] = {u'x', u'x'};
    EXPECT_EQ(GetCurrentDirectoryW(2, small), currentDirectory().size() + 1);
    EXPECT_EQ(small[0], u'x');
}

} // namespace
} // namespace binary_test
