// The main road of the program headless (offscreen, the software player on a manual clock): the
// screen-saver window's composing page opens a saved show through its open action (the file
// dialog answered by the test), the "Bilderliste" lists its objects, the preview view plays it to
// the end, the save action writes it back; the editor's service table holds its thirteen rows in
// order with the two singletons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>

#include <chrono>
#include <filesystem>
#include <functional>

#include "../../player/ManualPacer.h"
#include "ProgramFixture.h"
#include "app/BuiltInLayouts/BuiltInLayouts.h"
#include "catalog/SlideShowTree.h"
#include "catalog/SlideShowTreeView.h"
#include "core/Clock.h"
#include "designer/PreviewWindowView.h"
#include "document/SlideShow.h"
#include "editor/ClassKeys.h"
#include "editor/ClipboardServices.h"
#include "editor/EditorServiceRegistration.h"
#include "editor/EmbeddedPreview.h"
#include "editor/SlideShowDocumentController.h"
#include "editor/SlideShowDocumentImp.h"
#include "editor/SlideShowMainApplication.h"
#include "editor/ViewFrame.h"
#include "platform/Dispatcher.h"
#include "player/BasePlayerWindow.h"
#include "player/FramePacer.h"
#include "playerapi/SlideShowPlayerIntf.h"
#include "player/PlayerSwitches.h"
#include "player/ui/ScreenSaverInhibitor.h"
#include "shell/CreateSlideShowFrame.h"
#include "app/ScreenSaverMainForm.h"
#include "streams/files/Filenames.h"
#include "streams/plugins/MainApplication.h"

namespace qb::shell::test_compose_main_road {
namespace {

namespace fs = std::filesystem;

// Stands in for the desktop's inhibitor: hands out the fixed cookie 1 and has nothing to release.
class TNoInhibitor : public IScreenSaverInhibitor {
 public:
  uint32_t Inhibit(const std::string&, const std::string&) override { return 1; }
  void UnInhibit(uint32_t) override {}
};

// Runs Qt's and the dispatcher's events until Done (false after 60 s).
bool PumpUntil(const std::function<bool()>& Done) {
  // Real time, not the fixture's manual clock, so the limit also ends a wait in which the manual
  // clock stands still.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    // The dispatcher keeps a queue apart from Qt's, so both are drained in each round; without a
    // dispatcher only Qt's events run.
    if (Ref<platform::IDispatcher> d = platform::GetDispatcher()) d->ProcessPending();
  }
  return true;
}

// Looks a view up by the class GUID of V and casts its frame to V. A null manager, a missing item
// or view and a frame of another class all end in nullptr. The result is borrowed: the references
// taken here are gone on return, so the view must be kept alive by its manager.
template <class V>
V* FindView(IsvcViewManager* Manager) {
  Ref<IViewItem> item = Manager ? Manager->FindView(V::StaticClass().ClassGUID()) : nullptr;
  Ref<IfraView> view = item ? item->GetView() : nullptr;
  return dynamic_cast<V*>(view ? ViewFrameOf(view.get()) : nullptr);
}

class ComposeMainRoad : public test::ProgramTest {
 public:
  // Hides the base class's function of the same name, so it has to call it itself. The layouts are
  // registered first, before the base initializes the units and runs the start-up queue.
  static void SetUpTestSuite() {
    RegisterBuiltInLayouts();
    test::ProgramTest::SetUpTestSuite();
  }

 protected:
  // Runs for each test. The members are already built when this body starts, so the global hooks
  // can take the addresses of Inhibitor and Pacer. The software player setting is shared by the
  // process and therefore saved before it is changed.
  ComposeMainRoad() {
    ForgetPlayerSwitches();
    SetScreenSaverInhibitor(&Inhibitor);
    SetFramePacer(&Pacer);
    SavedSoftware = DXPlayerQAProperties()->UseSoftwarePlayer;
    DXPlayerQAProperties()->UseSoftwarePlayer = true;
  }
  // Runs before the members are destroyed, so the global hooks let go of Pacer and Inhibitor while
  // both still exist.
  ~ComposeMainRoad() override {
    DXPlayerQAProperties()->UseSoftwarePlayer = SavedSoftware;
    SetFramePacer(nullptr);
    SetScreenSaverInhibitor(nullptr);
  }

