// Windows and floating panes wholly on a screen: the place moved onto the screen it overlaps most,
// shrunk where it is larger, and a restored window's place kept within the screen.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "controls/FormPlacement.h"
#include "controls/ScreenPlacement.h"
#include "platform/Registry.h"

namespace test_screen_placement {

using namespace qb;
using namespace qb::controls;

TEST(ScreenPlacementTest, APlaceGoesWhollyOntoTheScreenItOverlapsMost) {
  // Two screens side by side: 1600 x 1000, then 1280 x 1024 to its right.
  const std::vector<QRect> two = {QRect(0, 0, 1600, 1000), QRect(1600, 0, 1280, 1024)};
  const struct {
    QRect frame, expected;
    const char* what;
  } cases[] = {
      {QRect(100, 100, 800, 600), QRect(100, 100, 800, 600), "wholly on the first: unchanged"},
      {QRect(1250, 300, 600, 300), QRect(1000, 300, 600, 300), "more on the first: moved left onto it"},
      {QRect(1500, 300, 600, 300), QRect(1600, 300, 600, 300), "more on the second: moved right onto it"},
      {QRect(1700, 900, 1024, 700), QRect(1700, 324, 1024, 700), "below the second's edge: moved up"},
      {QRect(-300, -50, 800, 600), QRect(0, 0, 800, 600), "beyond the left and upper edges"},
      {QRect(200, 100, 1810, 517), QRect(0, 100, 1600, 517), "wider than the screen: shrunk to it"},
      {QRect(5000, 5000, 400, 300), QRect(2480, 724, 400, 300), "on no screen: onto the nearest"},
      {QRect(100, 960, 300, 200), QRect(100, 800, 300, 200), "past the lower edge: moved up"},
  };
  for (const auto& c : cases) EXPECT_EQ(WhollyWithin(c.frame, two), c.expected) << c.what;
  EXPECT_EQ(WhollyWithin(QRect(1700, 900, 10, 10), {}), QRect(1700, 900, 10, 10)) << "no screens: unchanged";
}

// A place stored partly beyond the screen's edge comes back wholly on it, in its size.
TEST(ScreenPlacementTest, ARestoredWindowLiesWhollyOnTheScreen) {
  const std::string path = "Software\\QuillborneTest\\FormStorage\\Beyond\\";
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  {
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(path, true));
    reg.WriteInteger("Left", area.right() - 100);
    reg.WriteInteger("Top", area.bottom() - 80);
    reg.WriteInteger("Width", 318);
    reg.WriteInteger("Height", 253);
    reg.WriteInteger("State", 0);
  }
  QWidget window;
  TFormPlacement p(&window, "");
  p.SetStoragePath(path);
  ASSERT_TRUE(p.Restore());
  EXPECT_EQ(window.size(), QSize(318, 253));
  EXPECT_TRUE(area.contains(QRect(window.pos(), window.size())))
      << window.x() << ", " << window.y() << " in " << area.width() << " x " << area.height();
}

// A place stored from a larger screen comes back within this one, also for a window whose
// minimum size is larger than the screen's area (made for a larger screen): its frame does not
// reach beyond the area's edge, and a minimum that fits is kept.
TEST(ScreenPlacementTest, ARestoredWindowLargerThanTheScreenShrinksBelowItsMinimum) {
  const std::string path = "Software\\QuillborneTest\\FormStorage\\Larger\\";
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  {
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(path, true));
    reg.WriteInteger("Left", area.left());
    reg.WriteInteger("Top", area.top());
    reg.WriteInteger("Width", area.width() * 3);
    reg.WriteInteger("Height", area.height() * 3);
    reg.WriteInteger("State", 0);
  }
  const struct {
    QSize Least, Kept;
    const char* What;
  } cases[] = {
      {QSize(200, 150), QSize(200, 150), "a minimum that fits"},
      {QSize(area.width() / 2, area.height() + 15), QSize(area.width() / 2, area.height()), "a taller minimum"},
      {QSize(area.width() + 40, area.height() + 15), area.size(), "a wider and taller minimum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    QWidget window;
    window.setMinimumSize(c.Least);
    TFormPlacement p(&window, "");
    p.SetStoragePath(path);
    ASSERT_TRUE(p.Restore());
    EXPECT_EQ(window.size(), area.size());
    EXPECT_TRUE(area.contains(QRect(window.pos(), window.size())))
        << window.x() << ", " << window.y() << ", " << window.width() << " x " << window.height() << " in "
        << area.width() << " x " << area.height();
    EXPECT_EQ(window.minimumSize(), c.Kept);
  }
}

}  // namespace test_screen_placement
