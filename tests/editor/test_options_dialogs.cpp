// The slideshow and program options dialogs through their services: working copies, OK and
// Cancel, the defaults for new slideshows, factory settings, the pages they open on.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>

#include "controls/MusicPropertiesFrame.h"
#include "controls/PromptService.h"
#include "controls/PropertiesListFrame.h"
#include "document/SlideShow.h"
#include "editor/EditorIcons.h"
#include "editor/EditorProgramFixture.h"
#include "editor/EditorTestSupport.h"
#include "editor/MusicEditorFrame.h"
#include "editor/OptionsDialogs.h"
#include "editor/SlideShowDocumentImp.h"
#include "media/sound/MusicPlayList.h"
#include "platform/Registry.h"
#include "streams/pictures/ImageList.h"
#include "streams/plugins/EditorServices.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/ProgramFolders.h"
#include "streams/settings/ProgramProperties.h"

namespace qb {
namespace {

using controls::TScriptedPromptService;

// A program settings class whose page may refuse to close.
class TRefusingSettings : public TProperties {
  QB_CLASS(TRefusingSettings, TProperties)
 public:
  TRefusingSettings() = default;
  // Ties these settings to TRefusingPage by class name alone, so the name here, the registered
  // class and the page name passed to ShowPropertySheet have to stay the same.
  std::string PropertyEditorClassName() override { return "TRefusingPage"; }
  // Saving and loading handle the same single integer, so a field added to one has to be added to
  // the other at the same position.
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override {
    return SaveFields(KVF, [&] { KVF.WriteInteger(Value); });
  }
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override {
    return LoadFields(KVF, [&] { Value = KVF.ReadInteger(); });
  }
  // The same 7 as the member's initial value, so a fresh object and a reset one look alike, and
  // the 42 a test writes can only come from an edit.
  void DefaultValues() override { Value = 7; }
  int32_t Value = 7;
};

class TRefusingPage : public controls::TQtPropertyEditorFrame {
  QB_CLASS(TRefusingPage, controls::TQtPropertyEditorFrame)
 public:
  TRefusingPage() = default;
  static std::string Caption() { return "Verweigernde Seite"; }
  bool CloseQuery() override { return MayClose; }
  // Static because the dialog makes the page itself and the test holds no instance of it. The
  // value outlives a test, so whoever sets it to false has to set it back to true.
  static inline bool MayClose = true;
};

// The help service, recording the contexts it is asked to show.
class TRecordingHelp : public Implements<TInterfacedObject, IHelpFile> {
 public:
  // Contexts and topic IDs go into the same list in the order of the calls, so a recorded entry
  // does not tell which of the two methods was used.
  void ShowHelp(uintptr_t, const std::string& HelpContext, const std::string&) override {
    Shown.push_back(HelpContext);
  }
  void ShowHelpTopic(uintptr_t, const std::string& TopicID, const std::string&) override { Shown.push_back(TopicID); }
  std::vector<std::string> Shown;
};

class OptionsDialogsTest : public test::EditorProgramTest {
 protected:
  OptionsDialogsTest() {
    // The dialogs get the page by its class name, so the class has to be registered before one
    // opens; the destructor takes it out again.
    ClassRegistry::RegisterClass(TRefusingPage::StaticClass());
    Doc->DocumentNew();
    // Listening starts after DocumentNew, so what the document announces while it is being set up
    // is not counted.
    Log.Listen(Doc->GetNotificationBroker().get(), {"SlideShowPropertiesModified"});
  }
  ~OptionsDialogsTest() override { ClassRegistry::UnRegisterClass(TRefusingPage::StaticClass()); }

  // Asked anew on each call instead of being kept, so after DocumentNew it reads the settings of
  // the current show.
  TMusicProperties* ShowMusic() { return Doc->SlideShow()->PluginProperties().GetProperties<TMusicProperties>(); }
  static TMusicProperties* MusicOf(TPropertiesList* List) { return List->GetProperties<TMusicProperties>(); }
  Ref<IsvcSlideShowOptionsDialog> SlideShowService() {
    return FindService<IsvcSlideShowOptionsDialog>(Doc->AsIInterface());
  }

