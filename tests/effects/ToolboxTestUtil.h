#pragma once
// Set-up of the toolbox tests: the effect units plus the application information, translation,
// a private thumbnail cache folder (XDG_DATA_HOME), a private registry, the effect folders and
// a font configuration holding only DejaVu Sans (the placeholders' glyphs).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "EffectsTestUtil.h"
#include "common/TempFolders.h"
#include "effects/BitmapFXResources.h"
#include "effects/ToolboxPresetLoading.h"
#include "effects/ToolboxPresets.h"
#include "platform/FilePaths.h"
#include "platform/Fonts.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/LanguageAccessIntf.h"
#include "streams/services/SimpleTranslation.h"
#include "streams/tree/TreeImplement.h"

namespace qb::test {

// A language access that knows its two-letter code (and no per-language files).
class TFakeUILanguage : public Implements<TInterfacedObject, ILanguageAccess, IUILanguageCode> {
 public:
  explicit TFakeUILanguage(std::string Code) : FCode(std::move(Code)) {}
  // The other slots answer as a German-only program would.
  int32_t GetCurrentLocale() override { return 7; }
  std::string GetCurrentLocaleAbbrev() override { return "DE"; }
  bool TranslatePackage(TModuleHandle) override { return true; }
  std::string TranslatedFilename(const std::string& Filename, bool, bool) override { return Filename; }
  bool IsMultiLanguage() override { return false; }
  bool SwitchToLanguage(int32_t) override { return false; }
  std::string GetLangDLLDir() override { return {}; }
  std::string TranslatedFile(const std::string&, bool, bool) override { return {}; }
  std::string GetUILanguageCode() override { return FCode; }

 private:
  std::string FCode;
};

class ToolboxTest : public EffectsTest {
 protected:
  ToolboxTest() {
    platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
    for (const char* v : {"app", "user", "global"}) {
      for (const char* sub : {"Masks", "Effects", "Images", "Frames"})
        std::filesystem::create_directories(FDir.Path() / v / sub);
    }
    GetDirManager()->SetDir(AppBitmapFXVar, FDir.Dir("app"), 0);
    GetDirManager()->SetDir(UserBitmapFXVar, FDir.Dir("user"), 0);
    GetDirManager()->SetDir(GlobalBitmapFXVar, FDir.Dir("global"), 0);
  }
  ~ToolboxTest() override {
    SetLanguageAccess(nullptr);
    platform::UseSystemFonts();
  }
  // Writes a file below the test folder (folders made) and answers its full name.
  std::string Touch(const std::string& Rel, const std::string& Content = "x") {
    const std::filesystem::path p = FDir.Path() / Rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << Content;
    return FDir.Dir("") + Rel;
  }
  std::string Folder(const std::string& Rel) {
    std::filesystem::create_directories(FDir.Path() / Rel);
    return FDir.Dir(Rel);
  }
  // A dictionary made of lines.
  static Owned<TSimpleTranslation> Dictionary(const std::vector<std::string>& Lines) {
    Owned<TSimpleTranslation> d = NewOwned<TSimpleTranslation>();
    d->SetDictionary(std::make_shared<const TTextLines>(Lines), false);
    return d;
  }

  TempDir FDir{"toolbox"};
  EnvScope FData{"XDG_DATA_HOME", FDir.Dir("data")};
  EnvScope FRegistry{"QB_REGISTRY_HKCU", FDir.Dir("registry")};
  UnitScope FMoreUnits{&ApplicationInfoUnit, &SimpleTranslationUnit, &LanguageAccessUnit};
};

// The texts of a level, children in brackets: "Tiere(Katze.png),Stern.png".
inline std::string TextShape(ITreeItemList* List) {
  std::string s;
  const int32_t n = List ? List->Count() : 0;
  for (int32_t i = 0; i < n; ++i) {
    Ref<ITreeItem> item = List->GetItem(i);
    if (i) s += ",";
    if (Ref<IFilename> f = Query<IFilename>(item))
      s += platform::ExtractFileName(f->GetFilename());
    else
      s += GetInterfaceText(item.get());
    if (Query<IToolboxSubCategory>(item)) s += "(" + TextShape(item->GetItems().get()) + ")";
  }
  return s;
}
inline std::string TextShape(ITree* Tree) { return TextShape(Tree->GetItems().get()); }

}  // namespace qb::test
