/*
 * Keeps the table of known languages, derives the user's language from the environment and swaps
 * the program's resource strings for translations read from text files. Init records which
 * language files a folder holds; SwitchTo then reads and parses one of them and installs a
 * translator that looks each string up by name. German needs no file: it is the text built into
 * the strings, shown when no translator is set. FLock guards the localizer's folder, file list and
 * current language, while the translator is set outside it. TLanguageProperties stores the chosen
 * language and hands it to the language access service.
 */
#include "streams/language/Languages.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/TextCodec.h"
#include "platform/FilePaths.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/LanguageAccessIntf.h"

namespace qb {

namespace {

namespace fs = std::filesystem;

// The numeric ids are primary languages without a territory; searches take the first row that
// fits.
constexpr std::array<TLanguageInfo, 18> Languages{{
    {LANG_ID_GERMAN, "DEU", "DE", "DE", "German", "Deutsch"},
    {LANG_ID_ENGLISH, "ENU", "EN", "US", "English", "English"},
    {LANG_ID_FRENCH, "FRA", "FR", "FR", "French", "Français"},
    {LANG_ID_SPANISH, "ESN", "ES", "ES", "Spanish", "Español"},
    {LANG_ID_ITALIAN, "ITA", "IT", "IT", "Italian", "Italiano"},
    {LANG_ID_HUNGARIAN, "HUN", "HU", "HU", "Hungarian", "Magyar"},
    {LANG_ID_PORTUGUESE, "PTG", "PT", "PT", "Portuguese", "Português"},
    {19, "NLD", "NL", "NL", "Dutch", "Nederlands"},
    {21, "PLK", "PL", "PL", "Polish", "Polski"},
    {5, "CSY", "CS", "CZ", "Czech", "Čeština"},
    {6, "DAN", "DA", "DK", "Danish", "Dansk"},
    {29, "SVE", "SV", "SE", "Swedish", "Svenska"},
    {11, "FIN", "FI", "FI", "Finnish", "Suomi"},
    {20, "NOR", "NB", "NO", "Norwegian", "Norsk"},
    {25, "RUS", "RU", "RU", "Russian", "Русский"},
    {31, "TRK", "TR", "TR", "Turkish", "Türkçe"},
    {8, "ELL", "EL", "GR", "Greek", "Ελληνικά"},
    {17, "JPN", "JA", "JP", "Japanese", "日本語"},
}};

// German locales by territory (the locale ids of German in Germany, Switzerland, Austria,
// Luxembourg and Liechtenstein).
constexpr std::array<std::pair<const char*, int32_t>, 5> GermanLocales{
    {{"DE", 1031}, {"CH", 2055}, {"AT", 3079}, {"LU", 4103}, {"LI", 5127}}};

// Keeps the low ten bits: 1043 (0x413) becomes 19, the row for Dutch.
constexpr int32_t PrimaryLanguage(int32_t Id) noexcept { return Id & 0x3FF; }

std::string LanguagesUpperAscii(std::string_view S) {
  std::string u(S);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// Folds ASCII letters only, so "deutsch" equals "Deutsch", but "čeština" does not equal "Čeština".
bool LanguageNameSameText(std::string_view A, std::string_view B) {
  return LanguagesUpperAscii(A) == LanguagesUpperAscii(B);
}

// Language files are small; a larger file is no language file.
constexpr std::uintmax_t MaxLanguageFileSize = 16u << 20;

// The size is checked before anything is allocated. A file that shrinks before the read makes the
// read fail and throws; an empty file gives an empty string.
std::string ReadWholeFile(const std::string& Name) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(Name, ec);
  if (ec || size > MaxLanguageFileSize) throw Exception(ResFmt(SLanguageFileUnreadable, Name));
  std::ifstream in(Name, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(size)))
    throw Exception(ResFmt(SLanguageFileUnreadable, Name));
  return bytes;
}

// Works in one pass from left to right, so an escaped backslash followed by "n" yields a backslash
// and the letter, not a line break. A single backslash at the very end is kept.
std::string Unescape(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  for (size_t i = 0; i < S.size(); ++i) {
    if (S[i] != '\\' || i + 1 == S.size()) {
      out += S[i];
      continue;
    }
    switch (S[i + 1]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      // This continue belongs to the for loop and skips the extra ++i below, so the character
      // after the backslash is handled on its own in the next round.
      default: out += S[i]; continue;  // not an escape: the backslash stays
    }
    ++i;
  }
  return out;
}

std::string_view TrimBlanks(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
  return S;
}

using TTranslations = std::map<std::string, std::string, std::less<>>;

}  // namespace

// ---- languages -------------------------------------------------------------------------------

const TLanguageInfo* FindLanguage(int32_t Id) {
  // An exact id wins over the primary language, hence two passes over the table.
  for (const TLanguageInfo& l : Languages)
    if (l.Id == Id) return &l;
  for (const TLanguageInfo& l : Languages)
    if (l.Id == PrimaryLanguage(Id)) return &l;
  return nullptr;
}

