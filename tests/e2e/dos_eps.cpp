/*
 * Reads the three sections out of a DOS EPS file held in memory, and lays them out again behind a
 * header, with numbers little-endian whatever the host. Splitting checks size and magic before it
 * follows the offset and length pairs, and a failure in a later section leaves the earlier ones
 * filled. Joining packs the sections without gaps, so the original offsets are not kept.
 */
#include "tests/e2e/dos_eps.h"

namespace e2e {

namespace {

// The leading bytes C5 D0 D3 C6 as get32 assembles them, lowest first.
constexpr uint32_t kMagic = 0xC6D3D0C5;
constexpr size_t kHeaderBytes = 30;

uint32_t get32(const Bytes& in, size_t at) {
    return uint32_t{in[at]} | (uint32_t{in[at + 1]} << 8) | (uint32_t{in[at + 2]} << 16) |
           (uint32_t{in[at + 3]} << 24);
}

void put32(Bytes& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

bool section(const Bytes& file, size_t field, Bytes* out) {
    // In 64 bits the sum below cannot wrap: 0xFFFFFFFF + 2 stays past the end.
    const uint64_t offset = get32(file, field);
    const uint64_t length = get32(file, field + 4);
    if (length == 0) {
        out->clear();
        return true;
    }
    if (offset + length > file.size())
        return false;
    out->assign(file.begin() + static_cast<std::ptrdiff_t>(offset),
                file.begin() + static_cast<std::ptrdiff_t>(offset + length));
    return true;
}

} // namespace

bool splitDosEps(const Bytes& file, DosEps* parts) {
    // The size test must come first, as get32 does not check bounds.
    if (file.size() < kHeaderBytes || get32(file, 0) != kMagic)
        return false;
    return section(file, 4, &parts->postScript) && section(file, 12, &parts->metafile) &&
           section(file, 20, &parts->tiff);
}

Bytes joinDosEps(const DosEps& parts) {
    Bytes file;
    auto offsetOf = [](const Bytes& part, size_t at) {
        return static_cast<uint32_t>(part.empty() ? 0 : at);
    };
    const size_t postScriptAt = kHeaderBytes;
    const size_t metafileAt = postScriptAt + parts.postScript.size();
    const size_t tiffAt = metafileAt + parts.metafile.size();
    put32(file, kMagic);
    put32(file, static_cast<uint32_t>(postScriptAt));
    put32(file, static_cast<uint32_t>(parts.postScript.size()));
    put32(file, offsetOf(parts.metafile, metafileAt));
    put32(file, static_cast<uint32_t>(parts.metafile.size()));
    put32(file, offsetOf(parts.tiff, tiffAt));
    put32(file, static_cast<uint32_t>(parts.tiff.size()));
    file.push_back(0xFF);
    file.push_back(0xFF);
    file.insert(file.end(), parts.postScript.begin(), parts.postScript.end());
    file.insert(file.end(), parts.metafile.begin(), parts.metafile.end());
    file.insert(file.end(), parts.tiff.begin(), parts.tiff.end());
    return file;
}

} // namespace e2e
