// The options' temp-folder and confirmations pages headless.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "controls/DirectoryPickers.h"
#include "controls/PromptService.h"
#include "controls/PropertiesListFrame.h"
#include "editor/OptionsDialogs.h"
#include "shell/LanguagePage.h"
#include "shell/Languages.h"
#include "shell/OptionPages.h"
#include "streams/services/LanguageAccessIntf.h"
#include "streams/services/ProgramFolders.h"
#include "core/InterfaceFactory.h"
#include "streams/pictures/ImageList.h"
#include "streams/services/DontShowAgainDialog.h"
#include "streams/services/TempDir.h"
#include "streams/settings/ProgramProperties.h"

namespace qb::shell {
namespace {

namespace fs = std::filesystem;

using OptionPages = test::ProgramTest;

TEST_F(OptionPages, TempFolderPageClosesOnlyWithAFolderThatExistsOrCanBeMade) {
  const fs::path base = Environment().Scratch().Path() / "temp-page";
  fs::create_directories(base);
  std::ofstream(base / "eine Datei") << "x";
  struct Case {
    const char* What;
    fs::path Folder;
    bool Closes;
  };
  // (/proc takes no new file, whoever asks: a folder where the builds could make nothing.)
  for (const Case& c : {Case{"a new folder is made", base / "neu" / "tmp", true},
                        Case{"below a file nothing can be made", base / "eine Datei" / "tmp", false},
                        Case{"a folder that takes no files", "/proc", false}}) {
    Prompts.Requests.clear();
    Owned<TTempProperties> settings(New<TTempProperties>());
    TfraTempPropertyEditor page;
    page.SetProperties(settings.get());
    page.UpdateGUI();
    page.chk_WinTemp->setChecked(true);
    page.chk_WinTemp->click();  // unticked: the own folder counts
    EXPECT_FALSE(settings->UseWinTempDir()) << c.What;
    EXPECT_TRUE(page.edt_TempDir->isEnabled()) << c.What;
    page.edt_TempDir->SetDirectory(QString::fromStdString(c.Folder.string()));
    EXPECT_EQ(page.CloseQuery(), c.Closes) << c.What;
    if (c.Folder != "/proc") {
      EXPECT_EQ(fs::is_directory(c.Folder), c.Closes) << c.What;
    }
    EXPECT_EQ(Prompts.Requests.size(), c.Closes ? 0u : 1u) << c.What;
  }
  // The refusal of a folder that is there says why.
  ASSERT_FALSE(Prompts.Requests.empty());
  EXPECT_EQ(Prompts.Requests.back().Text.rfind("Im Verzeichnis \"/proc/\" können keine Dateien angelegt werden. ", 0),
            0u)
      << Prompts.Requests.back().Text;
}

// Message boxes shown for real (Qt's own box, run modally), their texts kept: the test answers
// a box by clicking its button, as a user does.
class TRealBoxesKeptPromptService : public controls::TQtPromptService {
 public:
  std::vector<std::string> Texts;
  TModalResult MessageBox(QWidget* Parent, const std::string& Title, const std::string& Text, TMsgDlgType DlgType,
                          TMsgDlgButtons Buttons) override {
    Texts.push_back(Text);
    return controls::TQtPromptService::MessageBox(Parent, Title, Text, DlgType, Buttons);
  }
};

// The language page, clicked with the mouse: a Ctrl+click on the language spoken now (which takes
// the selection away in a list) changes nothing and says nothing, the language stays selected; a
// click on another language switches, the user reads that a restart completes it, and the options
// close by themselves as with OK, keeping the choice; opened again, their tree's root is in the
// new language.
TEST_F(OptionPages, OnlyAnotherLanguageSwitchesAndClosesTheOptions) {
  GetLocalizer().Init(QB_SHIPPED_LANGUAGE_FOLDER);
  const Ref<ILanguageAccess> before = GetLanguageAccess();
  SetLanguageAccess(Ref<ILanguageAccess>(
      static_cast<ILanguageAccess*>(New<TLanguageAccess>(QB_SHIPPED_LANGUAGE_FOLDER, std::string()))));
  TRealBoxesKeptPromptService boxes;
  controls::TPromptServiceScope realBoxes(boxes);
  // Every box that shows is answered with its one button, as a user does.
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->buttons().size() == 1) {
        QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
        return;
      }
  });
  answer.start();
  const auto roots = [](const TProgramOptionsForm& Form) {
    std::vector<std::string> texts;
    for (int i = 0; i < Form.Frame()->Tree()->topLevelItemCount(); ++i)
      texts.push_back(Form.Frame()->Tree()->topLevelItem(i)->text(0).toStdString());
    return texts;
  };
  const auto has = [](const std::vector<std::string>& Texts, const char* Text) {
    return std::find(Texts.begin(), Texts.end(), Text) != Texts.end();
  };
  const auto languagePage = [](const TProgramOptionsForm& Form) {
    return dynamic_cast<TfraLanguagePropertiesEditor*>(Form.Frame()->Frame());
  };
  const auto itemOf = [](QListWidget* List, int32_t Language) -> QListWidgetItem* {
    for (int row = 0; row < List->count(); ++row)
      if (List->item(row)->data(Qt::UserRole).toInt() == Language) return List->item(row);
    return nullptr;
  };
  const auto click = [](QListWidget* List, QListWidgetItem* Item, Qt::KeyboardModifiers Keys) {
    List->scrollToItem(Item);
    QTest::mouseClick(List->viewport(), Qt::LeftButton, Keys, List->visualItemRect(Item).center());
  };
  {
    TProgramOptionsForm form;
    EXPECT_TRUE(has(roots(form), "Grundeinstellungen"));
  }
  struct Case {
    int32_t From, To;
    const char *Root, *Other, *Title;
  };
  for (const Case& c : {Case{LANG_ID_GERMAN, LANG_ID_ENGLISH, "Basic settings", "Grundeinstellungen",
                             "Program settings"},
                        Case{LANG_ID_ENGLISH, LANG_ID_GERMAN, "Grundeinstellungen", "Basic settings",
                             "Programm-Einstellungen"}}) {
    SCOPED_TRACE(c.Title);
    ASSERT_EQ(GetLocalizer().CurrentLocale(), c.From);
    boxes.Texts.clear();
    TProgramOptionsForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.Frame()->GotoPage(ClassRegistry::GetClass("TfraLanguagePropertiesEditor"));  // (queued)
    ASSERT_TRUE(QTest::qWaitFor([&] { return languagePage(form) != nullptr; }, 5000));
    QPointer<QListWidget> list = languagePage(form)->LanguageList();
    QListWidgetItem* current = itemOf(list, c.From);
    ASSERT_NE(current, nullptr);
    ASSERT_EQ(list->selectedItems(), QList<QListWidgetItem*>{current});

    // Ctrl+click on the language spoken now: nothing happens.
    const int32_t stored = form.WorkingCopy()->GetProperties<TLanguageProperties>()->Language;
    click(list, current, Qt::ControlModifier);
    QTest::qWait(100);
    EXPECT_TRUE(boxes.Texts.empty()) << "the click on the current language showed \"" << boxes.Texts.front() << "\"";
    EXPECT_TRUE(form.isVisible()) << "the options closed";
    EXPECT_EQ(GetLocalizer().CurrentLocale(), c.From);
    ASSERT_FALSE(list.isNull()) << "the page was made anew";
    EXPECT_EQ(list->selectedItems(), QList<QListWidgetItem*>{current}) << "the current language is no longer selected";
    EXPECT_EQ(form.WorkingCopy()->GetProperties<TLanguageProperties>()->Language, stored);

    // A click on another language: the hint, answered with its OK button.
    QListWidgetItem* other = itemOf(list, c.To);
    ASSERT_NE(other, nullptr);
    click(list, other, Qt::NoModifier);
    ASSERT_EQ(boxes.Texts.size(), 1u);
    EXPECT_EQ(boxes.Texts[0], LoadResString(SLanguageRestartHint));
    EXPECT_EQ(GetLocalizer().CurrentLocale(), c.To);
    // The options close by themselves as with OK (no second OK over a half-translated dialog).
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 5000)) << "the options stay open after the switch";
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(GetProgramProperties()->GetProperties<TLanguageProperties>()->Language, c.To);
    TProgramOptionsForm again;
    EXPECT_TRUE(has(roots(again), c.Root));
    EXPECT_FALSE(has(roots(again), c.Other));
  }
  SetLanguageAccess(before);
  GetLocalizer().Init(ProgramDir() + "Lang/");
}