// Answers 0 for empty or unknown text, which Init uses to pass over files. "NLD", "nl" and "Dutch"
// all give 19.
int32_t LanguageIdOf(std::string_view NameOrAbbreviation) {
  const std::string_view n = TrimBlanks(NameOrAbbreviation);
  if (n.empty()) return 0;
  for (const TLanguageInfo& l : Languages)
    if (LanguageNameSameText(n, l.Abbreviation) || LanguageNameSameText(n, l.IsoCode) ||
        LanguageNameSameText(n, l.EnglishName) || n == l.NativeName || LanguageNameSameText(n, l.NativeName))
      return l.Id;
  return 0;
}

// An id without territory bits gives two letters, a full locale id three: 19 becomes "NL" and 1043
// "NLD".
std::string LanguageAbbreviation(int32_t Id) {
  const TLanguageInfo* l = FindLanguage(Id);
  if (!l) return {};
  std::string a = l->Abbreviation;
  return Id == PrimaryLanguage(Id) ? a.substr(0, 2) : a;
}

// The first variable that is set and not empty decides, and of the list in LANGUAGE only the first
// entry counts. "de_AT.UTF-8" gives 3079, "nl_NL" gives 19 | 0x400 = 1043, and "C" falls through
// to 1033.
int32_t UserDefaultUILanguage() {
  std::string value;
  if (const char* languages = std::getenv("LANGUAGE"); languages && *languages) {
    value = languages;
    value = value.substr(0, value.find(':'));
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (!value.empty()) break;
    if (const char* v = std::getenv(name); v && *v) value = v;
  }
  // language[_territory][.codeset][@modifier]
  value = value.substr(0, value.find_first_of(".@"));
  const size_t underscore = value.find('_');
  const std::string language = LanguagesUpperAscii(value.substr(0, underscore));
  const std::string territory =
      underscore == std::string::npos ? std::string() : LanguagesUpperAscii(value.substr(underscore + 1));
  if (language == "DE") {
    for (const auto& [t, id] : GermanLocales)
      if (territory == t) return id;
    // German with a missing or unlisted territory counts as German in Germany.
    return 1031;
  }
  for (const TLanguageInfo& l : Languages)
    if (language.size() == 2 && language == l.IsoCode) return l.Id == LANG_ID_ENGLISH ? 1033 : l.Id | 0x400;
  return 1033;
}

