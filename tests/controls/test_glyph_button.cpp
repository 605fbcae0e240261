#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QImage>
#include <QTest>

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

}  // namespace test_glyph_button