TEST_F(OptionPages, ConfirmationsPageTicksShownDialogsAndResetsTheSuppressedOnes) {
  auto* dialogs = GetProgramProperties()->GetProperties<TDontShowAgainDialogProperties>();
  ASSERT_NE(dialogs, nullptr);
  dialogs->ClearRegisteredDialogs();
  const bool suppressed[] = {false, true, true};
  for (int i = 0; i < 3; ++i)
    dialogs->SetDialogStatus("Dialog" + std::to_string(i),
                             New<TDontShowAgainDialogStatus>("Frage " + std::to_string(i), 0, suppressed[i]));
  TfraDontShowAgainDialogPropertiesEditor page;
  page.SetProperties(dialogs);
  page.UpdateGUI();
  QTreeWidget* tree = page.vtr_Dialogs;
  ASSERT_EQ(tree->topLevelItemCount(), 3);
  auto ticked = [&](int i) { return tree->topLevelItem(i)->checkState(0) == Qt::Checked; };
  EXPECT_TRUE(ticked(0));
  EXPECT_FALSE(ticked(1));
  EXPECT_EQ(tree->topLevelItem(2)->text(0).toStdString(), "Frage 2");

  // Only the suppressed ones; allowing one again leaves it visible until the next filter.
  page.chk_IgnoreActivatedDlg->click();
  EXPECT_TRUE(tree->topLevelItem(0)->isHidden());
  EXPECT_FALSE(tree->topLevelItem(1)->isHidden());
  tree->topLevelItem(1)->setCheckState(0, Qt::Checked);
  EXPECT_FALSE(dialogs->DialogStatus(1)->FDontShowAgain);
  EXPECT_FALSE(tree->topLevelItem(1)->isHidden());
  page.FilterNodes();
  EXPECT_TRUE(tree->topLevelItem(1)->isHidden());

  page.btn_ResetDialogs->click();
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(dialogs->DialogStatus(i)->FDontShowAgain) << i;
    EXPECT_TRUE(ticked(i)) << i;
  }
  dialogs->ClearRegisteredDialogs();
}

TEST_F(OptionPages, BothPagesAreFoundByTheNamesTheirSettingsGive) {
  for (const char* name : {"TfraTempPropertyEditor", "TfraDontShowAgainDialogPropertiesEditor"})
    EXPECT_NE(ClassRegistry::GetClass(name), nullptr) << name;
}

TEST_F(OptionPages, TheSharedNamedPicturesAreInTheImageListAfterStartUp) {
  Ref<IBaseImageList> images = TryCreateInterfaceOf<IBaseImageList>();
  ASSERT_TRUE(images);
  for (const char* name : {"EXCHANGE", "TOOLS", "QUESTIONMARK", "INFOGREEN"}) {
    Ref<IBitmap32> picture = images->GetImage(name);
    ASSERT_TRUE(picture) << name;
    EXPECT_EQ(picture->GetWidth(), 16) << name;
    EXPECT_EQ(picture->GetStretchFilter(), sfLanczos) << name;
  }
}

}  // namespace
}  // namespace qb::shell
