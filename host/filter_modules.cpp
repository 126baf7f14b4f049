// The table of the chain's filter modules (host/filter_modules.def).
#include "host/filter_chain.h"

#include <cstdint>
#include <cstring>

namespace {

// Expands the module list into a constant table, answers lookups by place or by section, and tests
// a file's first bytes against a signature. A row's position in the list is its place.
constexpr FilterModuleRow kRows[] = {
#define FILTER_MODULE(id, file, name, path, section, signature, reads)                             \
    {file, name, reads, path, section, signature},
#include "host/filter_modules.def"
#undef FILTER_MODULE
};

constexpr int32_t kRowCount = sizeof kRows / sizeof kRows[0];

} // namespace

extern "C" {

int32_t filterModuleCount(void) {
    return kRowCount;
}

const FilterModuleRow* filterModuleRow(int32_t place) {
    return place >= 0 && place < kRowCount ? &kRows[place] : nullptr;
}

int32_t filterModuleForSection(int32_t section) {
    // A module that serves no section may carry this same value in its row, so it is turned away
    // before the search could match one.
    if (section == DOS_EPS_NO_SECTION)
        return -1;
    // Should two rows name the same section, the earlier place wins.
    for (int32_t place = 0; place < kRowCount; ++place) {
        if (kRows[place].section == section)
            return place;
    }
    return -1;
}

int32_t filterSignatureMatches(int32_t signature, const void* head, int32_t length) {
    if (signature == FILTER_SIGNATURE_ANY)
        return 1;
    if (head == nullptr || length < FILTER_SIGNATURE_BYTES)
        return 0;
    const auto* b = static_cast<const uint8_t*>(head);
    switch (signature) {
    case FILTER_SIGNATURE_TIFF:
        return ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43)))
                   ? 1
                   : 0;
    case FILTER_SIGNATURE_WMF: {
        // Little-endian: the placeable header's key 0x9AC6CDD7, or a metafile header of type 1
        // (memory) or 2 (disk) whose header is 9 words long.
        const uint32_t type = b[0] | b[1] << 8;
        // Bytes 01 00 09 00 give type 1 and headerWords 9, which is accepted; 01 00 08 00 is
        // refused unless the placeable key matches.
        const uint32_t headerWords = b[2] | b[3] << 8;
        const bool placeable = b[0] == 0xD7 && b[1] == 0xCD && b[2] == 0xC6 && b[3] == 0x9A;
        return placeable || ((type == 1 || type == 2) && headerWords == 9) ? 1 : 0;
    }
    case FILTER_SIGNATURE_POSTSCRIPT:
        return std::memcmp(b, "%!PS", 4) == 0 ? 1 : 0;
    default:
        return 0;
    }
}

} // extern "C"
