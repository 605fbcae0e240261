// The screen-saver wizard's pages headless: what each control writes into the wizard's settings
// and shows of them, and what the build buttons do before anything is built.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <QtTest/QTest>

#include <filesystem>

#include <sys/stat.h>

#include "ProgramFixture.h"
#include "common/LiveWidgets.h"
#include "common/OrdinaryUser.h"
#include "controls/DirectoryPickers.h"
#include "controls/KelvCxSpinEdit.h"
#include "core/Format.h"
#include "document/DummySlideShowObject.h"
#include "document/SlideShow.h"
#include "editor/EditorIntf.h"
#include "saverbuild/CDWizard.h"
#include "saverbuild/ErrorSummaryForm.h"
#include "saverbuild/ScreenSaverWizard.h"
#include "saverbuild/ScreenSaverWizardPages.h"
#include "streams/plugins/EditorServices.h"
#include "streams/plugins/MainApplication.h"
#include "streams/services/ErrorCounter.h"

namespace qb {
namespace {

class WizardPages : public test::ProgramTest {
 protected:
  WizardPages() {
    FShow->Objects()->Add(New<TDummySlideShowObject>());
    FWizard = std::make_unique<TScreenSaverWizard>(static_cast<ITree*>(FShow.get()), nullptr,
                                                   static_cast<IErrorCounter*>(FErrors.get()));
  }
  ~WizardPages() override { FWizard->SetRenderData(nullptr); }

  template <class Page>
  std::unique_ptr<Page> Open() {
    auto page = std::make_unique<Page>();
    page->SetScreenSaverWizard(FWizard.get());
    page->UpdateFrame();
    return page;
  }
  TScreenSaverWizardProperties& Settings() { return FWizard->Properties(); }
  TScreenSaverProperties& Playing() { return *Settings().DefaultScreenSaverProperties(); }

