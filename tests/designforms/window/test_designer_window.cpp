// The layout designer end to end in a real X server: a window with a paint box shows a picture
// object with its path, grips and labels; a drag with the mouse moves the focused key, a right
// click opens the helpers' popup menu, the type-in window shows the new centre. The test saves a
// screenshot below $QB_TEST_TMP/designer-window/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <filesystem>

#include "common/TempFolders.h"
#include "controls/ControlTools.h"
#include "controls/KelvCxSpinEdit.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "designforms/PopupMenu.h"
#include "designforms/VisualDesignHelperDummyForm.h"
#include "designforms/VisualDesignHelperManualTypeInForm.h"
#include "effects/BitmapFX.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "pictureobjects/PicturePreviewEditors.h"
#include "media/formats/PictureDecoders.h"
#include "platform/Dispatcher.h"
#include "player/ui/WinPaintBox32.h"
#include "streams/chunked/Streams.h"
#include "streams/pictures/Graphics.h"
#include "streams/pictures/ImageList.h"
#include "streams/services/TemporaryClipboard.h"

using namespace qb;

namespace {

// Drives a picture object's layout helper through a small Qt window and checks the outcome in the
// movement track, the type-in form and the popup menu. Mouse events on the paint box are filtered,
// turned into helper records relative to the output area, and followed by a repaint of the focused
// key's picture with the helper's marks. Window and helper work on the same track, so a drag shows
// in the next paint and in the assertions. The units must be up before the object is made, and
// Settle runs between an input and its checks.
constexpr int kOutW = 640, kOutH = 360, kMargin = 20;

// Stands for the preview view: the output area at (kMargin, kMargin) of the paint box, the
// picture drawn into each key's rectangle, the helper's grips over it, the mouse handed on.
class TDesignerWindow : public QWidget {
 public:
  // Object and Helper are kept as plain pointers and must outlive the window. The test declares
  // the window after both, so it is destroyed first.
  TDesignerWindow(TExtPicSlideShowObject* Object, IVisualDesignHelper* Helper) : FObject(Object), FHelper(Helper) {
    setWindowTitle("Layoutdesigner");
    resize(kOutW + 2 * kMargin, kOutH + 2 * kMargin);
    Box = new TWinPaintBox32(this);
    Box->setGeometry(0, 0, width(), height());
    Box->installEventFilter(this);
    // Without tracking, Qt delivers moves only while a button is held, and the helper would get no
    // hover positions.
    Box->setMouseTracking(true);
    Box->OnPaintBuffer = [this](TWinPaintBox32*) { Paint(); };
    FPicture = NewOwned<TBitmap32Imp>();
    FPicture->SetSize(480, 320);
    // Red runs from 60 to 209 and blue from 170 to 91 across, green from 90 to 209 downwards. No
    // channel leaves 0..255, so none spills into its neighbour when packed.
    for (int y = 0; y < 320; ++y)
      for (int x = 0; x < 480; ++x)
        FPicture->SetPixel(x, y, 0xFF000000u | (uint32_t(60 + x * 150 / 480) << 16) | (uint32_t(90 + y * 120 / 320) << 8) |
                                     uint32_t(170 - x * 80 / 480));
    FObjectBitmap = NewOwned<TBitmap32Imp>();
    FObjectBitmapInt = Ref<IBitmap32>(New<TBitmap32Imp>(true));
    FHelper->SetEditorSize(kOutW, kOutH);
  }

  // X and Y are paint-box pixels. The target position drops the margin: X = 372 becomes 352, which
  // is 0.55 of 640. Points in the margin give values below 0 or beyond the output size. The
  // bitmaps go in as plain pointers that this window keeps alive.
  TVisualDesignHelperInfo Info(int X, int Y, TShiftState S) {
    TVisualDesignHelperInfo i;
    i.TargetObjectX = X - kMargin;
    i.TargetObjectY = Y - kMargin;
    i.BackgroundX = X;
    i.BackgroundY = Y;
    i.Shift = S;
    i.TargetObjectRect = TRect{kMargin, kMargin, kMargin + kOutW, kMargin + kOutH};
    i.BackgroundRect = Box->ClientRect();
    i.TargetObjectBitmapInt = FObjectBitmapInt.get();
    i.BackgroundBitmapInt = Box->BitmapInt();
    return i;
  }

