// The options' temp-folder and confirmations pages headless.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include "ProgramFixture.h"
#include "controls/DirectoryPickers.h"
#include "shell/OptionPages.h"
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
  for (const Case& c : {Case{"a new folder is made", base / "neu" / "tmp", true},
                        Case{"below a file nothing can be made", base / "eine Datei" / "tmp", false}}) {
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
    EXPECT_EQ(fs::is_directory(c.Folder), c.Closes) << c.What;
    EXPECT_EQ(Prompts.Requests.size(), c.Closes ? 0u : 1u) << c.What;
  }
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
