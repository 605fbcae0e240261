// The embedded preview on the offscreen platform: idle answers, hosts that fail, the player
// window's copy and its settings, the notifications views and sinks get (start, time, pause,
// end), the window's place in the preview view, the user closing the window, no window at all,
// and the preview's player settings in their stream. Time is a manual clock moved by a manual
// frame pacer, so the show times are exact.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "../player/ManualPacer.h"
#include "app/ProgramUnits.h"
#include "common/AppEnvironment.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "core/Clock.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "editor/ClassKeys.h"
#include "editor/EmbeddedPreview.h"
#include "editor/SlideShowDocumentImp.h"
#include "editor/SlideShowMainApplication.h"
#include "editor/ViewManager.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "platform/Dispatcher.h"
#include "platform/ui/QtDispatcher.h"
#include "player/PlayerSwitches.h"
#include "player/RealTimeSlideShowPlayer.h"
#include "player/StandardSlideShowPlayerProperties.h"
#include "player/ui/ScreenSaverInhibitor.h"
#include "player/ui/StandardPlayerWindow.h"
#include "playerapi/InitializationIntf.h"
#include "streams/chunked/StreamBase.h"
#include "streams/services/ErrorCounter.h"

namespace qb::test_embedded_preview {
namespace {

// Inhibit hands back a fixed 1 and UnInhibit does nothing, so playing a show in a test leaves the
// desktop's screen saver alone. The fixture installs its own instance by address and takes it out
// again before that instance dies.
class TNoInhibitor : public IScreenSaverInhibitor {
 public:
  uint32_t Inhibit(const std::string&, const std::string&) override { return 1; }
  void UnInhibit(uint32_t) override {}
};

// A notification as a view or sink got it.
struct TNote {
  // "view" for the preview view, otherwise the name that the sink was made with.
  std::string Who;
  int32_t Type;
  // Its meaning depends on Type: with type 0 it is a show time in ms, with type 3 it is 1 for a
  // pause and 0 for a resume.
  int32_t Param;
  bool operator==(const TNote&) const = default;
};
// gtest finds this by argument lookup and prints a failed comparison as readable notes, for
// instance "twice:3/1", instead of raw bytes.
std::ostream& operator<<(std::ostream& S, const TNote& N) { return S << N.Who << ":" << N.Type << "/" << N.Param; }

// Sinks and the view write into one shared log, so a test sees the order between them as well as
// what each one got. The log is not owned and must outlive the sink.
class TSink : public Implements<TInterfacedObject, IEmbeddedPlaybackNotifySink> {
 public:
  TSink(std::string AName, std::vector<TNote>* ALog) : Name(std::move(AName)), Log(ALog) {}
  HResult Notify(int32_t NotifyType, int32_t Param) override {
    Log->push_back({Name, NotifyType, Param});
    return S_OK;
  }
  // A sink that answers false here stays registered but is passed over; the test with the "deaf"
  // sink relies on that.
  bool WantsNotifications() override { return Wants; }
  void SinkReleased() override {}
  std::string Name;
  std::vector<TNote>* Log;
  bool Wants = true;
};

// The preview view: hosts the preview in a widget of its own and hears its notifications.
class TPreviewView : public Implements<TWeakReferenceable, IfraView, IInterfaceIdent, IEmbeddedPlayback,
                                       IEmbeddedPlaybackNotifySink> {
 public:
  explicit TPreviewView(std::vector<TNote>* ALog) : Log(ALog), Broker(NewNotificationBroker()) {}
  // IEmbeddedPlayback
  HResult GetHost(QWidget*& Host) override {
    // Host is filled in even when the call is told to fail, so a caller has to go by the result
    // and not by the pointer.
    Host = &Widget;
    return FailHost ? E_FAIL : S_OK;
  }
  // The tests set Rect to choose the size of the player window and the area it is centred in.
  HResult GetPlaybackRect(TRect& R) override {
    R = Rect;
    return S_OK;
  }
  // IEmbeddedPlaybackNotifySink
  HResult Notify(int32_t NotifyType, int32_t Param) override {
    Log->push_back({"view", NotifyType, Param});
    return S_OK;
  }
  bool WantsNotifications() override { return true; }
  void SinkReleased() override {}
  // IfraView, IInterfaceIdent
  void InitView() override {}
  void DeinitView() override {}
  void AdviseViewManager(IInterface*) override {}
  std::string GetCaption() override { return "Vorschau"; }
  std::string GetStaticCaption() override { return "Vorschau"; }
  void SetParent(QWidget*) override {}
  void SetAlign(TAlign) override {}
  void EnableAlign() override {}
  void DisableAlign() override {}
  Ref<INotificationBroker> GetNotificationBroker() override { return Broker; }
  Ref<IsvcViewManager> GetViewManager() override { return nullptr; }
  void GetInitialFloatPosition(const TRect&, TRect&) override {}
  // The same GUID goes to AddView and is compared in CreateViewForGUID; it ties this view to its
  // entry in the manager.
  Guid InterfaceIdent() override { return kPreviewViewClassGUID; }

  std::vector<TNote>* Log;
  Ref<INotificationBroker> Broker;
  // Qt wants a QApplication before a widget is constructed, so a view can be made per test but not
  // as a static object.
  QWidget Widget;
  TRect Rect{0, 0, 320, 240};
  bool FailHost = false;
};

// The main application's view manager: it knows the preview view only.
class TPreviewViewManager : public TsvcViewManager {
  QB_CLASS(TPreviewViewManager, TsvcViewManager)
 public:
  int32_t LayoutFormat() override { return 1; }
  int32_t LayoutVersion() override { return 1; }
  // An unknown GUID still returns true, with an empty View; PrepareViewItem then turns the item
  // down because it has no view.
  bool CreateViewForGUID(const Guid& ClassGUID, Ref<IfraView>& View) override {
    View = ClassGUID == kPreviewViewClassGUID ? Ref<IfraView>(Preview) : nullptr;
    return true;
  }
  bool PrepareViewItem(IViewItem* Item) override { return Item->GetView() != nullptr; }
  // A bare pointer to the fixture's view. It has to be set before AddView, or CreateViewForGUID
  // would hand out an empty reference.
  TPreviewView* Preview = nullptr;
};

// Environment, program units and player windows are built once for the suite; document, clock,
// log, view and manager are set up anew for each test. Service, frame pacer, inhibitor and player
// properties live outside the fixture, so whatever the constructor changes there the destructor
// has to put back.
class EmbeddedPreviewTest : public ::testing::Test {
 public:
  // The order counts: the environment comes first, the units register on top of it, and the
  // after-initialization list runs once they are all in place.
  static void SetUpTestSuite() {
    Env() = std::make_unique<test::AppEnvironment>();
    Program() = std::make_unique<TProgramUnitScope>(platform::QtDispatcherUnit);
    Windows() = std::make_unique<UnitScope>(std::initializer_list<Unit*>{&PlayerWindowsUnit});
    GetAfterInitialization()->RunList(true);
  }
  // Takes down in the reverse order of SetUpTestSuite. The explicit resets are needed because the
  // holders are function-local statics, which would otherwise live until the process exits.
  static void TearDownTestSuite() {
    GetAfterRun()->RunList(true);
    Windows().reset();
    Program().reset();
    Env().reset();
  }

