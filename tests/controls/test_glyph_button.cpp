#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cstdlib>
#include <string>

#include "QtPrinters.h"
#include "controls/KelvBitBtn.h"

namespace test_glyph_button {

using namespace qb;
using namespace qb::controls;

namespace {

QImage Picture(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(Qt::red);
  return img;
}

// The widget drawn into a picture of Ratio device pixels per unit (as on a screen scaled by
// Ratio), as straight ARGB with the ratio forgotten: indices are device pixels.
QImage RenderAt(QWidget& W, qreal Ratio) {
  QImage img(qRound(W.width() * Ratio), qRound(W.height() * Ratio), QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(Ratio);
  img.fill(Qt::white);
  W.render(&img);
  img.setDevicePixelRatio(1);
  return img.convertToFormat(QImage::Format_ARGB32);
}

// How many aligned 2 x 2 blocks of Area in Img hold more than one colour: none where a picture
// of one pixel per unit is enlarged onto a flat background.
int MixedBlocks(const QImage& Img, const QRect& Area) {
  int mixed = 0;
  for (int y = Area.top(); y + 1 <= Area.bottom(); y += 2)
    for (int x = Area.left(); x + 1 <= Area.right(); x += 2) {
      const QRgb c = Img.pixel(x, y);
      mixed += Img.pixel(x + 1, y) != c || Img.pixel(x, y + 1) != c || Img.pixel(x + 1, y + 1) != c;
    }
  return mixed;
}

// The largest difference of a channel between A and B over Area.
int MaxDifference(const QImage& A, const QImage& B, const QRect& Area) {
  int worst = 0;
  for (int y = Area.top(); y <= Area.bottom(); ++y)
    for (int x = Area.left(); x <= Area.right(); ++x) {
      const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
      for (int shift : {0, 8, 16, 24})
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    }
  return worst;
}

}  // namespace

TEST(KelvBitBtn, GlyphCellsFollowTheShape) {
  struct Case {
    int W, H, Cells;
  } cases[] = {{64, 16, 4}, {48, 16, 3}, {80, 16, 1}, {16, 16, 1}, {32, 16, 2}};
  for (const Case& c : cases) {
    TKelvBitBtn b;
    b.SetNumGlyphs(3);
    b.SetGlyph(Picture(c.W, c.H));
    EXPECT_EQ(b.NumGlyphs(), c.Cells) << c.W;
  }
  TKelvBitBtn b;
  b.SetGlyph(Picture(80, 16));
  EXPECT_EQ(b.StatePicture(bsUp).size(), QSize(80, 16));
}

TEST(KelvBitBtn, KindsSetCaptionResultRolesAndGlyph) {
  struct Case {
    TBitBtnKind Kind;
    const char* Caption;
    TModalResult Result;
    bool Default, Cancel;
  } cases[] = {
      {bkOK, "OK", 1, true, false},           {bkCancel, "Abbrechen", 2, false, true},
      {bkHelp, "&Hilfe", 0, false, false},    {bkYes, "&Ja", 6, true, false},
      {bkNo, "&Nein", 7, false, true},        {bkClose, "&Schließen", 0, false, false},
      {bkAbort, "Abbruch", 3, false, false},  {bkRetry, "&Wiederholen", 4, false, false},
      {bkIgnore, "&Ignorieren", 5, false, false}, {bkAll, "&Alle", 8, false, false},
  };
  for (const Case& c : cases) {
    TKelvBitBtn b;
    b.SetKind(c.Kind);
    EXPECT_EQ(b.text(), QString::fromUtf8(c.Caption));
    EXPECT_EQ(b.ModalResult(), c.Result) << c.Caption;
    EXPECT_EQ(b.isDefault(), c.Default) << c.Caption;
    EXPECT_EQ(b.Cancel(), c.Cancel) << c.Caption;
    EXPECT_EQ(b.NumGlyphs(), 2) << c.Caption;
    EXPECT_EQ(b.Glyph().size(), QSize(32, 16)) << c.Caption;
    EXPECT_EQ(b.Kind(), c.Kind);
  }
  TKelvBitBtn ok;
  ok.SetKind(bkOK);
  ok.setText("Übernehmen");
  EXPECT_EQ(ok.Kind(), bkOK);
  ok.SetModalResult(mrYes);
  EXPECT_EQ(ok.Kind(), bkCustom);
  ok.SetModalResult(mrOk);
  EXPECT_EQ(ok.Kind(), bkCustom);  // custom is kept once answered
  TKelvBitBtn glyph;
  glyph.SetKind(bkCancel);
  glyph.SetGlyph(Picture(16, 16));
  EXPECT_EQ(glyph.Kind(), bkCustom);
}

TEST(KelvBitBtn, ClicksLatchRightClickAndModalResult) {
  QDialog dialog;
  auto* b = new TKelvBitBtn(&dialog);
  b->setGeometry(10, 10, 80, 25);
  b->SetActAsCheckBtn(true);
  int clicks = 0, rightClicks = 0;
  QObject::connect(b, &QAbstractButton::clicked, [&] { ++clicks; });
  b->RightClick = [&](TKelvBitBtn*) { ++rightClicks; };
  dialog.show();
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_TRUE(b->Down());
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_FALSE(b->Down());
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(200, 5));  // outside the button
  EXPECT_FALSE(b->Down());
  QTest::mouseClick(b, Qt::RightButton);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(rightClicks, 1);
  EXPECT_FALSE(b->Down());

