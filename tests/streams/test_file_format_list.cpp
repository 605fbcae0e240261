#include <gtest/gtest.h>

#include "core/InterfaceFactory.h"
#include "streams/pictures/Graphics.h"

using namespace qb;

namespace {

class TFormatTestGraphicA : public TGraphic {
  QB_CLASS(TFormatTestGraphicA, TGraphic)
 public:
  void LoadFromStream(TStream&) override {}
  int32_t GetWidth() override { return 0; }
  int32_t GetHeight() override { return 0; }
  void AssignTo(IBitmap32*) override {}
};

class TFormatTestGraphicB : public TFormatTestGraphicA {
  QB_CLASS(TFormatTestGraphicB, TFormatTestGraphicA)
};

}  // namespace

TEST(FileFormatListTest, LooksUpByExtensionIgnoringCaseAndDot) {
  UnitScope units{&InterfaceFactoryUnit, &FileFormatListUnit};
  Ref<IFileFormatList> list = CreateInterfaceOf<IFileFormatList>();
  EXPECT_EQ(list.get(), CreateInterfaceOf<IFileFormatList>().get());  // one registry
  const TGraphicClass a = &TFormatTestGraphicA::StaticClass();
  const TGraphicClass b = &TFormatTestGraphicB::StaticClass();
  EXPECT_EQ(list->GraphicFromExtension(".jpg"), nullptr);

  list->RegisterFileFormat("jpg", "Common", "Own", a);
  list->RegisterFileFormat(".Jfif", "Common", "", a);
  for (const char* ext : {"jpg", ".JPG", "Jpg", ".jpg"}) EXPECT_EQ(list->GraphicFromExtension(ext), a) << ext;
  EXPECT_EQ(list->GraphicFromExtension("jfif"), a);
  EXPECT_EQ(list->GraphicFromExtension("jp"), nullptr);
  EXPECT_EQ(list->GraphicFromExtension(""), nullptr);
  EXPECT_EQ(list->GetDescription(".jpg"), "Own");
  EXPECT_EQ(list->GetDescription("JFIF"), "Common");

  list->RegisterFileFormat("JPG", "", "Later", b);  // the later registration wins
  EXPECT_EQ(list->GraphicFromExtension("jpg"), b);
  list->UnregisterFileFormat("jpg", a);  // names another class: kept
  EXPECT_EQ(list->GraphicFromExtension("jpg"), b);
  list->UnregisterFileFormat(".jpg", b);
  EXPECT_EQ(list->GraphicFromExtension("jpg"), nullptr);
  list->UnregisterFileFormat("jfif", nullptr);
  EXPECT_EQ(list->GraphicFromExtension("jfif"), nullptr);
}
