// The embedded preview on an X server (run under xvfb-run): the editor's document of three
// 12-megapixel photographs plays in the software player window inside a 640 x 480 host widget;
// a sink hears start, time, pause and end; a screenshot of the host is taken while the first
// photograph shows; after the show's end the service is idle again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QtTest/QTest>

#include <chrono>
#include <filesystem>
#include <iostream>

#include "app/ProgramUnits.h"
#include "common/AppEnvironment.h"
#include "common/QtApplicationEnvironment.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "document/SlideShow.h"
#include "editor/EmbeddedPreview.h"
#include "editor/SlideShowDocumentImp.h"
#include "editor/ClassKeys.h"
#include "editor/ViewManager.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "platform/ui/QtDispatcher.h"
#include "player/ui/StandardPlayerWindow.h"

QB_QT_TEST_APPLICATION("qb_editor_preview_xvfb")

namespace qb {
namespace {

// A host that gives its whole client area to the preview.
class THost : public Implements<TInterfacedObject, IEmbeddedPlayback> {
 public:
  // Keeps a plain pointer and does not own the widget, which must outlive this object. In the test
  // the window holding the widget is declared earlier and so is destroyed later.
  explicit THost(QWidget* AWidget) : Widget(AWidget) {}
  HResult GetHost(QWidget*& Host) override {
    Host = Widget;
    return S_OK;
  }
  HResult GetPlaybackRect(TRect& R) override {
    // Measured anew at each call and relative to the widget itself, so its position in the window
    // does not enter: here 0, 0, 640, 480.
    R = TRect{0, 0, Widget->width(), Widget->height()};
    return S_OK;
  }
  QWidget* Widget;
};

class TRecordingSink : public Implements<TInterfacedObject, IEmbeddedPlaybackNotifySink> {
 public:
  HResult Notify(int32_t NotifyType, int32_t Param) override {
    Notes.emplace_back(NotifyType, Param);
    // The newest value of type 0 is kept apart so that the wait for a show time need not search
    // the notes.
    if (NotifyType == 0) LastTime = Param;
    return S_OK;
  }
  bool WantsNotifications() override { return true; }
  void SinkReleased() override {}
  bool Has(int32_t Type) const {
    for (const auto& n : Notes)
      if (n.first == Type) return true;
    return false;
  }
  std::vector<std::pair<int32_t, int32_t>> Notes;
  // Below any show time, so a wait for 700 cannot succeed before the first note of type 0.
  int32_t LastTime = -1;
};

// The main application's view manager, without views.
class TNoViewsManager : public TsvcViewManager {
  QB_CLASS(TNoViewsManager, TsvcViewManager)
 public:
  int32_t LayoutFormat() override { return 1; }
  int32_t LayoutVersion() override { return 1; }
};

// A photograph-like picture: a sky gradient over a meadow with a sun.
void WritePhoto(const std::string& File, QColor Sky, QColor Ground) {
  QImage image(4000, 3000, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, 1800);
  sky.setColorAt(0, Sky.lighter(150));
  sky.setColorAt(1, Sky);
  // A new QImage holds undefined pixels. The two rectangles cover it fully, as 1800 and 1200 rows
  // make up the 3000.
  p.fillRect(0, 0, 4000, 1800, sky);
  p.fillRect(0, 1800, 4000, 1200, Ground);
  p.setBrush(QColor(255, 220, 80));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPoint(2900, 700), 380, 380);
  // The painter has to let go of the image before it is saved.
  p.end();
  // A failure here leaves only this function; the calling test runs on.
  ASSERT_TRUE(image.save(QString::fromStdString(File), "JPEG", 88));
}

// Done is asked before the clock, so a condition that already holds succeeds without handling an
// event. False means that the time ran out.
bool PumpUntil(const std::function<bool()>& Done, int Seconds = 240) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

TEST(EmbeddedPreviewOnScreen, APhotographShowPlaysInsideTheHostAndEnds) {
  test::AppEnvironment env;
  TProgramUnitScope program(platform::QtDispatcherUnit);
  UnitScope windows{&PlayerWindowsUnit};
  GetAfterInitialization()->RunList(true);
  // Set before the preview is created; the check of the playback window's class below relies on
  // it.
  DXPlayerQAProperties()->UseSoftwarePlayer = true;

  Ref<IMainApplication> app = GetMainApplication();
  ASSERT_NE(app, nullptr);
  auto* doc = dynamic_cast<TSlideShowDocument*>(Query<IClassKey>(app->GetDocument()).get());
  ASSERT_NE(doc, nullptr);
  doc->DocumentNew();
  const std::string folder = env.Dir("photos");
  std::filesystem::create_directories(folder);
  const QColor colours[][2] = {{QColor(40, 90, 200), QColor(40, 140, 40)},
                               {QColor(200, 120, 40), QColor(120, 90, 40)},
                               {QColor(90, 40, 160), QColor(30, 100, 110)}};
  for (int i = 0; i < 3; ++i) {
    const std::string file = folder + "Foto" + std::to_string(i + 1) + ".jpg";
    WritePhoto(file, colours[i][0], colours[i][1]);
    auto* picture = New<TPicSlideShowObject>();
    picture->SetFilename(file);
    // Pausing at 700 ms leaves about 1300 ms of the first photograph, enough slack for a late
    // round of events.
    picture->SetDuration(2000);
    doc->SlideShow()->Objects()->Add(picture);
  }

  QWidget window;
  window.setWindowTitle("Quillborne – Vorschau");
  window.resize(680, 520);
  window.setStyleSheet("background: #d0d0d0;");
  auto* host = new QWidget(&window);
  host->setGeometry(20, 20, 640, 480);
  host->setStyleSheet("background: #404040;");
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  Ref<IsvcEmbeddedPreview> service = FindService<IsvcEmbeddedPreview>(app.get());
  ASSERT_NE(service, nullptr);
  Ref<TRecordingSink> sink(New<TRecordingSink>());
  // Registered before CreatePreview, because the notes of types 4 and 1 are expected as soon as
  // that call returns, with no events handled in between.
  service->RegisterEmbeddedPreviewNotifySink(sink.get());
  // The sinks hear the preview through the main application's view manager.
  Ref<TNoViewsManager> manager(New<TNoViewsManager>());
  // The same key is needed again at the end to take the view manager out.
  const std::string key = Query<IClassKey>(app)->ClassKey();
  RegisterSingletonServiceFor(key, IsvcViewManager::IID, manager->AsIInterface());

  Ref<THost> playback(New<THost>(host));
  TEmbeddedPreviewOptions options;
  ASSERT_TRUE(service->CreatePreview(playback.get(), options));
  auto* impl = dynamic_cast<TsvcEmbeddedPreview*>(Query<IsvcModel>(service).get());
  ASSERT_NE(impl, nullptr);
  EXPECT_NE(dynamic_cast<TQtStandardSlideShowPlayerWindow*>(impl->PlaybackWindow()), nullptr);
  ASSERT_TRUE(sink->Has(4));
  ASSERT_TRUE(sink->Has(1));

  // While the first photograph shows: pause, look, go on.
  ASSERT_TRUE(PumpUntil([&] { return sink->LastTime >= 700; }));
  // Holds the show still, so that the event rounds and the screenshot cannot run on into the
  // second photograph.
  service->PausePreview();
  EXPECT_TRUE(service->PreviewPaused());
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  const std::string shots = test::TestTempRoot().string() + "/editor-preview/";
  std::filesystem::create_directories(shots);
  QPixmap shot = window.screen()->grabWindow(window.winId());
  ASSERT_FALSE(shot.isNull());
  ASSERT_TRUE(shot.save(QString::fromStdString(shots + "preview-playing.png")));
  std::cout << "screenshot: " << shots << "preview-playing.png (show time " << service->GetPosition() << " ms)\n";
  // The host's middle shows the first photograph's sky, not the host's grey.
  const QImage image = shot.toImage();
  // The 20s are the host's offset in the window. Scaled by 640/4000, the sun begins at x 403, so
  // the point 320,100 meets plain sky.
  const QColor sky = image.pixelColor(20 + 320, 20 + 100);
  // The sky's base colour passes with 200 against 40 + 40, while the host's grey has equal red and
  // blue and fails.
  EXPECT_GT(sky.blue(), sky.red() + 40) << "host shows " << sky.name().toStdString();
  service->ResumePreview();

  ASSERT_TRUE(PumpUntil([&] { return !service->PreviewRunning(); }));
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  // The end must be the last note of all, so one arriving in the extra event rounds above would
  // fail here.
  EXPECT_EQ(sink->Notes.back().first, 2);
  EXPECT_EQ(service->GetPosition(), -1);
  EXPECT_EQ(impl->PlaybackWindow(), nullptr);
  std::vector<int32_t> pauses;
  for (const auto& n : sink->Notes)
    if (n.first == 3) pauses.push_back(n.second);
  // The exact list also rules out repeated notes: one with 1 for the pause, then one with 0 for
  // going on.
  EXPECT_EQ(pauses, (std::vector<int32_t>{1, 0}));

  // Both registrations are undone while the sink, the manager and the program's units still exist.
  service->UnregisterEmbeddedPreviewNotifySink(sink.get());
  UnregisterServiceFor(IsvcViewManager::IID, key);
  GetAfterRun()->RunList(true);
}

}  // namespace
}  // namespace qb
