// The painted controls and the tree view in a real window on an X server (run under xvfb-run):
// a scrolling paint box over a 2000 x 1500 picture scrolled to its middle, a side menu of three
// painted buttons over a paint box (one hot, one down), and a tree view of a three-level tree
// that keeps its expansion through a data change and its rebuild. The window is saved as
// "controls-window.png" below the test temp root (the screen's picture and the widgets' own).
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <cmath>
#include <filesystem>

#include "common/QtApplicationEnvironment.h"
#include "common/TempFolders.h"
#include "controls/ITreeView.h"
#include "controls/PaintBox32Button.h"
#include "controls/ScrollerWinPaintBox32.h"
#include "core/InterfaceFactory.h"
#include "core/Module.h"
#include "core/Units.h"
#include "media/formats/PictureDecoders.h"
#include "platform/ResourceStore.h"
#include "streams/pictures/Graphics.h"
#include "streams/tree/Tree.h"

QB_QT_TEST_APPLICATION("qb_controls_window_smoke")

using namespace qb;
using namespace qb::controls;
namespace fs = std::filesystem;

namespace {

class TNamed : public Implements<TCustomTreeItem, ITextReadOnly> {
  QB_CLASS(TNamed, TCustomTreeItem)
 public:
  explicit TNamed(std::string AName = {}) : Name(std::move(AName)) {}
  std::string GetText() override { return Name; }
  std::string Name;
};

Ref<ITreeItem> Named(const std::string& Name) { return Ref<ITreeItem>(static_cast<ITreeItem*>(New<TNamed>(Name))); }

// A picture to pan over: a colour field with a grid and numbered rings.
Owned<TBitmap32> BigPicture() {
  QImage img(2000, 1500, QImage::Format_ARGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, 2000, 1500);
  g.setColorAt(0, QColor(30, 60, 120));
  g.setColorAt(0.5, QColor(200, 140, 40));
  g.setColorAt(1, QColor(40, 150, 80));
  p.fillRect(img.rect(), g);
  p.setPen(QPen(QColor(255, 255, 255, 90), 1));
  for (int x = 0; x < 2000; x += 50) p.drawLine(x, 0, x, 1500);
  for (int y = 0; y < 1500; y += 50) p.drawLine(0, y, 2000, y);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::white, 6));
  for (int r = 100; r < 900; r += 100) p.drawEllipse(QPoint(1000, 750), r, r);
  QFont f = p.font();
  f.setPixelSize(48);
  p.setFont(f);
  p.drawText(QRect(900, 700, 200, 100), Qt::AlignCenter, "Mitte");
  p.end();
  Owned<TBitmap32> b(New<TBitmap32>());
  b->SetSize(img.width(), img.height());
  for (int y = 0; y < img.height(); ++y)
    std::memcpy(b->GetScanLine(y), img.constScanLine(y), size_t(img.width()) * 4);
  return b;
}

// A 32 x 32 icon with alpha (a soft disc), registered as a PNG resource.
void AddIconResource() {
  static QByteArray bytes;
  QImage icon(32, 32, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  QRadialGradient g(16, 16, 15);
  g.setColorAt(0, QColor(255, 230, 120, 255));
  g.setColorAt(1, QColor(255, 120, 0, 0));
  p.setBrush(g);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPoint(16, 16), 15, 15);
  p.end();
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  icon.save(&buf, "PNG");
  platform::ResourceStore::Instance().Add(HInstance(), platform::RT_RCDATA, "QBWINDOWTESTICON",
                                          reinterpret_cast<const unsigned char*>(bytes.constData()),
                                          size_t(bytes.size()));
}

