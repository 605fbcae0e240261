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

namespace test_form_placement {

using namespace qb;
using namespace qb::controls;

// A window closed maximised stores its normal place beside the state; the next window comes back
// maximised over that normal place, the one it returns to when it is put back to normal. An
// empty name stores plain value names.
TEST(FormPlacementTest, AMaximisedWindowComesBackMaximisedOverItsNormalPlace) {
  const std::string path = "Software\\QuillborneTest\\FormStorage\\MainForm\\";
  const QRect normal(40, 50, 700, 500);
  {
    QWidget w;
    w.setGeometry(normal);
    w.setWindowState(Qt::WindowMaximized);
    TFormPlacement p(&w, "");
    p.SetStoragePath(path);
    p.Save();
  }
  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(path));
  const struct {
    const char* name;
    int32_t value;
  } stored[] = {{"Left", 40}, {"Top", 50}, {"Width", 700}, {"Height", 500}, {"State", 1}};
  for (const auto& v : stored) EXPECT_EQ(reg.ReadInteger(v.name), v.value) << v.name;

  QWidget later;
  later.resize(300, 200);
  TFormPlacement p(&later, "");
  p.SetStoragePath(path);
  ASSERT_TRUE(p.Restore());
  EXPECT_TRUE(later.isMaximized());
  EXPECT_EQ(later.normalGeometry(), normal);

  // Stored normal again, the next window takes the place and size without the state.
  later.setWindowState(Qt::WindowNoState);
  later.setGeometry(normal.translated(10, 10));
  p.Save();
  QWidget third;
  TFormPlacement q(&third, "");
  q.SetStoragePath(path);
  ASSERT_TRUE(q.Restore());
  EXPECT_FALSE(third.isMaximized());
  EXPECT_EQ(third.size(), normal.size());
}

}  // namespace test_form_placement
