// The player's Qt windows on the offscreen platform: the buffered paint box, the software window
// in a parent widget, the pump's quit, the end-of-show question and the logo forms.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QAction>
#include <QDeadlineTimer>
#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QRectF>
#include <QPointer>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <fstream>
#include <memory>
#include <span>

#include "bitmap/Bitmap32.h"
#include "common/LiveWidgets.h"
#include "common/TempFolders.h"
#include "core/Clock.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/ScopeGuard.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "platform/ResourceStore.h"
#include "player/NavigationPanel.h"
#include "player/PlayerSwitches.h"
#include "player/ui/LogoForms.h"
#include "player/ui/ScreenSaverInhibitor.h"
#include "player/ui/StandardPlayerWindow.h"
#include "player/ui/WinPaintBox32.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/ErrorCounter.h"

// The GPU panel's pictures, as the panel registers them on first use.
void qb_resources_qb_player_PANEL();

namespace qb::test_player_ui {
namespace {

TEST(WinPaintBox32, InvalidBufferRectIsTheUnionOfNonEmptyRects) {
  TWinPaintBox32 box;
  box.resize(100, 80);
  box.ValidateBuffer();
  struct Step {
    TRect add;
    TRect want;
  };
  const Step steps[] = {
      {{0, 0, 10, 10}, {0, 0, 10, 10}},
      {{20, 20, 30, 30}, {0, 0, 30, 30}},
      {{5, 5, 5, 40}, {0, 0, 30, 30}},  // empty: no change
      {{-5, 25, 3, 31}, {-5, 0, 30, 31}},
  };
  for (const Step& s : steps) {
    box.InvalidateBuffer(s.add);
    EXPECT_EQ(box.InvalidBufferRect(), s.want);
    EXPECT_FALSE(box.BufferValid());
  }
  box.ValidateBuffer();
  EXPECT_TRUE(box.BufferValid());
  EXPECT_EQ(box.InvalidBufferRect(), TRect{});
  box.InvalidateBuffer();
  EXPECT_EQ(box.InvalidBufferRect(), (TRect{0, 0, 100, 80}));
}

TEST(WinPaintBox32, PaintsTheBufferAndRedrawsItOnlyWhenInvalid) {
  TWinPaintBox32 box;
  box.resize(40, 30);
  int redraws = 0;
  box.OnPaintBuffer = [&](TWinPaintBox32* b) {
    ++redraws;
    b->Buffer()->Clear(0xFF336699u);
  };
  QImage shot = box.grab().toImage();
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(box.Buffer()->GetWidth(), 40);
  EXPECT_EQ(shot.pixel(10, 10) & 0xFFFFFF, 0x336699u);
  // Drawn into the buffer by its owner: only copied again.
  box.Buffer()->Clear(0xFF102030u);
  box.InvalidateScreen(TRect{-10, -10, 20, 20});
  shot = box.grab().toImage();
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(shot.pixel(5, 5) & 0xFFFFFF, 0x102030u);
  box.Invalidate(true, true);
  (void)box.grab();
  EXPECT_EQ(redraws, 2);
}

// A box resized again and again while its window is laid out sizes its buffer once, at its first
// paint, to its size then, and has all of it redrawn; a later size does the same, whatever part
// of the buffer was waiting to be redrawn.
TEST(WinPaintBox32, SizesItsBufferAtItsFirstPaintAndRedrawsItWhole) {
  QWidget top;
  top.resize(200, 100);
  auto* box = new TWinPaintBox32(&top);
  int sizings = 0;
  TRect asked{};
  box->Buffer()->FOnResize = [&](TObject*) { ++sizings; };
  box->OnPaintBuffer = [&](TWinPaintBox32* b) {
    asked = b->InvalidBufferRect();
    b->Buffer()->Clear(0xFF336699u);
  };
  top.show();
  for (int w : {120, 30, 64}) box->resize(w, 48);
  EXPECT_EQ(sizings, 0);
  EXPECT_TRUE(box->Buffer()->Empty());
  QImage shot = box->grab().toImage();
  EXPECT_EQ(sizings, 1);
  EXPECT_EQ(box->Buffer()->GetWidth(), 64);
  EXPECT_EQ(box->Buffer()->GetHeight(), 48);
  EXPECT_EQ(asked, (TRect{0, 0, 64, 48}));
  EXPECT_EQ(shot.pixel(63, 47) & 0xFFFFFF, 0x336699u);

  box->ValidateBuffer();
  box->InvalidateBuffer(TRect{0, 0, 5, 5});
  box->resize(70, 40);
  shot = box->grab().toImage();
  EXPECT_EQ(sizings, 2);
  EXPECT_EQ(asked, (TRect{0, 0, 70, 40}));
  EXPECT_EQ(shot.pixel(69, 39) & 0xFFFFFF, 0x336699u);
}

// A box placed inside a shown window copies exactly the invalidated rectangles of its buffer to
// their places in the window: every pixel of the window is checked after a repaint of two
// rectangles (one reaching past the box).
TEST(WinPaintBox32, CopiesOnlyTheInvalidRectanglesToTheirPlaceInTheWindow) {
  QWidget top;
  top.resize(120, 90);
  top.setAutoFillBackground(true);
  QPalette pal = top.palette();
  pal.setColor(QPalette::Window, QColor(0x11, 0x22, 0x33));
  top.setPalette(pal);
  auto* box = new TWinPaintBox32(&top);
  box->setGeometry(7, 5, 60, 40);
  box->OnPaintBuffer = [](TWinPaintBox32* b) { b->Buffer()->Clear(0xFF0000FFu); };
  top.show();
  // Up to 30 s for the X server to show the window: a busy machine can take seconds.
  for (QDeadlineTimer deadline(30000); !(top.windowHandle() && top.windowHandle()->isExposed()) && !deadline.hasExpired();) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  ASSERT_TRUE(top.windowHandle() && top.windowHandle()->isExposed());
  top.repaint();
  // Each buffer pixel names its own position.
  TBitmap32* buf = box->Buffer();
  ASSERT_EQ(buf->GetWidth(), 60);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) buf->Bits()[y * 60 + x] = 0xFF000000u | (uint32_t(x) << 8) | uint32_t(y);
  const QRect a(3, 2, 10, 6), b(50, 30, 20, 20);
  QRegion dirty(a);
  dirty += b;
  box->repaint(dirty);
  const QImage shot = top.screen()->grabWindow(top.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.size(), QSize(120, 90));
  const QRect inBox(0, 0, 60, 40);
  int copied = 0, wrong = 0;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) {
      const QPoint p(x - 7, y - 5);  // in box coordinates
      uint32_t want = 0x112233u;
      if (inBox.contains(p)) want = (a.contains(p) || b.contains(p)) ? (uint32_t(p.x()) << 8 | uint32_t(p.y())) : 0x0000FFu;
      if (inBox.contains(p) && want != 0x0000FFu) ++copied;
      if ((shot.pixel(x, y) & 0xFFFFFFu) != want && ++wrong <= 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << (shot.pixel(x, y) & 0xFFFFFFu)
                      << ", wanted " << want;
    }
  EXPECT_EQ(copied, 10 * 6 + 10 * 10);
  EXPECT_EQ(wrong, 0);
}

// Rendered into images of several formats at an offset, only the asked region lands, at its
// place, and opaque (the buffer's alpha byte is 0 here) also where the target keeps an alpha
// channel.
TEST(WinPaintBox32, RendersTheAskedRegionOpaqueIntoImagesOfEachFormat) {
  TWinPaintBox32 box;
  box.resize(30, 20);
  box.ResizeBuffer();
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) box.Buffer()->Bits()[y * 30 + x] = (uint32_t(x) << 8) | uint32_t(y) | 0x400000u;
  box.ValidateBuffer();
  QRegion asked(QRect(2, 2, 6, 4));
  asked += QRect(20, 10, 20, 20);  // reaches past the box
  const QRect inBox(0, 0, 30, 20);
  // render() puts the region's top left corner at the target offset.
  const QPoint shift = QPoint(5, 3) - asked.boundingRect().topLeft();
  for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32,
                                QImage::Format_RGB888}) {
    SCOPED_TRACE(int(format));
    QImage image(50, 40, format);
    image.fill(Qt::transparent);
    const QRgb untouched = image.pixel(0, 0);
    box.render(&image, QPoint(5, 3), asked);
    int wrong = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 50; ++x) {
        const QPoint p = QPoint(x, y) - shift;
        const QRgb want = inBox.contains(p) && asked.contains(p) ? (0xFF400000u | uint32_t(p.x()) << 8 | uint32_t(p.y()))
                                                                   : untouched;
        if (image.pixel(x, y) != want && ++wrong <= 3)
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << image.pixel(x, y) << ", wanted " << want;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// ---- the software window

class TFakeInhibitor : public IScreenSaverInhibitor {
 public:
  uint32_t Inhibit(const std::string&, const std::string&) override {
    ++Active;
    return 77;
  }
  void UnInhibit(uint32_t Cookie) override {
    if (Cookie == 77) --Active;
  }
  int Active = 0;
};

struct SoftwareWindow : testing::Test {
  UnitScope units{&InterfaceFactoryUnit, &PluginsUnit,   &StreamsUnit, &DocumentUnit, &PlayerSettingsUnit,
                  &StandardSlideShowPlayerUnit, &PlayerWindowsUnit};
  TFakeInhibitor inhibitor;
  Owned<TErrorCounter> counter{New<TErrorCounter>()};
  Ref<IErrorCounter> errors{static_cast<IErrorCounter*>(counter.get())};
  Owned<TSlideShow> show{New<TSlideShow>()};
  void SetUp() override {
    ForgetPlayerSwitches();
    SetScreenSaverInhibitor(&inhibitor);
  }
  void TearDown() override { SetScreenSaverInhibitor(nullptr); }
  TStandardSlideShowPlayerProperties* PlayerSettings() {
    return dynamic_cast<TStandardSlideShowPlayerProperties*>(
        show->PluginProperties().FindItemByClass(&TStandardSlideShowPlayerProperties::StaticClass())->Properties);
  }
  Owned<TQtStandardSlideShowPlayerWindow> Window() {
    auto* w = dynamic_cast<TQtStandardSlideShowPlayerWindow*>(CreatePlayerWindow(show.get(), false, errors, true, nullptr));
    EXPECT_NE(w, nullptr);
    return Owned<TQtStandardSlideShowPlayerWindow>(w);
  }
};

TEST_F(SoftwareWindow, FillsAParentWidgetAndFollowsItsSize) {
  dynamic_cast<TSlideShowProperties*>(show->Properties())->SetRatioX(0);
  PlayerSettings()->ShowNavigation = snNone;
  QWidget parent;
  parent.resize(320, 200);
  parent.show();
  Owned<TQtStandardSlideShowPlayerWindow> w = Window();
  w->SetParentWindow(TPlayerWindowParent{&parent, 0});
  w->FPlayModal = false;
  ASSERT_EQ(w->Play(0, nullptr), 1);
  EXPECT_EQ(w->Form()->parentWidget(), &parent);
  EXPECT_EQ(w->Form()->size(), QSize(320, 200));
  EXPECT_EQ(w->PaintBoxWidget()->size(), QSize(320, 200));
  EXPECT_EQ(inhibitor.Active, 1);  // the screen saver stays off while playing
  parent.resize(400, 300);
  QApplication::processEvents();
  EXPECT_EQ(w->Form()->size(), QSize(400, 300));
  EXPECT_EQ(w->PaintBoxWidget()->size(), QSize(400, 300));
  EXPECT_EQ(w->GetPaintBuffer()->GetWidth(), 400);
  w->Form()->close();
  EXPECT_EQ(inhibitor.Active, 0);
  EXPECT_FALSE(w->Initialized());
}

TEST_F(SoftwareWindow, FillsAForeignNativeWindow) {
  QWidget host;
  host.resize(300, 180);
  host.show();
  const uint64_t id = static_cast<uint64_t>(host.winId());
  std::unique_ptr<QWindow> probe(QWindow::fromWinId(static_cast<WId>(id)));
  if (!probe) GTEST_SKIP() << "this platform wraps no foreign windows";
  probe.reset();
  Owned<TQtStandardSlideShowPlayerWindow> w = Window();
  w->SetParentWindow(TPlayerWindowParent{nullptr, id});
  w->FPlayModal = false;
  ASSERT_EQ(w->Play(0, nullptr), 1);
  EXPECT_EQ(w->Form()->size(), QSize(300, 180));
  EXPECT_EQ(w->PaintBoxWidget()->width(), 300);
  w->Form()->close();
}

TEST_F(SoftwareWindow, ToolbarIconsAndLogosAreEmbedded) {
  struct Case {
    const char* name;
    int w, h;
  };
  const Case cases[] = {{"PREV", 16, 16},    {"PAUSE", 16, 16},       {"PLAY", 16, 16},
                        {"NEXT", 16, 16},    {"CATALOG", 16, 16},     {"MUSIC", 16, 16},
                        {"SPEAKERBLUE", 16, 16}, {"ABORT", 16, 16},   {"INFOBLUE", 16, 16},
                        {"GERMANPLAYERLOGOPNG", 88, 24}, {"INTLPLAYERLOGOPNG", 88, 24}};
  // The GPU panel's icons of the same names (32 x 32, white) are registered too: the toolbar's
  // pictures stay its own.
  qb_resources_qb_player_PANEL();
  std::span<const unsigned char> panelIcon;
  ASSERT_TRUE(platform::ResourceStore::Instance().Find(0, PanelResourceType, "PREV", panelIcon));
  QImage strip(16 * 9 + 2 * 88, 24, QImage::Format_ARGB32);
  strip.fill(Qt::white);
  int x = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage image = ResourceImage(c.name);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(c.w, c.h));
    // and twice as fine for scaled screens
    EXPECT_EQ(ResourceImage((std::string(c.name) + "@2x").c_str()).size(), QSize(2 * c.w, 2 * c.h));
    QPainter(&strip).drawImage(x, 0, image);
    x += c.w;
  }
  if (const char* dir = getenv("QB_TEST_TMP")) strip.save(QString(dir) + "/toolbar_art.png");
  Owned<TQtStandardSlideShowPlayerWindow> w = Window();
  EXPECT_FALSE(w->Action(TStandardSlideShowPlayerWindowForm::aPlay)->icon().isNull());
  EXPECT_EQ(w->Action(TStandardSlideShowPlayerWindowForm::aQuit)->toolTip(), "Player beenden");
}