 protected:
  EmbeddedPreviewTest() {
    ForgetPlayerSwitches();
    SetScreenSaverInhibitor(&Inhibitor);
    SetFramePacer(&Pacer);
    App = GetMainApplication();
    // The query leads from the interface to the object behind it, and the cast to its concrete
    // class, whose SlideShow() the tests edit directly. DocumentNew then gives each test an empty
    // show to fill.
    Doc = dynamic_cast<TSlideShowDocument*>(Query<IClassKey>(App->GetDocument()).get());
    Doc->DocumentNew();
    Service = FindService<IsvcEmbeddedPreview>(App.get());
    // The same service seen as its concrete class, through which the tests reach PlaybackWindow,
    // Notify, GetPlayerFormPosition and the player size fields.
    Impl = dynamic_cast<TsvcEmbeddedPreview*>(Query<IsvcModel>(Service).get());
    Manager = Ref<TPreviewViewManager>(New<TPreviewViewManager>());
    Manager->Preview = View.get();
    RegisterSingletonServiceFor(AppKey(), IsvcViewManager::IID, Manager->AsIInterface());
    Manager->AddView(kPreviewViewClassGUID);
    // These properties are shared by the whole process, so the old value is kept for the
    // destructor.
    SavedSoftware = DXPlayerQAProperties()->UseSoftwarePlayer;
    DXPlayerQAProperties()->UseSoftwarePlayer = true;
  }
  ~EmbeddedPreviewTest() override {
    // A test that stopped at a failed ASSERT may leave a preview running. It is closed first,
    // while the clock, pacer, view and manager it works with still exist.
    if (Service->PreviewRunning()) Service->ClosePreview();
    Drain();
    DXPlayerQAProperties()->UseSoftwarePlayer = SavedSoftware;
    Service->EnablePreviewEvents();
    // Each call takes back one registration. "twice" is registered two times and unregistered once
    // in its test, so this call removes the one that is left.
    for (auto& s : Sinks) Service->UnregisterEmbeddedPreviewNotifySink(s.get());
    UnregisterServiceFor(IsvcViewManager::IID, AppKey());
    Manager->Clear();
    // Pacer and Inhibitor are members that die right after this body, so the global pointers to
    // them must be cleared here.
    SetFramePacer(nullptr);
    SetScreenSaverInhibitor(nullptr);
  }
  static std::string AppKey() { return ClassKeyOf(TSlideShowMainApplication::StaticClass()); }
  // Three pictures of 400 ms each.
  void MakeShow() {
    // The pictures start at 0, 400 and 800 ms and the show ends at 1200 ms; the expected times in
    // the tests come from these numbers.
    static const QColor colours[] = {Qt::darkBlue, Qt::darkGreen, Qt::darkRed};
    for (int i = 0; i < 3; ++i) {
      const std::string file = Dir.Dir("") + "p" + std::to_string(i) + ".jpg";
      QImage image(160, 120, QImage::Format_RGB32);
      image.fill(colours[i]);
      // A failed ASSERT leaves MakeShow but not the test that called it; the test goes on with
      // fewer pictures.
      ASSERT_TRUE(image.save(QString::fromStdString(file), "JPEG", 90));
      auto* p = New<TPicSlideShowObject>();
      p->SetFilename(file);
      p->SetDuration(400);
      Doc->SlideShow()->Objects()->Add(p);
      Pictures.push_back(p);
    }
  }
  // Makes the sink but does not register it. The returned pointer stays good when the vector
  // grows, because the vector moves references and not the sinks themselves.
  TSink* AddSink(const std::string& Name) {
    Sinks.emplace_back(New<TSink>(Name, &Log));
    return Sinks.back().get();
  }
  // Runs Qt's and the dispatcher's events until Done (false after 60 s).
  static bool PumpUntil(const std::function<bool()>& Done) {
    // The limit runs on the real clock. The manual clock moves with the frame pacer, so a show
    // that hangs would never reach a limit measured on it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      // A round handles what is pending for at most 5 ms and does not wait for new events, so Done
      // is asked again often.
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
  }
  // Lets a closed preview's window be freed.
  static void Drain() {
    // Several rounds, because handling one event can post another that the same round no longer
    // reaches.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  // Lists the note types one receiver got, with a run of time notes shortened to one: 4, 1, 0, 0,
  // 0, 3, 3, 0, 0, 2 becomes 4, 1, 0, 3, 3, 0, 2. Other types keep their repeats. The number of
  // frames played therefore does not matter to the comparison.
  std::vector<int32_t> Types(const std::string& Who) const {
    std::vector<int32_t> r;
    for (const TNote& n : Log)
      if (n.Who == Who && (r.empty() || n.Type != 0 || r.back() != 0)) r.push_back(n.Type);
    return r;
  }
  // The time of the first type 0 note from any receiver. The -1 for "none yet" lets the same call
  // serve as a wait condition, since show times start at 0.
  int32_t FirstTime() const {
    for (const TNote& n : Log)
      if (n.Type == 0) return n.Param;
    return -1;
  }
  static TEmbeddedPreviewOptions Start(TEmbeddedPreviewStartType Type, IInterface* Object = nullptr, int32_t Time = 0) {
    TEmbeddedPreviewOptions o;
    o.Start.StartType = Type;
    o.Start.StartObject = Object;
    o.Start.StartTime = Time;
    return o;
  }

  test::TempDir Dir{"preview"};
  TNoInhibitor Inhibitor;
  // The clock starts at 10000 while a show starts at 0, so an expected first time of 0 also proves
  // that times are counted from the start of the show. ClockScope and Pacer use this object and
  // must be declared after it.
  ManualClock Clock{10000};
  ScopedClock ClockScope{Clock};
  TManualPacer Pacer{&Clock};
  Ref<IMainApplication> App;
  TSlideShowDocument* Doc = nullptr;
  Ref<IsvcEmbeddedPreview> Service;
  TsvcEmbeddedPreview* Impl = nullptr;
  // Declared before View and Sinks, which hold its address: members are built in this order and
  // destroyed in reverse.
  std::vector<TNote> Log;
  Ref<TPreviewView> View{New<TPreviewView>(&Log)};
  // Holds a bare pointer to View, so it is declared after it and goes first.
  Ref<TPreviewViewManager> Manager;
  std::vector<Ref<TSink>> Sinks;
  // In show order, so index 2 is the picture that starts at 800 ms. The pointers are the
  // document's own objects, not those of the preview's copy.
  std::vector<TSlideShowObject*> Pictures;
  bool SavedSoftware = false;

 private:
  static std::unique_ptr<test::AppEnvironment>& Env() {
    static std::unique_ptr<test::AppEnvironment> env;
    return env;
  }
  static std::unique_ptr<TProgramUnitScope>& Program() {
    static std::unique_ptr<TProgramUnitScope> program;
    return program;
  }
  static std::unique_ptr<UnitScope>& Windows() {
    static std::unique_ptr<UnitScope> windows;
    return windows;
  }
};

TEST_F(EmbeddedPreviewTest, IdleItAnswersNothingAndAHostWithoutControlStartsNothing) {
  ASSERT_NE(Impl, nullptr);
  EXPECT_FALSE(Service->PreviewRunning());
  EXPECT_FALSE(Service->PreviewPaused());
  EXPECT_EQ(Service->GetPosition(), -1);
  EXPECT_EQ(Service->GetFirstBefore(1000), -1);
  EXPECT_EQ(Service->GetFirstAfter(0), -1);
  Service->PausePreview();  // nothing without a window
  Service->SetPosition(100);
  Service->ClosePreview();
  MakeShow();
  View->FailHost = true;
  // True does not mean that a preview runs: with a failing host the call succeeds and nothing
  // starts. PreviewRunning gives that answer.
  EXPECT_TRUE(Service->CreatePreview(View.get(), Start(epsFromStart)));
  EXPECT_FALSE(Service->PreviewRunning());
  EXPECT_EQ(Impl->PlaybackWindow(), nullptr);
  EXPECT_TRUE(Log.empty());
}

TEST_F(EmbeddedPreviewTest, APreviewPlaysItsOwnCopyTellsStartTimePauseAndEndAndReturnsToIdle) {
  MakeShow();
  View->Rect = TRect{0, 0, 320, 240};
  Service->RegisterEmbeddedPreviewNotifySink(AddSink("sink"));
  ASSERT_TRUE(Service->CreatePreview(View.get(), Start(epsFromStart)));
  ASSERT_TRUE(Service->PreviewRunning());
  // The refused second call leaves the first preview as it was; the checks below go on with its
  // window.
  EXPECT_FALSE(Service->CreatePreview(View.get(), Start(epsFromStart)));  // one at a time

  // The window plays a copy set up for the host.
  TfrmBasePlayerWindow* window = Impl->PlaybackWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_NE(dynamic_cast<TQtStandardSlideShowPlayerWindow*>(window), nullptr);
  EXPECT_EQ(window->ErrorCounter()->ErrorCount(etCriticalError), 0);
  TSlideShow* copy = window->SlideShow();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, Doc->SlideShow());
  EXPECT_FALSE(window->FPlayModal);
  EXPECT_FALSE(window->FFadeOut);
  // The wait for the end further down depends on this: with the end action quit the show closes
  // its own preview.
  EXPECT_EQ(dynamic_cast<TSlideShowProperties*>(copy->Properties())->GetSlideShowEnd(), sseQuit);
  EXPECT_FALSE(dynamic_cast<TSlideShowLogoProperties*>(copy->LogoProperties())->GetMainStartShowLogo());
  auto* player = dynamic_cast<TStandardSlideShowPlayerProperties*>(
      copy->PluginProperties().FindItemByClass(&TStandardSlideShowPlayerProperties::StaticClass())->Properties);
  ASSERT_NE(player, nullptr);
  int32_t w = 0, h = 0;
  // Every variable starts with a value other than the expected one, so a getter that leaves its
  // argument untouched fails the test.
  bool fullScreen = true, startPaused = true;
  TWBSPNavigationBarOptions options = 0xFF;
  TWBSPNavigationBarShowMode mode = smAlways;
  player->GetWindowSize(w, h);
  player->GetFullScreen(fullScreen);
  player->GetStartPaused(startPaused);
  player->GetNavigationBarOptions(options);
  player->GetNavigationBarShowMode(mode);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_FALSE(fullScreen);
  EXPECT_FALSE(startPaused);
  EXPECT_EQ(options, 0);
  EXPECT_EQ(mode, smNone);
  // An edit of the document does not reach the copy.
  const int32_t before = copy->GetObjectCount();
  Doc->SlideShow()->Objects()->Add(New<TPicSlideShowObject>());
  EXPECT_EQ(copy->GetObjectCount(), before);

