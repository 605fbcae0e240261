/*
 * Tests the registry that maps file extensions to graphic classes: lookup, descriptions,
 * replacement, removal and order of enumeration. Two graphic classes without behaviour serve as
 * distinct class references, so results can be compared by address. Each test opens its own unit
 * scope before it asks the factory for the list.
 */
#include <gtest/gtest.h>

#include "core/InterfaceFactory.h"
#include "streams/pictures/Graphics.h"

namespace test_file_format_list {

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

// Derived from the first class on purpose, so that the removal test can tell an exact class match
// from an inherited one.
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
  // The beginning of a registered extension is not enough for a match.
  EXPECT_EQ(list->GraphicFromExtension("jp"), nullptr);
  EXPECT_EQ(list->GraphicFromExtension(""), nullptr);
  // The format's own description comes first; where it is empty, as for jfif, the common one is
  // used.
  EXPECT_EQ(list->GetDescription(".jpg"), "Own");
  EXPECT_EQ(list->GetDescription("JFIF"), "Common");

  list->RegisterFileFormat("JPG", "", "Later", b);  // the later registration wins
  EXPECT_EQ(list->GraphicFromExtension("jpg"), b);
  // The class passed is the base of the registered one, so being related is not enough for removal
  // either.
  list->UnregisterFileFormat("jpg", a);  // names another class: kept
  EXPECT_EQ(list->GraphicFromExtension("jpg"), b);
  list->UnregisterFileFormat(".jpg", b);
  EXPECT_EQ(list->GraphicFromExtension("jpg"), nullptr);
  // A null class removes the extension whatever class it is registered with.
  list->UnregisterFileFormat("jfif", nullptr);
  EXPECT_EQ(list->GraphicFromExtension("jfif"), nullptr);
}

TEST(FileFormatListTest, KeepsKindsAndEnumeratesInFirstRegistrationOrder) {
  UnitScope units{&InterfaceFactoryUnit, &FileFormatListUnit};
  Ref<IFileFormatList> list = CreateInterfaceOf<IFileFormatList>();
  const TGraphicClass a = &TFormatTestGraphicA::StaticClass();
  const TGraphicClass b = &TFormatTestGraphicB::StaticClass();
  list->RegisterFileFormat("png", "PNG", "", a);
  list->RegisterFileFormatKind(".avi", "Video", "AVI", b, ffkVideo);
  list->RegisterFileFormat("PNG", "PNG neu", "", b);  // replaced in place
  // A copy taken at this moment; the removal further down does not change it.
  const std::vector<TFileFormatEntry> all = list->GetFileFormats();
  ASSERT_EQ(all.size(), 2u);
  // Extensions are kept in upper case without the dot: ".avi" is listed as "AVI".
  EXPECT_EQ(all[0].Extension, "PNG");
  // The second PNG registration took over the first one's place ahead of AVI, with its own class
  // and description.
  EXPECT_EQ(all[0].GraphicClass, b);
  EXPECT_EQ(all[0].Kind, ffkPicture);
  EXPECT_EQ(all[0].Description(), "PNG neu");
  EXPECT_EQ(all[1].Extension, "AVI");
  EXPECT_EQ(all[1].Kind, ffkVideo);
  EXPECT_EQ(all[1].Description(), "AVI");
  list->UnregisterFileFormat("avi", nullptr);
  EXPECT_EQ(list->GetFileFormats().size(), 1u);
}

}  // namespace test_file_format_list