TEST_F(SoftwareWindow, ThePumpLeavesTheApplicationsQuitForTheOuterLoop) {
  Owned<TQtStandardSlideShowPlayerWindow> w = Window();
  QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
  w->ProcessPendingMessages();
  EXPECT_EQ(w->ModalResult(), 1);
  // The quit is still queued for the next loop.
  struct TCounter : QObject {
    int Quits = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (o == QCoreApplication::instance() && e->type() == QEvent::Quit) {
        ++Quits;
        return true;
      }
      return false;
    }
  } count;
  QCoreApplication::instance()->installEventFilter(&count);
  QCoreApplication::processEvents();
  QCoreApplication::instance()->removeEventFilter(&count);
  EXPECT_EQ(count.Quits, 1);
}

TEST(AskSlideShowEnd, ButtonsAndClosingGiveTheirAnswers) {
  struct Case {
    const char* button;  // nullptr: the dialog is closed
    TAskSlideShowEndResult want;
  };
  for (const Case c : {Case{"btn_Continue", asserContinue}, Case{"btn_Quit", asserQuit}, Case{nullptr, asserContinue}}) {
    SCOPED_TRACE(c.button ? c.button : "closed");
    QTimer::singleShot(0, [c] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->windowTitle(), "Fennick-Ende");
      if (c.button)
        dialog->findChild<QPushButton*>(c.button)->click();
      else
        dialog->close();
    });
    EXPECT_EQ(TAskSlideShowEndForm::AskEnd(0), c.want);
  }
}

