// What the EPS module's file shows a loader: the four entry points and nothing else, and no
// library beyond the kernel's and the C library. A C++ runtime library slipping in (a
// std::string, a thrown exception) costs every process that loads the module most of a
// millisecond, so it is checked here rather than noticed in a benchmark.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

struct DynamicInterface {
    std::set<std::string> needed;
    std::set<std::string> exported;
};

// Reads the dynamic section and the dynamic symbol table of a 64-bit ELF file through its
// section headers.
bool readInterface(const std::string& path, DynamicInterface* out) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
        bytes[EI_CLASS] != ELFCLASS64)
        return false;
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (header.e_shoff + size_t{header.e_shnum} * sizeof(Elf64_Shdr) > bytes.size())
        return false;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), bytes.data() + header.e_shoff,
                sections.size() * sizeof(Elf64_Shdr));
    const auto inFile = [&bytes](const Elf64_Shdr& s) {
        return s.sh_offset + s.sh_size <= bytes.size();
    };
    const auto stringAt = [&bytes](const Elf64_Shdr& table, size_t offset) {
        return std::string(bytes.data() + table.sh_offset + offset);
    };
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_link >= sections.size() || !inFile(section))
            continue;
        const Elf64_Shdr& strings = sections[section.sh_link];
        if (section.sh_type == SHT_DYNAMIC) {
            for (size_t at = 0; at + sizeof(Elf64_Dyn) <= section.sh_size;
                 at += sizeof(Elf64_Dyn)) {
                Elf64_Dyn entry;
                std::memcpy(&entry, bytes.data() + section.sh_offset + at, sizeof entry);
                if (entry.d_tag == DT_NEEDED)
                    out->needed.insert(stringAt(strings, entry.d_un.d_val));
            }
        } else if (section.sh_type == SHT_DYNSYM) {
            for (size_t at = sizeof(Elf64_Sym); at + sizeof(Elf64_Sym) <= section.sh_size;
                 at += sizeof(Elf64_Sym)) {
                Elf64_Sym symbol;
                std::memcpy(&symbol, bytes.data() + section.sh_offset + at, sizeof symbol);
                const int binding = ELF64_ST_BIND(symbol.st_info);
                if (symbol.st_shndx != SHN_UNDEF && (binding == STB_GLOBAL || binding == STB_WEAK))
                    out->exported.insert(stringAt(strings, symbol.st_name));
            }
        }
    }
    return true;
}

const std::string kModulePath = std::string(EPS_FILTER_DIR) + "/libepsfilter.so";

TEST(ModuleInterface, ExportsTheFourEntryPointsOnly) {
    DynamicInterface module;
    ASSERT_TRUE(readInterface(kModulePath, &module)) << kModulePath;
    EXPECT_EQ(module.exported, (std::set<std::string>{"DllMain", "fltInfo", "fltLoad", "fltSave"}));
}

TEST(ModuleInterface, NeedsOnlyTheKernelAndTheCLibrary) {
#ifdef EPS_SANITIZED
    GTEST_SKIP() << "the sanitizer runtimes bring libraries of their own";
#endif
    DynamicInterface module;
    ASSERT_TRUE(readInterface(kModulePath, &module)) << kModulePath;
    EXPECT_EQ(module.needed, (std::set<std::string>{"libobrilk.so.0", "libc.so.6"}));
}

// The raster module is C++ inside over C libraries only (zlib, libjpeg): it carries its own
// hidden copy of the runtime, as the tool does, because loading the shared one cost a
// millisecond of every probe of a raster page.
TEST(ModuleInterface, TheRasterModuleExportsTheEntryPointsAndNeedsNoSharedCxxRuntime) {
#ifndef EPS_OWN_CXX_RUNTIME
    GTEST_SKIP() << "this build links the shared C++ runtime (sanitizers, fuzzers or the option)";
#endif
    const std::string path = std::string(EPS_FILTER_DIR) + "/libepsraster.so";
    DynamicInterface module;
    ASSERT_TRUE(readInterface(path, &module)) << path;
    EXPECT_EQ(module.exported, (std::set<std::string>{"fltInfo", "fltLoad", "fltSave"}));
    for (const char* runtime : {"libstdc++.so.6", "libgcc_s.so.1"})
        EXPECT_EQ(module.needed.count(runtime), 0u) << runtime;
}

} // namespace