  // A saved show of three small photographs of 400 ms each.
  std::string SavedShow() {
    const std::string folder = Environment().Dir("road");
    fs::create_directories(folder);
    Owned<TSlideShow> show(New<TSlideShow>());
    static const QColor colours[] = {Qt::darkBlue, Qt::darkGreen, Qt::darkRed};
    for (int i = 0; i < 3; ++i) {
      const std::string file = folder + "Foto" + std::to_string(i + 1) + ".jpg";
      QImage image(320, 240, QImage::Format_RGB32);
      image.fill(colours[i]);
      EXPECT_TRUE(image.save(QString::fromStdString(file), "JPEG", 90));
      // The picture class is looked up by its registered name, which needs the units of
      // SetUpTestSuite to be initialized. If the lookup or the cast fails, the object is skipped
      // and the failure recorded.
      const MetaClass* picture = ClassRegistry::GetClass("TPictureSlideShowObject");
      auto* p = picture ? dynamic_cast<TSlideShowObject*>(picture->Create()) : nullptr;
      EXPECT_NE(p, nullptr);
      if (!p) continue;
      Query<IFilename>(p->AsIInterface())->SetFilename(file);
      p->SetDuration(400);
      show->Objects()->Add(p);
    }
    const std::string file = folder + "drei.kfd";
    EXPECT_TRUE(show->SaveToFile(file));
    return file;
  }

  TNoInhibitor Inhibitor;
  // The declaration order matters: ClockScope and Pacer refer to Clock, so it is built before them
  // and destroyed after them.
  ManualClock Clock{10000};
  ScopedClock ClockScope{Clock};
  TManualPacer Pacer{&Clock};
  bool SavedSoftware = false;
};

TEST_F(ComposeMainRoad, TheComposePageOpensListsPlaysToTheEndAndSavesAShow) {
  const std::string file = SavedShow();
  const auto before = fs::last_write_time(file);
  // Dates the file back an hour, so that a later save shows as a newer time even where the file
  // system keeps coarse time stamps.
  fs::last_write_time(file, before - std::chrono::hours(1));
  // The single file answer is for the open action triggered below; the message answers say No.
  Prompts.FileAnswers = {std::vector<std::string>{file}};
  Prompts.MessageAnswers = {mrNo, mrNo, mrNo};

  TScreenSaverMainForm window;
  window.resize(1280, 900);
  window.show();
  // The window shows its first page once its events run; the test goes on from there.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  window.SwitchPage(ComposePageClass);
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  auto* page = dynamic_cast<TfraScreenSaverCreateSlideShow*>(window.Frame());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->ViewManager());

  page->LoadSlideShowAction()->trigger();
  ASSERT_NE(window.SlideShow(), nullptr);
  ASSERT_EQ(window.SlideShow()->Objects()->Count(), 3);

  // The list shows the three photographs, numbered, in the page's columns.
  auto* list = FindView<TSlideShowTreeView>(page->ViewManager().get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Caption(), "Bilderliste");
  TSlideShowTree* tree = list->Tree();
  ASSERT_EQ(tree->RootNode()->Children.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    TSlideShowTreeNode* node = tree->RootNode()->Children[static_cast<std::size_t>(i)].get();
    EXPECT_EQ(tree->GetText(node, TSlideShowTree::colFileName).find("Foto" + std::to_string(i + 1)) !=
                  std::string::npos,
              true)
        << tree->GetText(node, TSlideShowTree::colFileName);
  }
  EXPECT_TRUE(tree->Numerize());
  EXPECT_TRUE(list->BackgroundPicture().isNull());
  // Only column 0 and columns 5 to 8 may be visible: for c = 4 the expected hidden state is true,
  // for c = 5 it is false.
  for (int c = 0; c < tree->header()->count(); ++c)
    EXPECT_EQ(tree->header()->isSectionHidden(c), c != 0 && (c < 5 || c > 8)) << c;

