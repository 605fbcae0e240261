// The first start in English with the language file the program ships: the language box lists
// German and English, the user picks English, and the main window and its pages show English
// texts.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QListWidget>

#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "saverbuild/ScreenSaverWizard.h"
#include "document/DummySlideShowObject.h"
#include "document/SlideShow.h"
#include "streams/plugins/MainApplication.h"
#include "controls/PaintBox32Button.h"
#include "core/ParameterParser.h"
#include "platform/Registry.h"
#include "shell/AppStart.h"
#include "shell/CommandLine.h"
#include "shell/LanguageBox.h"
#include "shell/Languages.h"
#include "app/ScreenSaverMainForm.h"
#include "streams/services/ProgramFolders.h"
#include "streams/settings/ProgramProperties.h"

namespace qb::shell {
namespace test_first_start_language {

// The start-up sequence with the language folder the build puts beside the program file.
class TShippedLanguagesAppStart : public TAppStart {
 public:
  std::string LanguageFolder() override { return QB_SHIPPED_LANGUAGE_FOLDER; }
  void ShowSplash() override {}  // no logo window in a test
};

// Every text the window shows in its own widgets: captions, labels, buttons (the menu column's
// painted ones too), actions, hints.
std::set<std::string> WindowTexts(QWidget* Window) {
  std::set<std::string> texts{Window->windowTitle().toStdString()};
  for (auto* label : Window->findChildren<QLabel*>()) texts.insert(label->text().toStdString());
  for (auto* button : Window->findChildren<QAbstractButton*>()) {
    texts.insert(button->text().toStdString());
    texts.insert(button->toolTip().toStdString());
  }
  // (The painted buttons have no meta-object of their own: found among all widgets.)
  for (auto* widget : Window->findChildren<QWidget*>())
    if (auto* button = dynamic_cast<controls::TPaintBox32Button*>(widget)) texts.insert(button->Caption());
  for (auto* action : Window->findChildren<QAction*>()) {
    texts.insert(action->text().toStdString());
    texts.insert(action->toolTip().toStdString());
  }
  return texts;
}

class FirstStart : public test::ProgramTest {
 protected:
  void SetUp() override {
    // A first start: German stored (the default of a German desktop), the box still to show.
    SetProcessArguments({"quillborne"});
    StoreLanguage(LANG_ID_GERMAN);
  }
  void TearDown() override {
    // The other suites of this process run in German with the program's own languages.
    GetLocalizer().SwitchTo(LANG_ID_GERMAN);
    GetLocalizer().Init(ProgramDir() + "Lang/");
    StoreLanguage(LANG_ID_GERMAN);
    SetProcessArguments({});
  }
  static void StoreLanguage(int32_t Language) {
    TLanguageProperties* language = GetLanguageProperties();
    ASSERT_NE(language, nullptr);
    language->Language = Language;
    language->ShowLanguageBoxAtStartup = true;
    language->SaveToRegistry(platform::HKEY_CURRENT_USER, ProgramPropertiesKey, 0, 0);
  }
};

TEST_F(FirstStart, TheBoxListsGermanAndEnglishAndTheWindowOpensInEnglish) {
  std::vector<std::string> rows;
  int boxes = 0;
  Prompts.OnDialog = [&](QDialog* Dialog) {
    auto* box = dynamic_cast<TfrmStartLanguageSelection*>(Dialog);
    if (!box) return 0;
    ++boxes;
    QListWidget* list = box->LanguageList();
    int english = -1;
    for (int row = 0; row < list->count(); ++row) {
      rows.push_back(list->item(row)->text().toStdString());
      if (list->item(row)->data(Qt::UserRole).toInt() == LANG_ID_ENGLISH) english = row;
    }
    if (english >= 0) list->setCurrentRow(english);  // the user clicks "English"
    return 1;
  };
  const TCommandLine line = ReadCommandLine(GetCommandLineParser());
  Ref<IAppStart> start(static_cast<IAppStart*>(New<TShippedLanguagesAppStart>()));
  RunAppStart(*start->GetObject(), line.Flags);

  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(rows, (std::vector<std::string>{"Deutsch / German", "English / English"}));
  ASSERT_EQ(GetLocalizer().CurrentLocale(), LANG_ID_ENGLISH);
  EXPECT_EQ(GetLanguageProperties()->Language, LANG_ID_ENGLISH);

  TScreenSaverMainForm window;
  window.show();
  window.SwitchPage(ComposePageClass);  // the page the shown window opens first
  const std::set<std::string> texts = WindowTexts(&window);
  // The menu column's pages and buttons, the page caption and the open page's tool buttons, in
  // English and not in German.
  const std::pair<const char*, const char*> shown[] = {
      {"Add pictures", "Bilder hinzufügen"},
      {"Settings", "Einstellungen"},
      {"Destination", "Ziel"},
      {"Create the screen saver", "Bildschirmschoner erstellen"},
      {"Organize screen savers", "Bildschirmschoner organisieren"},
      {"About ...", "Info über ..."},
      {"Options", "Optionen"},
      {"Help", "Hilfe"},
      {"Add folders", "Verzeichnisse hinzufügen"},
      {"Save picture list as...", "Bilderliste speichern unter..."},
      {"Add background music", "Hintergrundmusik hinzufügen"},
  };
  for (const auto& [english, german] : shown) {
    EXPECT_TRUE(texts.count(english)) << english;
    EXPECT_FALSE(texts.count(german)) << german;
  }

  // The wizard's pages, open once the show has an object and the saver a title.
  Ref<ITree> tree = Query<ITree>(Query<ISlideShowDocument>(GetMainApplication()->GetDocument())->GetSlideShow());
  dynamic_cast<TSlideShow*>(tree->Self())->Objects()->Add(New<TDummySlideShowObject>());
  window.ScreenSaverWizard().Properties().Title = "Urlaub";
  window.UpdatePages();
  const std::tuple<const char*, const char*, const char*> pages[] = {
      {SettingsPageClass, "Default settings", "Standard-Einstellungen"},
      {DestinationPageClass, "Use on my PC", "Auf meinem PC verwenden"},
      {BuildPageClass, "&Install", "&Installieren"},
  };
  for (const auto& [page, english, german] : pages) {
    window.SwitchPage(page);
    const std::set<std::string> pageTexts = WindowTexts(&window);
    EXPECT_TRUE(pageTexts.count(english)) << page << ": " << english;
    EXPECT_FALSE(pageTexts.count(german)) << page << ": " << german;
  }
}

}  // namespace test_first_start_language
}  // namespace qb::shell
