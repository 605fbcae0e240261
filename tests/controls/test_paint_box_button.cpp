// The painted buttons: toggling and radio groups through real clicks, the looks of the states
// in the picture they paint, the caption's wrapping and halo, and resource loading.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <QFont>
#include <QTest>
#include <QWidget>

#include "PaintedControlsTestUtil.h"
#include "controls/PaintBox32Button.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "media/formats/PictureDecoders.h"
#include "player/ui/WinPaintBox32.h"
#include "streams/pictures/Graphics.h"

namespace test_paint_box_button {

using namespace qb;
using namespace qb::controls;
using namespace qb::test;

namespace {

constexpr TColor32 kGrey = 0xFF808080u;

class PaintBoxButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent.setAttribute(Qt::WA_DontShowOnScreen);
    parent.resize(300, 200);
  }
  TPaintBox32Button* MakeButton(int X, int Y, TColor32 Background = kGrey) {
    auto* b = new TPaintBox32Button(&parent);
    b->move(X, Y);
    b->OnGetBackground = [Background](TPaintBox32Button*, TBitmap32* Bg) { Bg->Clear(Background); };
    b->OnClick = [this](TPaintBox32Button*) { ++clicks; };
    return b;
  }
  // An image list with one opaque 8 x 8 picture.
  TBitmap32List* Images(TColor32 Color) {
    auto* list = new TBitmap32List;
    lists.emplace_back(list);
    TBitmap32* b = New<TBitmap32>();
    b->SetSize(8, 8);
    b->Clear(Color);
    b->SetDrawMode(dmBlend);
    list->Add(b);
    return list;
  }
  static TBitmap32* Paint(TPaintBox32Button* B) {
    B->grab();
    return B->LastPicture();
  }

  UnitScope units{&InterfaceFactoryUnit, &FileFormatListUnit, &PictureDecodersUnit};
  std::vector<std::unique_ptr<TBitmap32List>> lists;
  QWidget parent;
  int clicks = 0;
};

}  // namespace

TEST_F(PaintBoxButtonTest, APushButtonNeverStaysDown) {
  TPaintBox32Button* b = MakeButton(0, 0);
  ASSERT_EQ(b->GroupIndex(), -1);
  parent.show();
  for (int i = 0; i < 3; ++i) {
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_FALSE(b->Down());
    EXPECT_FALSE(b->TempDown());
  }
  EXPECT_EQ(clicks, 3);
  // A press without release over the button is no click.
  QTest::mousePress(b, Qt::LeftButton);
  EXPECT_TRUE(b->TempDown());
  QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(200, 200));
  EXPECT_FALSE(b->TempDown());
  EXPECT_EQ(clicks, 3);
}

TEST_F(PaintBoxButtonTest, GroupsMoveTheDownState) {
  TPaintBox32Button* single = MakeButton(0, 100);
  single->SetGroupIndex(2);  // without a list: toggles
  TPaintBox32ButtonList list;
  TPaintBox32Button* a = MakeButton(0, 0);
  TPaintBox32Button* b = MakeButton(50, 0);
  TPaintBox32Button* other = MakeButton(100, 0);
  a->SetGroupIndex(1);
  b->SetGroupIndex(1);
  other->SetGroupIndex(3);
  list.Add(a);
  list.Add(b);
  list.Add(other);
  EXPECT_EQ(a->ParentList(), &list);
  other->SetDown(true);
  parent.show();

  QTest::mouseClick(a, Qt::LeftButton);
  EXPECT_TRUE(a->Down());
  QTest::mouseClick(a, Qt::LeftButton);  // the last one down of its group stays down
  EXPECT_TRUE(a->Down());
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_TRUE(b->Down());
  EXPECT_FALSE(a->Down());
  EXPECT_TRUE(other->Down());  // another group
  EXPECT_EQ(clicks, 3);

  b->SetAllowAllUp(true);
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_FALSE(b->Down());

  QTest::mouseClick(single, Qt::LeftButton);
  EXPECT_TRUE(single->Down());
  QTest::mouseClick(single, Qt::LeftButton);
  EXPECT_FALSE(single->Down());

  delete b;  // a button that goes leaves its list
  EXPECT_EQ(list.Count(), 2);
}

