// The layout designer's preview view on the offscreen platform, inside the program's units: zoom
// steps and the frame's layout, the grey canvas and the checkerboard, the preview list walk, the
// debounced redraw and the coalesced layout, the playback notifications and commands against a
// scripted preview service, the time field, the editor modes with their hint, movement paths in
// the temporary clipboard, saving and exporting a path, the raster switch and the viewer-only
// mode. Time is a manual clock; message boxes go to a scripted prompt service.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>

#include "common/TempFolders.h"
#include "controls/PromptService.h"
#include "core/Clock.h"
#include "core/ResultCodes.h"
#include "designbase/DesignerFinePictures.h"
#include "designbase/PreviewEditorObject.h"
#include "designer/PreviewListBuilder.h"
#include "designer/PreviewWindowView.h"
#include "document/Dependencies.h"
#include "document/SlideShowDocument.h"
#include "document/SlideShowProperties.h"
#include "editor/EditorProgramFixture.h"
#include "editor/SlideShowDocumentController.h"
#include "editor/SlideShowDocumentImp.h"
#include "editor/SlideShowViewController.h"
#include "editor/ViewManager.h"
#include "objects/PictureSlideShowObject.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "platform/Dispatcher.h"
#include "platform/zip/Zip.h"
#include "player/ui/WinPaintBox32.h"
#include "streams/services/TemporaryClipboard.h"

