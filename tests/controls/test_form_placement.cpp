// A window's place and size kept in the registry below the storage path.
#include <gtest/gtest.h>

#include <QWidget>

#include "controls/FormPlacement.h"
#include "platform/Registry.h"

namespace test_form_placement {

using namespace qb;
using namespace qb::controls;

TEST(FormPlacementTest, SavedPlaceComesBackInALaterWindow) {
  const std::string path = "Software\\QuillborneTest\\FormStorage\\";
  {
    QWidget w;
    w.setGeometry(40, 50, 318, 353);
    TFormPlacement p(&w, "TypeIn");
    p.SetStoragePath(path);
    EXPECT_FALSE(p.Restore());  // nothing stored yet
    p.Save();
  }
  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(path));
  EXPECT_EQ(reg.ReadInteger("TypeIn_Width"), 318);
  QWidget later;
  later.resize(100, 100);
  TFormPlacement p(&later, "TypeIn");
  p.SetStoragePath(path);
  EXPECT_TRUE(p.Restore());
  EXPECT_EQ(later.size(), QSize(318, 353));
  // Another window's name finds nothing.
  TFormPlacement other(&later, "Other");
  other.SetStoragePath(path);
  EXPECT_FALSE(other.Restore());
}

}  // namespace test_form_placement