// ---- logos

TEST(LogoForms, DesktopToggleWindowReportsItsButton) {
  TfrmDXDesktopToggleWindow w;
  EXPECT_FALSE(w.ToggleBack);
  w.show();
  w.Button()->click();
  EXPECT_TRUE(w.ToggleBack);
}

TEST(LogoForms, DurationZeroKeepsTheTimerOffAndReturnsAtOnce) {
  ManualClock clock(1000);
  ScopedClock scoped(clock);
  const QImage picture(120, 80, QImage::Format_RGB32);
  std::unique_ptr<TLogoForm> form(TLogoForm::ShowLogo(false, 0, false, &picture, nullptr, nullptr));
  EXPECT_FALSE(form->TimerActive());
  form->WaitDuration();  // returns at once
  EXPECT_EQ(form->size(), QSize(120, 80));
  // With a duration the timer closes the form only after more than that time since the show.
  std::unique_ptr<TLogoForm> timed(TLogoForm::ShowLogo(false, 300, false, &picture, nullptr, nullptr));
  EXPECT_TRUE(timed->TimerActive());
  clock.AdvanceMs(300);
  timed->TimerTimer();
  EXPECT_TRUE(timed->isVisible());
  clock.AdvanceMs(1);
  timed->TimerTimer();
  EXPECT_FALSE(timed->isVisible());
}