  Owned<TSlideShow> FShow{New<TSlideShow>()};
  Owned<TErrorCounter> FErrors{New<TErrorCounter>()};
  std::unique_ptr<TScreenSaverWizard> FWizard;
};

TEST_F(WizardPages, DurationIsStoredInMillisecondsAndShownInSeconds) {
  auto page = Open<TfraDefaultSettings>();
  controls::TKelvCxSpinEdit* edit = page->Inner()->edt_PictureDuration;
  for (auto [seconds, ms] : {std::pair{2.5, 2500}, {0.5, 500}, {60.0, 60000}, {0.0, 0}}) {
    edit->SetValue(seconds);
    EXPECT_EQ(Playing().PictureDuration, ms) << seconds;
  }
  Playing().PictureDuration = 3000;
  page->UpdateFrame();
  EXPECT_EQ(edit->Value(), 3.0);
  EXPECT_EQ(Playing().PictureDuration, 3000);  // showing it wrote nothing back
}

// Typed or pasted, the characters a title may not hold are left out, and the page says which;
// blanks at the ends stay in the field (the next word follows) but not in the title, which names
// the saver's file.
TEST_F(WizardPages, TitleLosesTheNineCharactersTypedOrPastedAndSaysWhich) {
  auto page = Open<TfraDefaultSettings>();
  QLineEdit* title = page->Inner()->edt_Title;
  QLabel* note = page->Inner()->lbl_TitleCharsLeftOut;
  int changes = 0;
  page->OnChanged = [&](controls::TBaseOutlookAppFrame*) { ++changes; };
  struct Case {
    const char* Input;
    bool Paste;
    const char* Field;
    const char* Title;
    const char* LeftOut;  // null: the note does not show
  };
  for (const Case& c : {Case{"Ur:laub", false, "Urlaub", "Urlaub", "':'"},
                        Case{"a\\b/c:d*e?f\"g<h>i|j", true, "abcdefghij", "abcdefghij",
                             "'\\', '/', ':', '*', '?', '\"', '<', '>', '|'"},
                        Case{"Sommer 2026 – Meer", true, "Sommer 2026 – Meer", "Sommer 2026 – Meer", nullptr},
                        Case{":", false, "", "", "':'"},
                        Case{"my \"show\" ?", false, "my show ", "my show", "'\"', '?'"}}) {
    SCOPED_TRACE(c.Input);
    // The page shows another title: the note of the title before goes.
    Settings().Title = "vorher";
    page->UpdateFrame();
    EXPECT_TRUE(note->isHidden());
    title->clear();
    Settings().Title.clear();
    if (c.Paste) {
      QApplication::clipboard()->setText(QString::fromUtf8(c.Input));
      title->paste();
    } else {
      QTest::keyClicks(title, QString::fromUtf8(c.Input));
    }
    EXPECT_EQ(Settings().Title, c.Title);
    EXPECT_EQ(title->text().toStdString(), c.Field);
    EXPECT_EQ(note->isHidden(), c.LeftOut == nullptr);
    if (c.LeftOut) {
      EXPECT_EQ(note->text().toStdString(), ResFmt(SSSSettingsTitleCharsLeftOut, std::string(c.LeftOut)));
    }
  }
  EXPECT_GT(changes, 0);  // the page reports title changes to the window
}

// "." and ".." name no file: typed or pasted, the field keeps them (the next character may
// follow) while the title stays empty, so that the pages after it stay locked, and the page says
// why; a character more makes them a title.
TEST_F(WizardPages, DotsAloneAreNoTitleInTheFieldAlready) {
  auto page = Open<TfraDefaultSettings>();
  QLineEdit* title = page->Inner()->edt_Title;
  QLabel* why = page->Inner()->lbl_TitleNeeded;
  struct Case {
    const char* Input;
    bool Paste;
    const char* Title;
    const char* Says;  // the reason named in the note; null: no note
  };
  for (const Case& c : {Case{"..", false, "", ".."}, Case{".", true, "", "."}, Case{" .. ", true, "", ".."},
                        Case{"..:", false, "", ".."}, Case{"...", false, "...", nullptr},
                        Case{"..x", false, "..x", nullptr}}) {
    SCOPED_TRACE(c.Input);
    Settings().Title = "vorher";
    page->UpdateFrame();
    title->clear();
    if (c.Paste) {
      QApplication::clipboard()->setText(QString::fromUtf8(c.Input));
      title->paste();
    } else {
      QTest::keyClicks(title, QString::fromUtf8(c.Input));
    }
    EXPECT_EQ(Settings().Title, c.Title);
    EXPECT_EQ(why->isHidden(), c.Says == nullptr);
    if (c.Says) {
      EXPECT_EQ(why->text().toStdString(), ResFmt(SSSSettingsTitleNotValid, std::string(c.Says)));
    }
  }
}

TEST_F(WizardPages, ShuffleAndResumeExcludeEachOther) {
  Playing().ResumeAtLastPos = true;
  Playing().Shuffle = false;
  auto page = Open<TfraDefaultSettings>();
  TfraScreenSaverDefaultSettings* inner = page->Inner();
  EXPECT_TRUE(inner->chk_ResumeAtLastPos->isChecked());
  inner->chk_Shuffle->click();
  EXPECT_TRUE(Playing().Shuffle);
  EXPECT_FALSE(Playing().ResumeAtLastPos);
  EXPECT_FALSE(inner->chk_ResumeAtLastPos->isChecked());
  inner->chk_ResumeAtLastPos->click();
  EXPECT_TRUE(Playing().ResumeAtLastPos);
  EXPECT_FALSE(Playing().Shuffle);
}

TEST_F(WizardPages, DestinationRadiosWriteTheEngine) {
  Settings().BuilderEngine = beDistributableBuild;
  auto page = Open<TfraSelectDestination>();
  EXPECT_TRUE(page->Inner()->rBtn_Distribute->isChecked());
  page->Inner()->rBtn_LocalPC->click();
  EXPECT_EQ(Settings().BuilderEngine, beLocalBuild);
}

TEST_F(WizardPages, CompressUnchecksAndDisablesInstall) {
  Settings().BuilderEngine = beDistributableBuild;
  TDistributableScreenSaverProperties& d = *Settings().DistributableScreenSaverProperties();
  d.CompressSaver = true;
  d.InstallSaver = true;
  auto page = Open<TfraBuild>();
  TfraScreenSaverBuild* inner = page->Inner();
  EXPECT_EQ(inner->ShownPanel(), inner->pnl_Distribute);
  EXPECT_TRUE(inner->chk_Compress->isChecked());
  EXPECT_FALSE(inner->chk_DistribInstall->isChecked());
  EXPECT_FALSE(inner->chk_DistribInstall->isEnabled());
  EXPECT_FALSE(d.InstallSaver);
  inner->chk_Compress->click();
  EXPECT_FALSE(d.CompressSaver);
  EXPECT_TRUE(inner->chk_DistribInstall->isEnabled());
}

TEST_F(WizardPages, AModifiedNeverSavedShowAsksToSaveAndNoBuildsNothing) {
  Settings().BuilderEngine = beLocalBuild;
  Settings().Title = "Urlaub";
  FShow->SetSlideShowModified(true);
  auto page = Open<TfraBuild>();
  Prompts.MessageAnswers = {mrNo};
  page->Inner()->btn_CreateLocal->click();
  ASSERT_EQ(Prompts.Requests.size(), 1u);  // no save dialog, no summary
  EXPECT_EQ(Prompts.Requests[0].Text, LoadResString(SSSMustSaveFirst));
  EXPECT_FALSE(std::filesystem::exists(GetScreenSaversFolder() + "Urlaub.scr"));
}

TEST_F(WizardPages, CreateWithoutFolderShowsOnlyTheHint) {
  Settings().BuilderEngine = beDistributableBuild;
  Settings().Title = "Urlaub";
  Settings().DistributableScreenSaverProperties()->ScreenSaverDir.clear();
  auto page = Open<TfraBuild>();
  page->Inner()->btn_CreateDistrib->click();
  ASSERT_EQ(Prompts.Requests.size(), 1u);
  EXPECT_EQ(Prompts.Requests[0].Text, "Geben Sie bitte ein Zielverzeichnis an");
  EXPECT_EQ(Prompts.Requests[0].DlgType, mtInformation);
  EXPECT_FALSE(FErrors->HasErrors());
  EXPECT_TRUE(page->Inner()->btn_CreateDistrib->isEnabled());
}

// A collector whose collecting raises, as a distributable build may.
class TFailingCollector : public TCDWizard {
 public:
  void DoCDWizard() override { throw Exception("Der Sammelordner ist voll"); }
};

class TFailingCollectorCreator : public Implements<TInterfacedObject, ICreator> {
 public:
  Ref<IInterface> CreateInterface() override {
    TCDWizard* w = New<TFailingCollector>();
    w->Properties()->DefaultValues();
    return w->ActAsInterface();
  }
};

TEST_F(WizardPages, ABuildThatRaisesIsReportedInTheSummaryAndTheButtonComesBack) {
  Settings().BuilderEngine = beDistributableBuild;
  Settings().Title = "Urlaub";
  Settings().DistributableScreenSaverProperties()->ScreenSaverDir = Environment().Dir("ziel");
  auto page = Open<TfraBuild>();
  int built = 0;
  page->Inner()->OnScreenSaverBuilt = [&](TBaseWizardFrame*) { ++built; };
  // The summary is a modal dialog of its own: a timer reads and closes it.
  std::string summary;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (auto* form = test::VisibleTopLevel<TErrorSummaryForm>()) {
      summary = form->Message();
      form->accept();
    }
  });
  timer.start(20);
  GetInterfaceFactory()->UnregisterInterface(ICDWizard::IID);
  RegisterOnDemandByTypeInfo<ICDWizard>(New<TFailingCollectorCreator>(), HInstance());
  page->Inner()->btn_CreateDistrib->click();
  GetInterfaceFactory()->UnregisterInterface(ICDWizard::IID);
  RegisterOnDemandByTypeInfo<ICDWizard>(New<TCDWizardCreator>(), HInstance());
  timer.stop();

