// Reads the DOS EPS binary header to tell which sibling filters a refused file needed.
#include "cli/sibling_report.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kHeadBytes = 30;
constexpr unsigned char kMagic[4] = {0xC5, 0xD0, 0xD3, 0xC6};

struct FileCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};

uint32_t field(const unsigned char* head, int offset) {
    return uint32_t{head[offset]} | uint32_t{head[offset + 1]} << 8 |
           uint32_t{head[offset + 2]} << 16 | uint32_t{head[offset + 3]} << 24;
}

// The section starts with "%!PS" and 30 bytes can be read there, as the probe requires.
bool postScriptSectionUsable(std::FILE* stream, uint32_t offset) {
    unsigned char start[kHeadBytes];
    return std::fseek(stream, static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fread(start, 1, kHeadBytes, stream) == kHeadBytes &&
           std::memcmp(start, "%!PS", 4) == 0;
}

} // namespace

std::string unavailableSiblings(const std::string& path, const FilterChain& chain,
                                bool skipPostScript) {
    std::unique_ptr<std::FILE, FileCloser> stream(std::fopen(path.c_str(), "rb"));
    unsigned char head[kHeadBytes];
    if (stream == nullptr || std::fread(head, 1, kHeadBytes, stream.get()) != kHeadBytes ||
        std::memcmp(head, kMagic, sizeof kMagic) != 0)
        return {};
    // The sections the EPS module would hand on, in its order of preference; the chain's table
    // says which module reads each.
    std::vector<int32_t> sections;
    if (!skipPostScript && field(head, 4) != 0 && field(head, 8) != 0 &&
        postScriptSectionUsable(stream.get(), field(head, 4)))
        sections.push_back(DOS_EPS_POSTSCRIPT);
    if (field(head, 20) != 0)
        sections.push_back(DOS_EPS_TIFF_PREVIEW);
    else if (field(head, 12) != 0)
        sections.push_back(DOS_EPS_WMF_PREVIEW);

    std::string missing;
    for (int32_t section : sections) {
        const int32_t place = filterModuleForSection(section);
        if (place < 0 || filterChainModuleState(&chain, place) == FILTER_MODULE_LOADED)
            continue;
        if (!missing.empty())
            missing += ", ";
        missing += filterModuleRow(place)->fileName;
        const std::string why = filterChainModuleMessage(&chain, place);
        if (!why.empty())
            missing += " (" + why + ")";
    }
    return missing;
}
