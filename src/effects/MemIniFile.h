#pragma once
// An INI text held in memory, as frame descriptions are written: "[Section]" lines open a
// section, "Name=Value" lines belong to the section above them. Lines are trimmed (all
// characters up to the space), empty lines and lines beginning with ";" are skipped, names and
// values are trimmed around the first "=". Section and key names compare without regard to
// ASCII case; where a section or a key repeats, the first one counts.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "streams/chunked/StreamBase.h"
#include "streams/services/SimpleTranslation.h"

namespace qb {

class TMemIniFile {
 public:
  TMemIniFile(std::string FileName, const TTextLines& Lines);
  // The whole stream read as a text file (byte-order marks as TextLinesOfBytes); nil for a
  // stream of more than 16 MB.
  static std::unique_ptr<TMemIniFile> FromStream(TStream& Stream, const std::string& FileName);

  const std::string& FileName() const noexcept { return FFileName; }
  std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) const;
  bool SectionExists(const std::string& Section) const;
  bool ValueExists(const std::string& Section, const std::string& Ident) const;

 private:
  struct TSection {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Values;
  };
  const TSection* FindSection(const std::string& Section) const;
  std::string FFileName;
  std::vector<TSection> FSections;
};

}  // namespace qb