// The start logo stays on top for its time, but a dialog that opens meanwhile (a question, a file
// dialog), modal or not, or a tool window (the help) closes it; another plain window does not.
TEST(LogoForms, TheStartLogoGivesWayToADialog) {
  const QImage picture(120, 80, QImage::Format_RGB32);
  for (const int kind : {0, 1, 2}) {
    QPointer<TLogoForm> logo(TLogoForm::ShowLogo(false, 5000, true, &picture, nullptr, nullptr));
    logo->CloseWhenADialogShows();
    QWidget window;
    window.show();
    QApplication::processEvents();
    ASSERT_TRUE(logo && logo->isVisible());
    const bool modal = kind == 1;
    std::unique_ptr<QWidget> dialog(kind == 2 ? new QWidget(nullptr, Qt::Tool) : new QDialog);
    if (modal) dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    // (The logo frees itself when it closes.)
    for (QDeadlineTimer deadline(5000); logo && !deadline.hasExpired();) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QThread::msleep(5);
    }
    EXPECT_TRUE(logo.isNull()) << "the logo stays over the window of kind " << kind;
  }
}

TEST(LogoForms, PlayerLogoAddsItsTextLineAndAUserLogoThatFailsShowsNothing) {
  UnitScope units{&InterfaceFactoryUnit, &PluginsUnit, &StreamsUnit, &DocumentUnit};
  const std::string dir = std::string(getenv("QB_TEST_TMP") ? getenv("QB_TEST_TMP") : "/tmp");
  const std::string good = dir + "/logo300x200.png", bad = dir + "/broken.png";
  QImage(300, 200, QImage::Format_RGB32).save(QString::fromStdString(good));
  FILE* f = std::fopen(bad.c_str(), "wb");
  std::fputs("not a picture", f);
  std::fclose(f);
  Owned<TSlideShow> show(New<TSlideShow>());
  auto* logo = dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties());
  ASSERT_NE(logo, nullptr);
  logo->SetLogoKind(lkUser);
  logo->SetLogoFileName(good);
  std::unique_ptr<TPlayerLogoForm> form(TPlayerLogoForm::ShowLogo(false, false, show.get(), nullptr, nullptr));
  ASSERT_NE(form, nullptr);
  // The logo's width; its height and the text panel's, at least the designed 16 pixels.
  EXPECT_EQ(form->width(), 300);
  EXPECT_GE(form->AdditionalPanel()->height(), 16);
  EXPECT_EQ(form->height(), 200 + form->AdditionalPanel()->height());
  EXPECT_TRUE(form->AdditionalPanel()->isVisible());
  for (const std::string& name : {bad, dir + "/missing.png"}) {
    logo->SetLogoFileName(name);
    EXPECT_EQ(TPlayerLogoForm::ShowLogo(false, false, show.get(), nullptr, nullptr), nullptr);
  }
  logo->SetLogoKind(lkNone);
  EXPECT_EQ(TPlayerLogoForm::ShowPlayerLogo(show.get(), nullptr), nullptr);
}