  // The order of these members matters: they are built downwards and destroyed upwards. The page
  // units are there before the document and outlast it, and the log goes before the document it
  // listens to.
  UnitScope pages{&controls::PropertiesListFrameUnit, &controls::MusicPropertiesFrameUnit, &MusicEditorFrameUnit};
  Ref<TSlideShowDocument> Doc{New<TSlideShowDocument>()};
  test::TChannelLog Log;
  TScriptedPromptService Prompts;
  // Refers to Prompts, so it has to stay declared after it; the scope then ends while the scripted
  // service still exists.
  controls::TPromptServiceScope PromptScope{Prompts};
};

TEST_F(OptionsDialogsTest, CancelKeepsTheSlideShowAndOKTakesTheCopy) {
  ASSERT_TRUE(ShowMusic());
  ShowMusic()->MasterVolume = 100;
  ShowMusic()->Synchronize = true;
  Ref<IsvcSlideShowOptionsDialog> svc = SlideShowService();
  ASSERT_TRUE(svc);
  // Cancel runs first because it must leave the show as it was, which gives the OK round the same
  // start of volume 100 and Synchronize true.
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    Prompts.MessageAnswers = {mrOk};  // the factory-settings question
    Prompts.OnDialog = [&](QDialog* D) {
      auto* form = dynamic_cast<TSlideShowOptionsForm*>(D);
      EXPECT_TRUE(form);
      // ASSERT_TRUE cannot be used in a lambda that returns int, so a wrong dialog type is
      // reported by the line above and left here with 0, the value of QDialog::Rejected.
      if (!form) return 0;
      TMusicProperties* copy = MusicOf(form->WorkingCopy());
      EXPECT_NE(copy, ShowMusic());
      copy->MasterVolume = 30;  // an edit, then the factory settings over it
      form->RestoreFactorySettings();
      EXPECT_EQ(copy->MasterVolume, 255);
      EXPECT_EQ(ShowMusic()->MasterVolume, 100) << "the show changes only with OK";
      if (ok) form->OK();
      // After OK the form's own result is handed back rather than a fixed Accepted, so a form that
      // did not accept would make the service's answer differ from ok.
      return ok ? form->result() : int(QDialog::Rejected);
    };
    EXPECT_EQ(svc->ShowPropertySheet(std::string("TSlideShowPropertiesMusicPropertiesFrame")), ok);
    EXPECT_EQ(ShowMusic()->MasterVolume, ok ? 255 : 100);
    // The factory value of Synchronize is false: Cancel keeps the true set above, OK brings the
    // false over from the copy.
    EXPECT_EQ(ShowMusic()->Synchronize, !ok);
    // The log is not cleared between the rounds, so the count runs on: 0 after Cancel, still 1 in
    // total after OK.
    EXPECT_EQ(Log.Count("SlideShowPropertiesModified"), ok ? 1 : 0);
  }
}

TEST_F(OptionsDialogsTest, SetAsDefaultStoresTheCopyEvenWhenTheDialogIsCancelled) {
  const std::string key = GetApplicationInfoIfAvailable()->RegPath() + DefaultSlideShowPropertiesKey;
  Prompts.MessageAnswers = {mrOk};
  Prompts.OnDialog = [&](QDialog* D) {
    auto* form = dynamic_cast<TSlideShowOptionsForm*>(D);
    MusicOf(form->WorkingCopy())->MasterVolume = 128;  // unconfirmed edit
    // Stores the working copy, not the show: 128 becomes the default while the show itself stays
    // at 255, as checked below.
    form->SetAsDefault();
    return int(QDialog::Rejected);
  };
  EXPECT_FALSE(SlideShowService()->ShowPropertySheet(std::string()));
  ASSERT_EQ(Prompts.Requests.size(), 2u);  // the dialog, the question inside it
  EXPECT_EQ(Prompts.Requests[1].Kind, "message");
  EXPECT_EQ(Prompts.Requests[1].Text, LoadResString(SSetAsDefaultQuestion));
  EXPECT_EQ(Prompts.Requests[1].DlgType, mtConfirmation);
  EXPECT_EQ(ShowMusic()->MasterVolume, 255);
  {
    // Has a block of its own, so this read-only registry object is gone before the key is deleted
    // further down.
    platform::TRegistry registry;
    registry.SetRootKey(platform::HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKeyReadOnly(key));
    std::vector<std::string> names = registry.GetValueNames();
    TPropertiesList& settings = Doc->SlideShow()->PluginProperties();
    EXPECT_EQ(static_cast<int32_t>(names.size()), settings.GetCount());  // one value per settings class
    EXPECT_NE(std::find(names.begin(), names.end(), "TMusicProperties"), names.end());
  }
  Doc->DocumentNew();  // a new show takes the stored defaults
  EXPECT_EQ(ShowMusic()->MasterVolume, 128);
  platform::TRegistry registry;
  registry.SetRootKey(platform::HKEY_CURRENT_USER);
  // Without this the last check would find the key stored by the first dialog, whatever declining
  // the question did.
  registry.DeleteKey(key);
  // Declining the question stores nothing.
  Prompts.MessageAnswers = {mrCancel};
  Prompts.OnDialog = [&](QDialog* D) {
    dynamic_cast<TSlideShowOptionsForm*>(D)->SetAsDefault();
    return int(QDialog::Rejected);
  };
  SlideShowService()->ShowPropertySheet(std::string());
  platform::TRegistry check;
  check.SetRootKey(platform::HKEY_CURRENT_USER);
  EXPECT_FALSE(check.OpenKeyReadOnly(key));
}

TEST_F(OptionsDialogsTest, TheSongListPageOpensByItsClassName) {
  std::vector<std::string> tree;
  // Tested only for having been set and not followed after the dialog, since the form may be gone
  // by then. What the checks need is copied into the strings and the vector while the dialog is
  // open.
  const controls::TPropertiesListFrame* seen = nullptr;
  std::string shownClass, title;
  Prompts.OnDialog = [&](QDialog* D) {
    QCoreApplication::processEvents();  // the page is chosen when the loop comes round
    auto* form = dynamic_cast<TSlideShowOptionsForm*>(D);
    seen = form->Frame();
    // The iterator visits a parent before its children, so tree holds the captions in the order
    // they have from top to bottom when all nodes are expanded.
    for (QTreeWidgetItemIterator it(form->Frame()->Tree()); *it; ++it) tree.push_back((*it)->text(0).toStdString());
    if (form->Frame()->Frame()) shownClass = form->Frame()->Frame()->ClassName();
    title = form->Frame()->TitleLabel()->text().toStdString();
    return int(QDialog::Rejected);
  };
  EXPECT_FALSE(SlideShowService()->ShowPropertySheet(std::string("TSlideShowPropertiesMusicEditorFrame")));
  ASSERT_TRUE(seen);
  EXPECT_EQ(shownClass, "TSlideShowPropertiesMusicEditorFrame");
  EXPECT_EQ(title, "Hintergrundmusik");
  // Gives the position of a caption in that order; one that is not in the tree gives tree.size(),
  // which the next check rules out for "Musik-Einstellungen".
  const auto at = [&](const char* s) { return std::find(tree.begin(), tree.end(), s) - tree.begin(); };
  ASSERT_LT(at("Musik-Einstellungen"), static_cast<std::ptrdiff_t>(tree.size()));
  EXPECT_EQ(at("Hintergrundmusik"), at("Musik-Einstellungen") + 1);
  // An unknown page name leaves the dialog on its first page.
  Prompts.OnDialog = [&](QDialog* D) {
    QCoreApplication::processEvents();
    auto* form = dynamic_cast<TSlideShowOptionsForm*>(D);
    // The first page is the first child of the first top-level node, not that node itself.
    QTreeWidgetItem* first = form->Frame()->Tree()->topLevelItem(0)->child(0);
    EXPECT_EQ(form->Frame()->Tree()->currentItem(), first);
    return int(QDialog::Rejected);
  };
  SlideShowService()->ShowPropertySheet(std::string("TNoSuchPage"));
}

TEST_F(OptionsDialogsTest, ProgramOptionsKeepARefusingPageOpenAndTakeTheCopyOnOK) {
  TProgramProperties* program = GetProgramProperties();
  ASSERT_TRUE(program);
  // Added to the program's own properties, which outlive the dialog. The pointer is the original,
  // so settings->Value shows what has really been taken over, and the entry has to be removed at
  // the end.
  auto* settings = program->AddProperties<TRefusingSettings>(nullptr, "Test");
  Ref<INotificationBroker> broker = TryCreateInterfaceOf<INotificationBroker>();
  ASSERT_TRUE(broker);
  test::TChannelLog progLog;
  progLog.Listen(broker.get(), {"ProgPropertiesModified"});
  Ref<IsvcProgramOptionsDialog> svc = FindService<IsvcProgramOptionsDialog>(GetMainApplication().get());
  ASSERT_TRUE(svc);
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    Prompts.OnDialog = [&](QDialog* D) {
      QCoreApplication::processEvents();
      auto* form = dynamic_cast<TProgramOptionsForm*>(D);
      EXPECT_EQ(&form->Frame()->Frame()->ClassType(), &TRefusingPage::StaticClass());
      // Changes the working copy only; the original must still read 7 after the refused OK.
      form->WorkingCopy()->GetProperties<TRefusingSettings>()->Value = 42;
      TRefusingPage::MayClose = false;
      form->OK();
      // Rejected is also the result of a dialog that has not been closed yet, so this shows that
      // OK() stopped at the page's CloseQuery without accepting.
      EXPECT_EQ(form->result(), int(QDialog::Rejected)) << "the page keeps the dialog open";
      EXPECT_EQ(settings->Value, 7);
      // Set back before either way out of the lambda, so the Cancel round leaves a page that can
      // close as well.
      TRefusingPage::MayClose = true;
      if (!ok) return int(QDialog::Rejected);
      form->OK();
      return form->result();
    };
    EXPECT_EQ(svc->ShowPropertySheet(std::string("TRefusingPage")), ok);
    EXPECT_EQ(settings->Value, ok ? 42 : 7);
    EXPECT_EQ(progLog.Count("ProgPropertiesModified"), ok ? 1 : 0);
  }
  program->RemoveProperties(&TRefusingSettings::StaticClass());
}

