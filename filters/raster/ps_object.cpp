// Names and the evaluator's memory.
#include "filters/raster/ps_object.h"

#include <cstring>

#include "filters/raster/byte_stream.h"

// Equal texts get the same id, so dictionaries can key and compare names as integers. Ids are
// indexes into names_, which only grows, so an id stays valid as long as the table does.
uint32_t NameTable::intern(std::string_view text) {
    const auto found = ids_.find(std::string(text));
    if (found != ids_.end())
        return found->second;
    const auto id = static_cast<uint32_t>(names_.size());
    names_.emplace_back(text);
    ids_.emplace(std::string(text), id);
    return id;
}

void VirtualMemory::charge(int64_t bytes) {
    // Nothing is ever subtracted: the bound is on the total handed out, not on what the program
    // still uses. Reaching the limit exactly passes.
    used_ += bytes;
    if (used_ > limit_)
        refuse();
}

Object VirtualMemory::newString(size_t size) {
    if (size > UINT32_MAX)
        refuse();
    // Charged before allocating, so an oversized request is refused before it takes the memory. A
    // 10-byte string counts as 42.
    charge(static_cast<int64_t>(size) + 32);
    auto body = std::make_unique<StringBody>();
    // One byte more than the string, so that an empty string has an address too: memcmp and
    // memcpy want one even for no bytes.
    body->bytes.assign(size + 1, 0);
    Object o;
    o.type = Type::String;
    o.string = body.get();
    o.length = static_cast<uint32_t>(size);
    // The body stays at its heap address when the vector grows, so the raw pointer in o remains
    // valid.
    strings_.push_back(std::move(body));
    return o;
}

Object VirtualMemory::newString(const uint8_t* data, size_t size) {
    Object o = newString(size);
    if (size > 0)
        std::memcpy(o.stringData(), data, size);
    return o;
}

Object VirtualMemory::newArray(size_t size, bool executable) {
    if (size > UINT32_MAX)
        refuse();
    charge(static_cast<int64_t>(size * sizeof(Object)) + 32);
    auto body = std::make_unique<ArrayBody>();
    body->items.resize(size);
    Object o;
    o.type = Type::Array;
    o.executable = executable;
    o.array = body.get();
    o.length = static_cast<uint32_t>(size);
    arrays_.push_back(std::move(body));
    return o;
}

// The charge is flat whatever the capacity; Machine::define charges for entries as they are added.
Object VirtualMemory::newDict(size_t capacity) {
    charge(64);
    auto body = std::make_unique<DictBody>();
    body->capacity = static_cast<uint32_t>(capacity);
    Object o;
    o.type = Type::Dictionary;
    o.dict = body.get();
    dicts_.push_back(std::move(body));
    return o;
}

Object VirtualMemory::newFile(StreamPointer stream, const char* label,
                              std::shared_ptr<FileBody> source) {
    charge(256);
    auto body = std::make_shared<FileBody>();
    body->stream = std::move(stream);
    // Only the pointer is kept, so the label's text must outlive the body.
    body->label = label;
    body->sourceFile = std::move(source);
    Object o;
    o.type = Type::File;
    o.file = body.get();
    files_.push_back(std::move(body));
    return o;
}

// A linear search by address. The program's own file is not in files_, so Machine::fileOwner
// checks for it first.
std::shared_ptr<FileBody> VirtualMemory::fileOwner(const FileBody* body) const {
    for (const auto& owner : files_)
        if (owner.get() == body)
            return owner;
    return nullptr;
}