  auto* cancel = new TKelvBitBtn(&dialog);
  cancel->SetKind(bkCancel);
  cancel->setGeometry(100, 10, 80, 25);
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_EQ(dialog.result(), mrCancel);
  EXPECT_FALSE(dialog.isVisible());
}

TEST(KelvBitBtn, ContentLayoutRules) {
  const QRect client(0, 0, 100, 30);
  // Centred: free 100, glyph 16, spacing 4, text 40 -> margin (100-16-4-40+1) div 2 = 20.
  TButtonContentLayout l = CalcButtonLayout(client, {16, 16}, {40, 14}, blGlyphLeft, -1, 4, Qt::AlignHCenter);
  EXPECT_EQ(l.GlyphPos, QPoint(20, 7));
  EXPECT_EQ(l.TextBounds, QRect(40, 8, 40, 14));
  // Margin and spacing both computed: (100-16-40) div 3 = 14.
  l = CalcButtonLayout(client, {16, 16}, {40, 14}, blGlyphLeft, -1, -1, Qt::AlignHCenter);
  EXPECT_EQ(l.GlyphPos.x(), 14);
  EXPECT_EQ(l.TextBounds.x(), 44);
  // Glyph right: text before it.
  l = CalcButtonLayout(client, {16, 16}, {40, 14}, blGlyphRight, 5, 4, Qt::AlignHCenter);
  EXPECT_EQ(l.GlyphPos.x(), 79);
  EXPECT_EQ(l.TextBounds.x(), 35);
  // Glyph top: across centred, along from the margin.
  l = CalcButtonLayout(QRect(0, 0, 60, 60), {16, 16}, {40, 14}, blGlyphTop, 2, 4, Qt::AlignHCenter);
  EXPECT_EQ(l.GlyphPos, QPoint(22, 2));
  EXPECT_EQ(l.TextBounds.topLeft(), QPoint(10, 22));
  // No text: no spacing.
  l = CalcButtonLayout(client, {16, 16}, {}, blGlyphLeft, -1, 4, Qt::AlignHCenter);
  EXPECT_EQ(l.GlyphPos.x(), 42);
  // Left alignment moves glyph and text together to the content's left edge.
  l = CalcButtonLayout(QRect(5, 3, 90, 24), {16, 16}, {40, 14}, blGlyphLeft, -1, 4, Qt::AlignLeft);
  EXPECT_EQ(l.GlyphPos.x(), 5);
  EXPECT_EQ(l.TextBounds.x(), 25);
  l = CalcButtonLayout(QRect(5, 3, 90, 24), {16, 16}, {40, 14}, blGlyphLeft, -1, 4, Qt::AlignRight);
  EXPECT_EQ(l.TextBounds.right(), 94);

  TKelvBitBtn b;
  b.resize(120, 30);
  b.setText("Text");
  b.SetGlyph(Picture(16, 16));
  b.SetContentAlignment(Qt::AlignLeft);
  // The edge (2) + 1, then the edge again for a left-aligned button without margin.
  EXPECT_EQ(b.ContentLayout(false).GlyphPos.x(), 2 * TKelvBitBtn::EdgeSize + 1);
  EXPECT_EQ(b.ContentLayout(true).GlyphPos.x(), 2 * TKelvBitBtn::EdgeSize + 2);
  b.SetMargin(-5);
  EXPECT_EQ(b.Margin(), -1);
}

TEST(KelvBitBtn, VisibleOnHoverDrawsTheFaceOnlyWhileHotAndDisabledGlyphIsEmbossed) {
  QWidget form;
  form.resize(200, 60);
  auto* b = new TKelvBitBtn(&form);
  b->setGeometry(10, 10, 100, 30);
  b->setAutoDefault(false);
  b->SetVisibleOnHover(true);
  form.show();
  auto shot = [&] { return b->grab().toImage(); };
  auto blank = [&] {
    QWidget plain;
    plain.resize(100, 30);
    return plain.grab().toImage().pixel(50, 2);
  };
  const QImage idle = shot();
  EXPECT_EQ(idle.pixel(50, 2), blank());  // no face: the background shows
  QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
  QApplication::sendEvent(b, &enter);
  EXPECT_TRUE(b->MouseOver());
  EXPECT_NE(shot(), idle);  // the face appears
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(b, &leave);
  EXPECT_EQ(shot(), idle);

  // One cell: the disabled picture is the shape in two tones, shadow over highlight.
  TKelvBitBtn d;
  QImage glyph(8, 8, QImage::Format_ARGB32);
  glyph.fill(Qt::transparent);
  for (int y = 2; y < 6; ++y)
    for (int x = 2; x < 6; ++x) glyph.setPixel(x, y, qRgb(255, 0, 0));
  d.SetGlyph(glyph);
  const QImage off = d.StatePicture(bsDisabled).toImage();
  EXPECT_EQ(off.pixel(2, 2), d.palette().color(QPalette::Dark).rgb());
  EXPECT_EQ(off.pixel(6, 6), d.palette().color(QPalette::Light).rgb());  // one pixel down-right
  EXPECT_EQ(qAlpha(off.pixel(0, 0)), 0);
}

// The kinds' glyphs come twice as fine too: twice as large, the same drawing (taken down to the
// plain size it matches the plain glyph), with edges at its own pixels (not the plain one
// enlarged).
TEST(KelvBitBtn, KindGlyphsComeTwiceAsFine) {
  for (int k = bkOK; k <= bkAll; ++k) {
    const auto kind = static_cast<TBitBtnKind>(k);
    SCOPED_TRACE(BitBtnKindInfo(kind).Bitmap);
    const QImage plain = BitBtnKindGlyph(kind).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage fine = BitBtnKindFineGlyph(kind).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(plain.size(), QSize(32, 16));
    ASSERT_EQ(fine.size(), QSize(64, 32));
    int64_t sum = 0;
    for (int y = 0; y < plain.height(); ++y)
      for (int x = 0; x < plain.width(); ++x)
        for (int shift : {0, 8, 16, 24}) {
          int average = 0;
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) average += int((fine.pixel(2 * x + dx, 2 * y + dy) >> shift) & 0xFF);
          sum += std::abs(int((plain.pixel(x, y) >> shift) & 0xFF) - (average + 2) / 4);
        }
    EXPECT_LT(double(sum) / (4.0 * plain.width() * plain.height()), 4.0);
    EXPECT_GT(MixedBlocks(fine, fine.rect()), 10);
  }
  EXPECT_TRUE(BitBtnKindFineGlyph(bkCustom).isNull());
}