TEST_F(PaintBoxButtonTest, StateLooks) {
  TPaintBox32Button* b = MakeButton(0, 0, 0xFF000000u);
  b->SetImages(Images(0xFFFF0000u));
  b->SetGlobalMasterAlpha(255);
  parent.show();

  // Normal: background and border colours 0 blend to nothing; the image at the top centre.
  TBitmap32* pic = Paint(b);
  ASSERT_NE(pic, nullptr);
  ASSERT_EQ(pic->GetWidth(), 40);
  EXPECT_EQ(pic->GetPixel(0, 0), 0xFF000000u);
  EXPECT_EQ(pic->GetPixel(16, 0), 0xFFFF0000u);
  EXPECT_EQ(pic->GetPixel(23, 7), 0xFFFF0000u);
  EXPECT_EQ(pic->GetPixel(24, 8), 0xFF000000u);

  // Hot: (1, 1, w - 1, h - 1) filled with the hot colour, the frame in the hot border colour.
  b->DoMouseEnter();
  EXPECT_TRUE(b->Hot());
  pic = Paint(b);
  const TColor32 hot = Opaque(150 * 100 / 255, 150 * 100 / 255, 255 * 100 / 255);
  EXPECT_TRUE(NearColor(pic->GetPixel(1, 1) | 0xFF000000u, hot));
  EXPECT_TRUE(NearColor(pic->GetPixel(38, 38) | 0xFF000000u, hot));
  EXPECT_EQ(pic->GetPixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(pic->GetPixel(39, 20), 0xFFFFFFFFu);
  EXPECT_EQ(pic->GetPixel(16, 0), 0xFFFF0000u);  // the image lies over the frame

  // Down: the image moves by DownOffset, the hot look stays.
  b->DoMouseLeave();
  b->SetDown(true);
  pic = Paint(b);
  EXPECT_EQ(b->DownOffset(), 3);
  EXPECT_EQ(pic->GetPixel(19, 3), 0xFFFF0000u);
  EXPECT_EQ(pic->GetPixel(26, 10), 0xFFFF0000u);
  EXPECT_TRUE(NearColor(pic->GetPixel(18, 3) | 0xFF000000u, hot));
  EXPECT_TRUE(NearColor(pic->GetPixel(27, 11) | 0xFF000000u, hot));

  // All transparencies 0: the image is drawn with master alpha 0, invisible.
  b->SetDown(false);
  b->SetGlobalMasterAlpha(0);
  pic = Paint(b);
  EXPECT_EQ(pic->GetPixel(20, 4), 0xFF000000u);

  // Disabled with grey images: the picture in grey, nothing filled.
  b->SetGlobalMasterAlpha(255);
  b->setEnabled(false);
  pic = Paint(b);
  const TColor32 px = pic->GetPixel(20, 4);
  EXPECT_EQ(RedComponent(px), GreenComponent(px));
  EXPECT_EQ(GreenComponent(px), BlueComponent(px));
  EXPECT_GT(RedComponent(px), 0);
}

TEST_F(PaintBoxButtonTest, BackgroundComesFromThePaintBoxBufferUnderTheButton) {
  auto* box = new TWinPaintBox32(&parent);
  box->setGeometry(10, 10, 200, 100);
  parent.show();
  box->ResizeBuffer();
  TBitmap32* buf = box->Buffer();
  for (int y = 0; y < buf->GetHeight(); ++y)
    for (int x = 0; x < buf->GetWidth(); ++x) buf->SetPixel(x, y, Opaque(x, y, 7));
  auto* b = new TPaintBox32Button(&parent);
  b->setGeometry(40, 30, 40, 40);
  b->SetPaintBox(box);
  b->show();
  TBitmap32* pic = Paint(b);
  ASSERT_NE(b->Background(), nullptr);
  EXPECT_EQ(b->Background()->GetPixel(5, 6), Opaque(35, 26, 7));
  EXPECT_EQ(pic->GetPixel(5, 6), Opaque(35, 26, 7));
}

TEST_F(PaintBoxButtonTest, CaptionHasABlackHaloAndWraps) {
  TPaintBox32Button* b = MakeButton(0, 0);
  b->resize(80, 40);
  b->SetCaption("Start");
  b->SetFontColor(0x00FFFFFF);
  parent.show();
  TBitmap32* pic = Paint(b);
  // Light caption pixels on the grey background, each with a dark halo pixel beside it.
  auto R = [&](int x, int y) { return int(RedComponent(pic->GetPixel(x, y))); };
  int light = 0, haloed = 0, dark = 0;
  for (int y = 1; y < 39; ++y)
    for (int x = 1; x < 79; ++x) {
      if (R(x, y) < 60) ++dark;
      if (R(x, y) <= 200) continue;
      ++light;
      bool near = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) near |= R(x + dx, y + dy) < 100;
      haloed += near;
    }
  EXPECT_GT(light, 10);
  EXPECT_GT(dark, 10);
  EXPECT_GE(haloed * 10, light * 9);

  const QFont font;
  const QFontMetrics fm(font);
  const QString text = "Ein sehr langer Text auf einem kleinen Knopf";
  const int width = fm.horizontalAdvance("Ein sehr");
  const QStringList all = WrapCaption(font, text, width, 0);
  EXPECT_GE(all.size(), 4);
  EXPECT_EQ(all.front(), "Ein sehr");
  for (const QString& line : all) EXPECT_LE(fm.horizontalAdvance(line), width) << line.toStdString();
  const QStringList two = WrapCaption(font, text, width, 2);
  ASSERT_EQ(two.size(), 2);
  EXPECT_TRUE(two.back().endsWith(QChar(0x2026))) << two.back().toStdString();
  EXPECT_LE(fm.horizontalAdvance(two.back()), width);
  const QStringList word = WrapCaption(font, "Donaudampfschifffahrt", fm.horizontalAdvance("Donau"), 0);
  ASSERT_EQ(word.size(), 1);
  EXPECT_TRUE(word.front().endsWith(QChar(0x2026)));
}

