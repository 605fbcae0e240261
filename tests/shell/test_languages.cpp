// The language choice in the program: the localizer's languages and switching through the
// translation hook, the language access's names and answers, the language settings among the
// program's settings and their page. (The language-file format, the language names and the
// stored settings' bytes are tested with their library, in tests/streams.)
#include <gtest/gtest.h>

#include <filesystem>

#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <string>
#include <vector>

#include "common/AppEnvironment.h"
#include "controls/PromptService.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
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

QB_RESOURCESTRING(STestGreeting, "Guten Tag")
QB_RESOURCESTRING(STestUntranslated, "Nur deutsch")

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

  // The language spoken already: no switch, no restart hint, no busy window.
  EXPECT_TRUE(access->SwitchToLanguage(1038));
  EXPECT_EQ(prompts.Requests.size(), 1u);
  EXPECT_EQ(access->GetCurrentLocale(), 1038);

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

// Ctrl with a click or with Space takes the selection off a list's item; the language list keeps
// its language selected, so that the options can never be left with no language chosen.
TEST_F(Localizer, LanguageListNeverLosesItsSelection) {
  UnitScope units{&InterfaceFactoryUnit, &ApplicationInfoUnit, &BusyWindowUnit, &LanguagesUnit};
  SetLanguageAccess(Ref<ILanguageAccess>(static_cast<ILanguageAccess*>(New<TLanguageAccess>(FLang, ""))));
  controls::TScriptedPromptService prompts;
  controls::TPromptServiceScope scope(prompts);
  TLanguageProperties settings;
  settings.Language = 7;
  TfraLanguagePropertiesEditor page;
  page.SetProperties(&settings);
  page.UpdateGUI();
  page.Widget()->show();
  QListWidget* list = page.LanguageList();
  // (A click on a language refills the list: its languages are compared, not its items.)
  const auto selected = [&] {
    std::vector<int> ids;
    for (QListWidgetItem* item : list->selectedItems()) ids.push_back(item->data(Qt::UserRole).toInt());
    return ids;
  };
  ASSERT_EQ(selected(), std::vector<int>{7});
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    list->visualItemRect(list->currentItem()).center());
  EXPECT_EQ(selected(), std::vector<int>{7}) << "Ctrl+click";
  QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_EQ(selected(), std::vector<int>{7}) << "Ctrl+Space";
  // The keys still move the choice from one language to another.
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(selected(), std::vector<int>{9});
  SetLanguageAccess(nullptr);
}

}  // namespace
}  // namespace qb::shell