TEST(LogoForms, TheProgramsOwnLogoIsFoundWithoutAFileBesideTheProgram) {
  // No "Quillborne.jpg" lies beside the test program: the logo drawn into the program is shown,
  // not the white box with "Logo konnte nicht geladen werden".
  UnitScope units{&InterfaceFactoryUnit, &PluginsUnit, &StreamsUnit, &ApplicationInfoUnit, &DocumentUnit};
  std::unique_ptr<TLogoForm> logo(TLogoForm::ShowLogo(false, 0, false, nullptr, nullptr, nullptr));
  EXPECT_TRUE(logo->HasGraphic());
  Owned<TSlideShow> show(New<TSlideShow>());
  auto* settings = dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties());
  ASSERT_NE(settings, nullptr);
  ASSERT_EQ(settings->GetLogoKind(), lkDefault);
  std::unique_ptr<TPlayerLogoForm> form(TPlayerLogoForm::ShowLogo(false, false, show.get(), nullptr, nullptr));
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->HasGraphic());
  // The logo fills the designed logo panel (247 x 208) with the text below, in a panel at least
  // as tall as the designed 16 pixels.
  EXPECT_EQ(form->width(), 247);
  EXPECT_GE(form->AdditionalPanel()->height(), 16);
  EXPECT_EQ(form->height(), 208 + form->AdditionalPanel()->height());
  if (const char* dir = getenv("QB_TEST_TMP")) form->grab().save(QString(dir) + "/player_logo.png");
}

