// The layout designer's preview view on an X server (run under xvfb-run): a test main window
// hosts the view on the editor's document of two 12-megapixel photographs and a text; the
// focused photograph shows in its frame with grips and path (screenshot), a drag with the mouse
// moves it, and F7 plays the show embedded while the time label advances (second screenshot).
// The mode hints with their pictures are saved too. Screenshots land below
// $QB_TEST_TMP/designer-view/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QScreen>
#include <QtTest/QTest>
#include <chrono>
#include <filesystem>
#include <iostream>

#include "app/ProgramUnits.h"
#include "common/AppEnvironment.h"
#include "common/QtApplicationEnvironment.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "designer/PreviewWindowView.h"
#include "document/SlideShow.h"
#include "document/SlideShowDocument.h"
#include "document/SlideShowUndo.h"
#include "editor/ClassKeys.h"
#include "editor/EmbeddedPreview.h"
#include "editor/SlideShowDocumentImp.h"
#include "editor/SlideShowViewController.h"
#include "editor/ViewManager.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "platform/ui/QtDispatcher.h"
#include "player/ui/StandardPlayerWindow.h"
#include "player/ui/WinPaintBox32.h"
#include "streams/plugins/EditorServices.h"

// Builds a two-photo show in code, connects a view to it through the application's services and
// then judges the view by grabbed pixels, picture placement, undo state and label text. The test
// body drives everything in one thread, so painting, dragging and playback progress while the pump
// helpers or Qt's own test waits process events. The manager hands the test's own view to the view
// framework instead of creating one. Later stages build on earlier ones: the drag needs the second
// photograph focused, and its mouse points come from the frame rectangle read after the first
// redraw.
QB_QT_TEST_APPLICATION("qb_designer_view_xvfb")

