#include "streams/services/SimpleTranslation.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>

#include "core/Exceptions.h"
#include "core/TextCodec.h"
#include "streams/services/LanguageAccessIntf.h"

namespace qb {

namespace {

// ---- File names -------------------------------------------------------------------------

// Stored names may use either separator; the file system gets '/'.
std::string ToFileSystemPath(const std::string& Filename) {
  std::string p = Filename;
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

// Only existing regular files count (a folder of that name is no file).
bool FileExists(const std::string& Filename) {
  if (Filename.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(ToFileSystemPath(Filename), ec);
}

// The name without its folder; both separators end a folder.
std::string ExtractFileName(const std::string& Filename) {
  const std::size_t p = Filename.find_last_of("/\\");
  return p == std::string::npos ? Filename : Filename.substr(p + 1);
}

// The per-language name from the program-wide language access; empty without one.
std::string TranslatedFileName(const std::string& Filename, bool LangFolder, bool BeforeExt) {
  const Ref<ILanguageAccess> access = GetLanguageAccess();
  return access ? access->TranslatedFile(Filename, LangFolder, BeforeExt) : std::string();
}

// ---- Text decoding ------------------------------------------------------------------------

// UTF-16 bytes to UTF-8 (unpaired surrogates become U+FFFD).
std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string units(bytes.size() / 2, u'\0');  // a trailing odd byte is dropped
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(bytes[2 * i]);
    const auto b1 = static_cast<unsigned char>(bytes[2 * i + 1]);
    units[i] = bigEndian ? char16_t((b0 << 8) | b1) : char16_t((b1 << 8) | b0);
  }
  return Utf16ToUtf8(units);
}

// Decodes a whole text file: a byte-order mark selects UTF-8, UTF-16 LE or UTF-16 BE (and is
// not part of the text); without one the bytes are Windows-1252. Malformed text follows the
// program's one rule (core/TextCodec.h): each malformed sequence becomes one U+FFFD.
std::string DecodeText(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return Utf8Repair(bytes.substr(3));
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") return DecodeUtf16(bytes.substr(2), false);
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") return DecodeUtf16(bytes.substr(2), true);
  return AnsiToUtf8(bytes);
}

// Lines end at CR LF, CR or LF; a final line break adds no empty line.
TTextLines SplitLines(const std::string& text) {
  TTextLines lines;
  std::size_t start = 0;
  const std::size_t n = text.size();
  while (start < n) {
    std::size_t end = start;
    while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
    lines.emplace_back(text, start, end - start);
    if (end < n && text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

QB_RESOURCESTRING(SCannotReadTextFile, "Datei \"%s\" kann nicht gelesen werden")

// Reads a text file into lines; raises EReadError when it cannot be opened or read.
TTextLines ReadTextLines(const std::string& Filename) {
  std::ifstream in(ToFileSystemPath(Filename), std::ios::binary);
  if (!in) throw EReadError(ResFmt(SCannotReadTextFile, Filename));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EReadError(ResFmt(SCannotReadTextFile, Filename));
  return SplitLines(DecodeText(bytes));
}

// ---- Strings ------------------------------------------------------------------------------

unsigned char FoldAscii(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 'a' && b <= 'z' ? static_cast<unsigned char>(b - 'a' + 'A') : b;
}

bool LessText(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return FoldAscii(x) < FoldAscii(y); });
}

std::string ReplaceLineBreakCodes(std::string s) {
  static constexpr std::string_view kCode = "#13#10";
  std::size_t p = 0;
  while ((p = s.find(kCode, p)) != std::string::npos) {
    s.replace(p, kCode.size(), "\r\n");
    p += 2;
  }
  return s;
}

// ---- Dictionary cache ---------------------------------------------------------------------

// Dictionary lines by file name (exact comparison). Entries are never changed; objects keep
// their lists alive on their own, so dropping an entry never pulls a list from under a user.
struct TDictionaryCache {
  std::mutex Lock;
  std::map<std::string, TSharedTextLines> Lists;

  TSharedTextLines Find(const std::string& Name) {
    std::lock_guard g(Lock);
    const auto it = Lists.find(Name);
    return it == Lists.end() ? nullptr : it->second;
  }
  // Adds List under Name and answers the list held under it (an earlier one wins).
  TSharedTextLines Add(const std::string& Name, TSharedTextLines List) {
    std::lock_guard g(Lock);
    return Lists.try_emplace(Name, std::move(List)).first->second;
  }
  void Remove(const std::string& Name) {
    TSharedTextLines dropped;  // released after the lock is given up
    std::lock_guard g(Lock);
    if (const auto it = Lists.find(Name); it != Lists.end()) {
      dropped = std::move(it->second);
      Lists.erase(it);
    }
  }
  void Clear() {
    std::map<std::string, TSharedTextLines> dropped;
    std::lock_guard g(Lock);
    dropped.swap(Lists);
  }
};

TDictionaryCache& DictionaryCache() {
  static TDictionaryCache cache;
  return cache;
}

}  // namespace

TTextLines TextLinesOfBytes(std::string_view Bytes) { return SplitLines(DecodeText(Bytes)); }

// ---- TSimpleTranslation -------------------------------------------------------------------

std::string TSimpleTranslation::Translate(const std::string& StringName, const std::string& DefaultValue) const {
  if (!FStringList) return DefaultValue;
  return GetTranslatedValue(*FStringList, StringName, DefaultValue);
}

void TSimpleTranslation::TranslateDirect(const std::string& StringName, std::string& Value) const {
  Value = Translate(StringName, Value);
}

void TSimpleTranslation::TranslateDirect(const std::string& StringName, std::u16string& Value) const {
  if (!FStringList) return;  // unchanged, unpaired surrogates included
  Value = Utf8ToUtf16(Translate(StringName, Utf16ToUtf8(Value)));
}

std::string TSimpleTranslation::GetTranslatedValue(const TTextLines& Strings, const std::string& StringName,
                                                   const std::string& DefaultValue) const {
  std::string value;
  for (const std::string& line : Strings) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos && SameText(std::string_view(line).substr(0, eq), StringName)) {
      value = line.substr(eq + 1);
      break;
    }
  }
  if (value.empty()) value = DefaultValue;
  return ReplaceLineBreakCodes(std::move(value));
}