// The English line of a resource string in the shipped language file.
std::string EnglishText(const std::string& Name) {
  std::ifstream in(std::string(QB_TEST_DATA_DIR) + "/../../resources/Lang/Quillborne.ENU.lng");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(Name + "=", 0) == 0) return line.substr(Name.size() + 1);
  return {};
}

// Dark pixels (text or border) in a rectangle of an image.
int32_t DarkPixels(const QImage& Image, const QRect& Area, QRect* Bounds = nullptr) {
  int32_t n = 0;
  QRect bounds;
  for (int y = Area.top(); y <= Area.bottom(); ++y)
    for (int x = Area.left(); x <= Area.right(); ++x)
      if (qGray(Image.pixel(x, y)) < 128) {
        ++n;
        bounds |= QRect(x, y, 1, 1);
      }
  if (Bounds) *Bounds = bounds;
  return n;
}

// The player logo's line "Bitte warten, Fennick wird vorbereitet..." (English: "Please wait, the
// slideshow is being prepared...") is wider than the logo in the desktop's usual fonts: it shows
// whole, broken into lines at the logo's width in a panel as tall as they need, for every font
// size a desktop gives (9 pt at 96 dpi, as on 1366 x 768, up to the sizes of Xft.dpi 144 and of
// scaled 4K screens), in both languages, below the program's logo, a user's logo and a logo
// narrower than a word of the text. The ink of the whole text lies inside the panel's border in
// the picture the GPU player draws of the form, which has the screen's pixels (the program's test
// entries run this at the scales 2 and 1.5 too).
TEST(LogoForms, ThePlayerLogosLineShowsWholeInEveryFontLanguageAndLogoAtTheScreensPixels) {
  UnitScope units{&InterfaceFactoryUnit, &PluginsUnit, &StreamsUnit, &ApplicationInfoUnit, &DocumentUnit};
  // A folder of this process's own: the program's scaled entries run the same test at once.
  const test::TempDir dir("player-logo");
  const std::string narrow = dir / "logo60x40.png", wide = dir / "logo300x200.png";
  QImage(60, 40, QImage::Format_RGB32).save(QString::fromStdString(narrow));
  QImage(300, 200, QImage::Format_RGB32).save(QString::fromStdString(wide));
  const std::string english = EnglishText("SPlayerLogoWait");
  ASSERT_EQ(english, "Please wait, the slideshow is being prepared...");
  const QFont desktop = QApplication::font();
  auto restore = Finally([&] {
    QApplication::setFont(desktop);
    SetResStringTranslator({});
  });
  for (const bool german : {true, false}) {
    if (german)
      SetResStringTranslator({});
    else
      SetResStringTranslator([&](const ResourceString& R) {
        return std::string(R.Name) == "SPlayerLogoWait" ? english : std::string(R.Text);
      });
    const QString text = QString::fromStdString(german ? std::string(SPlayerLogoWait.Text) : english);
    for (const int pixels : {12, 15, 18, 24, 36}) {
      QFont font = desktop;
      font.setPixelSize(pixels);
      QApplication::setFont(font);
      for (const std::string& logo : {std::string(), wide, narrow}) {
        SCOPED_TRACE((german ? "German, " : "English, ") + std::to_string(pixels) + " px, logo " +
                     (logo.empty() ? "of the program" : logo));
        Owned<TSlideShow> show(New<TSlideShow>());
        auto* settings = dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties());
        ASSERT_NE(settings, nullptr);
        if (!logo.empty()) {
          settings->SetLogoKind(lkUser);
          settings->SetLogoFileName(logo);
        }
        std::unique_ptr<TPlayerLogoForm> form(TPlayerLogoForm::ShowLogo(false, false, show.get(), nullptr, nullptr));
        ASSERT_NE(form, nullptr);
        auto* label = static_cast<QLabel*>(form->AdditionalPanel());
        EXPECT_EQ(label->text(), text);
        const QRect panel = label->geometry();
        EXPECT_TRUE(form->rect().contains(panel)) << panel.x() << "," << panel.y() << " " << panel.width() << "x"
                                                  << panel.height() << " in " << form->width() << "x"
                                                  << form->height();
        EXPECT_EQ(panel.bottom(), form->rect().bottom());
        EXPECT_EQ(panel.width(), form->width());
        // The logo keeps its width unless a word of the line is wider.
        const int32_t logoWidth = logo.empty() ? 247 : logo == wide ? 300 : 60;
        if (logo != narrow) {
          EXPECT_EQ(form->width(), logoWidth);
        }
        // The picture the GPU player draws on its device, at the screen's pixels.
        Owned<TBitmap32> clone(New<TBitmap32>());
        form->CloneInto(*clone);
        const double ratio = form->devicePixelRatio();
        EXPECT_EQ(form->ClonePixelRatio(), ratio);
        EXPECT_EQ(clone->GetWidth(), std::lround(form->width() * ratio));
        EXPECT_EQ(clone->GetHeight(), std::lround(form->height() * ratio));
        const QImage shot = QImage(reinterpret_cast<const uchar*>(clone->Bits()), clone->GetWidth(),
                                   clone->GetHeight(), QImage::Format_RGB32)
                                .copy();
        // Inside the border: all of the text's ink, clear of the border at both sides.
        const int border = int(std::ceil(ratio));
        const QRect inside = QRectF(panel.x() * ratio, panel.y() * ratio, panel.width() * ratio,
                                    panel.height() * ratio)
                                 .toAlignedRect()
                                 .adjusted(border, border, -border, -border);
        QRect ink;
        const int32_t shown = DarkPixels(shot, inside, &ink);
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_GT(ink.left(), inside.left());
        EXPECT_LT(ink.right(), inside.right());
        // As much ink as the whole line drawn in one row in the same font.
        QImage whole(int(std::ceil((QFontMetrics(font).horizontalAdvance(text) + 40) * ratio)),
                     int(std::ceil((QFontMetrics(font).height() + 20) * ratio)), QImage::Format_RGB32);
        whole.setDevicePixelRatio(ratio);
        whole.fill(Qt::white);
        {
          QPainter p(&whole);
          p.setFont(label->font());
          p.setPen(Qt::black);
          p.drawText(20, 10 + QFontMetrics(label->font()).ascent(), text);
        }
        const int32_t all = DarkPixels(whole, whole.rect());
        EXPECT_GE(shown, all * 95 / 100) << "of " << all << " dark pixels of the line only " << shown << " show";
        if (pixels == 18 && logo.empty()) {
          shot.save(QString::fromStdString(
              (test::TestTempRoot() / (std::string("player_logo_") + (german ? "de" : "en") + ".png")).string()));
        }
      }
    }
  }
}

