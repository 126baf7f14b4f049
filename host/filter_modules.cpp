// The table of the chain's filter modules (host/filter_modules.def).
#include "host/filter_chain.h"

namespace {

constexpr FilterModuleRow kRows[] = {
#define FILTER_MODULE(id, file, name, path, section, reads) {file, name, reads, path, section},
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
    if (section == DOS_EPS_NO_SECTION)
        return -1;
    for (int32_t place = 0; place < kRowCount; ++place) {
        if (kRows[place].section == section)
            return place;
    }
    return -1;
}

} // extern "C"
