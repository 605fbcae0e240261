#include "platform/Fonts.h"
#include "platform/RegularFiles.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>

namespace qb::platform {

namespace {

std::mutex& FontLock() {
  static std::mutex m;
  return m;
}

std::atomic<uint64_t> Generation{0};

// The configuration in use; null: the system's (fontconfig's current one).
FcConfig*& CustomConfig() {
  static FcConfig* config = nullptr;
  return config;
}

// fontconfig's answers for family, weight and slant under the configuration in use (guarded by
// FontLock). A match costs a substitution and a scoring of every configured face, and every
// text of a document asks for its face again; the answers hold until the configuration is
// replaced, which empties them.
using TFontMatchKey = std::tuple<std::string, int32_t, bool>;
std::map<TFontMatchKey, TFontMatch, std::less<>>& FontMatchCache() {
  static std::map<TFontMatchKey, TFontMatch, std::less<>> cache;
  return cache;
}

// The faces that stand in for a font's missing characters, per font and character (guarded by
// FontLock, emptied with the configuration like the matches).
using TFallbackKey = std::tuple<std::string, int32_t, bool, char32_t>;
std::map<TFallbackKey, TFontMatch, std::less<>>& FallbackCache() {
  static std::map<TFallbackKey, TFontMatch, std::less<>> cache;
  return cache;
}

// Every character some configured face has in outlines (guarded by FontLock; null: not learnt yet
// under the configuration in use). A character outside it is one no face has: the answer needs no
// sorting of every face by closeness, which a text of many such characters (Japanese on a machine
// without such fonts) would pay once per character.
FcCharSet*& CoveredCharacters() {
  static FcCharSet* covered = nullptr;
  return covered;
}

void ForgetCoveredCharacters() {
  if (FcCharSet*& covered = CoveredCharacters()) {
    FcCharSetDestroy(covered);
    covered = nullptr;
  }
}

std::string GetString(FcPattern* p, const char* object, int n = 0) {
  FcChar8* s = nullptr;
  if (FcPatternGetString(p, object, n, &s) != FcResultMatch || !s) return {};
  return reinterpret_cast<const char*>(s);
}

// Family names compare as fontconfig compares them: ignoring ASCII case and blanks.
bool SameFamily(std::string_view a, std::string_view b) {
  auto next = [](std::string_view s, std::size_t& i) -> int {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size()) return -1;
    const char c = s[i++];
    return (c >= 'A' && c <= 'Z') ? c + 32 : static_cast<unsigned char>(c);
  };
  std::size_t i = 0, j = 0;
  for (;;) {
    const int x = next(a, i), y = next(b, j);
    if (x != y) return false;
    if (x < 0) return true;
  }
}

}  // namespace

std::vector<TFontFace> EnumerateFontFaces(std::string_view Family) {
  std::lock_guard<std::mutex> hold(FontLock());
  std::vector<TFontFace> result;
  const std::string family(Family);
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return result;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* objects =
      FcObjectSetBuild(FC_FAMILY, FC_FULLNAME, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_FILE, FC_FONTFORMAT, nullptr);
  FcFontSet* set = objects ? FcFontList(CustomConfig(), pattern, objects) : nullptr;
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* p = set->fonts[i];
      TFontFace face;
      face.FaceName = GetString(p, FC_FAMILY);
      for (int n = 0;; ++n) {
        const std::string name = GetString(p, FC_FAMILY, n);
        if (name.empty()) break;
        if (SameFamily(name, family)) {
          face.FaceName = name;
          break;
        }
      }
      face.FullName = GetString(p, FC_FULLNAME);
      if (face.FullName.empty()) {
        const std::string style = GetString(p, FC_STYLE);
        face.FullName = style.empty() ? face.FaceName : face.FaceName + " " + style;
      }
      int weight = FC_WEIGHT_REGULAR;
      FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
      face.Weight = FcWeightToOpenType(weight);
      int slant = FC_SLANT_ROMAN;
      FcPatternGetInteger(p, FC_SLANT, 0, &slant);
      face.Italic = slant != FC_SLANT_ROMAN;
      const std::string format = GetString(p, FC_FONTFORMAT);
      face.TrueType = format == "TrueType" || format == "CFF";
      face.File = GetString(p, FC_FILE);
      result.push_back(std::move(face));
    }
    FcFontSetDestroy(set);
  }
  if (objects) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return result;
}

