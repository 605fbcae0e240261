#include "streams/files/FileAttributeHelpers.h"

#include <sys/stat.h>


namespace qb {

bool TrimAndUnquote(std::string& Text) {
  std::size_t b = 0, e = Text.size();
  while (b < e && static_cast<unsigned char>(Text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(Text[e - 1]) <= ' ') --e;
  Text = Text.substr(b, e - b);
  if (Text.empty() || Text.front() != '"') return false;
  Text = Text.size() >= 2 ? Text.substr(1, Text.size() - 2) : std::string();
  return true;
}

uint32_t GetFileAttributeFlags(const std::string& Path) {
  if (Path.empty()) return 0;
  struct stat st{};
  if (::stat(Path.c_str(), &st) != 0) return 0;
  uint32_t flags = 0;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) flags |= faReadOnlyFlag;
  std::string name = Path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const auto slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.size() > 1 && base[0] == '.' && base != "..") flags |= faHiddenFlag;
  flags |= S_ISDIR(st.st_mode) ? faDirectoryFlag : faArchiveFlag;
  if (flags) flags |= faAnyAttributeFlag;
  return flags;
}

}  // namespace qb