  // 25 frames a second of the manual clock.
  {
    // Not kept: a player still referenced cannot be freed with its window.
    Ref<IRealTimeSlideShowPlayer> rate = Query<IRealTimeSlideShowPlayer>(window->Player()->AsIInterface());
    ASSERT_NE(rate, nullptr);
    // At 25 frames a second a frame takes 40 ms, so a picture lasts 10 frames and the whole show
    // about 30.
    rate->SetFrameRate(25);
  }
  ASSERT_TRUE(PumpUntil([&] { return FirstTime() >= 0; }));
  EXPECT_EQ(FirstTime(), 0);
  EXPECT_GE(Service->GetPosition(), 0);
  // Both questions are about picture starts, here 0, 400 and 800: the next one after 0 is 400, the
  // last one before 900 is 800.
  EXPECT_EQ(Service->GetFirstAfter(0), 400);
  EXPECT_EQ(Service->GetFirstBefore(900), 800);
  // No events are pumped between pausing and resuming, so no time note falls between the two type
  // 3 notes expected below.
  Service->PausePreview();
  EXPECT_TRUE(Service->PreviewPaused());
  Service->ResumePreview();
  EXPECT_FALSE(Service->PreviewPaused());
  // The show ends by itself (its end action is quit): the preview closes.
  ASSERT_TRUE(PumpUntil([&] { return !Service->PreviewRunning(); })) << "at " << Service->GetPosition() << " ms";
  Drain();
  EXPECT_EQ(Impl->PlaybackWindow(), nullptr);
  EXPECT_EQ(Service->GetPosition(), -1);
  for (const char* who : {"view", "sink"}) {
    const std::vector<int32_t> types = Types(who);
    // Types 4 and 1 come before the first time, then the times up to the pause, the pause and the
    // resume, the remaining times, and 2 as the last.
    const std::vector<int32_t> expected = {4, 1, 0, 3, 3, 0, 2};
    EXPECT_EQ(types, expected) << who;
  }
  // Types drops the parameters, so the values for pause and resume are checked here.
  std::vector<int32_t> pauses;
  for (const TNote& n : Log)
    if (n.Who == "sink" && n.Type == 3) pauses.push_back(n.Param);
  EXPECT_EQ(pauses, (std::vector<int32_t>{1, 0}));
}

TEST_F(EmbeddedPreviewTest, TheStartKindsPickTheFirstTime) {
  MakeShow();
  Ref<IItemSelection> selection = Query<IItemSelection>(App->GetDocumentController());
  struct Case {
    const char* Name;
    TEmbeddedPreviewStartType Type;
    int Object;  // index of the picture, -1 none
    int32_t Time;
    // Two pictures of 400 ms lie before the third, hence 800. The 500 is inside the second
    // picture, which shows that a start time is not rounded to a picture's start.
    int32_t First;
  } cases[] = {
      {"from the start", epsFromStart, -1, 0, 0},
      {"from no object", epsFromObject, -1, 0, 0},
      {"from the third picture", epsFromObject, 2, 0, 800},
      {"from a time", epsFromTime, -1, 500, 500},
      {"from the focus, none", epsFromFocused, -1, 0, 0},
  };
  // Precondition of the last case: with nothing focused, the start from the focus falls back to 0.
  ASSERT_EQ(selection->GetFocused(), nullptr);
  for (const Case& c : cases) {
    Log.clear();
    IInterface* object = c.Object >= 0 ? Pictures[c.Object]->AsIInterface() : nullptr;
    ASSERT_TRUE(Service->CreatePreview(View.get(), Start(c.Type, object, c.Time))) << c.Name;
    ASSERT_TRUE(PumpUntil([&] { return FirstTime() >= 0; })) << c.Name;
    EXPECT_EQ(FirstTime(), c.First) << c.Name;
    Service->ClosePreview();
    EXPECT_FALSE(Service->PreviewRunning()) << c.Name;
    // Events left over from the closed window are handled here, before the next case clears the
    // log and waits for its own first time.
    Drain();
  }
}

TEST_F(EmbeddedPreviewTest, SinksAreToldPerRegistrationAndDisabledEventsSilenceViewsAndSinks) {
  TSink* twice = AddSink("twice");
  TSink* deaf = AddSink("deaf");
  deaf->Wants = false;
  Service->RegisterEmbeddedPreviewNotifySink(twice);
  Service->RegisterEmbeddedPreviewNotifySink(twice);
  Service->RegisterEmbeddedPreviewNotifySink(deaf);
  // Notify is called directly, without a running preview. The view hears it first, then the sinks
  // once per registration.
  Impl->Notify(3, 1);
  EXPECT_EQ(Log, (std::vector<TNote>{{"view", 3, 1}, {"twice", 3, 1}, {"twice", 3, 1}}));
  Log.clear();
  Service->UnregisterEmbeddedPreviewNotifySink(twice);
  Service->DisablePreviewEvents();
  Impl->Notify(0, 10);
  EXPECT_TRUE(Log.empty());
  Service->EnablePreviewEvents();
  Impl->Notify(0, 20);
  EXPECT_EQ(Log, (std::vector<TNote>{{"view", 0, 20}, {"twice", 0, 20}}));
  // Without a view manager nobody hears anything.
  Log.clear();
  // The sink is still registered here, yet it hears nothing either: without the manager the
  // notification stops before views and sinks alike.
  UnregisterServiceFor(IsvcViewManager::IID, AppKey());
  Impl->Notify(0, 30);
  EXPECT_TRUE(Log.empty());
  // Put back so that the destructor finds the registration it takes out.
  RegisterSingletonServiceFor(AppKey(), IsvcViewManager::IID, Manager->AsIInterface());
}

TEST_F(EmbeddedPreviewTest, TheWindowIsCentredInThePreviewViewsPlaybackRectangle) {
  // The rectangle is 640 x 480 with its corner at 10, 20. A 320 x 240 window leaves 320 and 240
  // free; half of each plus the corner gives 170 and 140.
  View->Rect = TRect{10, 20, 650, 500};
  Impl->FPlayerWidth = 320;
  Impl->FPlayerHeight = 240;
  int32_t left = -1, top = -1;
  Impl->GetPlayerFormPosition(left, top);
  EXPECT_EQ(left, 170);
  EXPECT_EQ(top, 140);
  UnregisterServiceFor(IsvcViewManager::IID, AppKey());
  Impl->GetPlayerFormPosition(left, top);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(top, 0);
  RegisterSingletonServiceFor(AppKey(), IsvcViewManager::IID, Manager->AsIInterface());
  // The service is not made by the fixture, so sizes set by hand must not stay behind for the next
  // test.
  Impl->FPlayerWidth = Impl->FPlayerHeight = 0;
}

TEST_F(EmbeddedPreviewTest, TheUserClosingTheWindowEndsThePreview) {
  MakeShow();
  ASSERT_TRUE(Service->CreatePreview(View.get(), Start(epsFromStart)));
  auto* qt = dynamic_cast<TQtStandardSlideShowPlayerWindow*>(Impl->PlaybackWindow());
  ASSERT_NE(qt, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return FirstTime() >= 0; }));
  // Closing the Qt form takes the path of a user's click. The checks that follow need no pumping:
  // the preview has ended by the time close() returns.
  qt->Form()->close();
  EXPECT_FALSE(Service->PreviewRunning());
  EXPECT_EQ(Types("view").back(), 2);
  Drain();
  EXPECT_EQ(Impl->PlaybackWindow(), nullptr);
}