// At two device pixels per unit a kind's button draws the glyph twice as fine in the glyph's
// place and size in units, enabled and disabled; everything else is drawn as without it. At one
// pixel per unit the button is drawn as it was.
TEST(KelvBitBtn, AtPixelRatioTwoTheKindGlyphIsDrawnTwiceAsFine) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    TKelvBitBtn fine, plain, none;
    for (TKelvBitBtn* b : {&fine, &plain, &none}) {
      b->SetKind(bkOK);
      b->resize(90, 28);
      b->setEnabled(enabled);
    }
    ASSERT_FALSE(fine.FineGlyph().isNull());
    plain.SetFineGlyph(QImage());  // the plain glyph enlarged
    QImage clear(32, 16, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    none.SetGlyph(clear);  // the same layout, nothing drawn for the glyph
    EXPECT_EQ(RenderAt(fine, 1), RenderAt(plain, 1));

    const QImage drawn = RenderAt(fine, 2), enlarged = RenderAt(plain, 2), under = RenderAt(none, 2);
    ASSERT_EQ(drawn.size(), QSize(180, 56));
    const QRect glyph(fine.ContentLayout(false).GlyphPos * 2, QSize(32, 32));
    // Outside the glyph the same pixels.
    int outside = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x)
        outside += !glyph.contains(x, y) && drawn.pixel(x, y) != enlarged.pixel(x, y);
    EXPECT_EQ(outside, 0);
    // Inside it the state's cell of the fine glyph over what lies under the glyph.
    QImage expected = under.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
      QPainter p(&expected);
      p.drawImage(glyph.topLeft(), BitBtnKindFineGlyph(bkOK).copy(enabled ? 0 : 32, 0, 32, 32));
    }
    EXPECT_LE(MaxDifference(drawn, expected.convertToFormat(QImage::Format_ARGB32), glyph), 2);
    EXPECT_GT(MixedBlocks(drawn, glyph), MixedBlocks(enlarged, glyph) + 10);
  }
}

