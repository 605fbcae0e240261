// The alpha-transparent image: the picture blended over what lies behind the control, where
// each stretch mode puts it, when the resource is (re)loaded and who frees the bitmap.
#include <gtest/gtest.h>

#include <QPalette>
#include <QWidget>

#include "PaintedControlsTestUtil.h"
#include "bitmap/Transformations.h"
#include "controls/AlphaImage.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "media/formats/PictureDecoders.h"
#include "streams/pictures/Graphics.h"

namespace test_alpha_image {

using namespace qb;
using namespace qb::controls;
using namespace qb::test;

namespace {

// A 16 x 16 icon: half-transparent red with an opaque green top-left pixel; an 8 x 8 one in
// opaque yellow.
void AddIcons() {
  static bool done = false;
  if (done) return;
  done = true;
  QImage icon(16, 16, QImage::Format_ARGB32);
  icon.fill(QColor(255, 0, 0, 128));
  icon.setPixelColor(0, 0, QColor(0, 255, 0));
  AddPngResource("QBTESTICON16", icon);
  QImage small(8, 8, QImage::Format_ARGB32);
  small.fill(QColor(255, 255, 0));
  AddPngResource("QBTESTICON8", small);
}

void Fill(QWidget* W, const QColor& C) {
  QPalette pal = W->palette();
  pal.setColor(QPalette::Window, C);
  W->setPalette(pal);
  W->setAutoFillBackground(true);
}

class AlphaImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddIcons();
    parent.setAttribute(Qt::WA_DontShowOnScreen);
    parent.resize(120, 120);
    Fill(&parent, QColor(0, 0, 255));
  }
  // Paints the control and answers the picture it put on the screen.
  static QImage Shot(QWidget& W) { return W.grab().toImage().convertToFormat(QImage::Format_ARGB32); }
  static TColor32 At(const QImage& I, int X, int Y) { return TColor32(I.pixel(X, Y)); }

  UnitScope units{&InterfaceFactoryUnit, &FileFormatListUnit, &PictureDecodersUnit};
  QWidget parent;
};

}  // namespace

TEST_F(AlphaImageTest, ResourceIconCentredAndBlendedOverTheBackground) {
  auto* image = new TAlphaImage(&parent);
  image->setGeometry(10, 10, 24, 24);
  image->SetStretchMode(smNoneCenter);
  image->SetBitmapResourceName("QBTESTICON16");
  parent.show();
  const QImage shot = Shot(*image);
  ASSERT_NE(image->Bitmap(), nullptr);
  EXPECT_EQ(image->Bitmap()->GetWidth(), 16);
  EXPECT_EQ(At(shot, 4, 4), Opaque(0, 255, 0));                // the icon's first pixel
  EXPECT_TRUE(NearColor(At(shot, 5, 5), Opaque(128, 0, 127)));  // red at half over blue
  EXPECT_TRUE(NearColor(At(shot, 19, 19), Opaque(128, 0, 127)));
  EXPECT_EQ(At(shot, 3, 3), Opaque(0, 0, 255));  // the parent shows around it
  EXPECT_EQ(At(shot, 20, 20), Opaque(0, 0, 255));
}

TEST_F(AlphaImageTest, StretchModesPlaceThePicture) {
  // A 16 x 16 picture in a 48 x 24 control.
  struct Case {
    TStretchMode mode;
    QRect covered;  // the pixels the picture covers
  } cases[] = {{smNoneCenter, QRect(16, 4, 16, 16)},
               {smProportionalMin, QRect(12, 0, 24, 24)},
               {smProportionalMax, QRect(0, 0, 48, 24)},
               {smStretch, QRect(0, 0, 48, 24)}};
  for (const Case& c : cases) {
    auto* image = new TAlphaImage(&parent);
    image->setGeometry(0, 0, 48, 24);
    Owned<TBitmap32> pic(New<TBitmap32>());
    pic->SetSize(16, 16);
    pic->Clear(Opaque(255, 255, 0));
    image->SetBitmap(pic.get(), true);
    image->SetStretchMode(c.mode);
    parent.show();
    const QImage shot = Shot(*image);
    SCOPED_TRACE(int(c.mode));
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 48; ++x)
        ASSERT_EQ(At(shot, x, y), c.covered.contains(x, y) ? Opaque(255, 255, 0) : Opaque(0, 0, 255)) << x << "," << y;
    delete image;
  }
}