// A photograph of 6000 x 4000, made once per run (it takes a while).
const std::string& LargePhotograph() {
  // Declared before file, whose initializer writes into this folder; both last until the process
  // exits, so the path stays usable for later calls.
  static test::TempDir dir{"preview-large"};
  static const std::string file = [] {
    const std::string f = dir / "large.jpg";
    QImage image(6000, 4000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 6000, 4000);
    gradient.setColorAt(0, Qt::darkCyan);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(image.rect(), gradient);
    // Ends painting before the image is read for saving.
    painter.end();
    image.save(QString::fromStdString(f), "JPEG", 90);
    return f;
  }();
  return file;
}

// The object of the window's copy that a preparation worker holds at the moment (queued or
// running); null when there is none.
IInitializable* PictureInPreparation(TfrmBasePlayerWindow* Window) {
  // A missing window counts as "nothing in preparation", so the caller may ask before the preview
  // has made one.
  TSlideShow* copy = Window ? Window->SlideShow() : nullptr;
  for (TSlideShowObject* o = copy ? copy->GetNextSlideShowObject(nullptr) : nullptr; o;
       o = copy->GetNextSlideShowObject(o))
    if (Ref<IInitializable> i = Query<IInitializable>(o->AsIInterface())) {
      // Read once, because a worker can change the state between the two comparisons.
      const int32_t state = i->GetInitState();
      // The reference ends with this scope and a bare pointer goes out, so the result is good only
      // as long as the window's copy exists.
      if (state == InitStateQueued || state == InitStateRunning) return i.get();
    }
  return nullptr;
}

