// Scanning the head of a PostScript program for its page size.
#include "filters/postscript/dsc_head.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "filters/common/kernel_buffer.h"

namespace {

// Reads a program in chunks, rebuilds its lines and takes the page size in points from its
// bounding box comments. scanPostScriptHead checks the signature and, for EPS, hands each finished
// line to BoxScanner, which picks out box comments and has parseBox split and convert their text.
// The scanner's state is the shared thread: it ranks the box held so far and, at 5, stops both
// reading loops. Results go straight into the caller's PostScriptHead, whose defaults stand when
// no box is accepted. pagePixels is separate and turns such a size into pixels.
constexpr int32_t kChunkBytes = 64 * 1024;
constexpr size_t kLineChars = 1024; // longer lines are cut: DSC lines have at most 255

// A PostScript number as the interpreter keeps it: an integer, or a single-precision real.
struct PsNumber {
    bool isInteger = true;
    int64_t integer = 0;
    float real = 0.0f;
};

// Above 2^24 a float no longer holds every integer, so the conversion may round.
float asReal(const PsNumber& number) {
    return number.isInteger ? static_cast<float>(number.integer) : number.real;
}

// "a b sub" as the interpreter computes it, then taken as a real page size.
float difference(const PsNumber& a, const PsNumber& b) {
    // Two integers are subtracted exactly in 64 bits and rounded once. 16777217 minus 16777216
    // gives 1 here, but 0 if both became floats first.
    if (a.isInteger && b.isInteger)
        return static_cast<float>(a.integer - b.integer);
    return asReal(a) - asReal(b);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\f' || c == '\0' || c == '\r' || c == '\n';
}

int digitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // 99 is above the highest base, 36, so the caller's digit >= base test also rejects characters
    // that are no digit.
    return 99;
}

// base#digits, base 2 to 36.
bool parseRadix(const std::string_view token, PsNumber* out) {
    // The base has one or two digits and at least one digit must follow the #: 16#FF gives 255,
    // while #12, 16# and 100#5 are refused.
    const size_t hash = token.find('#');
    if (hash == 0 || hash == std::string_view::npos || hash + 1 == token.size() || hash > 2)
        return false;
    int base = 0;
    for (size_t i = 0; i < hash; ++i) {
        if (token[i] < '0' || token[i] > '9')
            return false;
        base = base * 10 + (token[i] - '0');
    }
    if (base < 2 || base > 36)
        return false;
    uint64_t value = 0;
    for (size_t i = hash + 1; i < token.size(); ++i) {
        const int digit = digitValue(token[i]);
        if (digit >= base)
            return false;
        // The bound is checked after each digit, so value fits 32 bits before the next
        // multiplication and the 64-bit product cannot wrap, however long the token is.
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (value > UINT32_MAX)
            return false;
    }
    // Radix numbers are 32-bit patterns: 16#FFFFFFFF is -1.
    out->isInteger = true;
    out->integer = static_cast<int32_t>(static_cast<uint32_t>(value));
    return true;
}

// [+-]digits, or a real with a point and/or an exponent.
bool parseDecimal(const std::string_view token, PsNumber* out) {
    size_t i = 0;
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
        ++i;
    // Counts digits on both sides of the point, so .5 and 5. pass while a lone sign or point
    // fails.
    size_t digits = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
        ++digits;
    bool real = false;
    if (i < token.size() && token[i] == '.') {
        real = true;
        for (++i; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
            ++digits;
    }
    if (digits == 0)
        return false;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        real = true;
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-'))
            ++i;
        size_t exponentDigits = 0;
        for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
            ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    // The whole token must be used up: 12pt is no number.
    if (i != token.size())
        return false;
    // The token is a slice of a longer line without a terminator of its own, and strtod needs one.
    const std::string text(token);
    const double value = std::strtod(text.c_str(), nullptr);
    // Integers beyond 32 bits become reals in the interpreter.
    if (!real && std::fabs(value) <= 2147483647.0) {
        out->isInteger = true;
        out->integer = std::strtoll(text.c_str(), nullptr, 10);
        return true;
    }
    out->isInteger = false;
    out->real = static_cast<float>(value);
    // A value beyond single precision, such as 1e39, counts as no number.
    return std::isfinite(out->real);
}

// TooFew leaves the scan as it was, so a later box can still count; NotNumbers ends it with an
// unusable box.
enum class BoxTokens { Numbers, TooFew, NotNumbers };

bool isDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/';
}

// The first four tokens of text, as the interpreter's token operator reads them closely
// enough for a box: separated by white space, each delimiter starting a token, "%" ending
// the line; anything after four tokens is ignored.
BoxTokens parseBox(const char* text, PsNumber box[4]) {
    const char* p = text;
    // A bad token only clears this flag. Counting goes on, because fewer than four tokens must
    // give TooFew even when they are not numbers: (atend) splits into three tokens, the
    // parentheses and the word, and is ignored.
    bool numbers = true;
    for (int i = 0; i < 4; ++i) {
        // isSpace accepts the null character too, so the terminator needs its own test or the loop
        // would run past the end of the line.
        while (*p != '\0' && isSpace(*p))
            ++p;
        if (*p == '\0' || *p == '%')
            return BoxTokens::TooFew;
        const char* start = p++;
        if (!isDelimiter(*start)) {
            while (*p != '\0' && !isSpace(*p) && !isDelimiter(*p) && *p != '%')
                ++p;
        }
        const std::string_view token(start, static_cast<size_t>(p - start));
        // A token without # fails parseRadix, which leaves the entry untouched, and then gets its
        // chance as a decimal.
        numbers = numbers && (parseRadix(token, &box[i]) || parseDecimal(token, &box[i]));
    }
    return numbers ? BoxTokens::Numbers : BoxTokens::NotNumbers;
}

bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The interpreter's EPS comment states: 0 nothing yet, 1 BoundingBox, 3 HiResBoundingBox,
// 5 end of the header comments.
struct BoxScanner {
    int state = 0;
    PostScriptHead* head;

    void offerBox(const char* line, const char* text, int boxState) {
        PsNumber box[4];
        // A box must outrank the one held: a second %%BoundingBox is skipped, as is one after a
        // %%HiResBoundingBox, while the latter still replaces a plain box.
        if (state >= boxState)
            return;
        const BoxTokens tokens = parseBox(text, box);
        if (tokens == BoxTokens::TooFew)
            return;
        // Tokens that are not numbers give a size of 0, so they take the same path as a box
        // without extent.
        const float width = tokens == BoxTokens::Numbers ? difference(box[2], box[0]) : 0.0f;
        const float height = tokens == BoxTokens::Numbers ? difference(box[3], box[1]) : 0.0f;
        if (!(width > 0.0f) || !(height > 0.0f)) {
            // The interpreter stops at the first such box; so does the scan.
            head->unusableBox = true;
            const size_t kept = std::min(std::strlen(line), sizeof head->boxText - 1);
            std::memcpy(head->boxText, line, kept);
            head->boxText[kept] = '\0';
            state = 5;
            return;
        }
        head->hasBox = true;
        head->pageWidthPoints = width;
        head->pageHeightPoints = height;
        state = boxState;
    }

    void line(const char* text) {
        if (state < 3) {
            if (startsWith(text, "%%BoundingBox:"))
                offerBox(text, text + 14, 1);
            else if (startsWith(text, "%%HiResBoundingBox:"))
                offerBox(text, text + 19, 3);
        }
        if (startsWith(text, "%%EndComments") || startsWith(text, "%%BeginProlog") ||
            startsWith(text, "%%BeginSetup"))
            state = 5;
    }
};

bool isEncapsulated(const uint8_t* start, int64_t available) {
    // The length test must come first, since the view below spans 23 bytes. %!PS-Adobe-3.0
    // EPSF-3.0 is exactly that long.
    if (available < 23 || std::memcmp(start, "%!PS-Adobe-", 11) != 0)
        return false;
    const std::string_view first(reinterpret_cast<const char*>(start), 23);
    return first.find("EPSF") != std::string_view::npos;
}

} // namespace

int32_t scanPostScriptHead(KernelHandle handle, int64_t length, PostScriptHead* head) {
    *head = PostScriptHead{};
    KernelBuffer chunk;
    if (!chunk.allocate(kChunkBytes))
        return RC_NO_MEMORY;
    if (kernelSeek(handle, 0, KERNEL_SEEK_SET) != 0)
        return RC_FAILURE;
    int64_t left = length;
    int32_t got = kernelRead(handle, chunk.data(),
                             static_cast<int32_t>(std::min<int64_t>(left, kChunkBytes)));
    if (got < 4 || std::memcmp(chunk.data(), "%!PS", 4) != 0)
        return RC_FAILURE;
    head->encapsulated = isEncapsulated(chunk.data(), got);
    if (!head->encapsulated)
        return RC_OK;

    BoxScanner scanner;
    scanner.head = head;
    char line[kLineChars];
    // Kept across reads, so a line that straddles two chunks is put together whole.
    size_t used = 0;
    while (got > 0 && scanner.state < 5) {
        left -= got;
        for (int32_t i = 0; i < got && scanner.state < 5; ++i) {
            const char c = static_cast<char>(chunk.data()[i]);
            // Either character ends a line. A CR LF pair yields an extra empty line, which matches
            // no comment.
            if (c == '\r' || c == '\n') {
                line[used] = '\0';
                scanner.line(line);
                used = 0;
            } else if (used < kLineChars - 1) {
                line[used++] = c;
            }
        }
        if (left <= 0)
            break;
        got = kernelRead(handle, chunk.data(),
                         static_cast<int32_t>(std::min<int64_t>(left, kChunkBytes)));
    }
    // The last line may lack a line end and would otherwise never reach the scanner.
    if (used > 0 && scanner.state < 5) {
        line[used] = '\0';
        scanner.line(line);
    }
    return RC_OK;
}

int64_t pagePixels(float points, int32_t dpi) {
    // Adding a half and truncating rounds to nearest: 595 points at 300 dpi is 2479.17, so 2479
    // pixels.
    const double pixels = static_cast<double>(points) * dpi / 72.0 + 0.5;
    // Written as a negation so that NaN lands here as well; converting it or a huge value to an
    // integer would be undefined.
    if (!(pixels < 1e12))
        return INT64_MAX;
    // A bounding box whose corners are the wrong way round has no pixels.
    if (pixels < 0)
        return 0;
    return static_cast<int64_t>(pixels);
}