// A caption as wide as the button's caption room keeps a pixel between its halo and the frame on
// both sides ("Bildschirmschoner" touched the frame); a narrower button cuts it with "…" and its
// tooltip shows it whole.
TEST_F(PaintBoxButtonTest, TheCaptionKeepsOffTheFrameAndACutOneIsInTheTooltip) {
  const QFontMetrics fm{QFont()};
  const QString word = "Bildschirmschoner";
  TPaintBox32Button* b = MakeButton(0, 0, 0xFF202020u);
  b->SetCaption(word.toStdString());
  b->SetFontColor(0x00FFFFFF);
  b->resize(fm.horizontalAdvance(word) + 2 * TPaintBox32Button::kCaptionInset, 3 * fm.lineSpacing());
  parent.show();
  TBitmap32* pic = Paint(b);
  const int w = pic->GetWidth(), h = pic->GetHeight();
  EXPECT_FALSE(b->CaptionCut());
  const TColor32 inside = pic->GetPixel(1, h - 2);  // below the caption's line
  int touching = 0;
  for (int y = 1; y < h - 1; ++y)
    for (const int x : {1, w - 2}) touching += pic->GetPixel(x, y) != inside;
  EXPECT_EQ(touching, 0) << "the caption or its halo reaches the frame";
  b->resize(b->width() - 10, b->height());
  Paint(b);
  EXPECT_TRUE(b->CaptionCut());
}

