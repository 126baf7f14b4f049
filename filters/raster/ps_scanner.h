// The tokenizer of PostScript syntax: numbers (integer, real, radix), names (executable,
// literal, immediately evaluated), strings (literal, hexadecimal, ASCII85), procedures, and
// the array and dictionary brackets as executable names. Comments are skipped; those of the
// document structure (%%...) are handed to a hook.
#pragma once

#include <functional>
#include <string>

#include "filters/raster/byte_stream.h"
#include "filters/raster/ps_object.h"

class Scanner {
  public:
    using CommentHook = std::function<void(const std::string&)>;
    using ImmediateLookup = std::function<Object(uint32_t name)>;

    Scanner(ByteStream& input, VirtualMemory& memory, NameTable& names, ImmediateLookup lookup,
            CommentHook comments = nullptr)
        : in_(input), memory_(memory), names_(names), lookup_(std::move(lookup)),
          comments_(std::move(comments)) {}

    // The next object; false at the end of the input. Syntax errors refuse the file.
    [[nodiscard]] bool next(Object* out);

  private:
    enum class Scanned { End, Token, Close };
    Scanned nextAtDepth(Object* out, int depth);
    void skipComment();
    Object scanString();
    Object scanHexString();
    Object scanAscii85String();
    Object scanProcedure(int depth);
    Object scanRegular(int first);
    Object classify(const std::string& text);

    ByteStream& in_;
    VirtualMemory& memory_;
    NameTable& names_;
    ImmediateLookup lookup_;
    CommentHook comments_;
    std::string text_;
};

// True for the characters that end a regular token.
[[nodiscard]] inline bool isPsDelimiter(int c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}
