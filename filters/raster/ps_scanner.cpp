// The tokenizer of PostScript syntax.
#include "filters/raster/ps_scanner.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// Limits a regular token to 65,536 bytes. Strings may hold sixteen times that, 1,048,576 bytes,
// counted on the decoded bytes of a (...) string but on the encoded text of an ASCII85 one.
constexpr size_t kMaxToken = 64 * 1024;
// Each level of braces adds a round of recursion through scanProcedure and nextAtDepth, so this
// also bounds the native stack: the 101st open brace refuses the file.
constexpr int kMaxNesting = 100;

// Tests the half-open range from..to. An empty range is false, so a lone "+" or "-" is not taken
// for a number and ends up as a name in classify.
bool allDigits(const std::string& s, size_t from, size_t to) {
    if (from >= to)
        return false;
    for (size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

} // namespace

bool Scanner::next(Object* out) {
    const Scanned scanned = nextAtDepth(out, 0);
    if (scanned == Scanned::Close)
        refuse(); // a '}' without its '{'
    return scanned == Scanned::Token;
}

// Entered after the first '%' is consumed, so a structure comment such as "%%EOF" reaches the hook
// as "%EOF", while a plain one has no '%' at line[0] and is dropped.
void Scanner::skipComment() {
    std::string line;
    int c = in_.get();
    while (c >= 0 && c != '\n' && c != '\r') {
        // Only the first 256 bytes are kept for the hook; the loop still reads on to the end of
        // the line, so a long comment never spills into the tokens.
        if (line.size() < 256)
            line += static_cast<char>(c);
        c = in_.get();
    }
    if (c >= 0)
        in_.unget(); // the end of the line is white space of its own
    if (comments_ && !line.empty() && line[0] == '%')
        comments_(line);
}

// Reads one token at the given brace depth. End and Close leave *out untouched; whether they are
// errors is for the caller to judge: next accepts End and refuses Close, scanProcedure does the
// reverse.
Scanner::Scanned Scanner::nextAtDepth(Object* out, int depth) {
    for (;;) {
        const int c = in_.get();
        if (c < 0)
            return Scanned::End;
        if (isPsWhite(c))
            continue;
        switch (c) {
        case '%':
            skipComment();
            continue;
        case '(':
            *out = scanString();
            return Scanned::Token;
        case '<': {
            // One byte of lookahead tells "<<", "<~" and a hexadecimal string apart. In the last
            // case the byte may already be a digit or the closing '>', so it goes back.
            const int d = in_.get();
            if (d == '<') {
                *out = Object::makeName(names_.intern("<<"), true);
            } else if (d == '~') {
                *out = scanAscii85String();
            } else {
                if (d >= 0)
                    in_.unget();
                *out = scanHexString();
            }
            return Scanned::Token;
        }
        case '>':
            if (in_.get() != '>')
                refuse();
            *out = Object::makeName(names_.intern(">>"), true);
            return Scanned::Token;
        case '[':
        case ']':
            *out = Object::makeName(names_.intern(c == '[' ? "[" : "]"), true);
            return Scanned::Token;
        case '{':
            *out = scanProcedure(depth + 1);
            return Scanned::Token;
        case '}':
            return Scanned::Close;
        case ')':
            refuse(); // unbalanced
        default:
            *out = scanRegular(c);
            return Scanned::Token;
        }
    }
}

// Entered after the opening parenthesis. Inner balanced parentheses are kept as data and only the
// one that brings nesting to zero ends the string; escaped ones pass through the backslash branch
// and do not count.
Object Scanner::scanString() {
    std::vector<uint8_t> bytes;
    int nesting = 1;
    for (;;) {
        int c = in_.get();
        if (c < 0)
            refuse();
        if (c == '(') {
            ++nesting;
        } else if (c == ')') {
            if (--nesting == 0)
                break;
        } else if (c == '\r') {
            // A bare end of line in a string is a newline, whatever form it has in the file.
            const int d = in_.get();
            if (d >= 0 && d != '\n')
                in_.unget();
            c = '\n';
        } else if (c == '\\') {
            c = in_.get();
            switch (c) {
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            case 'b':
                c = '\b';
                break;
            case 'f':
                c = '\f';
                break;
            case '\r': {
                const int d = in_.get();
                // Backslash and end of line join two lines: the continue skips the push below, so
                // no byte is stored, and CR LF is swallowed as one end.
                if (d >= 0 && d != '\n')
                    in_.unget();
                continue;
            }
            case '\n':
                continue;
            case -1:
                refuse();
            default:
                // An octal escape takes at most three digits: \0533 gives byte 43 ('+') and then
                // the character '3'. A shorter one stops at the first other character, which is
                // put back as data.
                if (c >= '0' && c <= '7') {
                    int value = c - '0';
                    for (int i = 0; i < 2; ++i) {
                        const int d = in_.get();
                        if (d < '0' || d > '7') {
                            if (d >= 0)
                                in_.unget();
                            break;
                        }
                        value = value * 8 + (d - '0');
                    }
                    // Three digits can exceed a byte, and the high bits are dropped: \777 is 511
                    // and becomes 255.
                    c = value & 0xFF;
                }
                break; // any other character stands for itself
            }
        }
        bytes.push_back(static_cast<uint8_t>(c));
        if (bytes.size() > kMaxToken * 16)
            refuse();
    }
    return memory_.newString(bytes.data(), bytes.size());
}

Object Scanner::scanHexString() {
    std::vector<uint8_t> bytes;
    // Holds the first digit of a pair, or -1 between pairs, so white space may fall even between
    // the two digits of a byte.
    int high = -1;
    for (;;) {
        const int c = in_.get();
        if (c < 0)
            refuse();
        if (c == '>')
            break;
        if (isPsWhite(c))
            continue;
        const int v = hexValue(c);
        if (v < 0)
            refuse();
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    // An odd last digit counts as if followed by 0: <4A7> gives the bytes 4A and 70.
    if (high >= 0)
        bytes.push_back(static_cast<uint8_t>(high << 4));
    return memory_.newString(bytes.data(), bytes.size());
}

Object Scanner::scanAscii85String() {
    // The same decoder the filter uses, over the string's text up to "~>".
    std::vector<uint8_t> text;
    for (;;) {
        const int c = in_.get();
        if (c < 0)
            refuse();
        text.push_back(static_cast<uint8_t>(c));
        // The text starts after the opening "<~", so that tilde cannot pair with a '>' right
        // behind it. The closing "~>" stays in the text given to the decoder.
        if (c == '>' && text.size() >= 2 && text[text.size() - 2] == '~')
            break;
        if (text.size() > kMaxToken * 16)
            refuse();
    }
    auto source = std::make_shared<MemoryStream>(text.data(), text.size());
    StreamPointer decoder = makeDecodeFilter(FilterKind::Ascii85, source, {});
    std::vector<uint8_t> bytes;
    try {
        while (decoder->more()) {
            bytes.insert(bytes.end(), decoder->cur, decoder->end);
            // Marks the block as consumed, so that the next call of more() moves on instead of
            // offering the same bytes again.
            decoder->cur = decoder->end;
        }
    } catch (const RasterError&) {
        refuse();
    }
    return memory_.newString(bytes.data(), bytes.size());
}

Object Scanner::scanProcedure(int depth) {
    if (depth > kMaxNesting)
        refuse();
    // The items are gathered first because the array is created at its final size. Inner
    // procedures are complete objects by then, built by the recursion.
    std::vector<Object> items;
    for (;;) {
        Object item;
        const Scanned scanned = nextAtDepth(&item, depth);
        if (scanned == Scanned::End)
            refuse();
        if (scanned == Scanned::Close)
            break;
        items.push_back(item);
    }
    Object proc = memory_.newArray(items.size(), true);
    for (size_t i = 0; i < items.size(); ++i)
        proc.arrayData()[i] = items[i];
    return proc;
}

Object Scanner::scanRegular(int first) {
    text_.clear();
    bool literal = false;
    bool immediate = false;
    int c = first;
    if (c == '/') {
        literal = true;
        c = in_.get();
        if (c == '/') {
            immediate = true;
            literal = false;
            c = in_.get();
        }
    }
    while (c >= 0 && !isPsWhite(c) && !isPsDelimiter(c)) {
        text_ += static_cast<char>(c);
        if (text_.size() > kMaxToken)
            refuse();
        c = in_.get();
    }
    if (c >= 0) {
        if (isPsDelimiter(c)) {
            // A delimiter belongs to the next token: in "add}" the brace must still be there to
            // close the procedure.
            in_.unget();
        } else if (c == '\r') {
            // The white space that ends a token is taken with it; CR LF counts as one.
            const int d = in_.get();
            if (d >= 0 && d != '\n')
                in_.unget();
        }
    }
    // Names with a slash bypass classify, so /12 is a name and not an integer. A double slash is
    // looked up right here, during scanning, so inside a procedure the value found is stored in
    // place of the name.
    if (literal || immediate) {
        const uint32_t id = names_.intern(text_);
        if (immediate)
            return lookup_(id);
        return Object::makeName(id, false);
    }
    return classify(text_);
}

// Tries integer, radix number and real in turn; whatever fits none of them whole, such as "1.2.3"
// or "12abc", is an executable name.
Object Scanner::classify(const std::string& s) {
    const size_t n = s.size();
    size_t i = (n > 0 && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    if (allDigits(s, i, n)) {
        // strtoll sets errno on overflow but never clears it, so a stale error would turn a small
        // integer into a real.
        errno = 0;
        const long long v = std::strtoll(s.c_str(), nullptr, 10);
        // Integers are 32-bit; larger ones are reals, so arithmetic never overflows.
        if (errno == 0 && v >= INT32_MIN && v <= INT32_MAX)
            return Object::makeInteger(v);
        const double real = std::strtod(s.c_str(), nullptr);
        if (!std::isfinite(real))
            refuse();
        return Object::makeReal(real);
    }
    // Radix numbers: base#digits, base 2 to 36, no sign.
    const size_t hash = s.find('#');
    // At most two digits may precede the '#', which keeps atoi in range, and at least one
    // character must follow it.
    if (hash != std::string::npos && allDigits(s, 0, hash) && hash + 1 < n && hash <= 2) {
        const int base = std::atoi(s.substr(0, hash).c_str());
        if (base >= 2 && base <= 36) {
            uint64_t value = 0;
            bool ok = true;
            for (size_t k = hash + 1; k < n && ok; ++k) {
                const char ch = s[k];
                int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                            : ch >= 'a' && ch <= 'z' ? ch - 'a' + 10
                            : ch >= 'A' && ch <= 'Z' ? ch - 'A' + 10
                                                     : 99;
                // The value is tested before it is multiplied, so it stays below about 36 times
                // 2^32 and cannot overflow 64 bits. A character that is no digit counts as 99 and
                // fails for every base.
                ok = digit < base && value <= UINT32_MAX;
                value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
            }
            // The 32 bits are kept as a pattern, so large values turn negative: 16#FFFFFFFF is -1,
            // while 16#FF is 255.
            if (ok && value <= UINT32_MAX)
                return Object::makeInteger(static_cast<int32_t>(static_cast<uint32_t>(value)));
        }
    }
    // Reals: digits with a point and/or an exponent.
    size_t k = i;
    bool digits = false;
    while (k < n && s[k] >= '0' && s[k] <= '9') {
        ++k;
        digits = true;
    }
    bool point = false;
    if (k < n && s[k] == '.') {
        point = true;
        ++k;
        while (k < n && s[k] >= '0' && s[k] <= '9') {
            ++k;
            digits = true;
        }
    }
    bool exponent = false;
    // An exponent counts only when digits run to the end of the token; "1e" or "1e5x" leaves k
    // short of n and falls through to a name.
    if (digits && k < n && (s[k] == 'e' || s[k] == 'E')) {
        size_t e = k + 1;
        if (e < n && (s[e] == '+' || s[e] == '-'))
            ++e;
        if (allDigits(s, e, n)) {
            exponent = true;
            k = n;
        }
    }
    // Digits may stand on either side of the point, so "-.5" and "4." are reals, but a lone "."
    // has none and is a name.
    if (digits && k == n && (point || exponent)) {
        const double v = std::strtod(s.c_str(), nullptr);
        if (!std::isfinite(v))
            refuse();
        return Object::makeReal(v);
    }
    return Object::makeName(names_.intern(s), true);
}