// F1 (as the "Hilfe" button) opens the help of the open page where the help has one, the
// dialog's own page otherwise.
TEST_F(OptionsDialogsTest, HelpOpensThePageOfTheOpenTab) {
  auto* help = New<TRecordingHelp>();
  // Holds a reference for the whole test, so the recorded contexts can still be read through the
  // raw pointer after the dialogs have closed.
  Ref<IInterface> keep(help->AsIInterface());
  GetInterfaceFactory()->RegisterSingleton(IHelpFile::IID, help->AsIInterface(), HInstance());
  // Finds the F1 shortcut among the dialog's children and fires its signal directly, so the test
  // does not depend on the window having keyboard focus. Should several carry F1, the last one
  // found is used.
  const auto pressF1 = [](QDialog* D) {
    D->show();
    QShortcut* f1 = nullptr;
    for (QShortcut* s : D->findChildren<QShortcut*>())
      if (s->key() == QKeySequence(Qt::Key_F1)) f1 = s;
    // Leaves only this lambda on failure; the test itself goes on and then fails at the comparison
    // of the contexts.
    ASSERT_TRUE(f1);
    QMetaObject::invokeMethod(f1, "activated");
  };
  // slideshow dialog page | program dialog page | the help contexts shown
  const std::tuple<const char*, bool, std::vector<std::string>> cases[] = {
      {"TSlideShowPropertiesMusicPropertiesFrame", false, {"12300"}},
      {"TSlideShowPropertiesMusicEditorFrame", false, {"12400"}},
      {"TRefusingPage", true, {"12000"}},
  };
  TProgramProperties* program = GetProgramProperties();
  ASSERT_TRUE(program);
  program->AddProperties<TRefusingSettings>(nullptr, "Test");
  for (const auto& [page, programDialog, expected] : cases) {
    SCOPED_TRACE(page);
    help->Shown.clear();
    Prompts.OnDialog = [&](QDialog* D) {
      QCoreApplication::processEvents();  // the page is chosen when the loop comes round
      pressF1(D);
      return int(QDialog::Rejected);
    };
    if (programDialog)
      FindService<IsvcProgramOptionsDialog>(GetMainApplication().get())->ShowPropertySheet(std::string(page));
    else
      SlideShowService()->ShowPropertySheet(std::string(page));
    // Compares the whole list, so one press must show help exactly once. TRefusingPage is the case
    // without help of its own and gets 12000, the page of the dialog.
    EXPECT_EQ(help->Shown, expected);
  }
  program->RemoveProperties(&TRefusingSettings::StaticClass());
  // The help service was registered for the whole program, so it is taken out again before the
  // next test.
  GetInterfaceFactory()->UnregisterInterface(IHelpFile::IID);
}

