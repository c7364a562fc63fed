// Test support: what a shared library or program offers the dynamic
// linker, read from its ELF file (64-bit little-endian, as built here):
// the names its dynamic symbol table defines and its runpath.
#pragma once
#include <elf.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qn::test {

struct ElfDynamic {
  std::set<std::string> defined;  // global, weak and unique symbols with a definition
  std::string runpath;            // DT_RUNPATH (or DT_RPATH), empty when none
};

namespace elf_detail {
template <typename T>
bool read_at(const std::vector<char>& f, size_t at, T* out) {
  if (at > f.size() || f.size() - at < sizeof(T)) return false;
  std::memcpy(out, f.data() + at, sizeof(T));
  return true;
}
inline std::string text_at(const std::vector<char>& f, size_t at) {
  if (at >= f.size()) return {};
  const char* p = f.data() + at;
  return std::string(p, strnlen(p, f.size() - at));
}
}  // namespace elf_detail

// Nothing when the file cannot be read or is not such an ELF file.
inline std::optional<ElfDynamic> read_elf_dynamic(const std::string& path) {
  using namespace elf_detail;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<char> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Elf64_Ehdr eh{};
  if (!read_at(f, 0, &eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
    return std::nullopt;
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  for (size_t i = 0; i < sections.size(); ++i)
    if (!read_at(f, eh.e_shoff + i * sizeof(Elf64_Shdr), &sections[i])) return std::nullopt;
  ElfDynamic out;
  for (const Elf64_Shdr& s : sections) {
    if (s.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strings = sections[s.sh_link];
    if (s.sh_type == SHT_DYNSYM) {
      for (size_t k = 1; k < s.sh_size / sizeof(Elf64_Sym); ++k) {
        Elf64_Sym sym{};
        if (!read_at(f, s.sh_offset + k * sizeof(Elf64_Sym), &sym)) return std::nullopt;
        const int bind = ELF64_ST_BIND(sym.st_info);
        if (sym.st_shndx == SHN_UNDEF || bind == STB_LOCAL) continue;
        out.defined.insert(text_at(f, strings.sh_offset + sym.st_name));
      }
    } else if (s.sh_type == SHT_DYNAMIC) {
      for (size_t k = 0; k < s.sh_size / sizeof(Elf64_Dyn); ++k) {
        Elf64_Dyn d{};
        if (!read_at(f, s.sh_offset + k * sizeof(Elf64_Dyn), &d)) return std::nullopt;
        if (d.d_tag == DT_RUNPATH || d.d_tag == DT_RPATH) out.runpath = text_at(f, strings.sh_offset + d.d_un.d_val);
      }
    }
  }
  return out;
}

}  // namespace qn::test