void UseOnlyFontFiles(const std::vector<std::string>& Files) {
  std::lock_guard<std::mutex> hold(FontLock());
  FcConfig* config = FcConfigCreate();
  if (!config) return;
  for (const std::string& f : Files) FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(f.c_str()));
  if (FcConfig* old = CustomConfig()) FcConfigDestroy(old);
  CustomConfig() = config;
  FontMatchCache().clear();
  FallbackCache().clear();
  ForgetCoveredCharacters();
  Generation.fetch_add(1);
}

uint64_t FontConfigurationGeneration() { return Generation.load(); }

void UseSystemFonts() {
  std::lock_guard<std::mutex> hold(FontLock());
  if (FcConfig* old = CustomConfig()) FcConfigDestroy(old);
  CustomConfig() = nullptr;
  FontMatchCache().clear();
  FallbackCache().clear();
  ForgetCoveredCharacters();
  Generation.fetch_add(1);
}

namespace {

struct TPrivateFace {
  std::vector<std::string> Families;
  int32_t Index = 0;
  int32_t Weight = 400;
  bool Italic = false;
};

struct TPrivateFont {
  std::string File;
  std::vector<TPrivateFace> Faces;
};

std::mutex& PrivateLock() {
  static std::mutex m;
  return m;
}

std::vector<TPrivateFont>& PrivateFonts() {
  static std::vector<TPrivateFont> fonts;
  return fonts;
}

// The faces of a font file as fontconfig reads them (no face: not a font file).
std::vector<TPrivateFace> QueryFaces(const std::string& File) {
  std::vector<TPrivateFace> faces;
  int count = 1;
  for (int id = 0; id < count; ++id) {
    FcPattern* p = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(File.c_str()), id, nullptr, &count);
    if (!p) break;
    TPrivateFace face;
    face.Index = id;
    for (int n = 0;; ++n) {
      const std::string name = GetString(p, FC_FAMILY, n);
      if (name.empty()) break;
      face.Families.push_back(name);
    }
    int weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
    face.Weight = FcWeightToOpenType(weight);
    int slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(p, FC_SLANT, 0, &slant);
    face.Italic = slant != FC_SLANT_ROMAN;
    FcPatternDestroy(p);
    if (!face.Families.empty()) faces.push_back(std::move(face));
  }
  return faces;
}

}  // namespace

bool AddPrivateFontFile(const std::string& File) {
  // A show's font may name a FIFO or device: FreeType would block reading it, or never end.
  if (RegularFileError(File) != 0) return false;
  std::vector<TPrivateFace> faces = QueryFaces(File);
  if (faces.empty()) return false;
  std::lock_guard<std::mutex> hold(PrivateLock());
  auto& fonts = PrivateFonts();
  for (const auto& f : fonts)
    if (f.File == File) return true;
  fonts.push_back(TPrivateFont{File, std::move(faces)});
  return true;
}

void RemovePrivateFontFile(const std::string& File) {
  std::lock_guard<std::mutex> hold(PrivateLock());
  auto& fonts = PrivateFonts();
  fonts.erase(std::remove_if(fonts.begin(), fonts.end(), [&](const TPrivateFont& f) { return f.File == File; }),
              fonts.end());
}

std::vector<std::string> PrivateFontFiles() {
  std::lock_guard<std::mutex> hold(PrivateLock());
  std::vector<std::string> files;
  for (const auto& f : PrivateFonts()) files.push_back(f.File);
  return files;
}