namespace qb {
namespace {

// A preview service that plays nothing: it records the calls and keeps the state the test sets.
class TFakePreview : public Implements<TInterfacedObject, IsvcEmbeddedPreview> {
 public:
  bool CreatePreview(IEmbeddedPlayback*, const TEmbeddedPreviewOptions& Options) override {
    Calls.push_back(Options.Start.StartType == epsFromFocused ? "create-focused" : "create");
    Running = true;
    Paused = false;
    return true;
  }
  void ClosePreview() override {
    Calls.push_back("close");
    Running = false;
  }
  void PausePreview() override {
    Calls.push_back("pause");
    Paused = true;
  }
  void ResumePreview() override {
    Calls.push_back("resume");
    Paused = false;
  }
  void SetPosition(int32_t Time) override { Position = Time; }
  int32_t GetPosition() override { return Position; }
  int32_t GetFirstBefore(int32_t) override { return 1000; }
  int32_t GetFirstAfter(int32_t) override { return 5000; }
  bool PreviewRunning() override { return Running; }
  bool PreviewPaused() override { return Paused; }
  void EnablePreviewEvents() override {}
  void DisablePreviewEvents() override {}
  void RegisterEmbeddedPreviewNotifySink(IEmbeddedPlaybackNotifySink*) override {}
  void UnregisterEmbeddedPreviewNotifySink(IEmbeddedPlaybackNotifySink*) override {}
  std::vector<std::string> Calls;
  bool Running = false;
  bool Paused = false;
  int32_t Position = 0;
};

class TTestPreviewView : public TPreviewWindowView {
 public:
  using TPreviewWindowView::TPreviewWindowView;
  bool EmbeddedPreview(Ref<IsvcEmbeddedPreview>& Service) override {
    Service = Fake;
    return Service != nullptr;
  }
  Ref<IsvcEmbeddedPreview> Fake;
};

class PreviewWindowViewTest : public test::EditorProgramTest {
 protected:
  PreviewWindowViewTest() : Prompts(Scripted) {
    Doc->DocumentNew();
    SetRatio(16, 9);
    View = std::make_unique<TTestPreviewView>();
    View->Fake = Ref<IsvcEmbeddedPreview>(FakeService.get());
    View->resize(900, 700);
    View->show();
    View->InitView();
    View->Init(Doc.get(), DocController.get());
    Settle();
  }
  ~PreviewWindowViewTest() override {
    View->DeInit();
    View->DeinitView();
    View.reset();
    if (Ref<ITemporaryClipboard> clip = GetTemporaryClipboard()) clip->SetObject(kTemporaryCopiedMovementPath, nullptr, true);
  }
  static void Settle() {
    for (int i = 0; i < 4; ++i)
      if (Ref<platform::IDispatcher> d = platform::GetDispatcher()) d->ProcessPending();
  }
  void SetRatio(int X, int Y) {
    auto* p = dynamic_cast<TSlideShowProperties*>(Doc->SlideShow()->Properties());
    p->SetRatioX(X);
    p->SetRatioY(Y);
  }
  std::string Jpeg(const std::string& Name, QColor Colour) {
    const std::string file = Dir.Dir("") + Name + ".jpg";
    if (!std::filesystem::exists(file)) {
      QImage image(160, 90, QImage::Format_RGB32);
      image.fill(Colour);
      EXPECT_TRUE(image.save(QString::fromStdString(file), "JPEG", 90));
    }
    return file;
  }
  TPicSlideShowObject* AddPicture(QColor Colour = Qt::darkBlue, double Size = 1.0) {
    auto* p = New<TPicSlideShowObject>();
    p->SetFilename(Jpeg("p" + std::to_string(Colour.rgb()), Colour));
    p->SetDuration(1000);
    if (Size < 1.0) {
      p->SetPlacement(TDoubleRect{0.5 - Size / 2, 0.5 - Size / 2, 0.5 + Size / 2, 0.5 + Size / 2});
      p->SetFillBackgroundMode(fbOff);
    }
    Doc->SlideShow()->Objects()->Add(p);
    return p;
  }
  Ref<TSlideShowViewController> Controller() {
    return Ref<TSlideShowViewController>(dynamic_cast<TSlideShowViewController*>(View->ViewController().get()));
  }
  void Focus(TSlideShowObject* O) {
    Ref<IInterfaceList<IInterface>> l = NewInterfaceList<IInterface>();
    l->Add(Ref<IInterface>(O->AsIInterface()));
    Controller()->SetSelectedItems(l.get(), 0);
    Controller()->SetFocused(O->AsIInterface());
    Settle();
    View->RequestLayoutNow(true);
  }
  test::TempDir Dir;
  ManualClock Clock{100000};
  ScopedClock ClockScope{Clock};
  controls::TScriptedPromptService Scripted;
  controls::TPromptServiceScope Prompts;
  Ref<TSlideShowDocument> Doc{New<TSlideShowDocument>()};
  Ref<TSlideShowDocumentController> DocController{New<TSlideShowDocumentController>(static_cast<IDocument*>(Doc.get()))};
  Ref<TFakePreview> FakeService{New<TFakePreview>()};
  std::unique_ptr<TTestPreviewView> View;
};

TEST_F(PreviewWindowViewTest, ZoomStepsAndTheirLimits) {
  struct Case {
    double From;
    bool In;
    double To;
  };
  const Case cases[] = {{-2.0, true, -1.5}, {-1.5, true, 1.0}, {1.0, true, 1.5},    {3.5, true, 4.0},
                        {4.0, true, 4.0},   {1.5, false, 1.0}, {1.0, false, -1.5}, {-1.5, false, -2.0},
                        {-999.5, false, -1000}, {-1000, false, -1000}};
  for (const Case& c : cases) {
    View->SetZoom(c.From);
    c.In ? View->ZoomInAction->trigger() : View->ZoomOutAction->trigger();
    EXPECT_EQ(View->Zoom(), c.To) << c.From << (c.In ? " in" : " out");
    EXPECT_FALSE(View->FitToWindow());
  }
  View->SetZoom(4.0);
  View->UpdateActions();
  EXPECT_FALSE(View->ZoomInAction->isEnabled());
  View->ZoomNormalAction->trigger();
  EXPECT_TRUE(View->FitToWindow());
  EXPECT_EQ(View->Zoom(), 1.0);
  // Below zero the scale is 1 / -zoom: -2 halves the frame against zoom 1.
  Focus(AddPicture());
  View->SetZoom(1.0);
  View->ZoomInAction->trigger();
  View->ZoomOutAction->trigger();  // 1.0, fit off
  View->RequestLayoutNow(true);
  const int fullWidth = View->EditorInfo().TargetObjectRect.Width();
  View->SetZoom(-2.0);
  View->RequestLayoutNow(true);
  EXPECT_NEAR(View->EditorInfo().TargetObjectRect.Width(), fullWidth / 2.0, 1.0);
}

TEST_F(PreviewWindowViewTest, TheFittedFrameHasTheShowsRatioAndIsCentred) {
  Focus(AddPicture());
  for (auto [rx, ry] : {std::pair{16, 9}, {4, 3}, {1, 2}}) {
    SetRatio(rx, ry);
    View->RequestLayoutNow(true);
    const TRect r = View->EditorInfo().TargetObjectRect;
    EXPECT_NEAR(r.Width() * double(ry) / rx, r.Height(), 1.0) << rx << ":" << ry;
    const QSize client = View->ScrollBox()->viewport()->size();
    EXPECT_NEAR(r.Left, client.width() - r.Right, 1) << rx << ":" << ry;
    EXPECT_NEAR(r.Top, client.height() - r.Bottom, 1) << rx << ":" << ry;
    EXPECT_EQ(View->OutputBitmap()->GetWidth(), r.Width());
    EXPECT_EQ(View->OutputBitmap()->GetHeight(), r.Height());
  }
}

TEST_F(PreviewWindowViewTest, ZoomedInTheScrollPositionsStayProportional) {
  Focus(AddPicture());
  View->SetZoom(2.5);
  View->ZoomInAction->trigger();  // 3.0
  View->RequestLayoutNow(true);
  QScrollBar* h = View->ScrollBox()->horizontalScrollBar();
  QScrollBar* v = View->ScrollBox()->verticalScrollBar();
  ASSERT_GT(h->maximum(), 0);
  ASSERT_GT(v->maximum(), 0);
  h->setValue(h->maximum() / 3);
  v->setValue(v->maximum() / 2);
  const double hr = double(h->value()) / h->maximum(), vr = double(v->value()) / v->maximum();
  View->resize(700, 600);
  View->RequestLayoutNow(true);
  EXPECT_NEAR(double(h->value()) / h->maximum(), hr, 0.01);
  EXPECT_NEAR(double(v->value()) / v->maximum(), vr, 0.01);
}

TEST_F(PreviewWindowViewTest, NothingSelectedShowsGreyOnlyASelectionTheCheckerboard) {
  TPicSlideShowObject* p = AddPicture(Qt::darkRed, 0.5);
  View->RequestLayoutNow(true);
  View->RedrawPreview();
  TBitmap32* canvas = View->PaintBox()->Buffer();
  ASSERT_GT(canvas->GetWidth(), 0);
  for (int y = 0; y < canvas->GetHeight(); y += 13)
    for (int x = 0; x < canvas->GetWidth(); x += 13) ASSERT_EQ(canvas->GetPixel(x, y), 0xFFE6E6E6u) << x << "," << y;

  Focus(p);
  View->RedrawPreview();
  TBitmap32* out = View->OutputBitmap();
  EXPECT_EQ(out->GetPixel(0, 0), 0xFFBFBFBFu);
  EXPECT_EQ(out->GetPixel(8, 0), 0x00FFFFFFu);
  EXPECT_EQ(out->GetPixel(8, 8), 0xFFBFBFBFu);
  // The picture in the middle of the frame reached the canvas.
  const TRect r = View->EditorInfo().TargetObjectRect;
  const TColor32 mid = canvas->GetPixel((r.Left + r.Right) / 2 + 3, (r.Top + r.Bottom) / 2 + 3);
  EXPECT_GT((mid >> 16) & 0xFF, 100u) << std::hex << mid;
  EXPECT_LT(mid & 0xFF, 60u) << std::hex << mid;
}

// A redraw leaves nothing of the canvas's old pixels: around the frame it clears, inside the frame
// the output lies over them (without a selection, with one, and with one zoomed in so that the
// frame is larger than the canvas).
TEST_F(PreviewWindowViewTest, ARedrawLeavesNothingOfTheOldCanvas) {
  TPicSlideShowObject* p = AddPicture(Qt::darkRed, 0.5);
  const TColor32 stale = 0xFF123456u;
  for (int round = 0; round < 3; ++round) {
    if (round == 1) Focus(p);
    if (round == 2) {
      View->SetZoom(2.5);
      View->ZoomInAction->trigger();
    }
    View->RequestLayoutNow(true);
    TBitmap32* canvas = View->PaintBox()->Buffer();
    ASSERT_GT(canvas->GetWidth(), 0);
    canvas->Clear(stale);
    View->RedrawPreview();
    canvas = View->PaintBox()->Buffer();
    int32_t left = 0;
    for (int32_t y = 0; y < canvas->GetHeight(); ++y)
      for (int32_t x = 0; x < canvas->GetWidth(); ++x) left += canvas->GetPixel(x, y) == stale ? 1 : 0;
    EXPECT_EQ(left, 0) << "round " << round;
  }
}

TEST_F(PreviewWindowViewTest, ThePreviewListStopsAtTenObjectsAndAtAnOpaqueFullFrame) {
  std::vector<TPicSlideShowObject*> small;
  // A picture that fills its border with an opaque colour hides everything behind it.
  TPicSlideShowObject* full = AddPicture(Qt::darkGreen);
  full->SetFillBackgroundMode(fbOn);
  full->SetFillColor(0xFF000000);
  for (int i = 0; i < 12; ++i) {
    small.push_back(AddPicture(QColor(i * 20, 40, 90), 0.3));
    small.back()->SetFillBackgroundMode(fbOff);
  }
  // The show plays its objects one after the other on one track: the walk goes from the focused
  // object back in time.
  TPreviewListOptions options;
  options.Width = 320;
  options.Height = 180;
  TPreviewList list;
  BuildPreviewList(small.back(), options, list);
  EXPECT_EQ(list.Count(), 10);
  EXPECT_EQ(list.Items(list.Count() - 1).SlideShowObject.get(), Query<ISlideShowObject>(small.back()->AsIInterface()).get());
  BuildPreviewList(small[1], options, list);
  ASSERT_EQ(list.Count(), 3);  // small[1], small[0], and the full frame that hides the rest
  EXPECT_EQ(list.Items(0).SlideShowObject.get(), Query<ISlideShowObject>(full->AsIInterface()).get());
  BuildPreviewList(nullptr, options, list);
  EXPECT_EQ(list.Count(), 0);
  // The view lists the same.
  Focus(small.back());
  EXPECT_EQ(View->PreviewObjects().Count(), 10);
}

TEST_F(PreviewWindowViewTest, ABurstOfRedrawsRedrawsOnceAndLayoutPostsLayOutOnce) {
  Focus(AddPicture());
  const int32_t before = View->RedrawCount();
  for (int i = 0; i < 8; ++i) {
    View->RequestRedraw(false);
    Clock.AdvanceMs(60);
    View->UpdateTimerTick();
  }
  EXPECT_EQ(View->RedrawCount(), before);
  for (int step : {100, 200, 140}) {  // 500 ms after the last request: not yet
    Clock.AdvanceMs(step);
    View->UpdateTimerTick();
  }
  EXPECT_EQ(View->RedrawCount(), before);
  Clock.AdvanceMs(50);
  View->UpdateTimerTick();
  EXPECT_EQ(View->RedrawCount(), before + 1);
  Clock.AdvanceMs(1000);
  View->UpdateTimerTick();
  EXPECT_EQ(View->RedrawCount(), before + 1);

  const int32_t layouts = View->LayoutCount();
  for (int i = 0; i < 10; ++i) View->RequestLayout();
  Settle();
  EXPECT_EQ(View->LayoutCount(), layouts + 1);
}

TEST_F(PreviewWindowViewTest, NotificationsOfThePreviewService) {
  for (int32_t type : {0, 1, 2, 3, 4}) EXPECT_EQ(View->Notify(type, 0), S_OK) << type;
  for (int32_t type : {-1, 5, 99}) EXPECT_EQ(View->Notify(type, 0), E_INVALIDARG) << type;
  View->Notify(kPreviewTimeChanged, 3723456);
  EXPECT_EQ(View->CurrentTimeLabel()->text().toStdString(), "62:03.456");
  Ref<IEmbeddedPlaybackNotifySink> sink = Query<IEmbeddedPlaybackNotifySink>(View->AsIfraView());
  ASSERT_TRUE(sink);
  EXPECT_EQ(sink->Notify(7, 0), E_INVALIDARG);
  EXPECT_TRUE(Query<IEmbeddedPlayback>(View->AsIfraView()));
  EXPECT_TRUE(Query<IFocusedNodeProvider>(View->AsIfraView()));
  EXPECT_EQ(View->AsIfraView()->GetCaption(), "Layoutdesigner");
}

TEST_F(PreviewWindowViewTest, F7StartsPausesAndResumesAndTheNavigationFollowsThePause) {
  TPicSlideShowObject* p = AddPicture();
  Focus(p);
  EXPECT_EQ(View->ActionStartPreview->shortcut(), QKeySequence(Qt::Key_F7));
  EXPECT_EQ(View->ActionStartPreviewHere->shortcut(), QKeySequence(Qt::Key_F6));
  View->UpdateToolbar();
  QAction* nav[] = {View->ActionJumpToNextObject, View->ActionJumpToPreviousObject, View->ActionNextFrame,
                    View->ActionPreviousFrame};
  for (QAction* a : nav) EXPECT_FALSE(a->isEnabled());
  View->ActionStartPreview->trigger();
  EXPECT_TRUE(View->ActionClosePreview->isVisible());
  EXPECT_EQ(View->ActionClosePreview->shortcut(), QKeySequence(Qt::Key_Escape));
  for (QAction* a : nav) EXPECT_FALSE(a->isEnabled()) << "running";
  View->ActionStartPreview->trigger();
  for (QAction* a : nav) EXPECT_TRUE(a->isEnabled()) << "paused";
  EXPECT_EQ(View->ActionStartPreview->toolTip().toStdString(), "Vorschau fortsetzen");
  // Frames step 40 ms and stop at 0; the jumps go where the service says.
  FakeService->Position = 60;
  View->ActionPreviousFrame->trigger();
  EXPECT_EQ(FakeService->Position, 20);
  View->ActionPreviousFrame->trigger();
  EXPECT_EQ(FakeService->Position, 0);
  View->ActionNextFrame->trigger();
  EXPECT_EQ(FakeService->Position, 40);
  View->ActionJumpToNextObject->trigger();
  EXPECT_EQ(FakeService->Position, 5000);
  View->ActionJumpToPreviousObject->trigger();
  EXPECT_EQ(FakeService->Position, 1000);
  View->ActionStartPreview->trigger();
  EXPECT_EQ(View->ActionStartPreview->toolTip().toStdString(), "Vorschau pausieren");
  View->ActionClosePreview->trigger();
  EXPECT_FALSE(View->ActionClosePreview->isVisible());
  EXPECT_TRUE(View->ActionClosePreview->shortcut().isEmpty());
  View->ActionStartPreviewHere->trigger();
  EXPECT_EQ(FakeService->Calls, (std::vector<std::string>{"create", "pause", "resume", "close", "create-focused"}));
}

TEST_F(PreviewWindowViewTest, TheTimeFieldAppliesOnlyOnEnterLeaveOrSpin) {
  TPicSlideShowObject* p = AddPicture();
  TTimeRect* key = p->GetMoveable()->Add();
  key->SetTime(1000);
  Focus(p);
  ASSERT_TRUE(View->TimeEdit());
  // Typing alone: the change event comes, nothing is applied.
  View->TimeEdit()->setValue(3.0);
  EXPECT_EQ(p->GetMoveable()->LastTime(), 1000);
  for (auto [typed, ms] : {std::pair{2.01, 2010.0}, {1.504, 1500.0}}) {
    View->AllowTimeEditChange();
    View->TimeEdit()->setValue(typed);
    ASSERT_EQ(p->GetMoveable()->Count(), 2);
    EXPECT_EQ(p->GetMoveable()->LastTime(), ms) << typed;
  }
}

TEST_F(PreviewWindowViewTest, PanningOnAPictureWithoutCameraPanIsRefusedWithTheClassCaptions) {
  TPicSlideShowObject* p = AddPicture();
  Focus(p);
  View->PanningEditorAction->setEnabled(true);
  View->PanningEditorAction->trigger();
  EXPECT_EQ(View->EditorMode(), emMoving);
  ASSERT_EQ(Scripted.Requests.size(), 1u);
  const std::string text = Scripted.Requests[0].Text;
  EXPECT_EQ(Scripted.Requests[0].DlgType, mtInformation);
  EXPECT_NE(text.find("unterstützt keinen Kameraschwenk"), std::string::npos) << text;
  EXPECT_NE(text.find(GetSupportingClassCaptions(IMoveable::IID, ", ", "\"")), std::string::npos) << text;
  EXPECT_NE(GetSupportingClassCaptions(IMoveable::IID, ", ", "\"").find("\", \""), std::string::npos);
  EXPECT_TRUE(View->MovingEditorAction->isChecked());
  // The mode hint goes 2000 ms after it was shown.
  View->ShowEditorModeHint(true);
  EXPECT_FALSE(View->EditorModePanel()->isHidden());
  EXPECT_NE(View->EditorModePanel()->text().toStdString().find("Kameraschwenk festlegen"), std::string::npos);
  Clock.AdvanceMs(1999);
  View->EditorModeTimerTick();
  EXPECT_FALSE(View->EditorModePanel()->isHidden());
  Clock.AdvanceMs(1);
  View->EditorModeTimerTick();
  EXPECT_TRUE(View->EditorModePanel()->isHidden());
}

TEST_F(PreviewWindowViewTest, PathsAreCopiedThroughTheTemporaryClipboardAndTheLastMarkResets) {
  TPicSlideShowObject* a = AddPicture(Qt::darkBlue);
  TPicSlideShowObject* b = AddPicture(Qt::darkRed);
  for (double t : {800.0, 1600.0}) a->GetMoveable()->Add()->SetTime(t);
  Focus(a);
  EXPECT_FALSE(View->ClipboardHasMovePath());
  View->CopyMovePathToClipboard();
  ASSERT_TRUE(View->ClipboardHasMovePath());
  auto* copied = dynamic_cast<TMovementPath*>(GetTemporaryClipboard()->GetObject(kTemporaryCopiedMovementPath, nullptr));
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->TimeToValue()->Count(), 3);
  // A second view finds the same copy by name.
  {
    TTestPreviewView second;
    EXPECT_TRUE(second.ClipboardHasMovePath());
  }
  Focus(b);
  View->InsertMovePathFromClipboard();
  EXPECT_EQ(b->GetMoveable()->Count(), 3);
  EXPECT_EQ(b->GetMoveable()->LastTime(), 1600);

