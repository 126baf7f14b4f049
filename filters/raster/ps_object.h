// The objects of the PostScript subset the raster filter evaluates. Composite bodies
// (strings, arrays, dictionaries, files) live in the evaluator's memory (VirtualMemory) and are
// released together with it, so that objects are plain values and cycles (a dictionary that
// holds itself) cost nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "filters/raster/decode_filters.h"

enum class Type : uint8_t {
    Null,
    Boolean,
    Integer,
    Real,
    Name,
    String,
    Array,
    Dictionary,
    File,
    Operator,
    Mark,
    Save
};

struct StringBody {
    std::vector<uint8_t> bytes;
};
struct ArrayBody;
struct DictBody;
struct FileBody {
    StreamPointer stream;
    bool isCurrentFile = false;
    bool closed = false;
    bool readByImage = false;             // an image took its data from it
    const char* label = "";               // the filter's name for the file information
    const char* endMark = nullptr;        // a text filter's end-of-data mark
    std::shared_ptr<FileBody> sourceFile; // the file the filter reads, if any
};

// The filter at the bottom of a file's chain, the one that reads the current file itself;
// null for the current file.
[[nodiscard]] inline FileBody* bottomFilter(FileBody* f) {
    while (f->sourceFile != nullptr && !f->sourceFile->isCurrentFile)
        f = f->sourceFile.get();
    return f->sourceFile != nullptr ? f : nullptr;
}

struct Object {
    Type type = Type::Null;
    bool executable = false;
    union {
        bool boolean;
        int64_t integer;
        double real;
        uint32_t name; // index in the NameTable
        uint32_t op;   // index in the operator table
        uint32_t save; // depth of the graphics state stack
    };
    // Composite values: the body and the part of it this object sees.
    union {
        StringBody* string;
        ArrayBody* array;
        DictBody* dict;
        FileBody* file;
    };
    uint32_t offset = 0;
    uint32_t length = 0;

    Object() : integer(0), string(nullptr) {}

    static Object makeInteger(int64_t v) {
        Object o;
        o.type = Type::Integer;
        o.integer = v;
        return o;
    }
    static Object makeReal(double v) {
        Object o;
        o.type = Type::Real;
        o.real = v;
        return o;
    }
    static Object makeBoolean(bool v) {
        Object o;
        o.type = Type::Boolean;
        o.boolean = v;
        return o;
    }
    static Object makeName(uint32_t id, bool executable) {
        Object o;
        o.type = Type::Name;
        o.name = id;
        o.executable = executable;
        return o;
    }
    static Object makeMark() {
        Object o;
        o.type = Type::Mark;
        return o;
    }

    [[nodiscard]] bool isNumber() const { return type == Type::Integer || type == Type::Real; }
    [[nodiscard]] double number() const {
        return type == Type::Integer ? static_cast<double>(integer) : real;
    }
    [[nodiscard]] bool isProcedure() const { return type == Type::Array && executable; }
    [[nodiscard]] uint8_t* stringData() const { return string->bytes.data() + offset; }
    [[nodiscard]] Object* arrayData() const;
};

struct ArrayBody {
    std::vector<Object> items;
};
struct DictBody {
    std::unordered_map<uint32_t, Object> entries; // keys are names
    uint32_t capacity = 0;
};

inline Object* Object::arrayData() const {
    return array->items.data() + offset;
}

class NameTable {
  public:
    uint32_t intern(std::string_view text);
    [[nodiscard]] const std::string& text(uint32_t id) const { return names_[id]; }

  private:
    std::unordered_map<std::string, uint32_t> ids_;
    std::vector<std::string> names_;
};

// Owner of every composite body; counts what they hold against a bound, so that a program
// cannot take unbounded memory.
class VirtualMemory {
  public:
    explicit VirtualMemory(int64_t limit) : limit_(limit) {}

    Object newString(size_t size);
    Object newString(const uint8_t* data, size_t size);
    Object newArray(size_t size, bool executable);
    Object newDict(size_t capacity);
    Object newFile(StreamPointer stream, const char* label, std::shared_ptr<FileBody> source);
    // Accounts for one more dictionary entry.
    void charge(int64_t bytes);

  private:
    int64_t limit_;
    int64_t used_ = 0;
    std::vector<std::unique_ptr<StringBody>> strings_;
    std::vector<std::unique_ptr<ArrayBody>> arrays_;
    std::vector<std::unique_ptr<DictBody>> dicts_;
    std::vector<std::shared_ptr<FileBody>> files_;

  public:
    // The shared owner of a file body made here, for a filter that reads it.
    std::shared_ptr<FileBody> fileOwner(const FileBody* body) const;
};
