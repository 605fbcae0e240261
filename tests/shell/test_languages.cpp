// Language files and the language choice: the file format, the localizer's languages and
// switching through the translation hook, the language access's names and answers, and the
// stored language settings.
#include <gtest/gtest.h>

#include <filesystem>

#include <QLabel>
#include <QListWidget>
#include <string>
#include <vector>

#include "common/AppEnvironment.h"
#include "common/DamagedInputs.h"
#include "common/MemoryStreamBytes.h"
#include "controls/PromptService.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/TextCodec.h"
#include "core/Units.h"
#include "effects/ToolboxPresetLoading.h"
#include "shell/BusyWindow.h"
#include "shell/LanguagePage.h"
#include "shell/Languages.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/SimpleTranslation.h"
#include "streams/settings/ProgramProperties.h"
#include "GifWriter.h"

namespace qb::shell {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

QB_RESOURCESTRING(STestGreeting, "Guten Tag")
QB_RESOURCESTRING(STestUntranslated, "Nur deutsch")

Bytes Blob(TProperties& p) {
  TMemoryStream ms;
  EXPECT_TRUE(p.SaveToStream(ms, 0, 0));
  return test::Contents(ms);
}

TEST(LanguageProperties, DefaultBytesFollowTheUsersLanguage) {
  struct Case {
    const char* Lang;
    Bytes Expected;
  };
  const std::vector<Case> cases = {
      {"de_DE.UTF-8", {0x09, 0, 0, 0, 0x07, 0, 0, 0, 0x01}},
      {"de_AT.UTF-8", {0x09, 0, 0, 0, 0x07, 0, 0, 0, 0x01}},
      {"de_CH", {0x09, 0, 0, 0, 0x07, 0, 0, 0, 0x01}},
      {"de", {0x09, 0, 0, 0, 0x07, 0, 0, 0, 0x01}},
      {"en_US.UTF-8", {0x09, 0, 0, 0, 0x09, 0, 0, 0, 0x01}},
      {"fr_FR.UTF-8", {0x09, 0, 0, 0, 0x09, 0, 0, 0, 0x01}},
      {"C", {0x09, 0, 0, 0, 0x09, 0, 0, 0, 0x01}},
  };
  test::EnvScope language("LANGUAGE", nullptr), all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr);
  for (const Case& c : cases) {
    test::EnvScope lang("LANG", c.Lang);
    TLanguageProperties p;
    EXPECT_EQ(Blob(p), c.Expected) << c.Lang;
  }
  // $LANGUAGE comes first, then $LC_ALL.
  test::EnvScope lang("LANG", "en_GB.UTF-8");
  {
    test::EnvScope l("LANGUAGE", "de_LU:en");
    EXPECT_EQ(TLanguageProperties::DefaultLanguage(), 7);
    EXPECT_EQ(UserDefaultUILanguage(), 4103);
  }
  test::EnvScope l("LC_ALL", "de_LI.UTF-8");
  EXPECT_EQ(UserDefaultUILanguage(), 5127);
}

TEST(LanguageProperties, RoundTripAndDamagedBlobsKeepTheValues) {
  TLanguageProperties p;
  p.Language = 1038;
  p.ShowLanguageBoxAtStartup = false;
  TMemoryStream ms;
  ASSERT_TRUE(p.SaveToStream(ms, 0, 0));
  ms.SetPosition(0);
  TLanguageProperties q;
  ASSERT_TRUE(q.LoadFromStream(ms, 0, 0));
  EXPECT_EQ(q.Language, 1038);
  EXPECT_FALSE(q.ShowLanguageBoxAtStartup);

  for (const Bytes& damaged : {Bytes{}, Bytes{0x09, 0, 0, 0, 0x0C}, Bytes{0x06, 0, 0, 0, 0x0C, 0, 0, 0, 0x00}}) {
    TMemoryStream d;
    test::Fill(d, damaged);
    EXPECT_FALSE(q.LoadFromStream(d, 0, 0)) << damaged.size();
    EXPECT_EQ(q.Language, 1038);
    EXPECT_FALSE(q.ShowLanguageBoxAtStartup);
  }
}

