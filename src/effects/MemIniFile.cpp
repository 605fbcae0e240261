/*
 * Parses INI lines once, in the constructor, into a list of sections with their name and value
 * pairs; later queries only search that list. FromStream gathers the bytes and passes the split
 * lines to the constructor. Lookups go through FindSection and scan in file order, which is why
 * the first of several equal names wins.
 */
#include "effects/MemIniFile.h"

#include "core/ObjectModel.h"

namespace qb {

namespace {

// The unsigned comparison keeps bytes from 0x80 up, so UTF-8 text is not trimmed away. A blank
// line ends with b equal to e and gives an empty string.
std::string TrimText(const std::string& S) {
  std::size_t b = 0, e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) <= 0x20) --e;
  return S.substr(b, e - b);
}

}  // namespace

TMemIniFile::TMemIniFile(std::string FileName, const TTextLines& Lines) : FFileName(std::move(FileName)) {
  TSection* current = nullptr;
  for (const std::string& raw : Lines) {
    const std::string line = TrimText(raw);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      FSections.push_back(TSection{TrimText(line.substr(1, line.size() - 2)), {}});
      // Adding a section may move the vector's elements, so the pointer is taken anew after each
      // push_back.
      current = &FSections.back();
      continue;
    }
    if (!current) continue;  // lines before the first section belong to none
    // Only the first "=" splits: "Text = a=b" gives the name "Text" and the value "a=b". A line
    // without one becomes a name with an empty value.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos)
      current->Values.emplace_back(line, std::string());
    else
      current->Values.emplace_back(TrimText(line.substr(0, eq)), TrimText(line.substr(eq + 1)));
  }
}

std::unique_ptr<TMemIniFile> TMemIniFile::FromStream(TStream& Stream, const std::string& FileName) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const int32_t n = Stream.Read(buffer, static_cast<int32_t>(sizeof buffer));
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // A description is a few lines; a stream beyond 16 MB is not one.
    if (bytes.size() > (std::size_t{16} << 20)) return nullptr;
  }
  return std::make_unique<TMemIniFile>(FileName, TextLinesOfBytes(bytes));
}

const TMemIniFile::TSection* TMemIniFile::FindSection(const std::string& Section) const {
  for (const TSection& s : FSections)
    if (SameText(s.Name, Section)) return &s;
  return nullptr;
}

std::string TMemIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                    const std::string& Default) const {
  // Only the first section of that name is searched, even when a later one has the key. A key with
  // an empty value returns the empty string, not Default.
  if (const TSection* s = FindSection(Section))
    for (const auto& [name, value] : s->Values)
      if (SameText(name, Ident)) return value;
  return Default;
}

bool TMemIniFile::SectionExists(const std::string& Section) const { return FindSection(Section) != nullptr; }

bool TMemIniFile::ValueExists(const std::string& Section, const std::string& Ident) const {
  if (const TSection* s = FindSection(Section))
    for (const auto& entry : s->Values)
      if (SameText(entry.first, Ident)) return true;
  return false;
}

}  // namespace qb