// A pressed button (the selected page) moves its caption by the down offset: the caption keeps
// its lines, where taking the offset off the caption's room cut a two-line caption to one line
// with an ellipsis.
TEST_F(PaintBoxButtonTest, APressedButtonKeepsTheWholeCaption) {
  const QFontMetrics fm{QFont()};
  const QString caption = "Create the screen saver";
  TPaintBox32Button* b = MakeButton(0, 0, 0xFF202020u);
  const int width = fm.horizontalAdvance("Create the screen") + 4;
  b->resize(width, 2 * fm.lineSpacing() + 2);
  b->SetCaption(caption.toStdString());
  b->SetFontColor(0x00FFFFFF);
  b->SetCenter(true);
  ASSERT_EQ(WrapCaption(b->font(), caption, TPaintBox32Button::CaptionWidth(width), 0).size(), 2);
  parent.show();
  // The caption's light pixels inside the frame (a pressed button's frame is light), each
  // counted at its place less the offset, in the rows both states show.
  auto light = [&](int Offset) {
    TBitmap32* pic = Paint(b);
    const int w = pic->GetWidth(), h = pic->GetHeight();
    std::set<std::pair<int, int>> at;
    for (int y = 1; y < h - 4; ++y)
      for (int x = 1; x < w - 4; ++x)
        if (RedComponent(pic->GetPixel(x + Offset, y + Offset)) > 200) at.insert({x, y});
    return at;
  };
  const auto up = light(0);
  b->SetDown(true);
  const auto down = light(b->DownOffset());
  EXPECT_GT(up.size(), 40u);
  std::size_t common = 0;
  for (const auto& p : up) common += down.count(p);
  // The same lines at the same places (a few pixels of the halo's blend differ at most).
  EXPECT_GE(common * 10, up.size() * 9);
  EXPECT_GE(common * 10, down.size() * 9);
}

TEST_F(PaintBoxButtonTest, LoadBitmap32FromResource) {
  QImage png(6, 5, QImage::Format_ARGB32);
  png.fill(QColor(1, 2, 3, 40));
  AddPngResource("QBTESTBUTTONPIECE", png);
  Owned<TBitmap32> b = LoadBitmap32FromResource(HInstance(), "QBTESTBUTTONPIECE");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->GetWidth(), 6);
  EXPECT_EQ(b->GetHeight(), 5);
  EXPECT_EQ(b->GetPixel(2, 2), Color32(1, 2, 3, 40));
  EXPECT_FALSE(LoadBitmap32FromResource(HInstance(), "QBNOSUCHPIECE"));
}

// On a screen with more than one pixel per unit a button draws the image twice as fine
// (FineImages) at the screen's own pixels, in the image's place and size in units; at one pixel
// per unit the image itself. Runs unscaled with the other cases, and again in the entry
// "qb_controls_tests/AtScaleTwo" under QT_SCALE_FACTOR=2 (tests/controls/CMakeLists.txt).
TEST_F(PaintBoxButtonTest, TheImageTwiceAsFineAtTheScreensPixels) {
  TPaintBox32Button* b = MakeButton(0, 0, 0xFF000000u);
  b->SetImages(Images(0xFFFF0000u));
  // A checkerboard of single pixels: no image of one pixel per unit enlarged shows it.
  auto* fine = new TBitmap32List;
  lists.emplace_back(fine);
  TBitmap32* checker = New<TBitmap32>();
  checker->SetSize(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) checker->SetPixel(x, y, (x + y) % 2 ? 0xFF0000FFu : 0xFF00FF00u);
  checker->SetDrawMode(dmBlend);
  fine->Add(checker);
  b->SetFineImages(fine);
  b->SetGlobalMasterAlpha(255);
  parent.show();
  const QImage shot = b->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const qreal ratio = b->devicePixelRatioF();
  SCOPED_TRACE("device pixel ratio " + std::to_string(ratio));
  ASSERT_EQ(shot.width(), qRound(40 * ratio));
  // The image's place: 8 x 8 units at (16, 0).
  int wrong = 0;
  if (ratio == 1) {
    for (int y = 0; y < 8; ++y)
      for (int x = 16; x < 24; ++x) wrong += shot.pixel(x, y) != 0xFFFF0000u;
  } else {
    ASSERT_EQ(ratio, 2.0);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) wrong += !NearColor(shot.pixel(32 + x, y), checker->GetPixel(x, y), 8);
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace test_paint_box_button
