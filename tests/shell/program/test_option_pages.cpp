// The options' temp-folder and confirmations pages headless.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "ProgramFixture.h"
#include "controls/DirectoryPickers.h"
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

// A language chosen on the language page switches, the user reads that a restart completes it,
// and the options close by themselves as with OK (no second OK over a half-translated dialog);
// opened again, their tree's root is in the new language.
TEST_F(OptionPages, ChoosingALanguageClosesTheOptionsAndTheirRootFollows) {
  GetLocalizer().Init(QB_SHIPPED_LANGUAGE_FOLDER);
  const Ref<ILanguageAccess> before = GetLanguageAccess();
  SetLanguageAccess(Ref<ILanguageAccess>(
      static_cast<ILanguageAccess*>(New<TLanguageAccess>(QB_SHIPPED_LANGUAGE_FOLDER, std::string()))));
  const auto roots = [] {
    TProgramOptionsForm form;
    std::vector<std::string> texts;
    for (int i = 0; i < form.Frame()->Tree()->topLevelItemCount(); ++i)
      texts.push_back(form.Frame()->Tree()->topLevelItem(i)->text(0).toStdString());
    return texts;
  };
  const auto has = [](const std::vector<std::string>& Texts, const char* Text) {
    return std::find(Texts.begin(), Texts.end(), Text) != Texts.end();
  };
  EXPECT_TRUE(has(roots(), "Grundeinstellungen"));
  for (const auto& [language, root, other] : {std::tuple{LANG_ID_ENGLISH, "Basic settings", "Grundeinstellungen"},
                                              std::tuple{LANG_ID_GERMAN, "Grundeinstellungen", "Basic settings"}}) {
    Prompts.Requests.clear();
    TProgramOptionsForm form;
    form.show();
    form.Frame()->GotoPage(ClassRegistry::GetClass("TfraLanguagePropertiesEditor"));  // (queued)
    TfraLanguagePropertiesEditor* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (page = dynamic_cast<TfraLanguagePropertiesEditor*>(form.Frame()->Frame())) != nullptr; }, 5000));
    QListWidgetItem* item = nullptr;
    for (int row = 0; row < page->LanguageList()->count(); ++row)
      if (page->LanguageList()->item(row)->data(Qt::UserRole).toInt() == language)
        item = page->LanguageList()->item(row);
    ASSERT_NE(item, nullptr) << language;
    emit page->LanguageList()->itemClicked(item);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 5000)) << "the options stay open after the switch";
    EXPECT_EQ(form.result(), QDialog::Accepted);
    ASSERT_EQ(Prompts.Requests.size(), 1u);
    EXPECT_EQ(Prompts.Requests[0].Text, LoadResString(SLanguageRestartHint));
    EXPECT_EQ(GetProgramProperties()->GetProperties<TLanguageProperties>()->Language, language);
    const std::vector<std::string> now = roots();
    EXPECT_TRUE(has(now, root)) << root;
    EXPECT_FALSE(has(now, other)) << other;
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
