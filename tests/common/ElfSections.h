#pragma once
// The section names of a 64-bit ELF file (a program, or a built saver with its package appended:
// the package follows the ELF data and is not part of any section). Empty when the file is no
// readable 64-bit ELF file.
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qb::test {

inline std::vector<std::string> ElfSectionNames(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  const std::string b(std::istreambuf_iterator<char>(in), {});
  Elf64_Ehdr h;
  if (b.size() < sizeof h) return {};
  std::memcpy(&h, b.data(), sizeof h);
  if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0 || h.e_ident[EI_CLASS] != ELFCLASS64 ||
      h.e_shentsize != sizeof(Elf64_Shdr) || h.e_shstrndx >= h.e_shnum)
    return {};
  const auto section = [&](size_t I, Elf64_Shdr& S) {
    const size_t at = h.e_shoff + I * sizeof S;
    if (at > b.size() || b.size() - at < sizeof S) return false;
    std::memcpy(&S, b.data() + at, sizeof S);
    return true;
  };
  Elf64_Shdr names;
  if (!section(h.e_shstrndx, names) || names.sh_offset > b.size() || b.size() - names.sh_offset < names.sh_size)
    return {};
  std::vector<std::string> result;
  for (size_t i = 0; i < h.e_shnum; ++i) {
    Elf64_Shdr s;
    if (!section(i, s) || s.sh_name >= names.sh_size) return {};
    const char* name = b.data() + names.sh_offset + s.sh_name;
    result.emplace_back(name, strnlen(name, names.sh_size - s.sh_name));
  }
  return result;
}

// The sections that carry debug information (DWARF, also compressed).
inline std::vector<std::string> ElfDebugSections(const std::string& Path) {
  std::vector<std::string> debug;
  for (const std::string& n : ElfSectionNames(Path))
    if (n.rfind(".debug", 0) == 0 || n.rfind(".zdebug", 0) == 0) debug.push_back(n);
  return debug;
}

}  // namespace qb::test
