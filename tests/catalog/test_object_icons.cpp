// Object icons and feature icons: the row a feature set shows, the icon names, the class icons
// present after start-up and a row drawn onto a picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "CatalogTestSupport.h"
#include "catalog/ObjectIcons.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "streams/pictures/ImageList.h"

namespace qb {
namespace {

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
  uint16_t Set = 0;
  TSlideShowObjectInfoResult QueryInformation(TSlideShowObjectInfo Type, void* Res, int32_t Size,
                                              int32_t* Needed) override {
    if (Needed) *Needed = 2;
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
  ASSERT_GT(kinds->GetCount(), 3);
  for (int32_t i = 0; i < kinds->GetCount(); ++i) {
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
  EXPECT_FALSE(LoadFeatureIcon(0, 16, 16));
}

TEST_F(ObjectIcons, FeatureRowIsDrawnBlendedFromTheLeftEdge) {
  Ref<TFeatureObject> obj(New<TFeatureObject>());
  obj->Set = Bits({0, 3, 4, 9});  // TEXTFX and PATH
  QImage canvas(64, 16, QImage::Format_ARGB32);
  canvas.fill(Qt::transparent);
  {
    QPainter p(&canvas);
    DrawObjectFeatureIcons(static_cast<IQueryInformation*>(obj.get()), QRect(0, 0, 64, 16), p);
  }
  auto painted = [&](int X0, int X1) {
    for (int y = 0; y < 16; ++y)
      for (int x = X0; x < X1; ++x)
        if (qAlpha(canvas.pixel(x, y)) != 0) return true;
    return false;
  };
  EXPECT_TRUE(painted(0, 16));
  EXPECT_TRUE(painted(16, 32));
  EXPECT_FALSE(painted(32, 64));
}

}  // namespace
}  // namespace qb