// The user ends the preview (Escape, another page, closing the program) while its first picture,
// a photograph of 6000 x 4000, is still being prepared: from the wait for it, which runs the
// main thread's calls. The workers end before the copy goes; none of them touches it after.
TEST_F(EmbeddedPreviewTest, EndedWhileItsPhotographIsPreparedNothingTouchesTheFreedCopy) {
  const std::string& large = LargePhotograph();
  ASSERT_TRUE(std::filesystem::exists(large));
  auto* p = New<TPicSlideShowObject>();
  p->SetFilename(large);
  p->SetDuration(400);
  Doc->SlideShow()->Objects()->Add(p);
  // The main-thread call that ends the preview, asked again at each round of main-thread calls
  // until the photograph is in preparation; a round after the test finds the state gone.
  struct TCloser {
    std::function<void()> Run;
    bool Closed = false, CaughtRunning = false;
  };
  // The test alone owns the closer. Posted calls hold a weak pointer and do nothing once it is
  // gone, and Run captures a bare pointer, since a shared one stored inside the closer itself
  // would keep it alive for ever.
  auto closer = std::make_shared<TCloser>();
  const auto post = [weak = std::weak_ptr<TCloser>(closer)] {
    platform::GetDispatcher()->Post([weak] {
      if (auto c = weak.lock()) c->Run();
    });
  };
  closer->Run = [this, c = closer.get(), post] {
    IInitializable* picture = PictureInPreparation(Impl->PlaybackWindow());
    if (!picture) {
      // Asks again by a new post instead of looping here, which would keep the main thread from
      // getting on with the preview.
      post();
      return;
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Blocks the main thread until a worker has taken the picture, so that the close below meets a
    // preparation under way and not one still in the queue.
    while (picture->GetInitState() == InitStateQueued && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Must be read before ClosePreview, after which the copy and this picture may be gone.
    c->CaughtRunning = picture->GetInitState() == InitStateRunning;
    Service->ClosePreview();
    c->Closed = true;
  };
  // Posted before CreatePreview, because the wait inside that call already runs main-thread calls
  // and may end the preview before it returns.
  post();
  // The result is not looked at, since the preview may already be over when the call returns; the
  // closer's flags tell what happened.
  Service->CreatePreview(View.get(), Start(epsFromStart));
  ASSERT_TRUE(PumpUntil([&] { return closer->Closed; }));
  // Without this the test could pass with the close having come at a moment when no worker was
  // busy with the picture.
  EXPECT_TRUE(closer->CaughtRunning) << "the photograph was prepared before the preview ended";
  EXPECT_FALSE(Service->PreviewRunning());
  EXPECT_EQ(Types("view").back(), 2);
  Drain();
  EXPECT_EQ(Impl->PlaybackWindow(), nullptr);
}

TEST_F(EmbeddedPreviewTest, WithoutAnyPlayerWindowTheHalfMadePreviewEnds) {
  MakeShow();
  const MetaClass* saved = GetDefaultSlideShowPlayerClass();
  // The default class is shared by the process. Up to its restoring there are only EXPECTs, which
  // do not leave the test, so the saved class is put back even on a failure.
  SetDefaultSlideShowPlayerClass(nullptr);
  EXPECT_FALSE(Service->CreatePreview(View.get(), Start(epsFromStart)));
  SetDefaultSlideShowPlayerClass(saved);
  EXPECT_FALSE(Service->PreviewRunning());
  // The view gets the closing 2 after the 4 although no type 1 and no time ever came, so a
  // receiver must cope with an end without a start.
  EXPECT_EQ(Types("view"), (std::vector<int32_t>{4, 2}));
}

// ---- the settings

std::vector<uint8_t> Bytes(TMemoryStream& M) {
  const auto* p = static_cast<const uint8_t*>(M.Memory());
  return std::vector<uint8_t>(p, p + M.GetSize());
}

template <class P>
std::vector<uint8_t> Save(P& Properties) {
  TMemoryStream memory;
  {
    // The inner scope closes and frees the chunk stream before the memory below it is read.
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&memory, ssStreamCreate));
    EXPECT_TRUE(Properties.SaveToKVFStream(*kvf));
    kvf->Close();
  }
  return Bytes(memory);
}