// A glyph set by hand (the editor's pictures) with its picture twice as fine: drawn from that one
// on a scaled screen (at 1.5 resampled from it), the plain one at one pixel per unit; a fine
// picture of the wrong size is not drawn, and a new glyph drops the fine one. The embossed
// disabled picture is offset by a unit at either fineness.
TEST(KelvBitBtn, AHandSetGlyphIsDrawnFromItsPictureTwiceAsFine) {
  QImage red(16, 16, QImage::Format_ARGB32), blue(32, 32, QImage::Format_ARGB32);
  red.fill(Qt::transparent);
  blue.fill(Qt::transparent);
  for (int y = 4; y < 12; ++y)
    for (int x = 4; x < 12; ++x) red.setPixel(x, y, qRgb(255, 0, 0));
  for (int y = 8; y < 24; ++y)
    for (int x = 8; x < 24; ++x) blue.setPixel(x, y, qRgb(0, 0, 255));
  TKelvBitBtn b;
  b.resize(40, 28);
  b.SetGlyph(red);
  b.SetFineGlyph(blue);
  const QPoint at = b.ContentLayout(false).GlyphPos;
  // The middle of the glyph at each ratio.
  auto middle = [&](qreal Ratio) {
    return RenderAt(b, Ratio).pixel(qRound((at.x() + 8) * Ratio), qRound((at.y() + 8) * Ratio));
  };
  EXPECT_EQ(middle(1), qRgb(255, 0, 0));
  EXPECT_EQ(middle(2), qRgb(0, 0, 255));
  EXPECT_EQ(middle(1.5), qRgb(0, 0, 255));
  // The fine square's edge at its own pixels: device row 2 * at.y + 8 is its first.
  const QImage two = RenderAt(b, 2);
  EXPECT_EQ(two.pixel(2 * at.x() + 8, 2 * at.y() + 8), qRgb(0, 0, 255));
  EXPECT_NE(two.pixel(2 * at.x() + 7, 2 * at.y() + 8), qRgb(0, 0, 255));

  const QPixmap off = b.StatePicture(bsDisabled, true);
  EXPECT_EQ(off.devicePixelRatio(), 2.0);
  EXPECT_EQ(off.deviceIndependentSize(), QSizeF(16, 16));
  const QImage offImage = off.toImage();
  EXPECT_EQ(offImage.pixel(8, 8), b.palette().color(QPalette::Dark).rgb());
  EXPECT_EQ(offImage.pixel(25, 25), b.palette().color(QPalette::Light).rgb());  // a unit down-right
  EXPECT_EQ(qAlpha(offImage.pixel(26, 26)), 0);
  EXPECT_EQ(b.StatePicture(bsUp, false).devicePixelRatio(), 1.0);

  b.SetFineGlyph(blue.scaled(24, 24));
  EXPECT_EQ(middle(2), qRgb(255, 0, 0));
  b.SetFineGlyph(blue);
  b.SetGlyph(red);
  EXPECT_TRUE(b.FineGlyph().isNull());
  EXPECT_EQ(middle(2), qRgb(255, 0, 0));
}

}  // namespace test_glyph_button
