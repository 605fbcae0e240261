// Object icons and feature icons: the row a feature set shows, the icon names, the class icons
// present after start-up and a row drawn onto a picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QtMath>

#include <string>
#include <utility>
#include <vector>

#include "CatalogTestSupport.h"
#include "catalog/ObjectIcons.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "streams/pictures/ImageList.h"

namespace qb {
namespace {

// Builds a feature set with bit k standing for kind k: {0, 3, 4} gives 1 + 8 + 16 = 25. Kinds must
// lie in 0 to 15; the cast drops higher bits.
uint16_t Bits(std::initializer_list<int> Kinds) {
  uint16_t s = 0;
  for (int k : Kinds) s |= static_cast<uint16_t>(1u << k);
  return s;
}

TEST(FeatureIcons, RowOfAFeatureSet) {
  struct Case {
    const char* name;
    uint16_t set;
    int left, right;
    std::vector<TFeatureIconPlace> row;
  };
  // Bit 0 has no icon, and kind 3 shows only together with kind 4, whose place it takes. An icon
  // needs 17 free pixels from its left edge: with 40 available, icons at 0 and 16 fit, while a
  // third at 32 would need 49.
  const Case cases[] = {
      {"enabled only", Bits({0}), 0, 200, {}},
      {"text with effects shows the effect icon", Bits({0, 3, 4}), 0, 200, {{3, 0}}},
      {"effects without text show nothing", Bits({3}), 0, 200, {}},
      {"text alone", Bits({4}), 0, 200, {{4, 0}}},
      {"kind order, 16 apart", Bits({10, 2, 5}), 4, 200, {{2, 4}, {5, 20}, {10, 36}}},
      {"narrower than 17", Bits({2}), 0, 16, {}},
      {"exactly 17", Bits({2}), 0, 17, {{2, 0}}},
      {"room for two", Bits({1, 2, 5, 9}), 0, 40, {{1, 0}, {2, 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FeatureIconRow(c.set, c.left, c.right), c.row);
  }
}

TEST(FeatureIcons, Names) {
  // The top bit of the low byte does not count, so 0x83 is read as 3 and 0x8A as 10. A kind
  // without an icon gives an empty name, not an error.
  const std::pair<int32_t, std::string> cases[] = {
      {0, ""},         {1, "TIMELINEVIDEO"}, {2, "TRANSITION"}, {3, "TEXTFX"},     {4, "TEXT"},
      {5, "SOUND"},    {6, "ANIMATEDALPHA"}, {7, "BITMAPFX"},   {8, "FXBRUSH"},    {9, "PATH"},
      {10, "CAMERA"},  {11, ""},             {0x83, "TEXTFX"},  {0x8A, "CAMERA"},  {-1, ""},
  };
  for (const auto& [kind, name] : cases) EXPECT_EQ(GetFeatureIconName(kind), name) << kind;
}

// An object that reports a feature set.
class TFeatureObject : public Implements<TInterfacedObject, IQueryInformation> {
  QB_CLASS(TFeatureObject, TInterfacedObject)
 public:
  // The mask reported to callers, one bit per kind as Bits builds it.
  uint16_t Set = 0;
  TSlideShowObjectInfoResult QueryInformation(TSlideShowObjectInfo Type, void* Res, int32_t Size,
                                              int32_t* Needed) override {
    // Written before the checks, so a caller learns the size needed even when the query is
    // refused.
    if (Needed) *Needed = 2;
    // Refusing a buffer under two bytes keeps the copy below from writing past its end.
    if (Type != soiModifiers || Size < 2) return soirNotAvailable;
    std::memcpy(Res, &Set, 2);
    return soirOK;
  }
};

class ObjectIcons : public test::CatalogProgramTest {};

TEST_F(ObjectIcons, EveryClassIconAndFeatureIconIsThereAfterStartUp) {
  Ref<IBaseImageList> images = TryCreateInterfaceOf<IBaseImageList>();
  ASSERT_TRUE(images);
  Owned<TPlugins> kinds = Plugins()->GetPlugins(TSlideShowObject::StaticClass());
  // Keeps the loop below from passing merely because few or no classes were registered.
  ASSERT_GT(kinds->GetCount(), 3);
  for (int32_t i = 0; i < kinds->GetCount(); ++i) {
    // The picture is found by the class name plus "Glyph", so a newly registered object class
    // fails here until a picture of that name exists.
    const std::string name = kinds->GetItem(i)->PluginClass()->ClassName() + "Glyph";
    ASSERT_GE(images->IndexOf(name), 0) << name;
    EXPECT_EQ(images->GetImage(name)->GetStretchFilter(), sfLanczos) << name;
  }
  for (int32_t kind = 1; kind <= 10; ++kind) {
    Ref<IBitmap32> icon = LoadFeatureIcon(kind, 16, 16);
    ASSERT_TRUE(icon) << kind;
    EXPECT_EQ(icon->GetWidth(), 16);
    EXPECT_EQ(icon->GetDrawMode(), dmBlend);
  }
  // Kind 0 has an empty name, and loading its icon gives null.
  EXPECT_FALSE(LoadFeatureIcon(0, 16, 16));
}

TEST_F(ObjectIcons, FeatureRowIsDrawnBlendedFromTheLeftEdge) {
  Ref<TFeatureObject> obj(New<TFeatureObject>());
  obj->Set = Bits({0, 3, 4, 9});  // TEXTFX and PATH
  QImage canvas(64, 16, QImage::Format_ARGB32);
  canvas.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished before the pixels of the canvas
    // are read.
    QPainter p(&canvas);
    DrawObjectFeatureIcons(static_cast<IQueryInformation*>(obj.get()), QRect(0, 0, 64, 16), p);
  }
  // True if any pixel in columns X0 up to but not including X1 is not fully transparent; the
  // canvas started out transparent, so such a pixel was drawn.
  auto painted = [&](int X0, int X1) {
    for (int y = 0; y < 16; ++y)
      for (int x = X0; x < X1; ++x)
        if (qAlpha(canvas.pixel(x, y)) != 0) return true;
    return false;
  };
  EXPECT_TRUE(painted(0, 16));
  EXPECT_TRUE(painted(16, 32));
  // The canvas has room for a third icon, so this fails if TEXT is drawn beside TEXTFX instead of
  // being replaced by it.
  EXPECT_FALSE(painted(32, 64));
}

// Each picture of the object trees and the search comes with its twin drawn twice as fine for
// scaled screens, twice as large, in the program's list after start-up (the check image keyed
// alike: its bottom-left corner transparent).
TEST_F(ObjectIcons, EachPictureComesWithItsTwinTwiceAsFine) {
  Ref<IBaseImageList> images = TryCreateInterfaceOf<IBaseImageList>();
  ASSERT_TRUE(images);
  RegisterCheckImage();
  std::vector<std::string> names{"PAGE", "PAGESTWO", "CHECKGREEN", CheckImageName};
  for (int32_t kind = 1; kind <= 10; ++kind) names.push_back(GetFeatureIconName(kind));
  Owned<TPlugins> kinds = Plugins()->GetPlugins(TSlideShowObject::StaticClass());
  for (int32_t i = 0; i < kinds->GetCount(); ++i)
    names.push_back(kinds->GetItem(i)->PluginClass()->ClassName() + "Glyph");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // The twin is a separate entry in the same list, keyed by the plain name plus the suffix.
    Ref<IBitmap32> plain = images->GetImage(name), fine = images->GetImage(name + FinePictureSuffix);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->GetWidth(), 2 * plain->GetWidth());
    EXPECT_EQ(fine->GetHeight(), 2 * plain->GetHeight());
  }
  Ref<IBitmap32> check = images->GetImage(std::string(CheckImageName) + FinePictureSuffix);
  // The top byte of the pixel is its alpha.
  EXPECT_EQ(check->GetPixel(0, check->GetHeight() - 1) >> 24, 0u);
}

// A feature icon drawn on a device with more than one pixel per unit is the finer twin at the
// device's pixels, in the same place; at one pixel per unit the plain icon as before.
TEST_F(ObjectIcons, FeatureIconsAreDrawnFromTheirFinerTwinWhereTheDeviceHasMorePixels) {
  Ref<IBaseImageList> images = TryCreateInterfaceOf<IBaseImageList>();
  ASSERT_TRUE(images);
  const std::string name = GetFeatureIconName(4), fineName = name + FinePictureSuffix;  // TEXT
  // The list belongs to the whole program, so the real pictures are held here while flat colours
  // stand in for them, and are put back at the end.
  Ref<IBitmap32> keptPlain = images->GetImage(name), keptFine = images->GetImage(fineName);
  auto solid = [](int32_t Size, TColor32 Colour) {
    Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
    b->SetSize(Size, Size);
    b->Clear(Colour);
    return b;
  };
  // Red marks the plain icon and blue the twin, so the colour on the canvas tells which one was
  // drawn.
  images->AddImage(solid(16, 0xFFFF0000u), name);
  images->AddImage(solid(32, 0xFF0000FFu), fineName);
  const struct {
    qreal Ratio;
    QRgb Colour;
  } cases[] = {{1.0, qRgb(255, 0, 0)}, {1.5, qRgb(0, 0, 255)}, {2.0, qRgb(0, 0, 255)}};
  for (const auto& k : cases) {
    SCOPED_TRACE("ratio " + std::to_string(k.Ratio));
    // The icon at (8, 4) of a picture 32 x 24 units.
    QImage canvas(qRound(32 * k.Ratio), qRound(24 * k.Ratio), QImage::Format_ARGB32);
    // Set before the painter starts, so the painter works in units: at ratio 1.5 the 16 units of
    // the icon cover 24 device pixels.
    canvas.setDevicePixelRatio(k.Ratio);
    canvas.fill(Qt::transparent);
    {
      QPainter p(&canvas);
      EXPECT_TRUE(DrawFeatureIcon(4, 8, 4, p, 16, 16));
    }
    int wrong = 0, outside = 0;
    for (int y = 0; y < canvas.height(); ++y)
      for (int x = 0; x < canvas.width(); ++x) {
        // Rounded inwards, so only pixels lying wholly within the icon must have its exact colour.
        const bool inside =
            x >= qCeil(8 * k.Ratio) && x < qFloor(24 * k.Ratio) && y >= qCeil(4 * k.Ratio) && y < qFloor(20 * k.Ratio);
        // Pixels the icon covers only in part may be blended and are not judged. At the ratios
        // used the borders fall on whole pixels, so there are none; at 1.3 the left border would
        // be at 10.4 and column 10 would be one.
        const bool edge = !inside && x >= qFloor(8 * k.Ratio) && x < qCeil(24 * k.Ratio) && y >= qFloor(4 * k.Ratio) &&
                          y < qCeil(20 * k.Ratio);
        if (inside)
          wrong += canvas.pixel(x, y) != (k.Colour | 0xFF000000u);
        else if (!edge)
          outside += qAlpha(canvas.pixel(x, y)) != 0;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(outside, 0);
  }
  // Puts each picture back, or removes the entry if there was none before. The loop above uses
  // only EXPECT, which does not leave the test; an ASSERT there could skip this and leave flat
  // colours for later users of the list.
  for (const auto& [n, kept] : {std::pair{name, keptPlain}, std::pair{fineName, keptFine}})
    if (kept)
      images->AddImage(kept, n);
    else
      images->Remove(n);
}

}  // namespace
}  // namespace qb
