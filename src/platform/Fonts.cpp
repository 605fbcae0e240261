#include "platform/Fonts.h"

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace qb::platform {

namespace {

std::mutex& FontLock() {
  static std::mutex m;
  return m;
}

// The configuration in use; null: the system's (fontconfig's current one).
FcConfig*& CustomConfig() {
  static FcConfig* config = nullptr;
  return config;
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
}

void UseSystemFonts() {
  std::lock_guard<std::mutex> hold(FontLock());
  if (FcConfig* old = CustomConfig()) FcConfigDestroy(old);
  CustomConfig() = nullptr;
}

std::string SystemFontsFolder() { return "/usr/share/fonts/"; }

}  // namespace qb::platform