  // The order matters: background, output area, picture, and the helper last so that its marks lie
  // on top. The key's rectangle is relative to the output, so the margin is added to each edge.
  void Paint() {
    TBitmap32* canvas = Box->Buffer();
    canvas->Clear(0xFF303030u);
    canvas->FillRectS(TRect{kMargin, kMargin, kMargin + kOutW, kMargin + kOutH}, 0xFF101010u);
    // Sized to the output area without the margin, and reset to transparent so that marks of an
    // earlier paint don't remain.
    FObjectBitmapInt->SetSize(kOutW, kOutH);
    FObjectBitmapInt->Clear(0);
    TMovementPathTrack* track = FObject->GetMoveable();
    // The clamp keeps a negative index, from a focused key the track doesn't find, away from
    // GetItem.
    TTimeRect* key = track->GetItem(std::max(FHelperFocus(), 0));
    const TFloatRect r = track->GetScaledRect(key, kOutW, kOutH, true);
    canvas->Draw(TRect{kMargin + int(r.Left), kMargin + int(r.Top), kMargin + int(r.Right), kMargin + int(r.Bottom)},
                 TRect{0, 0, 480, 320}, FPicture.get());
    FHelper->AfterDrawObject(Info(0, 0, 0), dmFocused);
  }

  // With no focused key this falls back to index 0, so Paint still has a rectangle to draw the
  // picture into.
  int FHelperFocus() {
    TTimeRect* f = Query<IItemVisualDesignHelper>(Ref<IInterface>(FHelper))->GetFocusedValue();
    return f ? FObject->GetMoveable()->IndexOf(f) : 0;
  }

  // Returning false lets the box handle the event itself, as its paint and resize events need;
  // true ends the handling here.
  bool eventFilter(QObject*, QEvent* E) override {
    auto* m = dynamic_cast<QMouseEvent*>(E);
    if (!m) return false;
    // On a release, buttons() no longer holds the released button; adding button() still tells the
    // helper which one it was.
    const TShiftState s = controls::ShiftStateFromKeys(m->modifiers(), m->buttons() | m->button());
    const QPoint p = m->position().toPoint();
    switch (E->type()) {
      case QEvent::MouseButtonPress:
        if (m->button() == Qt::RightButton) {
          FHelper->UpdatePopupMenu();
          // popup() returns at once, where exec() would block the test inside this handler until
          // the menu closed.
          if (TPopupMenu* menu = FHelper->CreatePopupMenu()) menu->popup(m->globalPosition().toPoint());
          return true;
        }
        FHelper->MouseDown(Info(p.x(), p.y(), s));
        break;
      case QEvent::MouseMove: FHelper->MouseMove(Info(p.x(), p.y(), s)); break;
      case QEvent::MouseButtonRelease: FHelper->MouseUp(Info(p.x(), p.y(), s)); break;
      default: return false;
    }
    // Press, move and release can each change focus or geometry, so all three redraw the buffer.
    Box->InvalidateBuffer();
    Box->update();
    return true;
  }

  TWinPaintBox32* Box = nullptr;

 private:
  TExtPicSlideShowObject* FObject;
  IVisualDesignHelper* FHelper;
  Owned<TBitmap32> FPicture;
  Owned<TBitmap32> FObjectBitmap;
  Ref<IBitmap32> FObjectBitmapInt;
};

// Work done in one round can queue more in the other queue, hence five rounds over dispatcher and
// Qt events. The waits add up to at least 100 ms.
void Settle() {
  for (int i = 0; i < 5; ++i) {
    if (Ref<platform::IDispatcher> d = platform::GetDispatcher()) d->ProcessPending();
    QApplication::processEvents();
    QTest::qWait(20);
  }
}

}  // namespace