  // The preview view plays the show to its end.
  auto* preview = FindView<TPreviewWindowView>(page->ViewManager().get());
  ASSERT_NE(preview, nullptr);
  Ref<IsvcEmbeddedPreview> service = FindService<IsvcEmbeddedPreview>(GetMainApplication().get());
  ASSERT_TRUE(service);
  // Closes a preview a failed step left open before the window goes.
  struct TClosePreview {
    // Borrowed from service, which is declared earlier and so outlives this guard.
    IsvcEmbeddedPreview* Service;
    // A failed ASSERT returns from the test body, and this destructor still runs then. As the
    // guard is declared after window, it runs while the window exists.
    ~TClosePreview() {
      if (Service->PreviewRunning()) Service->ClosePreview();
      for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
  } closePreview{service.get()};
  preview->ActionStartPreview->trigger();
  ASSERT_TRUE(service->PreviewRunning());
  {
    // 25 frames a second of the manual clock.
    auto* impl = dynamic_cast<TsvcEmbeddedPreview*>(Query<IsvcModel>(service).get());
    // The playback window is reached through the implementing class, and only after the start,
    // when there is a player to set the rate on. At 25 frames a second a frame lasts 40 ms, so a
    // picture of 400 ms spans ten.
    ASSERT_TRUE(impl && impl->PlaybackWindow());
    Ref<IRealTimeSlideShowPlayer> rate = Query<IRealTimeSlideShowPlayer>(impl->PlaybackWindow()->Player()->AsIInterface());
    ASSERT_TRUE(rate);
    rate->SetFrameRate(25);
  }
  // The three durations add up to 1200 ms. Reaching 800 first shows that the show really plays; a
  // preview that closed at once would satisfy the next wait alone.
  ASSERT_TRUE(PumpUntil([&] { return service->GetPosition() >= 800; })) << service->GetPosition();
  // Nothing here closes the preview, so it has to stop by itself at the end of the show.
  ASSERT_TRUE(PumpUntil([&] { return !service->PreviewRunning(); })) << "at " << service->GetPosition() << " ms";
  for (int i = 0; i < 5; ++i) QApplication::processEvents();