TEST_F(OptionsDialogsTest, TheEditorsPicturesAreFoundByNameAndSitInTheImageList) {
  AddEditorPicturesToImageList();
  Ref<IBaseImageList> list = TryCreateInterfaceOf<IBaseImageList>();
  ASSERT_TRUE(list);
  for (const char* name : {"PAGE", "FOLDERPICTURE", "DISC", "PLUS", "TRASHBIN", "SPEAKERBLUE", "MUSIC", "TOOLS", "123",
                           "EVENTLIST", "ARROWUPWARDS", "ARROWDOWN", "EXCHANGE", "BOOKOPEN", "EYE", "FOLDER",
                           "FOLDERPLUS", "SAVEAS"}) {
    SCOPED_TRACE(name);
    Ref<IBitmap32> picture = list->GetImage(std::string(name));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->GetWidth(), 16);
    EXPECT_EQ(picture->GetHeight(), 16);
    int opaque = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) opaque += AlphaComponent(picture->GetScanLine(y)[x]) == 255;
    // More than 10 of the 256 pixels must be fully opaque, which rules out a picture that has the
    // right size but is blank.
    EXPECT_GT(opaque, 10);
  }
  // An unknown name gives null rather than a substitute picture.
  EXPECT_FALSE(GetEditorPicture("NICHTDA"));
  // The song list's toolbar shows them.
  TSlideShowPropertiesMusicEditorFrame page;
  EXPECT_FALSE(page.act_Add->icon().isNull());
  EXPECT_FALSE(page.act_Save->icon().isNull());
}

}  // namespace
}  // namespace qb