bool Load(TDXPlayerQAProperties& P, const std::vector<uint8_t>& Data) {
  TMemoryStream memory;
  memory.WriteBuffer(Data.data(), static_cast<int32_t>(Data.size()));
  // Writing left the position at the end; reading has to begin at the first byte.
  memory.SetPosition(0);
  Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&memory, ssStreamOpenRead));
  return P.LoadFromKVFStream(*kvf);
}

// Writes the base's data and then a sub-chunk of its own bytes.
class TQAWriter : public TDXPlayerQAProperties {
 public:
  explicit TQAWriter(std::vector<uint8_t> ABytes) : Fields(std::move(ABytes)) {}
  // Calls TProperties directly and skips TDXPlayerQAProperties, whose own two fields would
  // otherwise be written as well. Fields then takes their place, which lets a test write
  // sub-chunks of any length.
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override {
    return TProperties::SaveToKVFStream(KVF) && SaveFields(KVF, [&] {
             for (uint8_t b : Fields) KVF.WriteByte(b);
           });
  }
  std::vector<uint8_t> Fields;
};

TEST(DXPlayerQAProperties, TwoBytesInAVersionZeroSubChunkAfterTheBaseAndLongerOnesStillLoad) {
  TDXPlayerQAProperties defaults;
  EXPECT_TRUE(defaults.FirstUse);
  EXPECT_FALSE(defaults.UseSoftwarePlayer);
  TDXPlayerQAProperties p;
  p.FirstUse = false;
  p.UseSoftwarePlayer = true;
  TQAWriter same({0, 1});
  // Compares the whole stream, which fixes the layout: after the base's data one byte for FirstUse
  // (0), then one for UseSoftwarePlayer (1).
  EXPECT_EQ(Save(p), Save(same));
  struct Case {
    const char* Name;
    // The row {1, 1, 7, 7, 7} loads from its first two bytes and the sevens are passed over; {0}
    // lacks the second byte and fails.
    std::vector<uint8_t> Fields;
    bool Loads;
    bool FirstUse, UseSoftwarePlayer;
  } cases[] = {
      {"as written", {0, 1}, true, false, true},
      {"a newer writer's longer sub-chunk", {1, 1, 7, 7, 7}, true, true, true},
      {"too short", {0}, false, true, false},
  };
  for (const Case& c : cases) {
    TQAWriter w(c.Fields);
    // Fresh for each case with the defaults true and false. The first row expects the opposite of
    // both, so it proves that both bytes were really read.
    TDXPlayerQAProperties read;
    EXPECT_EQ(Load(read, Save(w)), c.Loads) << c.Name;
    // After a failed load the fields are not checked, so the two values in the "too short" row
    // have no effect.
    if (!c.Loads) continue;
    EXPECT_EQ(read.FirstUse, c.FirstUse) << c.Name;
    EXPECT_EQ(read.UseSoftwarePlayer, c.UseSoftwarePlayer) << c.Name;
  }
}

}  // namespace
}  // namespace qb::test_embedded_preview
