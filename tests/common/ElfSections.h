#pragma once
// The section names of a 64-bit ELF file (a program, or a built saver with its package appended:
// the package follows the ELF data and is not part of any section). Empty when the file is no
// readable 64-bit ELF file.
#include <elf.h>

#include <cstring>
#include <fstream>
#include <cstdint>
#include <string>
#include <vector>

namespace qb::test {

inline std::vector<std::string> ElfSectionNames(const std::string& Path) {
  // Reads only the header, the section table and the name table: a built saver is hundreds of
  // megabytes.
  std::ifstream in(Path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const auto size = static_cast<uint64_t>(in.tellg());
  const auto read = [&](uint64_t At, void* Into, uint64_t Bytes) {
    if (At > size || size - At < Bytes) return false;
    in.seekg(static_cast<std::streamoff>(At));
    return static_cast<bool>(in.read(static_cast<char*>(Into), static_cast<std::streamsize>(Bytes)));
  };
  Elf64_Ehdr h;
  if (!read(0, &h, sizeof h)) return {};
  if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0 || h.e_ident[EI_CLASS] != ELFCLASS64 ||
      h.e_shentsize != sizeof(Elf64_Shdr) || h.e_shstrndx >= h.e_shnum)
    return {};
  std::vector<Elf64_Shdr> sections(h.e_shnum);
  if (!read(h.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) return {};
  const Elf64_Shdr& names = sections[h.e_shstrndx];
  std::string table(names.sh_size, '\0');
  if (!read(names.sh_offset, table.data(), table.size())) return {};
  std::vector<std::string> result;
  for (const Elf64_Shdr& s : sections) {
    if (s.sh_name >= table.size()) return {};
    const char* name = table.data() + s.sh_name;
    result.emplace_back(name, strnlen(name, table.size() - s.sh_name));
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

// The libraries the program names in its dynamic section (DT_NEEDED), in their order. Empty when
// the file is no readable 64-bit ELF file or has no dynamic section.
inline std::vector<std::string> ElfNeededLibraries(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const auto size = static_cast<uint64_t>(in.tellg());
  const auto read = [&](uint64_t At, void* Into, uint64_t Bytes) {
    if (At > size || size - At < Bytes) return false;
    in.seekg(static_cast<std::streamoff>(At));
    return static_cast<bool>(in.read(static_cast<char*>(Into), static_cast<std::streamsize>(Bytes)));
  };
  Elf64_Ehdr h;
  if (!read(0, &h, sizeof h) || std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0 || h.e_ident[EI_CLASS] != ELFCLASS64 ||
      h.e_shentsize != sizeof(Elf64_Shdr))
    return {};
  std::vector<Elf64_Shdr> sections(h.e_shnum);
  if (!read(h.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) return {};
  std::vector<std::string> needed;
  for (const Elf64_Shdr& s : sections) {
    if (s.sh_type != SHT_DYNAMIC || s.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strings = sections[s.sh_link];
    std::string table(strings.sh_size, '\0');
    std::vector<Elf64_Dyn> entries(s.sh_size / sizeof(Elf64_Dyn));
    if (!read(strings.sh_offset, table.data(), table.size()) ||
        !read(s.sh_offset, entries.data(), entries.size() * sizeof(Elf64_Dyn)))
      return {};
    for (const Elf64_Dyn& d : entries) {
      if (d.d_tag == DT_NULL) break;
      if (d.d_tag == DT_NEEDED && d.d_un.d_val < table.size())
        needed.emplace_back(table.c_str() + d.d_un.d_val);
    }
  }
  return needed;
}

}  // namespace qb::test