std::string TSimpleTranslation::RemoveVersion(const std::string& Line) const {
  const std::size_t eq = Line.find('=');
  if (eq == std::string::npos) return Line;
  const std::size_t comma = Line.find(',');
  if (comma == std::string::npos || comma > eq) return Line;
  return Line.substr(0, comma) + Line.substr(eq);
}

void TSimpleTranslation::SplitLine(const std::string& Line, std::string& Name, std::string& Version,
                                   std::string& Value) const {
  Version.clear();
  Value.clear();
  const std::size_t eq = Line.find('=');
  if (eq == std::string::npos) {
    Name = Line;
    return;
  }
  const std::size_t comma = Line.find(',');
  if (comma != std::string::npos && comma < eq) {
    Name = Line.substr(0, comma);
    Version = Line.substr(comma + 1, eq - comma - 1);
  } else {
    Name = Line.substr(0, eq);
  }
  Value = Line.substr(eq + 1);
}

void TSimpleTranslation::DropDictionary() {
  FDictionary.reset();
  FKey.clear();
}

void TSimpleTranslation::SetDictionary(TSharedTextLines List, bool CopyList) {
  FStringList.reset();
  DropDictionary();
  if (!List) return;
  FDictionary = CopyList ? std::make_shared<const TTextLines>(*List) : std::move(List);
}