  EXPECT_EQ(summary, LoadResString(SErrorSummaryCritical));
  std::string text;
  int32_t code = 0;
  TObject* data = nullptr;
  ASSERT_TRUE(FErrors->GetError(0, etCriticalError, text, code, data));
  EXPECT_EQ(text, "Der Sammelordner ist voll");
  EXPECT_TRUE(page->Inner()->btn_CreateDistrib->isEnabled());
  EXPECT_TRUE(page->window()->isEnabled());
  EXPECT_EQ(built, 0);  // nothing was built
}

// Saved before a local build ("Install"), the open document's show is saved by its document: the
// document has no changes left and closing asks nothing. A show never saved (the save dialog)
// and a named show with changes (Yes to saving them) alike.
TEST_F(WizardPages, TheSaveBeforeALocalBuildLeavesNoChangesToAskAbout) {
  Ref<ISlideShowDocument> document = Query<ISlideShowDocument>(GetMainApplication()->GetDocument());
  ASSERT_TRUE(document);
  document->DocumentNew();
  Ref<IDocumentModifyObserver> observer = Query<IDocumentModifyObserver>(document);
  Ref<IsvcSlideShowDocumentFileOperations> ops = FindService<IsvcSlideShowDocumentFileOperations>(document.get());
  ASSERT_TRUE(observer && ops);
  Ref<ITree> tree = Query<ITree>(document->GetSlideShow());
  auto* show = dynamic_cast<TSlideShow*>(tree->Self());
  FWizard->SetRenderData(tree.get());
  Settings().BuilderEngine = beLocalBuild;
  Settings().Title = "Urlaub";
  auto page = Open<TfraBuild>();
  // The build's summary is a modal dialog of its own: a timer closes it.
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (auto* form = test::VisibleTopLevel<TErrorSummaryForm>()) form->accept();
  });
  timer.start(20);
  std::filesystem::create_directories(Environment().Dir("shows"));
  const std::string file = Environment().Dir("shows") + "Installiert.kfd";
  for (const char* how : {"never saved", "named"}) {
    show->Objects()->Add(New<TDummySlideShowObject>());
    show->SlideShowModified();
    ASSERT_TRUE(observer->IsModified()) << how;
    Prompts.Requests.clear();
    Prompts.MessageAnswers = {mrYes};
    Prompts.FileAnswers = {std::vector<std::string>{file}};
    page->Inner()->btn_CreateLocal->click();
    EXPECT_EQ(show->GetFilename(), file) << how;
    EXPECT_TRUE(std::filesystem::exists(file)) << how;
    EXPECT_FALSE(observer->IsModified()) << how;
    Prompts.Requests.clear();
    EXPECT_TRUE(ops->EnsureDocumentIsSaved()) << how;
    EXPECT_TRUE(Prompts.Requests.empty()) << how << ": " << Prompts.Requests[0].Text;
  }
  timer.stop();
  FWizard->SetRenderData(nullptr);
  document->DocumentNew();
}