// Either the whole file is accepted or an exception names the file and line. The result holds
// copies, so Bytes need not outlive the call.
TTranslations ParseLanguageFile(std::string_view Bytes, const std::string& FileName) {
  // Left in place, the byte order mark would become part of the first line and so of its name.
  if (Bytes.substr(0, 3) == "\xEF\xBB\xBF") Bytes.remove_prefix(3);
  TTranslations result;
  int32_t lineNumber = 0;
  while (!Bytes.empty()) {
    // Counts blank and comment lines too, so that the number in an error matches the one an editor
    // shows.
    ++lineNumber;
    const size_t end = Bytes.find('\n');
    std::string_view line = Bytes.substr(0, end);
    Bytes.remove_prefix(end == std::string_view::npos ? Bytes.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Repairing valid UTF-8 changes nothing, so a difference reveals bad bytes. Comment lines are
    // checked as well, since they are skipped only later.
    if (Utf8Repair(line) != line)
      throw EConvertError(ResFmt(SLanguageFileBadLine, FileName, lineNumber, LoadResString(SLanguageFileNoUtf8)));
    const std::string_view trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') continue;
    const size_t equals = line.find('=');
    const std::string_view name =
        equals == std::string_view::npos ? std::string_view() : TrimBlanks(line.substr(0, equals));
    // Catches both a line without "=" and one with nothing before it; past this point equals is a
    // valid position.
    if (name.empty())
      throw EConvertError(ResFmt(SLanguageFileBadLine, FileName, lineNumber, LoadResString(SLanguageFileNoEquals)));
    // Blanks around the name are dropped but those in the value stay: "A = x" stores " x". emplace
    // does not overwrite, so the first of two lines with the same name counts.
    result.emplace(std::string(name), Unescape(line.substr(equals + 1)));
  }
  return result;
}

// ---- the localizer ---------------------------------------------------------------------------

void TLocalizer::SetDLLDir(const std::string& Folder) {
  std::lock_guard g(FLock);
  FDLLDir = Folder;
}

// A folder that cannot be read leaves the list empty, and German remains the one known language.
// The scan runs without the lock, which is taken just to swap in the finished list.
void TLocalizer::Init(const std::string& LanguageFolder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(LanguageFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // "Quillborne.<ABB>.lng"
    if (name.size() > 15 && LanguageNameSameText(name.substr(0, 11), "Quillborne.") &&
        LanguageNameSameText(name.substr(name.size() - 4), ".lng"))
      names.push_back(name);
  }
  // Directory order is unspecified; sorting makes the choice between two files of one language
  // repeatable. "Quillborne.FR.lng" sorts before "Quillborne.FRA.lng" and is kept.
  std::sort(names.begin(), names.end());
  std::vector<std::pair<int32_t, std::string>> files;
  for (const std::string& name : names) {
    // The prefix has 11 characters and the suffix 4: "Quillborne.FRA.lng" has 18, which leaves 3
    // for "FRA".
    const int32_t id = LanguageIdOf(name.substr(11, name.size() - 15));
    if (id == 0 || id == LANG_ID_GERMAN) continue;
    if (std::any_of(files.begin(), files.end(), [&](const auto& f) { return f.first == id; })) continue;
    files.emplace_back(id, platform::IncludeTrailingSlash(LanguageFolder) + name);
  }
  std::lock_guard g(FLock);
  FFiles = std::move(files);
}

std::vector<int32_t> TLocalizer::KnownLanguages() const {
  std::lock_guard g(FLock);
  std::vector<int32_t> ids{LANG_ID_GERMAN};
  for (const auto& f : FFiles) ids.push_back(f.first);
  return ids;
}

// Compares ids exactly: with a Dutch file installed 19 is known, but 1043 is not.
bool TLocalizer::Knows(int32_t Id) const {
  const std::vector<int32_t> ids = KnownLanguages();
  return std::find(ids.begin(), ids.end(), Id) != ids.end();
}

std::string TLocalizer::LanguageFile(int32_t Id) const {
  std::lock_guard g(FLock);
  for (const auto& f : FFiles)
    if (f.first == Id) return f.second;
  return {};
}

int32_t TLocalizer::CurrentLocale() const {
  std::lock_guard g(FLock);
  return FCurrent;
}

// A missing or unreadable file throws before the translator or FCurrent is touched, so the earlier
// language stays active.
void TLocalizer::SwitchTo(int32_t Id) {
  if (Id == LANG_ID_GERMAN) {
    SetResStringTranslator({});
    std::lock_guard g(FLock);
    FCurrent = Id;
    return;
  }
  const std::string file = LanguageFile(Id);
  if (file.empty()) throw Exception(ResFmt(SLanguageNotInstalled, Id));
  SwitchToText(Id, ReadWholeFile(file), file);
}

void TLocalizer::SwitchToText(int32_t Id, std::string_view Bytes, const std::string& Name) {
  // Parsing comes first because it may throw. The translator shares ownership of the map, which
  // therefore lives as long as any copy of the translator.
  auto translations = std::make_shared<const TTranslations>(ParseLanguageFile(Bytes, Name));
  SetResStringTranslator([translations](const ResourceString& Res) -> std::string {
    const auto found = translations->find(std::string_view(Res.Name));
    // A name absent from the file shows its built-in text, so an incomplete translation still
    // works.
    return found != translations->end() ? found->second : std::string(Res.Text);
  });
  std::lock_guard g(FLock);
  FCurrent = Id;
}

void TLocalizer::Reset() {
  SetResStringTranslator({});
  std::lock_guard g(FLock);
  FDLLDir.clear();
  FFiles.clear();
  FCurrent = LANG_ID_GERMAN;
}

TLocalizer& GetLocalizer() {
  static TLocalizer localizer;
  return localizer;
}

// ---- TLanguageProperties ----------------------------------------------------------------------

TLanguageProperties::TLanguageProperties() : Language(DefaultLanguage()) {}

// Relies on UserDefaultUILanguage answering one of the GermanLocales ids for every German setting;
// users of all other languages start with English.
int32_t TLanguageProperties::DefaultLanguage() {
  const int32_t id = UserDefaultUILanguage();
  for (const auto& [territory, germanId] : GermanLocales)
    if (id == germanId) return LANG_ID_GERMAN;
  return LANG_ID_ENGLISH;
}

void TLanguageProperties::DefaultValues() {
  Language = DefaultLanguage();
  ShowLanguageBoxAtStartup = true;
}

// Editor class names are joined by line breaks, with the inherited ones first. The language editor
// is added only if the access service offers several languages and the language information, where
// assigned, does not forbid it.
std::string TLanguageProperties::PropertyEditorClassName() {
  const std::string inherited_ = inherited::PropertyEditorClassName();
  Ref<ILanguageAccess> access = GetLanguageAccess();
  if (!access || !access->IsMultiLanguage()) return inherited_;
  if (LanguageInfoAssigned())
    if (Ref<ILanguageInfo> info = GetLanguageInfo(); info && !info->AllowMultilanguage()) return inherited_;
  return inherited_.empty() ? "TfraLanguagePropertiesEditor" : inherited_ + "\r\nTfraLanguagePropertiesEditor";
}

// The fields are written without names, so LoadFromKVFStream must read them in this same order,
// after the inherited part.
bool TLanguageProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::SaveToKVFStream(KVF)) return false;
  return SaveFields(KVF, [&] {
    KVF.WriteInteger(Language);
    KVF.WriteBool(ShowLanguageBoxAtStartup);
  });
}

bool TLanguageProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::LoadFromKVFStream(KVF)) return false;
  return LoadFields(KVF, [&] {
    KVF.ReadInteger(Language);
    KVF.ReadBool(ShowLanguageBoxAtStartup);
  });
}

void TLanguageProperties::SwitchLanguage() {
  if (Ref<ILanguageAccess> access = GetLanguageAccess()) access->SwitchToLanguage(Language);
}

}  // namespace qb