// Waits until the X server has shown the window (up to 30 s: a busy machine can take seconds),
// then lets the first paints through.
void WaitExposed(QWidget& W) {
  QDeadlineTimer deadline(30000);
  while (!(W.windowHandle() && W.windowHandle()->isExposed()) && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

TEST(ControlsWindow, PaintedControlsAndTreeViewOnScreen) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  UnitScope units{&InterfaceFactoryUnit, &FileFormatListUnit, &PictureDecodersUnit};
  AddIconResource();

  QWidget window;
  window.setWindowTitle("Quillborne controls");
  window.resize(900, 560);
  window.setStyleSheet("");

  // The picture pane.
  Owned<TBitmap32> picture = BigPicture();
  auto* scroller = new TScrollerWinPaintBox32(&window);
  scroller->setGeometry(220, 10, 420, 540);
  scroller->OnPaintBuffer = [&](TWinPaintBox32* Sender) {
    auto* s = static_cast<TScrollerWinPaintBox32*>(Sender);
    TBitmap32* buf = s->Buffer();
    const TRect area = s->PaintBoxClientRect();
    buf->Clear(0xFF000000u);
    picture->DrawTo(buf, area.Left, area.Top);
  };
  scroller->OnScroll = [](TScrollerWinPaintBox32* S) { S->Invalidate(true, true); };

  // The side menu: three painted buttons over a paint box with a dark gradient.
  auto* side = new TWinPaintBox32(&window);
  side->setGeometry(10, 10, 200, 540);
  side->OnPaintBuffer = [](TWinPaintBox32* Sender) {
    TBitmap32* buf = Sender->Buffer();
    for (int y = 0; y < buf->GetHeight(); ++y) {
      const int v = 40 + y * 60 / std::max(buf->GetHeight(), 1);
      buf->HorzLine(0, y, buf->GetWidth() - 1, Color32(uint8_t(v / 2), uint8_t(v / 2), uint8_t(v)));
    }
  };
  TBitmap32List images;
  Owned<TBitmap32> icon = LoadBitmap32FromResource(HInstance(), "QBWINDOWTESTICON");
  ASSERT_TRUE(icon);
  icon->SetDrawMode(dmBlend);
  images.Add(icon.Release());
  TPaintBox32ButtonList group;
  std::vector<TPaintBox32Button*> buttons;
  const char* captions[] = {"Diashow", "Vorschau", "Bildschirmschoner erstellen und weitergeben"};
  for (int i = 0; i < 3; ++i) {
    auto* b = new TPaintBox32Button(side);
    b->setGeometry(20, 20 + i * 100, 160, 80);
    b->SetPaintBox(side);
    b->SetImages(&images);
    b->SetImagesTransparency(220);
    b->SetHotImagesTransparency(255);
    b->SetCaption(captions[i]);
    b->SetGroupIndex(1);
    QFont f = b->font();
    f.setPixelSize(13);
    f.setBold(true);
    b->setFont(f);
    group.Add(b);
    buttons.push_back(b);
  }

  // The tree.
  Ref<ITree> tree(static_cast<ITree*>(New<TInterfacedTree>()));
  for (int a = 0; a < 4; ++a) {
    Ref<ITreeItem> x = Named("Kapitel " + std::to_string(a + 1));
    tree->GetItems()->Add(x.get());
    for (int b = 0; b < 3; ++b) {
      Ref<ITreeItem> y = Named("Szene " + std::to_string(a + 1) + "." + std::to_string(b + 1));
      x->CreateItems()->Add(y.get());
      for (int c = 0; c < 2; ++c) y->CreateItems()->Add(Named("Bild " + std::to_string(c + 1)).get());
    }
  }
  auto* view = new TITreeView(&window);
  view->setGeometry(650, 10, 240, 540);
  view->SetNumerizeItems(true);
  view->SetTreeData(tree);

  window.show();
  WaitExposed(window);
  ASSERT_TRUE(window.windowHandle() && window.windowHandle()->isExposed());

  scroller->SetPaintBoxSize(2000, 1500);
  const TRect viewport = scroller->GetViewportRect();
  scroller->SetScrollBarPosition((2000 - viewport.Width()) / 2, (1500 - viewport.Height()) / 2);
  group.ButtonDown(buttons[2]);
  buttons[1]->DoMouseEnter();
  Ref<ITreeItem> first = tree->GetItems()->GetItem(0);
  Ref<ITreeItem> scene = first->GetItems()->GetItem(1);
  view->expand(view->GetNode(first.get()));
  view->expand(view->GetNode(scene.get()));
  view->expand(view->GetNode(tree->GetItems()->GetItem(2).get()));
  view->SelectItem(scene->GetItems()->GetItem(0).get(), false);

  // A data change and its rebuild through the main loop.
  first->GetItems()->Add(Named("Neue Szene").get());
  EXPECT_TRUE(view->RebuildPending());
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_FALSE(view->RebuildPending());
  EXPECT_TRUE(view->isExpanded(view->GetNode(first.get())));
  EXPECT_TRUE(view->isExpanded(view->GetNode(scene.get())));
  EXPECT_EQ(view->model()->rowCount(view->GetNode(first.get())), 4);

  window.update();
  WaitExposed(window);

  EXPECT_TRUE(scroller->HorzScrollBar()->GetVisible());
  EXPECT_TRUE(scroller->VertScrollBar()->GetVisible());
  EXPECT_EQ(scroller->ScrollOffsetX(), (2000 - viewport.Width()) / 2);

  const fs::path dir = qb::test::TestTempRoot() / "controls-window";
  fs::create_directories(dir);
  const QImage widgets = window.grab().toImage();
  ASSERT_TRUE(widgets.save(QString::fromStdString((dir / "controls-window-widgets.png").string())));
  const QImage screen = window.screen()->grabWindow(window.winId()).toImage();
  ASSERT_TRUE(screen.save(QString::fromStdString((dir / "controls-window.png").string())));
  std::printf("screenshots: %s\n", dir.string().c_str());

  // The scroller's corner in the button colour, on the screen.
  const QPoint corner = scroller->mapTo(&window, QPoint(scroller->width() - 7, scroller->height() - 7));
  EXPECT_EQ(screen.pixelColor(corner), scroller->palette().color(QPalette::Button));
  // The middle of the picture ("Mitte") at the middle of the viewport.
  const QPoint mid = scroller->mapTo(&window, QPoint(viewport.Width() / 2, viewport.Height() / 2));
  const QColor m = screen.pixelColor(mid);
  EXPECT_GT(m.red(), 150);  // the orange middle of the gradient
}