// The save before a local build goes the document's way: a show the user may not write (here
// write-protected) is refused with its reason and Save As is offered; the show saved elsewhere
// is built, and the refused file stays as it was.
TEST_F(WizardPages, ARefusedSaveBeforeALocalBuildOffersSaveAs) {
  Ref<ISlideShowDocument> document = Query<ISlideShowDocument>(GetMainApplication()->GetDocument());
  ASSERT_TRUE(document);
  document->DocumentNew();
  Ref<IDocumentModifyObserver> observer = Query<IDocumentModifyObserver>(document);
  Ref<ITree> tree = Query<ITree>(document->GetSlideShow());
  auto* show = dynamic_cast<TSlideShow*>(tree->Self());
  FWizard->SetRenderData(tree.get());
  Settings().BuilderEngine = beLocalBuild;
  Settings().Title = "Urlaub";
  auto page = Open<TfraBuild>();
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (auto* form = test::VisibleTopLevel<TErrorSummaryForm>()) form->accept();
  });
  timer.start(20);
  std::filesystem::create_directories(Environment().Dir("shows"));
  const std::string refused = Environment().Dir("shows") + "Geschuetzt.kfd";
  const std::string elsewhere = Environment().Dir("shows") + "Anderswo.kfd";
  show->Objects()->Add(New<TDummySlideShowObject>());
  ASSERT_TRUE(document->DocumentSave(refused));
  const auto size = std::filesystem::file_size(refused);
  ::chmod(refused.c_str(), 0444);
  show->Objects()->Add(New<TDummySlideShowObject>());
  show->SlideShowModified();
  {
    test::TWithoutRootsFileRights ordinary;
    Prompts.Requests.clear();
    Prompts.MessageAnswers = {mrYes, mrYes};  // save the changes; then elsewhere
    Prompts.FileAnswers = {std::vector<std::string>{elsewhere}};
    page->Inner()->btn_CreateLocal->click();
  }
  ASSERT_GE(Prompts.Requests.size(), 3u);
  EXPECT_EQ(Prompts.Requests[1].Text,
            "Die Datei \"" + refused +
                "\" kann nicht gespeichert werden: Sie dürfen sie nicht ändern. Sie ist schreibgeschützt oder gehört "
                "einem anderen Benutzer.\n\nMöchten Sie die Fennick unter einem anderen Namen oder in einem anderen "
                "Ordner speichern?");
  EXPECT_EQ(Prompts.Requests[2].Kind, "save");
  EXPECT_EQ(show->GetFilename(), elsewhere);
  EXPECT_TRUE(std::filesystem::exists(elsewhere));
  EXPECT_FALSE(observer->IsModified());
  EXPECT_EQ(std::filesystem::file_size(refused), size);
  timer.stop();
  FWizard->SetRenderData(nullptr);
  ::chmod(refused.c_str(), 0644);
  document->DocumentNew();
}

}  // namespace
}  // namespace qb