TEST_F(AlphaImageTest, TheSameResourceNameKeepsTheBitmapAnotherReloads) {
  auto* image = new TAlphaImage(&parent);
  image->setGeometry(0, 0, 24, 24);
  image->SetBitmapResourceName("QBTESTICON16");
  ASSERT_TRUE(image->ForceBitmapLoad());
  TBitmap32* first = image->Bitmap();
  image->SetBitmapResourceName("QBTESTICON16");
  EXPECT_EQ(image->Bitmap(), first);
  image->SetBitmapResourceName("QBTESTICON8");
  EXPECT_EQ(image->Bitmap(), nullptr);  // loaded at the next paint
  parent.show();
  Shot(*image);
  ASSERT_NE(image->Bitmap(), nullptr);
  EXPECT_EQ(image->Bitmap()->GetWidth(), 8);

  // A resource that does not exist leaves an empty bitmap and draws nothing.
  image->SetBitmapResourceName("QBNOSUCHICON");
  EXPECT_FALSE(image->ForceBitmapLoad());
  ASSERT_NE(image->Bitmap(), nullptr);
  EXPECT_TRUE(image->Bitmap()->Empty());
  EXPECT_TRUE(image->ForceBitmapLoad() == false || image->Bitmap()->Empty());
  EXPECT_EQ(At(Shot(*image), 12, 12), Opaque(0, 0, 255));
}

TEST_F(AlphaImageTest, UseTransformationDrawsOnlyThroughATransformation) {
  auto* image = new TAlphaImage(&parent);
  image->setGeometry(0, 0, 24, 24);
  Owned<TBitmap32> pic(New<TBitmap32>());
  pic->SetSize(8, 8);
  pic->Clear(Opaque(255, 255, 0));
  image->SetBitmap(pic.get(), false);
  image->SetUseTransformation(true);
  parent.show();
  QImage shot = Shot(*image);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) ASSERT_EQ(At(shot, x, y), Opaque(0, 0, 255));

  Ref<ITransformation> t(New<TAffineTransformation>());
  auto* affine = static_cast<TAffineTransformation*>(t.get());
  affine->SrcRect = TFloatRect{0, 0, 8, 8};
  affine->Translate(10, 6);
  image->SetTransformation(t);
  shot = Shot(*image);
  EXPECT_EQ(At(shot, 10, 6), Opaque(255, 255, 0));
  EXPECT_EQ(At(shot, 17, 13), Opaque(255, 255, 0));
  EXPECT_EQ(At(shot, 9, 6), Opaque(0, 0, 255));
  EXPECT_EQ(At(shot, 18, 14), Opaque(0, 0, 255));
}

TEST_F(AlphaImageTest, WhoFreesTheBitmap) {
  Owned<TBitmap32> mine(New<TBitmap32>());
  mine->SetSize(4, 4);
  {
    TAlphaImage image(&parent);
    image.SetBitmap(mine.get(), false);
    EXPECT_EQ(image.Bitmap(), mine.get());
    EXPECT_FALSE(image.OwnsBitmap());
  }
  EXPECT_EQ(mine->GetWidth(), 4);  // still alive (the sanitizer would see a use after free)
  {
    TAlphaImage image(&parent);
    image.SetBitmap(mine.get(), true);
    EXPECT_NE(image.Bitmap(), mine.get());
    EXPECT_TRUE(image.OwnsBitmap());
    TBitmap32* handed = New<TBitmap32>();
    image.SetBitmapReference(handed);  // the clone goes, the new one is the control's
    EXPECT_EQ(image.Bitmap(), handed);
    EXPECT_TRUE(image.OwnsBitmap());
  }  // the leak checker would report a bitmap the control did not free
  EXPECT_EQ(mine->GetWidth(), 4);
}

TEST_F(AlphaImageTest, MovedOverAnotherBackgroundShowsTheNewBackground) {
  auto* sibling = new QWidget(&parent);  // beneath the image: made first
  sibling->setGeometry(0, 0, 50, 50);
  Fill(sibling, QColor(0, 255, 0));
  auto* image = new TAlphaImage(&parent);
  image->setGeometry(10, 10, 24, 24);
  image->SetBitmapResourceName("QBTESTICON16");
  image->SetStretchMode(smNoneCenter);
  parent.show();
  QImage shot = Shot(*image);
  EXPECT_EQ(At(shot, 1, 1), Opaque(0, 255, 0));
  EXPECT_TRUE(NearColor(At(shot, 6, 6), Opaque(128, 127, 0)));  // red at half over green
  image->move(70, 70);
  shot = Shot(*image);
  EXPECT_EQ(At(shot, 1, 1), Opaque(0, 0, 255));
  EXPECT_TRUE(NearColor(At(shot, 6, 6), Opaque(128, 0, 127)));
}

TEST(InvisiblePanel, LeavesItsParentVisible) {
  QWidget parent;
  parent.setAttribute(Qt::WA_DontShowOnScreen);
  parent.resize(40, 40);
  Fill(&parent, QColor(10, 20, 30));
  auto* panel = new TInvisiblePanel(&parent);
  panel->setGeometry(5, 5, 20, 20);
  parent.show();
  const QImage shot = parent.grab().toImage();
  EXPECT_EQ(shot.pixelColor(10, 10), QColor(10, 20, 30));
  EXPECT_FALSE(panel->autoFillBackground());
}

}  // namespace test_alpha_image