  page->SaveSlideShowAction()->trigger();
  // Without a write the time would still be the one set back above, and the comparison would fail.
  EXPECT_GT(fs::last_write_time(file), before - std::chrono::hours(1));
  // Reads the file into a fresh show, so the count comes from what was saved and not from the
  // window's document.
  Owned<TSlideShow> back(New<TSlideShow>());
  ASSERT_TRUE(back->LoadFromFile(file));
  EXPECT_EQ(back->Objects()->Count(), 3);
  // Shuts the page down while the window, its view manager and the fixture's hooks still exist.
  page->DeInit();
}

TEST_F(ComposeMainRoad, TheServiceTableHoldsItsThirteenRowsInOrderWithTheTwoSingletons) {
  const std::string document = ClassKeyOf(TSlideShowDocument::StaticClass());
  const std::string application = ClassKeyOf(TSlideShowMainApplication::StaticClass());
  const std::string controller = ClassKeyOf(TSlideShowDocumentController::StaticClass());
  // Key is a reference, so the three key strings above must be named variables that outlive the
  // rows. TsvcAddFilesFromDir appears twice with the same GUID, and only the key, application or
  // document, tells the two rows apart.
  const struct {
    Guid Service;
    const char* Class;
    const std::string& Key;
    bool Singleton;
  } rows[] = {
      {"{789695C0-81D6-41FA-BE77-532B15DF9E12}"_guid, "TsvcSlideShowOptionsDialog", document, false},
      {"{E503D46E-5904-4FE4-A447-6A52292FAD1B}"_guid, "TsvcProgramOptionsDialog", application, false},
      {"{4A1BCB48-1D51-49BF-A458-9F3546B79986}"_guid, "TsvcInsertPreset", document, false},
      {"{5FB849DC-5B83-442C-9140-899ABC9DC48E}"_guid, "TsvcInsertPresetFromFileDialogWithoutMessage", document, false},
      {"{FF05E09A-EA91-405A-9D2C-9B18CA234A17}"_guid, "TsvcInsertObjects", document, false},
      {"{3F68836D-19A7-4BF5-922C-F1C0CEAFAF2E}"_guid, "TsvcInsertDataObject", document, false},
      {"{4D9A6020-BCC8-4703-9031-57D251CA60E7}"_guid, "TsvcSlideShowDocumentFileOperations", document, false},
      {"{6149F231-CDC8-47B5-A0EE-5D9CF5F40BA2}"_guid, "TsvcEmbeddedPreview", application, true},
      {"{0017522E-CEF8-4D14-AE7D-7F5FAB793F22}"_guid, "TsvcAddFilesFromDir", application, false},
      {"{0E6C2776-4D4E-45DD-B938-CD40283C430F}"_guid, "TsvcThumbnailThread", document, false},
      {"{0017522E-CEF8-4D14-AE7D-7F5FAB793F22}"_guid, "TsvcAddFilesFromDir", document, false},
      {"{ACD232B9-F8C2-48E6-A5A2-E9901A09C110}"_guid, "TsvcSelection", controller, false},
      {"{14ED8248-9F88-4865-B445-1A7B72A08BF9}"_guid, "TsvcSlideShowClipboard", controller, true},
  };
  const std::vector<TEditorServiceRow>& table = EditorServiceTable();
  // Guards the indexing below. Rows beyond these thirteen are allowed, but the first thirteen must
  // match position by position.
  ASSERT_GE(table.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].Class);
    EXPECT_EQ(table[i].ServiceID, rows[i].Service);
    ASSERT_NE(table[i].ServiceClass, nullptr);
    EXPECT_EQ(table[i].ServiceClass->ClassName(), rows[i].Class);
    EXPECT_EQ(table[i].ClassKey(), rows[i].Key);
    EXPECT_EQ(table[i].Singleton, rows[i].Singleton);
  }
  // The singletons answer with one object; an on-demand service makes a new one each time.
  Ref<IMainApplication> app = GetMainApplication();
  // Both references are reused for each pair of lookups; ReleaseAndGetAddressOf drops the earlier
  // object before the new one is stored. Each service is asked for at the object whose key its row
  // carries: application, controller or document.
  Ref<IInterface> a, b;
  ASSERT_TRUE(FindService(app.get(), IsvcEmbeddedPreview::IID, a.ReleaseAndGetAddressOf()));
  ASSERT_TRUE(FindService(app.get(), IsvcEmbeddedPreview::IID, b.ReleaseAndGetAddressOf()));
  EXPECT_TRUE(SameInterfaceObject(a.get(), b.get()));
  ASSERT_TRUE(FindService(app->GetDocumentController().get(), IsvcClipboard::IID, a.ReleaseAndGetAddressOf()));
  ASSERT_TRUE(FindService(app->GetDocumentController().get(), IsvcClipboard::IID, b.ReleaseAndGetAddressOf()));
  EXPECT_TRUE(SameInterfaceObject(a.get(), b.get()));
  // The first object is still held in a during the second lookup, so a new one cannot turn up at
  // the same address and pass for it.
  ASSERT_TRUE(FindService(app->GetDocument().get(), IsvcInsertPreset::IID, a.ReleaseAndGetAddressOf()));
  ASSERT_TRUE(FindService(app->GetDocument().get(), IsvcInsertPreset::IID, b.ReleaseAndGetAddressOf()));
  EXPECT_FALSE(SameInterfaceObject(a.get(), b.get()));
}

}  // namespace
}  // namespace qb::shell::test_compose_main_road