// The start logo of a player window ("Bitte warten, ...") stays while the show is prepared,
// however long that takes: the window's waits run Qt's timers, but only the window closes it.
TEST(LogoForms, APlayerWindowsLogoStaysUntilTheWindowClosesIt) {
  UnitScope units{&InterfaceFactoryUnit, &PluginsUnit, &StreamsUnit, &DocumentUnit};
  ManualClock clock(1000);
  ScopedClock scoped(clock);
  const std::string file = std::string(getenv("QB_TEST_TMP") ? getenv("QB_TEST_TMP") : "/tmp") + "/logo120x80.png";
  QImage(120, 80, QImage::Format_RGB32).save(QString::fromStdString(file));
  Owned<TSlideShow> show(New<TSlideShow>());
  auto* settings = dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties());
  settings->SetLogoKind(lkUser);
  settings->SetLogoFileName(file);
  settings->SetLogoDuration(300);
  std::unique_ptr<IPlayerLogoForm> logo = TPlayerLogoForm::ShowPlayerLogo(show.get(), nullptr);
  ASSERT_NE(logo, nullptr);
  // Closing may delete the form: a guarded pointer.
  const QPointer<TPlayerLogoForm> form = test::VisibleTopLevel<TPlayerLogoForm>();
  ASSERT_NE(form, nullptr);
  for (int32_t ms : {299, 1, 1, 10000}) {  // up to, at and well past the logo's duration
    clock.AdvanceMs(ms);
    form->TimerTimer();
    EXPECT_TRUE(form->isVisible()) << "the logo's timer closed it while the show was prepared";
  }
  logo->CloseLogoForm();
  EXPECT_TRUE(!form || !form->isVisible());
  // A logo shown by itself still goes after its duration.
  std::unique_ptr<TPlayerLogoForm> alone(TPlayerLogoForm::ShowLogo(false, false, show.get(), nullptr, nullptr));
  ASSERT_NE(alone, nullptr);
  clock.AdvanceMs(301);
  alone->TimerTimer();
  EXPECT_FALSE(alone->isVisible());
}

}  // namespace
}  // namespace qb::test_player_ui