  // Deleting the only mark gives the object its default path.
  TPicSlideShowObject* c = AddPicture(Qt::darkGreen, 0.2);
  Focus(c);
  ASSERT_EQ(c->GetMoveable()->Count(), 1);
  View->DeletePointAction->setEnabled(true);
  View->DeletePointAction->trigger();
  ASSERT_EQ(c->GetMoveable()->Count(), 1);
  EXPECT_NEAR(c->GetPlacement().Right - c->GetPlacement().Left, 1.0, 1e-9);
}

TEST_F(PreviewWindowViewTest, SavingAndExportingAPathPreset) {
  TPicSlideShowObject* p = AddPicture();
  p->GetMoveable()->Add()->SetTime(1200);
  Focus(p);
  const std::string folder = Dir.Dir("preset");
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/Mein Pfad.kmp";
  ASSERT_TRUE(View->SaveMovementPathToFile(file));
  Owned<TCombinedMovementPath> loaded(New<TCombinedMovementPath>());
  ASSERT_TRUE(loaded->LoadFromFile(file));
  EXPECT_EQ(loaded->MovementPath()->TimeToValue()->Count(), 2);
  EXPECT_TRUE(Scripted.Requests.empty());

  const std::string archive = Dir.Dir("") + "export.kvFennickMovementPaths";
  ASSERT_TRUE(View->ExportMovementPathFolder(folder, archive));
  platform::TZipReader zip(archive);
  EXPECT_EQ(zip.Names(), std::vector<std::string>{"Mein Pfad.kmp"});
  // An empty folder packs nothing.
  EXPECT_FALSE(View->ExportMovementPathFolder(Dir.Dir("empty"), Dir.Dir("") + "empty.zip"));

  // A file that cannot be written is reported, not passed off as saved.
  const std::string bad = Dir.Dir("") + "no-such-folder/x.kmp";
  EXPECT_FALSE(View->SaveMovementPathToFile(bad));
  ASSERT_EQ(Scripted.Requests.size(), 1u);
  EXPECT_EQ(Scripted.Requests[0].DlgType, mtError);
  EXPECT_EQ(Scripted.Requests[0].Text, "Die Datei \"" + bad + "\" kann nicht gespeichert werden.");
}

TEST_F(PreviewWindowViewTest, TheRasterSwitchIsStoredInTheSettings) {
  TSlideShowPreviewWindowProperties* s = PreviewWindowProperties();
  ASSERT_TRUE(s);
  const bool before = s->ShowRaster;
  View->EnableRasterAction->trigger();
  EXPECT_EQ(s->ShowRaster, !before);
  EXPECT_EQ(View->Raster().Enabled, !before);
  View->EnableRasterAction->trigger();
  EXPECT_EQ(s->ShowRaster, before);
}

// A view manager that holds no views: the view hears its layout channel through it.
class TEmptyViewManager : public TsvcViewManager {
  QB_CLASS(TEmptyViewManager, TsvcViewManager)
 public:
  int32_t LayoutFormat() override { return 1; }
  int32_t LayoutVersion() override { return 1; }
};

TEST_F(PreviewWindowViewTest, DockingResizingOrANewLayoutClosesARunningPreview) {
  Focus(AddPicture());
  Ref<TEmptyViewManager> manager(New<TEmptyViewManager>());
  View->AdviseViewManager(manager->AsIInterface());
  struct Case {
    INotificationBroker* Broker;
    const char* Channel;
  };
  const Case cases[] = {{View->GetNotificationBroker().get(), "ViewDocking"},
                        {View->GetNotificationBroker().get(), "ViewResizing"},
                        {manager->GetNotificationBroker().get(), "ViewManagerLayoutChanged"}};
  for (const Case& c : cases) {
    FakeService->Running = true;
    c.Broker->Notify(c.Channel, nullptr, nullptr);
    EXPECT_FALSE(FakeService->Running) << c.Channel;
  }
  View->AdviseViewManager(nullptr);
  FakeService->Running = true;
  View->GetNotificationBroker()->Notify("ViewDocking", nullptr, nullptr);
  EXPECT_TRUE(FakeService->Running);
  FakeService->Running = false;
}

TEST_F(PreviewWindowViewTest, AChangeFromElsewhereReleasesTheObjectsPreviewOneThroughTheViewKeepsIt) {
  TPicSlideShowObject* p = AddPicture(Qt::darkBlue, 0.5);
  Focus(p);
  View->RedrawPreview();
  Ref<IVisible> visible = Query<IVisible>(p->AsIInterface());
  ASSERT_TRUE(visible->PreviewInitialized());
  p->Change(UpdateItemMoreSet(uimMoveableChanged), View.get());
  Settle();
  EXPECT_TRUE(visible->PreviewInitialized());
  p->Change(UpdateItemMoreSet(uimMoveableChanged), nullptr);
  Settle();
  EXPECT_FALSE(visible->PreviewInitialized());
}

TEST_F(PreviewWindowViewTest, ACompositeIsListedThroughItsComponentsAndAPasteChangesOnlyItsFocusedOne) {
  TPicSlideShowObject* source = AddPicture(Qt::darkBlue, 0.4);
  for (double t : {800.0, 1600.0}) source->GetMoveable()->Add()->SetTime(t);
  auto* composite = New<TPictureSlideShowObject>();
  composite->SetFilename(Jpeg("composite", Qt::darkCyan));
  composite->SetDuration(1000);
  Doc->SlideShow()->Objects()->Add(composite);
  Ref<ISlideShowObject> compositeIntf = Query<ISlideShowObject>(composite->AsIInterface());

  TPreviewListOptions options;
  options.Width = 320;
  options.Height = 180;
  TPreviewList list;
  BuildPreviewList(compositeIntf.get(), options, list);
  int components = 0;
  for (const TPreviewItem& item : list.List())
    if (item.Composite.get() == compositeIntf.get()) {
      ++components;
      EXPECT_TRUE(item.CompositePath);
      EXPECT_FALSE(Query<IComposite>(item.SlideShowObject));
    }
  EXPECT_GE(components, 2);  // the picture and the caption (the sound is not visible)

  Focus(source);
  View->CopyMovePathToClipboard();
  Focus(composite);
  TSlideShowObject* picture = composite->PictureComponent();
  ASSERT_EQ(Query<IInterface>(View->FocusedInternal()).get(), Query<IInterface>(picture->AsIInterface()).get());
  const int32_t captionKeys = composite->TextComponent()->MoveBounds()->Count();
  View->InsertMovePathFromClipboard();
  EXPECT_EQ(composite->PictureComponent()->GetMoveable()->Count(), 3);
  EXPECT_EQ(composite->TextComponent()->MoveBounds()->Count(), captionKeys);
}

TEST_F(PreviewWindowViewTest, InPanningModeTheCaptionsOfACompositeAreNotDrawn) {
  auto* composite = New<TPictureSlideShowObject>();
  composite->SetFilename(Jpeg("panned", Qt::darkCyan));
  composite->SetDuration(1000);
  Doc->SlideShow()->Objects()->Add(composite);
  Query<IText>(composite->TextComponent()->AsIInterface())->SetText("Hafen am Abend");
  Focus(composite);
  Ref<IVisible> caption = Query<IVisible>(composite->TextComponent()->AsIInterface());
  Ref<IVisible> picture = Query<IVisible>(composite->PictureComponent()->AsIInterface());
  ASSERT_TRUE(caption && picture);
  // Moving: the caption is drawn with the picture.
  View->RedrawPreview();
  EXPECT_TRUE(caption->PreviewInitialized());
  EXPECT_TRUE(picture->PreviewInitialized());
  // Panning the picture's camera: the caption stays out of the frame, the picture is drawn.
  View->UpdateToolbar();
  ASSERT_TRUE(View->PanningEditorAction->isEnabled());
  View->PanningEditorAction->trigger();
  ASSERT_EQ(View->EditorMode(), emPanning);
  caption->DeInitPreview();
  picture->DeInitPreview();
  View->RedrawPreview();
  EXPECT_FALSE(caption->PreviewInitialized());
  EXPECT_TRUE(picture->PreviewInitialized());
  // Back to moving, it is drawn again.
  View->MovingEditorAction->trigger();
  ASSERT_EQ(View->EditorMode(), emMoving);
  View->RedrawPreview();
  EXPECT_TRUE(caption->PreviewInitialized());
}

// The layer of pictures drawn at the screen's pixels takes a designer's picture drawn into one of
// its canvases where the screen has more than one pixel per unit, at its place on the buffer
// (the canvas's offset added), once for one place; elsewhere the picture goes into the canvas.
TEST_F(PreviewWindowViewTest, TheFineLayerTakesTheDesignersPicturesOfItsCanvasesOnce) {
  const struct {
    const char* What;
    double Ratio;
    int Canvas;  // 0 the buffer, 1 the output laid on it at (10, 20), 2 none of the layer's
    const char* Name;
    bool Drawn;  // into the canvas
    TRect Item;  // the layer's item (empty: none)
  } cases[] = {{"one pixel per unit", 1.0, 0, "Smooth", true, {}},
               {"the buffer", 2.0, 0, "Smooth", false, {30, 40, 43, 53}},
               {"the output", 2.0, 1, "Smooth", false, {40, 60, 53, 73}},
               {"ratio 1.5", 1.5, 1, "RotationGrip", false, {40, 60, 53, 73}},
               {"another canvas", 2.0, 2, "Smooth", true, {}},
               {"the lock", 2.0, 0, "MoveRectEditorLock", false, {30, 40, 41, 53}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.What);
    Ref<IBitmap32> canvases[3];
    for (Ref<IBitmap32>& c : canvases) {
      c = CreateInterfaceOf<IBitmap32>();
      c->SetSize(100, 100);
      c->Clear(0xFF000000u);
    }
    TDesignerFineLayer layer;
    layer.Reset(k.Ratio);
    layer.AddCanvas(canvases[0].get(), TPoint{});
    layer.AddCanvas(canvases[1].get(), TPoint{10, 20});
    {
      const TDesignerFineLayer::TScope scope(&layer);
      ASSERT_TRUE(DrawDesignerPicture(canvases[k.Canvas].get(), 30, 40, k.Name));
      // The same place again through the buffer: kept once.
      if (k.Canvas == 1) (void)DrawDesignerPicture(canvases[0].get(), 40, 60, k.Name);
    }
    int drawn = 0;
    for (int32_t y = 0; y < 100; ++y)
      for (int32_t x = 0; x < 100; ++x) drawn += canvases[k.Canvas]->GetPixel(x, y) != 0xFF000000u;
    EXPECT_EQ(drawn > 0, k.Drawn);
    ASSERT_EQ(layer.Items().size(), k.Item.IsEmpty() ? 0u : 1u);
    if (k.Item.IsEmpty()) continue;
    EXPECT_EQ(layer.Items()[0].Rect, k.Item);
    EXPECT_EQ(layer.Items()[0].Picture->GetWidth(), 2 * k.Item.Width());
  }
  EXPECT_FALSE(DrawDesignerPicture(nullptr, 0, 0, "NoSuchPicture"));
}

// On a screen with more than one pixel per unit (the test program run again with
// QT_SCALE_FACTOR=2 and 1.5) the focused picture's key points are left out of the buffer and drawn
// over it at the screen's pixels from their pictures drawn twice as fine, in places of 13 x 13
// units; at one pixel per unit they are drawn into the buffer as ever.
TEST_F(PreviewWindowViewTest, KeyPointsAreDrawnAtTheScreensPixels) {
  TPicSlideShowObject* p = AddPicture(Qt::darkBlue, 0.5);
  for (double t : {800.0, 1600.0}) {
    TTimeRect* key = p->GetMoveable()->Add();
    key->SetTime(t);
    key->SetValue(TVector2Df{t / 2400.0, 0.5});  // inside the frame, apart
  }
  Focus(p);
  View->RedrawPreview();
  const qreal ratio = View->PaintBox()->devicePixelRatioF();
  const std::vector<TDesignerFineLayer::TItem>& items = View->FineLayer().Items();
  if (ratio <= 1.0) {
    EXPECT_TRUE(items.empty());
    return;
  }
  ASSERT_FALSE(items.empty());
  const QImage shot = View->PaintBox()->grab().toImage();
  int seen = 0;
  for (auto it = items.begin(); it != items.end(); ++it) {
    const TDesignerFineLayer::TItem& item = *it;
    SCOPED_TRACE(std::to_string(item.Rect.Left) + "," + std::to_string(item.Rect.Top));
    // Key points in the same place: the last one drawn shows.
    if (std::any_of(it + 1, items.end(), [&](const TDesignerFineLayer::TItem& I) { return I.Rect == item.Rect; }))
      continue;
    EXPECT_EQ(item.Picture->GetWidth(), 2 * item.Rect.Width());
    EXPECT_EQ(item.Picture->GetHeight(), 2 * item.Rect.Height());
    // The middle of the place shows the finer picture's middle, which the buffer does not have.
    const TColor32 want = item.Picture->GetPixel(item.Picture->GetWidth() / 2, item.Picture->GetHeight() / 2);
    const double cx = (item.Rect.Left + item.Rect.Right) / 2.0, cy = (item.Rect.Top + item.Rect.Bottom) / 2.0;
    const QPoint at(int(cx * ratio), int(cy * ratio));
    if (!shot.rect().contains(at)) continue;  // a key point beyond the canvas's edge
    ++seen;
    const QRgb got = shot.pixel(at);
    EXPECT_NEAR(qRed(got), int((want >> 16) & 0xFF), 8);
    EXPECT_NEAR(qGreen(got), int((want >> 8) & 0xFF), 8);
    EXPECT_NEAR(qBlue(got), int(want & 0xFF), 8);
  }
  EXPECT_GT(seen, 0);
}

// With decoding in the background, pictures whose preview decodes on the worker.
class PreviewDecodedElsewhereTest : public PreviewWindowViewTest {
 protected:
  PreviewDecodedElsewhereTest() { View->SetDecodeInBackground(true); }
  TPictureSlideShowObject* AddComposite(const std::string& Name, QColor Colour) {
    auto* composite = New<TPictureSlideShowObject>();
    composite->SetFilename(Jpeg(Name, Colour));
    composite->SetDuration(1000);
    Doc->SlideShow()->Objects()->Add(composite);
    return composite;
  }
  // What the canvas shows in the middle of the frame.
  TColor32 Middle() {
    const TRect r = View->EditorInfo().TargetObjectRect;
    return View->PaintBox()->Buffer()->GetPixel((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  static bool Near(TColor32 Pixel, QColor Colour) {
    return std::abs(int((Pixel >> 16) & 0xFF) - Colour.red()) < 24 && std::abs(int((Pixel >> 8) & 0xFF) - Colour.green()) < 24 &&
           std::abs(int(Pixel & 0xFF) - Colour.blue()) < 24;
  }
  void Finish() {
    View->WaitForPreviewDecoder();
    Settle();
  }
};

TEST_F(PreviewDecodedElsewhereTest, QuickFocusChangesEndWithTheLastFocusedPictureShown) {
  const QColor colours[] = {Qt::darkRed, Qt::darkGreen, Qt::darkYellow, Qt::darkBlue};
  std::vector<TPictureSlideShowObject*> pictures;
  for (const QColor& c : colours) pictures.push_back(AddComposite("quick" + std::to_string(c.rgb()), c));
  // Each focus asks for its picture; none is waited for.
  for (TPictureSlideShowObject* p : pictures) Focus(p);
  TPictureSlideShowObject* last = pictures.back();
  Ref<IVisible> shown = Query<IVisible>(last->PictureComponent()->AsIInterface());
  Finish();
  EXPECT_EQ(View->PendingPreviewDecodes(), 0);
  EXPECT_TRUE(shown->PreviewInitialized());
  EXPECT_TRUE(Near(Middle(), colours[3])) << std::hex << Middle();
  // The first ones left the preview list: what their decoding made was not installed.
  int left = 0;
  for (int i = 0; i < 2; ++i) {
    ISlideShowObject* component = Query<ISlideShowObject>(pictures[i]->PictureComponent()->AsIInterface()).get();
    if (View->PreviewObjects().IndexOf(component) >= 0) continue;
    ++left;
    EXPECT_FALSE(Query<IVisible>(pictures[i]->PictureComponent()->AsIInterface())->PreviewInitialized()) << i;
  }
  EXPECT_GT(left, 0);
}

TEST_F(PreviewDecodedElsewhereTest, UntilItsDecodingArrivesThePictureIsLeftOutThenDrawn) {
  TPictureSlideShowObject* p = AddComposite("arrives", Qt::darkRed);
  Focus(p);
  View->RedrawPreview();
  Ref<IVisible> visible = Query<IVisible>(p->PictureComponent()->AsIInterface());
  // Asked once (a redraw before it arrives does not ask again); its result arrives only through
  // the dispatcher: nothing of the picture yet, the frame shows the checkerboard of a selection.
  // Focusing processes the dispatcher's pending work, so on a busy machine the worker can finish
  // and its result arrive before this point; the frame before arrival is checked when it has not.
  EXPECT_LE(View->PendingPreviewDecodes(), 1);
  if (View->PendingPreviewDecodes() == 1) {
    EXPECT_FALSE(visible->PreviewInitialized());
    EXPECT_FALSE(Near(Middle(), Qt::darkRed)) << std::hex << Middle();
  }
  Finish();
  EXPECT_TRUE(visible->PreviewInitialized());
  EXPECT_TRUE(Near(Middle(), Qt::darkRed)) << std::hex << Middle();
  // A change from elsewhere releases the preview: it is decoded again and drawn again.
  p->Change(UpdateItemMoreSet(uimMoveableChanged), nullptr);
  Settle();
  View->RedrawPreview();
  Finish();
  EXPECT_TRUE(visible->PreviewInitialized());
  EXPECT_TRUE(Near(Middle(), Qt::darkRed)) << std::hex << Middle();
}

TEST_F(PreviewDecodedElsewhereTest, ADecodingOfThePictureBeforeItsChangeIsNotInstalled) {
  TPictureSlideShowObject* p = AddComposite("before", Qt::darkRed);
  Focus(p);
  // The old file's decoding is done and on its way to the main thread when the file changes.
  View->WaitForPreviewDecoder();
  p->SetFilename(Jpeg("after", Qt::darkGreen));
  p->Change(UpdateItemMoreSet(uimMoveableChanged), nullptr);
  Finish();
  View->RedrawPreview();
  Finish();
  EXPECT_TRUE(Query<IVisible>(p->PictureComponent()->AsIInterface())->PreviewInitialized());
  EXPECT_TRUE(Near(Middle(), Qt::darkGreen)) << std::hex << Middle();
}

TEST_F(PreviewDecodedElsewhereTest, ADeletedObjectsDecodingIsDroppedWhenItArrives) {
  AddComposite("stays", Qt::darkGreen);
  TPictureSlideShowObject* gone = AddComposite("goes", Qt::darkRed);
  Focus(gone);
  View->RedrawPreview();
  // Focusing runs the dispatcher's pending work, so on a busy machine the decoding asked for then
  // may have arrived already: a change of the picture releases its preview and the redraw asks
  // again, with nothing run in between.
  if (View->PendingPreviewDecodes() == 0) {
    gone->Change(UpdateItemMoreSet(uimMoveableChanged), nullptr);
    View->RedrawPreview();
  }
  // Deleted before its decoding has arrived (it arrives only through the dispatcher).
  ASSERT_EQ(View->PendingPreviewDecodes(), 1);
  ASSERT_EQ((*Doc->SlideShow()->Objects())[Doc->SlideShow()->Objects()->Count() - 1], gone);
  Doc->SlideShow()->Objects()->Delete(Doc->SlideShow()->Objects()->Count() - 1);
  Finish();
  EXPECT_EQ(View->PendingPreviewDecodes(), 0);
  View->RedrawPreview();
  Finish();
}

// A show moved with its pictures ("trip" saved with "trip/pics", the folder then renamed
// elsewhere): the stored names lead to where the show was made, and the preview draws each
// picture from where the program finds it, as the players play it, never the missing-file frame;
// decoded in the background and at once, a picture of its own and one with a caption.
TEST_F(PreviewDecodedElsewhereTest, AMovedShowsPicturesAreDrawnFromWhereTheyWent) {
  const std::string moved = Dir.Dir("home/bob/journey");
  std::filesystem::create_directories(moved + "pics");
  Doc->SlideShow()->SetFilename(moved + "trip.kfd");
  const std::string made = "/home/qb-gone-ann/trip/pics/";  // where the show was made
  const struct {
    bool Background, Composite;
    QColor Colour;
  } cases[] = {
      {true, true, Qt::darkRed},
      {false, true, Qt::darkGreen},
      {true, false, Qt::darkYellow},
      {false, false, Qt::darkCyan},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Background ? "decoded in the background" : "decoded at once") +
                 (c.Composite ? ", with a caption" : ", a picture alone"));
    const std::string name = "moved" + std::to_string(n++) + ".jpg";
    QImage image(160, 90, QImage::Format_RGB32);
    image.fill(c.Colour);
    ASSERT_TRUE(image.save(QString::fromStdString(moved + "pics/" + name), "JPEG", 90));
    View->SetDecodeInBackground(c.Background);
    TSlideShowObject* object = nullptr;
    if (c.Composite) {
      auto* composite = New<TPictureSlideShowObject>();
      composite->SetFilename(made + name);
      object = composite;
    } else {
      auto* picture = New<TPicSlideShowObject>();
      picture->SetFilename(made + name);
      object = picture;
    }
    object->SetDuration(1000);
    Doc->SlideShow()->Objects()->Add(object);
    Focus(object);
    View->RedrawPreview();
    Finish();
    View->RedrawPreview();
    EXPECT_TRUE(Near(Middle(), c.Colour)) << std::hex << Middle();
  }
}

class PreviewViewerOnlyTest : public test::EditorProgramTest {};

TEST_F(PreviewViewerOnlyTest, ShowsAndPlaysButEditsNothing) {
  {
    TSlideShowPreviewWindowProperties* s = PreviewWindowProperties();
    ASSERT_TRUE(s);
    s->ViewerOnly = true;
    Ref<TSlideShowDocument> doc(New<TSlideShowDocument>());
    doc->DocumentNew();
    Ref<TSlideShowDocumentController> dc(New<TSlideShowDocumentController>(static_cast<IDocument*>(doc.get())));
    auto* p = New<TPicSlideShowObject>();
    doc->SlideShow()->Objects()->Add(p);
    Ref<TFakePreview> fake(New<TFakePreview>());
    TTestPreviewView view;
    view.Fake = Ref<IsvcEmbeddedPreview>(fake.get());
    view.resize(640, 480);
    view.show();
    view.InitView();
    view.Init(doc.get(), dc.get());
    EXPECT_TRUE(view.ViewerOnly());
    EXPECT_TRUE(view.Toolbar()->isHidden());
    EXPECT_TRUE(view.PreviewToolbar()->isHidden());
    const double before = p->GetPlacement().Left;
    view.PaintBoxMouseDown(320, 240, ShiftState({ssLeft}));
    view.PaintBoxMouseMove(400, 240, ShiftState({ssLeft}));
    view.PaintBoxMouseUp(400, 240, ShiftState({ssLeft}));
    EXPECT_EQ(p->GetPlacement().Left, before);
    view.UpdateToolbar();
    view.ActionStartPreview->trigger();
    EXPECT_EQ(fake->Calls, std::vector<std::string>{"create"});
    // Docked elsewhere, floated and docked back, the toolbars stay hidden.
    QMainWindow site;
    auto* left = new QDockWidget(QStringLiteral("links"), &site);
    auto* right = new QDockWidget(QStringLiteral("rechts"), &site);
    site.addDockWidget(Qt::LeftDockWidgetArea, left);
    site.addDockWidget(Qt::RightDockWidgetArea, right);
    site.resize(1000, 700);
    site.show();
    const std::function<void()> moves[] = {[&] { left->setWidget(&view); },
                                           [&] { right->setWidget(&view); },
                                           [&] { right->setFloating(true); },
                                           [&] { right->setFloating(false); }};
    for (const auto& move : moves) {
      move();
      view.show();
      view.GetNotificationBroker()->Notify("ViewDocking", nullptr, nullptr);
      view.UpdateToolbar();
      QApplication::processEvents();
      EXPECT_FALSE(view.isHidden());
      EXPECT_TRUE(view.Toolbar()->isHidden());
      EXPECT_TRUE(view.PreviewToolbar()->isHidden());
      EXPECT_FALSE(view.Toolbar()->isVisible());
      EXPECT_FALSE(view.PreviewToolbar()->isVisible());
    }
    right->setWidget(nullptr);
    view.setParent(nullptr);
    view.DeInit();
    view.DeinitView();
    s->ViewerOnly = false;
  }
}

}  // namespace
}  // namespace qb