TEST(LanguageNames, IdsAbbreviationsAndNames) {
  struct Case {
    const char* Text;
    int32_t Id;
  };
  const std::vector<Case> cases = {{"English", 9}, {"english", 9},  {"EN", 9},     {"ENU", 9},        {"Deutsch", 7},
                                   {"fra", 12},    {"Français", 12}, {"HUN", 1038}, {"Portuguese", 2070}, {"PTG", 2070},
                                   {"Klingon", 0}, {"", 0},         {"Dialog", 0}};
  for (const Case& c : cases) EXPECT_EQ(LanguageIdOf(c.Text), c.Id) << c.Text;
  EXPECT_EQ(LanguageAbbreviation(7), "DE");
  EXPECT_EQ(LanguageAbbreviation(9), "EN");
  EXPECT_EQ(LanguageAbbreviation(1038), "HUN");  // a full locale id keeps three letters
  EXPECT_EQ(LanguageAbbreviation(2070), "PTG");
  EXPECT_EQ(LanguageAbbreviation(4711), "");
}

TEST(LanguageFile, LinesEscapesAndComments) {
  const std::string text =
      "\xEF\xBB\xBF; a comment\r\n"
      "# another\n"
      "\n"
      "  STestGreeting = Good day\r\n"
      "Two=Line one\\nLine two\\\\end\\x\n"
      "Empty=\n"
      "Forms.TMain.Caption=Main=window\n"
      "STestGreeting=second wins not\n"
      "Umlaut=Größe";
  const auto t = ParseLanguageFile(text, "f.lng");
  EXPECT_EQ(t.size(), 5u);
  EXPECT_EQ(t.at("STestGreeting"), " Good day");  // the text keeps its blanks after "="
  EXPECT_EQ(t.at("Two"), "Line one\nLine two\\end\\x");
  EXPECT_EQ(t.at("Empty"), "");
  EXPECT_EQ(t.at("Forms.TMain.Caption"), "Main=window");
  EXPECT_EQ(t.at("Umlaut"), "Größe");
}