bool TSimpleTranslation::LoadTranslation(const std::string& Filename, bool AddLangExt, bool DeleteVersion,
                                         bool TryLoadFile) {
  FStringList.reset();
  try {
    if (TryLoadFile) {
      std::string file;
      if (AddLangExt) file = TranslatedFileName(Filename, false, false);
      else if (FileExists(Filename)) file = Filename;
      if (!file.empty()) {
        TTextLines lines = ReadTextLines(file);
        std::stable_sort(lines.begin(), lines.end(), LessText);
        FStringList = std::move(lines);
        return true;
      }
    }
    if (!FDictionary) return false;
    const TTextLines& dict = *FDictionary;
    const std::string header = "[" + ExtractFileName(Filename) + "]";
    const auto head = std::find_if(dict.begin(), dict.end(),
                                   [&](const std::string& line) { return SameText(line, header); });
    if (head == dict.end()) return false;
    TTextLines lines;
    for (auto it = std::next(head); it != dict.end() && !it->starts_with('['); ++it) {
      if (it->empty()) continue;
      lines.push_back(DeleteVersion ? RemoveVersion(*it) : *it);
    }
    if (lines.empty()) return false;
    FStringList = std::move(lines);
    return true;
  } catch (const Exception&) {
    FStringList.reset();
    return false;
  }
}

bool TSimpleTranslation::LoadDictionary(const std::string& Filename, bool AddLangExt, bool LangFolder) {
  DropDictionary();
  std::string name;
  try {
    if (AddLangExt) name = TranslatedFileName(Filename, LangFolder, false);
    else if (FileExists(Filename)) name = Filename;
    if (name.empty()) return false;
    TDictionaryCache& cache = DictionaryCache();
    if (TSharedTextLines cached = cache.Find(name)) {
      FDictionary = std::move(cached);
      FKey = name;
      return true;
    }
    if (!FileExists(name)) return false;
    FKey = name;
    FDictionary = cache.Add(name, std::make_shared<const TTextLines>(ReadTextLines(name)));
    return true;
  } catch (const Exception&) {
    DropDictionary();
    if (!name.empty()) DictionaryCache().Remove(name);
    return false;
  }
}

bool TSimpleTranslation::MergeDictionary(const std::string& Filename, TDictionaryMergeMode /*DictionaryMergeMode*/,
                                         bool AddLangExt, bool LangFolder) {
  try {
    Owned<TSimpleTranslation> loaded = NewOwned<TSimpleTranslation>();
    if (!loaded->LoadDictionary(Filename, AddLangExt, LangFolder)) return false;
    // A new list: the former one may be shared with the cache, other objects or the caller of
    // SetDictionary, who all keep reading it unchanged.
    auto merged = std::make_shared<TTextLines>();
    const TTextLines& added = *loaded->FDictionary;
    merged->reserve((FDictionary ? FDictionary->size() : 0) + added.size());
    if (FDictionary) merged->insert(merged->end(), FDictionary->begin(), FDictionary->end());
    merged->insert(merged->end(), added.begin(), added.end());
    FDictionary = std::move(merged);
    FKey.clear();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// ---- Resource names -----------------------------------------------------------------------

std::string TranslateResourceName(const std::string& Name) {
  static constexpr std::string_view kFormsPrefix = "Forms.";
  if (Name.starts_with(kFormsPrefix)) {
    const std::string rest = Name.substr(kFormsPrefix.size());
    const std::size_t dot = rest.find('.');
    const std::string form = dot == std::string::npos ? std::string() : rest.substr(0, dot);
    const std::string property = dot == std::string::npos ? rest : rest.substr(dot + 1);
    const std::string key = std::string(kFormsPrefix) + form + "." + property;
    const std::string text = LoadResString(ResourceString{key.c_str(), ""});
    return text.empty() ? property : text;
  }
  const std::string text = LoadResString(ResourceString{Name.c_str(), ""});
  return text.empty() ? Name : text;
}

// ---- Unit ---------------------------------------------------------------------------------

Unit SimpleTranslationUnit{
    "SimpleTranslation",
    [] { DictionaryCache().Clear(); },
    [] { DictionaryCache().Clear(); },
};

}  // namespace qb