namespace qb {
namespace {

// The main application's view manager: it knows the preview view only.
class TPreviewOnlyManager : public TsvcViewManager {
  QB_CLASS(TPreviewOnlyManager, TsvcViewManager)
 public:
  int32_t LayoutFormat() override { return 1; }
  int32_t LayoutVersion() override { return 1; }
  // Returns true even when View is set to null, which happens for a foreign GUID or while Preview
  // is unset. Such an item is turned down by PrepareViewItem instead.
  bool CreateViewForGUID(const Guid& ClassGUID, Ref<IfraView>& View) override {
    View = ClassGUID == kPreviewViewClassGUID && Preview ? Preview->AsIfraView() : nullptr;
    return true;
  }
  bool PrepareViewItem(IViewItem* Item) override { return Item->GetView() != nullptr; }
  // Borrowed from the test window, and must be set before AddView so that the lookup can find the
  // view.
  TPreviewWindowView* Preview = nullptr;
};

// The ASSERT at the end requires a void function and leaves only this helper, so a failed save
// marks the test as failed but does not stop the caller.
void WritePhoto(const std::string& File, QColor Sky, QColor Ground) {
  QImage image(4000, 3000, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, 1800);
  sky.setColorAt(0, Sky.lighter(150));
  sky.setColorAt(1, Sky);
  p.fillRect(0, 0, 4000, 1800, sky);
  p.fillRect(0, 1800, 4000, 1200, Ground);
  p.setBrush(QColor(255, 220, 80));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPoint(2900, 700), 380, 380);
  // The painter must be finished before the image it draws on is saved.
  p.end();
  ASSERT_TRUE(image.save(QString::fromStdString(File), "JPEG", 88));
}

// Checks Done before the time limit, so a condition that already holds returns true without
// processing any events. The limit is tested only between passes, so a slow Done or event handler
// can overrun it.
bool PumpUntil(const std::function<bool()>& Done, int Seconds = 240) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Runs for the full time, for places where the test has no condition to wait on.
void Pump(int Ms) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (std::chrono::steady_clock::now() < limit) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(PreviewViewOnScreen, AFocusedPhotographIsDraggedAndTheShowPlaysWithF7) {
  test::AppEnvironment env;
  TProgramUnitScope program(platform::QtDispatcherUnit);
  UnitScope windows{&PlayerWindowsUnit};
  GetAfterInitialization()->RunList(true);
  DXPlayerQAProperties()->UseSoftwarePlayer = true;

  Ref<IMainApplication> app = GetMainApplication();
  ASSERT_NE(app, nullptr);
  auto* doc = dynamic_cast<TSlideShowDocument*>(Query<IClassKey>(app->GetDocument()).get());
  ASSERT_NE(doc, nullptr);
  doc->DocumentNew();
  const std::string folder = env.Dir("photos");
  std::filesystem::create_directories(folder);
  const QColor colours[][2] = {{QColor(40, 90, 200), QColor(40, 140, 40)}, {QColor(200, 120, 40), QColor(120, 90, 40)}};
  std::vector<TPicSlideShowObject*> pictures;
  for (int i = 0; i < 2; ++i) {
    const std::string file = folder + "Foto" + std::to_string(i + 1) + ".jpg";
    WritePhoto(file, colours[i][0], colours[i][1]);
    auto* picture = New<TPicSlideShowObject>();
    picture->SetFilename(file);
    picture->SetDuration(1500);
    doc->SlideShow()->Objects()->Add(picture);
    pictures.push_back(picture);
  }
  // The second photograph covers the middle of the frame and moves to the right.
  pictures[1]->SetPlacement(TDoubleRect{0.2, 0.2, 0.6, 0.6});
  // Values 0 and 1 are the centre's X and Y. The placement 0.2..0.6 has its centre at 0.4, so by
  // 1200 ms of the 1500 ms duration the picture goes from (0.4, 0.4) to (0.7, 0.5).
  TTimeRect* key = pictures[1]->GetMoveable()->Add();
  key->SetTime(1200);
  key->SetValues(0, 0.7);
  key->SetValues(1, 0.5);
  auto* text = New<TTextSlideShowObject>();
  text->SetDuration(800);
  doc->SlideShow()->Objects()->Add(text);

  QMainWindow window;
  window.setWindowTitle("Quillborne – Layoutdesigner");
  window.resize(1000, 700);
  auto* view = new TPreviewWindowView();
  window.setCentralWidget(view);
  Ref<TPreviewOnlyManager> manager(New<TPreviewOnlyManager>());
  manager->Preview = view;
  // The same key has to serve for registering the manager here and unregistering it at the end.
  const std::string appKey = Query<IClassKey>(app)->ClassKey();
  Query<IsvcModel>(manager->AsIInterface())->SetModel(app.get());
  RegisterSingletonServiceFor(appKey, IsvcViewManager::IID, manager->AsIInterface());
  manager->AddView(kPreviewViewClassGUID);
  view->AdviseViewManager(manager->AsIInterface());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  view->InitView();
  Ref<ISlideShowDocumentController> controller = Query<ISlideShowDocumentController>(app->GetDocumentController());
  view->Init(Query<ISlideShowDocument>(app->GetDocument()).get(), controller.get());
  auto* vc = dynamic_cast<TSlideShowViewController*>(view->ViewController().get());
  ASSERT_NE(vc, nullptr);
  Ref<IInterfaceList<IInterface>> selection = NewInterfaceList<IInterface>();
  selection->Add(Ref<IInterface>(pictures[1]->AsIInterface()));
  vc->SetSelectedItems(selection.get(), 0);
  vc->SetFocused(pictures[1]->AsIInterface());
  Pump(800);
  view->RedrawPreview();
  view->PaintBox()->update();
  Pump(300);

  const std::string shots = test::TestTempRoot().string() + "/designer-view/";
  std::filesystem::create_directories(shots);
  // Reads what the screen shows, so the redraw requested above must already have been processed by
  // Pump.
  QPixmap shot = window.screen()->grabWindow(window.winId());
  ASSERT_TRUE(shot.save(QString::fromStdString(shots + "preview-view-focused.png")));
  std::cout << "screenshot: " << shots << "preview-view-focused.png\n";
  const TRect frame = view->EditorInfo().TargetObjectRect;
  ASSERT_GT(frame.Width(), 300);
  // The focused photograph's sky at its key-0 place (0.2..0.6 of the frame).
  const QPoint inBox = view->PaintBox()->mapTo(&window, QPoint(frame.Left + frame.Width() * 3 / 10, frame.Top + frame.Height() * 25 / 100));
  // The point lies at 0.3 by 0.25 of the frame, a quarter across and an eighth down the
  // photograph's box, clear of its ground and sun. It is mapped to window coordinates because the
  // shot covers the whole window.
  const QColor sky = shot.toImage().pixelColor(inBox);
  // Tells the two photographs apart: the second has an orange sky (red 200, blue 40), while the
  // first one's sky (red 40, blue 200) would fail.
  EXPECT_GT(sky.red(), sky.blue() + 40) << sky.name().toStdString();

  // Drag the focused picture by 10 % of the frame's width: one undo step of the designer.
  TSlideShowUndoList* undo = doc->SlideShow()->Undo();
  ASSERT_NE(undo, nullptr);
  // Building the show above must leave no undo step, otherwise the check after the drag would
  // prove nothing.
  EXPECT_FALSE(undo->UndoAvailable());
  const double before = pictures[1]->GetPlacement().Left;
  // The centre of the 0.2..0.6 box, so the press takes hold of the picture's inside and not its
  // edge.
  const QPoint from(frame.Left + frame.Width() * 4 / 10, frame.Top + frame.Height() * 4 / 10);
  const QPoint by(frame.Width() / 10, 0);
  QTest::mousePress(view->PaintBox(), Qt::LeftButton, {}, from);
  for (int i = 1; i <= 5; ++i) {
    const QPoint at = from + by * i / 5;
    // A move has no causing button, but the held left button must be in the button state for the
    // view to see a drag. The last of the five steps lands exactly on the release point.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), view->PaintBox()->mapToGlobal(QPointF(at)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->PaintBox(), &move);
  }
  QTest::mouseRelease(view->PaintBox(), Qt::LeftButton, {}, from + by);
  Pump(700);
  // Whole pixels cost little here: with a frame over 300 pixels wide, cutting the tenth to an
  // integer loses less than 0.004.
  EXPECT_NEAR(pictures[1]->GetPlacement().Left - before, 0.1, 0.02);
  EXPECT_TRUE(undo->UndoAvailable());
  EXPECT_EQ(undo->UndoStepCaption(), "Bearbeiten im Layoutdesigner");

  // F7 plays the show inside the view; the time label advances.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  view->PaintBox()->setFocus();
  QTest::keyClick(view->PaintBox(), Qt::Key_F7);
  Ref<IsvcEmbeddedPreview> service = FindService<IsvcEmbeddedPreview>(app.get());
  ASSERT_NE(service, nullptr);
  // The position is asked for only once the preview runs. At 600 ms the label must have left its
  // zero text, which is checked below.
  ASSERT_TRUE(PumpUntil([&] { return service->PreviewRunning() && service->GetPosition() >= 600; }, 90));
  const std::string label = view->CurrentTimeLabel()->text().toStdString();
  EXPECT_NE(label, "");
  EXPECT_NE(label, "00:00.000");
  QPixmap playing = window.screen()->grabWindow(window.winId());
  ASSERT_TRUE(playing.save(QString::fromStdString(shots + "preview-view-playing.png")));
  std::cout << "screenshot: " << shots << "preview-view-playing.png (label " << label << ")\n";
  ASSERT_TRUE(PumpUntil([&] { return !service->PreviewRunning(); }, 90));
  // Lets the closed preview's window go.
  Pump(300);
  // Processing events in a hand-written loop does not carry out deleteLater requests, so they are
  // sent explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // The mode hints: each mode's picture at the left of the grey panel above the canvas.
  for (const bool panning : {false, true}) {
    view->ShowEditorModeHint(panning);
    Pump(200);
    EXPECT_FALSE(view->EditorModeImage()->pixmap().isNull()) << panning;
    const std::string name = panning ? "preview-view-hint-panning.png" : "preview-view-hint-moving.png";
    ASSERT_TRUE(window.screen()->grabWindow(window.winId()).save(QString::fromStdString(shots + name)));
    std::cout << "screenshot: " << shots << name << "\n";
  }
  view->HideEditorModeHint();

  // Teardown mirrors the setup: Init is undone before InitView, and the manager stays registered
  // until the view has let go.
  view->DeInit();
  view->DeinitView();
  UnregisterServiceFor(IsvcViewManager::IID, appKey);
  // Runs while the unit scopes are still alive, since they end only when the function returns.
  GetAfterRun()->RunList(true);
}

}  // namespace
}  // namespace qb