TEST(LanguageFile, RefusedFilesNameTheLine) {
  struct Case {
    std::string Text;
    std::string Message;
  };
  const std::vector<Case> cases = {
      {"A=1\nB=\xC3\x28\n", "Die Sprachdatei \"x.lng\" ist in Zeile 2 fehlerhaft: kein gültiger UTF-8-Text"},
      {"A=1\r\nB=2\r\nno equals here\r\n", "Die Sprachdatei \"x.lng\" ist in Zeile 3 fehlerhaft: \"=\" fehlt"},
      {"=value\n", "Die Sprachdatei \"x.lng\" ist in Zeile 1 fehlerhaft: \"=\" fehlt"},
  };
  for (const Case& c : cases) {
    try {
      ParseLanguageFile(c.Text, "x.lng");
      ADD_FAILURE() << c.Text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

TEST(LanguageFile, DamagedFilesLoadOrAreRefusedCleanly) {
  const std::string good = "\xEF\xBB\xBFSTestGreeting=Good day\r\n; note\nTwo=a\\nb\nUmlaut=Größe\n";
  test::ReplayDamaged({test::Input(good.begin(), good.end())}, {}, [](const uint8_t* Data, std::size_t Size) {
    try {
      for (const auto& [name, text] : ParseLanguageFile(std::string_view(reinterpret_cast<const char*>(Data), Size), "d.lng")) {
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(Utf8Repair(text), text);  // only valid text gets through
      }
    } catch (const EConvertError&) {
    }
  });
}

class Localizer : public ::testing::Test {
 protected:
  Localizer() {
    fs::create_directories(FLang);
    Write("Quillborne.EN.lng", "STestGreeting=Good day\nForms.TMain.Caption=Main window\n");
    Write("Quillborne.ENU.lng", "STestGreeting=Hello\n");  // the same language again: the first name wins
    Write("Quillborne.HUN.lng", "STestGreeting=Jó napot\n");
    Write("Quillborne.XX.lng", "STestGreeting=?\n");       // no language
    Write("Other.FR.lng", "STestGreeting=Bonjour\n");      // not the program's file
    Write("Quillborne.FR.lng.bak", "STestGreeting=Bonjour\n");
    GetLocalizer().Init(FLang);
  }
  ~Localizer() override { GetLocalizer().Reset(); }
  void Write(const std::string& Name, const std::string& Text) { test::SaveFile(FLang + Name, Text); }

  test::AppEnvironment FEnv;
  std::string FLang = FEnv.Dir("program") + "Lang/";
};

TEST_F(Localizer, KnowsGermanAndTheFilesLanguagesAndSwitchesTheTexts) {
  TLocalizer& l = GetLocalizer();
  EXPECT_EQ(l.KnownLanguages(), (std::vector<int32_t>{7, 9, 1038}));
  EXPECT_EQ(l.CurrentLocale(), 7);
  EXPECT_EQ(LoadResString(STestGreeting), "Guten Tag");

  l.SwitchTo(9);
  EXPECT_EQ(l.CurrentLocale(), 9);
  EXPECT_EQ(LoadResString(STestGreeting), "Good day");
  EXPECT_EQ(LoadResString(STestUntranslated), "Nur deutsch");  // no line: the German text
  EXPECT_EQ(TranslateResourceName("Forms.TMain.Caption"), "Main window");

  l.SwitchTo(1038);
  EXPECT_EQ(LoadResString(STestGreeting), "Jó napot");

  // Unknown languages and refused files leave the current language as it was.
  EXPECT_THROW(l.SwitchTo(12), Exception);
  Write("Quillborne.EN.lng", "STestGreeting=Good day\nbroken line\n");
  EXPECT_THROW(l.SwitchTo(9), EConvertError);
  EXPECT_EQ(l.CurrentLocale(), 1038);
  EXPECT_EQ(LoadResString(STestGreeting), "Jó napot");

  l.SwitchTo(7);
  EXPECT_EQ(LoadResString(STestGreeting), "Guten Tag");
}

TEST_F(Localizer, LanguageAccessAnswersAndSwitchesWithMessages) {
  UnitScope units{&InterfaceFactoryUnit, &BusyWindowUnit};
  const std::string dllDir = FEnv.Dir("data") + "Kelvaron/Quillborne4/LangDLL/";
  Ref<TLanguageAccess> access(New<TLanguageAccess>(FLang, dllDir));
  EXPECT_TRUE(fs::is_directory(dllDir));
  EXPECT_EQ(access->GetLangDLLDir(), dllDir);
  EXPECT_TRUE(access->IsMultiLanguage());
  EXPECT_TRUE(access->TranslatePackage(HInstance()));

  // German: "DE", the help file's names.
  EXPECT_EQ(access->GetCurrentLocale(), 7);
  EXPECT_EQ(access->GetCurrentLocaleAbbrev(), "DE");
  EXPECT_EQ(access->TranslatedFilename("/opt/q/Help.chm", false, true), "/opt/q/Help.DE.chm");
  EXPECT_EQ(access->TranslatedFilename("/opt/q/Help.chm", false, false), "/opt/q/Help.chm.DE");
  EXPECT_EQ(access->TranslatedFilename("/opt/q/Help.chm", true, true), FLang + "Help.DE.chm");
  EXPECT_EQ(access->TranslatedFilename("/opt/q/README", false, true), "/opt/q/README.DE");
  EXPECT_EQ(access->GetUILanguageCode(), "DE");
  EXPECT_EQ(access->GetLocaleInfo(LOCALE_SISO3166CTRYNAME, "xx"), "DE");
  EXPECT_EQ(access->GetLocaleInfo(4711, "xx"), "xx");

  controls::TScriptedPromptService prompts;
  controls::TPromptServiceScope scope(prompts);
  ASSERT_TRUE(access->SwitchToLanguage(1038));
  ASSERT_EQ(prompts.Requests.size(), 1u);
  EXPECT_EQ(prompts.Requests[0].Text, "Um den Vorgang vollständig abzuschließen, starten Sie bitte die Anwendung neu.");
  EXPECT_EQ(prompts.Requests[0].DlgType, mtInformation);
  ASSERT_NE(GetBusyWindow(), nullptr);
  EXPECT_EQ(GetBusyWindow()->ImWorkingForm(), nullptr);  // the busy window came and went
  EXPECT_EQ(access->GetCurrentLocaleAbbrev(), "HUN");
  EXPECT_EQ(access->GetUILanguageCode(), "HU");
  EXPECT_EQ(access->GetLocaleInfo(LOCALE_SISO3166CTRYNAME, "xx"), "HU");
  test::SaveFile(FLang + "Help.HUN.chm", "x");
  EXPECT_EQ(access->TranslatedFile("/elsewhere/Help.chm", true, true), FLang + "Help.HUN.chm");
  EXPECT_EQ(access->TranslatedFile("/elsewhere/Help.chm", true, false), "");

  // The layers below ask through the program-wide access.
  SetLanguageAccess(Ref<ILanguageAccess>(static_cast<ILanguageAccess*>(access.get())));
  EXPECT_EQ(CurrentUILanguageCode(), "HU");
  SetLanguageAccess(nullptr);

  EXPECT_FALSE(access->SwitchToLanguage(12));
  ASSERT_EQ(prompts.Requests.size(), 2u);
  EXPECT_EQ(prompts.Requests[1].Text, "Fehler beim Wechseln der Sprache (Die Sprache 12 ist nicht installiert.)");
  EXPECT_EQ(prompts.Requests[1].DlgType, mtError);
  EXPECT_EQ(GetBusyWindow()->ImWorkingForm(), nullptr);
  EXPECT_EQ(access->GetCurrentLocale(), 1038);
}

TEST_F(Localizer, OnlyGermanIsNoChoice) {
  GetLocalizer().Init(FEnv.Dir("program") + "NoLang/");
  Ref<TLanguageAccess> access(New<TLanguageAccess>(FLang, ""));
  EXPECT_FALSE(access->IsMultiLanguage());
  EXPECT_EQ(GetLocalizer().KnownLanguages(), std::vector<int32_t>{7});
}

TEST_F(Localizer, LanguageSettingsJoinTheProgramsSettingsAndOfferTheirPageWithSeveralLanguages) {
  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &ObjectPluginsUnit, &ProgramPropertiesUnit,
                  &LanguagesUnit};
  TLanguageProperties* p = GetLanguageProperties();
  ASSERT_NE(p, nullptr);
  TPropertiesListItem* item = GetProgramProperties()->FindItemByClass(&TLanguageProperties::StaticClass());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Properties, p);
  EXPECT_EQ(item->Category, "Grundeinstellungen");

  EXPECT_EQ(p->PropertyEditorClassName(), "");  // no language access: no page
  SetLanguageAccess(Ref<ILanguageAccess>(static_cast<ILanguageAccess*>(New<TLanguageAccess>(FLang, ""))));
  EXPECT_EQ(p->PropertyEditorClassName(), "TfraLanguagePropertiesEditor");
  GetLocalizer().Init(FEnv.Dir("program") + "NoLang/");
  EXPECT_EQ(p->PropertyEditorClassName(), "");
  SetLanguageAccess(nullptr);
}

TEST_F(Localizer, LanguagePageListsTheLanguagesAndSwitchesOnAClick) {
  UnitScope units{&InterfaceFactoryUnit, &ApplicationInfoUnit, &BusyWindowUnit, &LanguagesUnit};
  SetLanguageAccess(Ref<ILanguageAccess>(static_cast<ILanguageAccess*>(New<TLanguageAccess>(FLang, ""))));
  controls::TScriptedPromptService prompts;
  controls::TPromptServiceScope scope(prompts);
  TLanguageProperties settings;
  settings.Language = 7;
  // The settings name the page, which the unit registered by name.
  TPropertyEditorFrameClassList pages = settings.PropertyEditorClass();
  ASSERT_EQ(pages.Count(), 1);
  EXPECT_EQ(pages.Items(0), &TfraLanguagePropertiesEditor::StaticClass());
  EXPECT_EQ(settings.GetPropertyEditorFrameCaption(pages.Items(0)), "Sprache / Language");

  TfraLanguagePropertiesEditor page;
  page.SetProperties(&settings);
  page.UpdateGUI();
  EXPECT_EQ(page.Headline()->text(), " Sprache / Language");
  // The application's own explanation; no download address, so no hint about more languages.
  EXPECT_EQ(page.Explanation()->text(), "Bitte wählen Sie die Sprache aus, in der Sie das Programm benutzen möchten.");
  EXPECT_TRUE(page.MoreLanguagesPanel()->isHidden());
  QListWidget* list = page.LanguageList();
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(1)->text(), "English / English");
  EXPECT_EQ(list->item(2)->text(), "Magyar / Hungarian");
  EXPECT_EQ(list->currentItem()->text(), "Deutsch / German");

  emit list->itemClicked(list->item(1));
  EXPECT_EQ(settings.Language, 9);
  EXPECT_EQ(GetLocalizer().CurrentLocale(), 9);
  ASSERT_EQ(prompts.Requests.size(), 1u);
  EXPECT_EQ(prompts.Requests[0].Text, "Um den Vorgang vollständig abzuschließen, starten Sie bitte die Anwendung neu.");
  page.UpdateGUI();
  EXPECT_EQ(page.LanguageList()->currentItem()->text(), "English / English");
  SetLanguageAccess(nullptr);
}

}  // namespace
}  // namespace qb::shell
