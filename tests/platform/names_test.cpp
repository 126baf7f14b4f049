// File names between the system's bytes and UTF-16: every byte string comes back exactly, so
// that a name that is not UTF-8 never reaches another file; UTF-16 that stands for no bytes is
// refused as a name; text to show is always UTF-8. The string and the fixed-buffer conversions
// agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/utf16.h"
#include "platform/utf16_bounded.h"

namespace {

std::string nameOf(const std::u16string& wide) {
    std::string path;
    EXPECT_TRUE(nativeName(wide.c_str(), &path));
    return path;
}

std::string boundedNameOf(const std::u16string& wide) {
    char out[256];
    const size_t length = copyUtf16AsUtf8(wide.c_str(), out, sizeof out);
    EXPECT_LT(length, sizeof out);
    return std::string(out, length < sizeof out ? length : 0);
}

std::u16string boundedWideOf(const std::string& bytes) {
    char16_t out[256];
    const size_t length = copyUtf8AsUtf16(bytes.c_str(), out, 256);
    EXPECT_LT(length, 256u);
    return std::u16string(out, length < 256 ? length : 0);
}

TEST(Names, EveryByteStringComesBackExactly) {
    const struct {
        const char* name;
        std::string bytes;
        std::u16string wide; // what it is carried as
    } cases[] = {
        {"ASCII", "plain.eps", u"plain.eps"},
        {"two, three and four-byte UTF-8", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         u"\u00E9\u20AC\U0001F600"},
        {"U+FFFD itself", "a\xEF\xBF\xBD", u"a\uFFFD"},
        {"a byte that is never UTF-8", "conf\xFF.eps", u"conf\xDCFF.eps"},
        {"a stray continuation byte", "\x80x", u"\xDC80x"},
        {"an overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
        {"an overlong three-byte form", "\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},
        {"an encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"a sequence cut short at the end", "ab\xE2\x82", u"ab\xDCE2\xDC82"},
        {"a sequence cut short by ASCII", "\xE2\x82z", u"\xDCE2\xDC82z"},
        {"Latin-1", "caf\xE9.eps", u"caf\xDCE9.eps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8ToUtf16(c.bytes), c.wide);
        EXPECT_EQ(boundedWideOf(c.bytes), c.wide);
        EXPECT_EQ(nameOf(c.wide), c.bytes);
        EXPECT_EQ(boundedNameOf(c.wide), c.bytes);
    }
    // Every byte, alone and after every lead byte.
    for (int first = 1; first < 256; ++first) {
        for (int second = 1; second < 256; ++second) {
            const std::string bytes{char(first), char(second)};
            const std::string back = nameOf(utf8ToUtf16(bytes));
            ASSERT_EQ(back, bytes) << first << " " << second;
        }
    }
    EXPECT_NE(utf8ToUtf16("conf\xFF.eps"), utf8ToUtf16("conf\xEF\xBF\xBD.eps"));
}

TEST(Names, UnitsThatStandForNoBytesAreRefusedAsNamesAndShownAsReplacement) {
    const std::u16string cases[] = {
        u"\xD800x", // a lone high surrogate
        u"x\xDBFF", // one at the end
        u"\xDC7F",  // a lone low surrogate below the bytes' range
        u"\xDFFF"
        u"a", // and above it
    };
    for (const std::u16string& wide : cases) {
        std::string path = "left over";
        EXPECT_FALSE(nativeName(wide.c_str(), &path));
        EXPECT_EQ(path, "");
        char out[16] = "left over";
        EXPECT_EQ(copyUtf16AsUtf8(wide.c_str(), out, sizeof out), SIZE_MAX);
        EXPECT_STREQ(out, "");
        EXPECT_NE(utf16ToUtf8(wide.c_str()).find("\xEF\xBF\xBD"), std::string::npos);
    }
}

TEST(Names, TextToShowIsUtf8) {
    EXPECT_EQ(validUtf8("conf\xFF.eps"), "conf\xEF\xBF\xBD.eps");
    EXPECT_EQ(validUtf8("\xC3\xA9t\xC3"), "\xC3\xA9t\xEF\xBF\xBD");
    EXPECT_EQ(utf16ToUtf8(u"\xDCFF\u00E9"), "\xEF\xBF\xBD\xC3\xA9");
}

} // namespace