TFontMatch FindFontFile(std::string_view Family, int32_t Weight, bool Italic) {
  {
    std::lock_guard<std::mutex> hold(PrivateLock());
    const TPrivateFont* bestFont = nullptr;
    const TPrivateFace* best = nullptr;
    int bestScore = 0;
    for (const auto& f : PrivateFonts())
      for (const auto& face : f.Faces) {
        if (std::none_of(face.Families.begin(), face.Families.end(),
                         [&](const std::string& n) { return SameFamily(n, Family); }))
          continue;
        const int score = std::abs(face.Weight - Weight) + (face.Italic != Italic ? 1000 : 0);
        if (!best || score < bestScore) {
          best = &face;
          bestFont = &f;
          bestScore = score;
        }
      }
    if (best) return TFontMatch{bestFont->File, best->Index};
  }
  std::lock_guard<std::mutex> hold(FontLock());
  TFontMatchKey key{std::string(Family), Weight, Italic};
  if (auto it = FontMatchCache().find(key); it != FontMatchCache().end()) return it->second;
  const std::string& family = std::get<0>(key);
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return {};
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(Weight));
  FcPatternAddInteger(pattern, FC_SLANT, Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(CustomConfig(), pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(CustomConfig(), pattern, &result);
  TFontMatch found;
  if (match) {
    found.File = GetString(match, FC_FILE);
    int index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    found.Index = index;
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  FontMatchCache().emplace(std::move(key), found);
  return found;
}

namespace {

// The union of the character sets of the configured faces with outlines. The caller holds
// FontLock.
FcCharSet* Covered() {
  FcCharSet*& covered = CoveredCharacters();
  if (covered) return covered;
  covered = FcCharSetCreate();
  FcPattern* all = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_CHARSET, FC_OUTLINE, nullptr);
  FcFontSet* set = all && objects ? FcFontList(CustomConfig(), all, objects) : nullptr;
  if (covered && set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcCharSet* chars = nullptr;
      FcBool outline = FcFalse;
      if (FcPatternGetBool(set->fonts[i], FC_OUTLINE, 0, &outline) == FcResultMatch && outline &&
          FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch && chars)
        FcCharSetMerge(covered, chars, nullptr);
    }
  }
  if (set) FcFontSetDestroy(set);
  if (objects) FcObjectSetDestroy(objects);
  if (all) FcPatternDestroy(all);
  return covered;
}

}  // namespace

TFontMatch FindFallbackFontFile(std::string_view Family, int32_t Weight, bool Italic, char32_t Character) {
  std::lock_guard<std::mutex> hold(FontLock());
  TFallbackKey key{std::string(Family), Weight, Italic, Character};
  if (auto it = FallbackCache().find(key); it != FallbackCache().end()) return it->second;
  TFontMatch found;
  if (FcCharSet* covered = Covered(); covered && !FcCharSetHasChar(covered, Character)) {
    FallbackCache().emplace(std::move(key), found);
    return found;
  }
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* wanted = FcCharSetCreate();
  if (pattern && wanted) {
    const std::string& family = std::get<0>(key);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(Weight));
    FcPatternAddInteger(pattern, FC_SLANT, Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcCharSetAddChar(wanted, Character);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcConfigSubstitute(CustomConfig(), pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Every face in order of closeness (the character set counts in it); the first that truly
    // holds the character and can give outlines wins.
    if (FcFontSet* sorted = FcFontSort(CustomConfig(), pattern, FcFalse, nullptr, &result)) {
      for (int i = 0; i < sorted->nfont; ++i) {
        FcPattern* p = sorted->fonts[i];
        FcCharSet* chars = nullptr;
        FcBool outline = FcFalse;
        if (FcPatternGetCharSet(p, FC_CHARSET, 0, &chars) != FcResultMatch || !chars ||
            !FcCharSetHasChar(chars, Character))
          continue;
        if (FcPatternGetBool(p, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) continue;
        found.File = GetString(p, FC_FILE);
        if (found.File.empty()) continue;
        int index = 0;
        FcPatternGetInteger(p, FC_INDEX, 0, &index);
        found.Index = index;
        break;
      }
      FcFontSetDestroy(sorted);
    }
  }
  if (wanted) FcCharSetDestroy(wanted);
  if (pattern) FcPatternDestroy(pattern);
  FallbackCache().emplace(std::move(key), found);
  return found;
}

std::string SystemFontsFolder() { return "/usr/share/fonts/"; }

}  // namespace qb::platform