TEST(DesignerWindowTest, DragPopupAndTypeInOnAPictureObject) {
  // Skips before the units start, so nothing needs undoing on other platforms.
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs a real X server (xvfb-run)";
  UnitScope units{&InterfaceFactoryUnit, &platform::DispatcherUnit, &StreamsUnit, &BitmapUnit, &ImageListUnit,
                  &AfterInitializationUnit, &BitmapFXUnit, &TemporaryClipboardUnit, &VisualDesignHelperFormsUnit,
                  &FileFormatListUnit, &PictureDecodersUnit};
  GetAfterInitialization()->RunList(false);
  Owned<TExtPicSlideShowObject> o(New<TExtPicSlideShowObject>());
  o->SetPlacement(TDoubleRect{0.1, 0.15, 0.45, 0.65});
  TMovementPathTrack* track = o->GetMoveable();
  // The track already holds a key at index 0, so these two become items 1 and 2, which the lines
  // below address.
  for (auto [t, x, y, a] : {std::tuple{2500.0, 0.55, 0.35, 30.0}, {5000.0, 0.75, 0.6, 0.0}}) {
    TTimeRect* k = track->Add();
    k->SetTime(t);
    k->SetValues(0, x);
    k->SetValues(1, y);
    k->SetRotationAngle(a);
    k->SetWidth(-1);
    k->SetHeight(-1);
  }
  // Replaces the 30 degrees set in the loop with one and a half turns.
  track->GetItem(1)->SetRotationAngle(540);
  track->GetItem(2)->SetValueType(TTimeValueType(1));
  Ref<IVisualDesignHelper> h = o->GetPreviewEditor();
  ASSERT_TRUE(h);
  Ref<IRectItemVisualDesignHelper> rect = Query<IRectItemVisualDesignHelper>(h);
  rect->SetSelection({1, 0});

  TDesignerWindow w(o.get(), h.get());
  w.move(40, 40);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  TVisualDesignHelperManualTypeIn* typeIn = GetManualTypeInForm();
  // The designer is 680 wide and starts at 40, so it ends at 720; starting at 760 keeps the two
  // windows apart in the screenshot.
  typeIn->move(760, 40);
  typeIn->show();
  typeIn->SetEditor(rect.get());
  Settle();

  // Drag key 1's point from (0.55, 0.35) of the output by (64, 36) pixels: 0.1 in both.
  const QPoint from(kMargin + int(0.55 * kOutW), kMargin + int(0.35 * kOutH));
  QTest::mousePress(w.Box, Qt::LeftButton, {}, from);
  for (int i = 1; i <= 4; ++i) {
    // Built by hand because QTest::mouseMove takes neither a held button nor modifiers. Four steps
    // of (16, 9) end at (64, 36), where the release follows.
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(16 * i, 9 * i)), w.Box->mapToGlobal(QPointF(from + QPoint(16 * i, 9 * i))),
                     Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(w.Box, &move);
  }
  QTest::mouseRelease(w.Box, Qt::LeftButton, Qt::ControlModifier, from + QPoint(64, 36));
  Settle();
  EXPECT_NEAR(track->GetItem(1)->X(), 0.65, 1e-6);
  EXPECT_NEAR(track->GetItem(1)->Y(), 0.45, 1e-6);
  // The form shows thousandths of the output: 0.65 appears as 650.
  EXPECT_EQ(typeIn->edt_X->Value(), 650);
  EXPECT_EQ(typeIn->edt_Y->Value(), 450);

  // A right click opens the popup menu at the pointer.
  QTest::mousePress(w.Box, Qt::RightButton, {}, QPoint(500, 330));
  Settle();
  Ref<IVisualDesignHelperDummyForm> form = CreateInterfaceOf<IVisualDesignHelperDummyForm>();
  // The menu comes from the dummy form, not from the event filter; its being visible shows that it
  // is the one the right click opened.
  TPopupMenu* menu = form->GetMoveablePopupMenu();
  ASSERT_TRUE(menu);
  EXPECT_TRUE(menu->isVisible());
  Settle();

  const std::filesystem::path dir = test::TestTempRoot() / "designer-window";
  std::filesystem::create_directories(dir);
  // Window 0 means the whole screen, so the type-in form and the menu, both separate windows, are
  // in the picture too. The menu must therefore stay open until here.
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
  EXPECT_TRUE(shot.save(QString::fromStdString((dir / "designer-window.png").string())));
  std::printf("screenshot: %s\n", (dir / "designer-window.png").c_str());
  menu->hide();
  FreeManualTypeInForm();
}
