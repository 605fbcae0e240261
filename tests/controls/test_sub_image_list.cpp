#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPainter>

#include "QtPrinters.h"
#include "bitmap/Bitmap32.h"
#include "bitmap/Blend.h"
#include "controls/SubImageList.h"
#include "core/InterfaceFactory.h"
#include "streams/pictures/ImageList.h"

#include <string>

namespace test_sub_image_list {

using namespace qb;
using namespace qb::controls;

namespace {

struct ImageFixture {
  UnitScope Units{&InterfaceFactoryUnit, &BlendUnit, &BitmapUnit, &ImageListUnit};

  // A picture of one opaque colour, stored under Name.
  void Store(const std::string& Name, int W, int H, TColor32 Color) {
    Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
    b->SetSize(W, H);
    b->Clear(Color);
    b->SetDrawMode(dmBlend);
    CreateInterfaceOf<IBaseImageList>()->AddImage(b, Name);
  }
  // The rectangle of non-transparent pixels of a drawing of Index into a 32 x 32 cell at (0, 0).
  static QRect Drawn(const TSubImageList& list, int Index, bool Enabled = true, QImage* Out = nullptr) {
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    {
      QPainter p(&img);
      list.Draw(p, Index, 0, 0, 32, 32, Enabled);
    }
    if (Out) *Out = img;
    QRect r;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        if (qAlpha(img.pixel(x, y))) r |= QRect(x, y, 1, 1);
    return r;
  }
};

}  // namespace

TEST(SubImageList, DrawsNamedPicturesFittedAndCentredInTheCell) {
  ImageFixture f;
  f.Store("tall", 16, 32, 0xFFFF0000u);
  f.Store("small", 16, 16, 0xFF00FF00u);
  f.Store("wide", 64, 32, 0xFF0000FFu);
  TSubImageList list;
  list.SetImageNames({"TALL", "small", "wide", "missing"});
  EXPECT_EQ(list.IndexOf("Wide"), 2);
  EXPECT_EQ(ImageFixture::Drawn(list, 0), QRect(8, 0, 16, 32));
  EXPECT_EQ(ImageFixture::Drawn(list, 1), QRect(0, 0, 32, 32));
  EXPECT_EQ(ImageFixture::Drawn(list, 2), QRect(0, 8, 32, 16));
  EXPECT_TRUE(ImageFixture::Drawn(list, 3).isEmpty());  // a name the source lacks draws nothing

  // An index outside the names writes the number.
  TSubImageList two;
  two.SetImageNames({"tall", "small"});
  QImage text(32, 32, QImage::Format_ARGB32);
  text.fill(Qt::white);
  QImage expected = text;
  {
    QPainter p(&text);
    two.Draw(p, 5, 0, 0, 32, 32, true);
    QPainter q(&expected);
    q.drawText(QRect(0, 0, 32, 32), Qt::AlignLeft | Qt::AlignTop, "5");
  }
  EXPECT_EQ(text, expected);
  EXPECT_NE(text.pixel(3, 6), qRgb(255, 255, 255));
}

// A picture that also comes twice as fine: a cell with more device pixels than the plain picture
// (a painter on a scaled screen, or an icon asked for at twice its size) is drawn from the fine
// one at the device's pixels; a cell of the plain size on a plain device keeps the plain one.
TEST(SubImageList, TakesThePictureTwiceAsFineWhereTheCellHasMorePixels) {
  ImageFixture f;
  f.Store("icon", 16, 16, 0xFFFF0000u);  // red
  f.Store(std::string("icon") + FinePictureSuffix, 32, 32, 0xFF0000FFu);  // blue
  f.Store("plainonly", 16, 16, 0xFF00FF00u);
  TSubImageList list;
  list.SetImageNames({"icon", "plainonly"});
  const struct {
    qreal Ratio;
    int Cell;
    int Index;
    QRgb Colour;
  } cases[] = {{1.0, 16, 0, qRgb(255, 0, 0)}, {2.0, 16, 0, qRgb(0, 0, 255)}, {1.5, 16, 0, qRgb(0, 0, 255)},
               {1.0, 32, 0, qRgb(0, 0, 255)}, {2.0, 16, 1, qRgb(0, 255, 0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE("ratio " + std::to_string(c.Ratio) + ", cell " + std::to_string(c.Cell) + ", index " +
                 std::to_string(c.Index));
    const int device = qRound(c.Cell * c.Ratio);
    QImage img(device, device, QImage::Format_ARGB32);
    img.setDevicePixelRatio(c.Ratio);
    img.fill(Qt::transparent);
    {
      QPainter p(&img);
      list.Draw(p, c.Index, 0, 0, c.Cell, c.Cell, true);
    }
    // Every device pixel of the cell is the picture's colour.
    int wrong = 0;
    for (int y = 0; y < device; ++y)
      for (int x = 0; x < device; ++x) wrong += img.pixel(x, y) != (c.Colour | 0xFF000000u);
    EXPECT_EQ(wrong, 0);
  }
  // An icon asked for at twice its size on a scaled screen: the fine picture.
  const QIcon icon = list.Icon(0);
  const QImage twice = icon.pixmap(QSize(16, 16), 2.0).toImage();
  EXPECT_EQ(twice.size(), QSize(32, 32));
  EXPECT_EQ(twice.pixel(5, 5), qRgb(0, 0, 255));
  EXPECT_EQ(icon.pixmap(QSize(16, 16), 1.0).toImage().pixel(5, 5), qRgb(255, 0, 0));
}

TEST(SubImageList, DisabledPictureIsLessSaturatedAndHalfTransparent) {
  ImageFixture f;
  f.Store("red", 32, 32, 0xFFFF4040u);  // saturation 191
  TSubImageList list;
  list.AddImage("red");
  QImage on, off;
  ImageFixture::Drawn(list, 0, true, &on);
  ImageFixture::Drawn(list, 0, false, &off);
  EXPECT_EQ(on.pixel(5, 5), qRgba(255, 64, 64, 255));
  const QColor c = QColor::fromRgba(off.pixel(5, 5));
  EXPECT_NEAR(c.alpha(), 128, 1);
  EXPECT_NEAR(c.hsvSaturation(), 141, 3);
  EXPECT_EQ(c.value(), 255);
  list.SetAutoDisable(false);
  ImageFixture::Drawn(list, 0, false, &off);
  EXPECT_EQ(off.pixel(5, 5), on.pixel(5, 5));

  f.Store("pale", 32, 32, 0xFFFFF0F0u);  // saturation 15: clamped at 0
  ASSERT_EQ(list.AddImage("pale"), 1);
  list.SetAutoDisable(true);
  ImageFixture::Drawn(list, 1, false, &off);
  EXPECT_EQ(QColor::fromRgba(off.pixel(1, 1)).hsvSaturation(), 0);
}

TEST(SubImageList, IconsDrawAtAnySizeAndFollowTheService) {
  ImageFixture f;
  f.Store("icon", 16, 16, 0xFF00FF00u);
  TSubImageList list;
  list.AddImage("icon");
  const QIcon icon = list.Icon(0);
  EXPECT_EQ(icon.pixmap(48, 48).toImage().pixel(47, 47), qRgb(0, 255, 0));
  f.Store("icon", 16, 16, 0xFFFF0000u);  // replaced in the service: shows at once
  EXPECT_EQ(icon.pixmap(24, 24).toImage().pixel(0, 0), qRgb(255, 0, 0));

  int changes = 0;
  list.OnChange().push_back([&] { ++changes; });
  list.BeginUpdate();
  list.AddImage("a");
  list.ChangeImage(1, "b");
  list.BeginUpdate();
  list.EndUpdate();
  EXPECT_EQ(changes, 0);
  list.EndUpdate();
  EXPECT_EQ(changes, 1);
  list.MoveImage(1, 0);
  EXPECT_EQ(list.ImageNames(), QStringList({"b", "icon"}));
  list.DeleteImage(0);
  EXPECT_EQ(list.Count(), 1);
}

}  // namespace test_sub_image_list
