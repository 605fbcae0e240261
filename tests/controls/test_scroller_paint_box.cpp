// The scrolling paint box: when its bars show, where they and the corner piece sit, what a
// scroll invalidates and how the buffer follows the screen.
#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>

#include "controls/ScrollerWinPaintBox32.h"

namespace test_scroller_paint_box {

using namespace qb;
using namespace qb::controls;

namespace {

// The widget is shown under WA_DontShowOnScreen, so layout and visibility behave as for a shown
// widget while no window appears. The handler is attached after show, so the count starts with the
// finished widget. It captures this, so a Box must not be copied or moved.
struct Box {
  TScrollerWinPaintBox32 box;
  int scrolls = 0;
  Box(int W, int H) {
    box.setAttribute(Qt::WA_DontShowOnScreen);
    box.resize(W, H);
    box.show();
    box.OnScroll = [this](TScrollerWinPaintBox32*) { ++scrolls; };
  }
};

}  // namespace

TEST(ScrollerWinPaintBox32, ABarShowsOnlyFromTwoPixelsOverTheClientSize) {
  struct Case {
    int areaW, areaH;
    bool horz, vert;
  } cases[] = {
      {200, 100, false, false}, {201, 101, false, false}, {202, 50, true, false},
      {150, 102, false, true},  {202, 90, true, true},    // the horizontal bar makes 90 too high
      {190, 102, true, true},                             // the vertical bar makes 190 too wide
  };
  // A bar takes 14 pixels from the other direction, and that can bring in the second bar. With 202
  // x 90 the width is two over 200, so the horizontal bar shows and leaves 86 rows; 90 is four
  // over that, so the vertical bar follows.
  for (const Case& c : cases) {
    Box b(200, 100);
    b.box.SetPaintBoxSize(c.areaW, c.areaH);
    SCOPED_TRACE(testing::Message() << c.areaW << " x " << c.areaH);
    EXPECT_EQ(b.box.HorzScrollBar()->GetVisible(), c.horz);
    EXPECT_EQ(b.box.VertScrollBar()->GetVisible(), c.vert);
    const TRect client = b.box.ClientRect();
    EXPECT_EQ(client.Width(), c.vert ? 186 : 200);
    EXPECT_EQ(client.Height(), c.horz ? 86 : 100);
    // The buffer covers the viewport only.
    b.box.ResizeBuffer();
    EXPECT_EQ(b.box.Buffer()->GetWidth(), client.Width());
    EXPECT_EQ(b.box.Buffer()->GetHeight(), client.Height());
    if (c.horz) {
      // The range is what the viewport cannot show: 202 - 200 = 2 with one bar, 202 - 186 = 16
      // with both.
      EXPECT_EQ(b.box.HorzScrollBar()->maximum(), c.areaW - client.Width());
    }
  }
}

TEST(ScrollerWinPaintBox32, BothBarsLeaveACornerInTheButtonColour) {
  Box b(200, 100);
  b.box.SetPaintBoxSize(2000, 1500);
  EXPECT_EQ(b.box.HorzScrollBar()->geometry(), QRect(0, 86, 186, 14));
  EXPECT_EQ(b.box.VertScrollBar()->geometry(), QRect(186, 0, 14, 86));
  EXPECT_FALSE(b.box.Panel()->isHidden());
  EXPECT_EQ(b.box.Panel()->geometry(), QRect(186, 86, 14, 14));
  // The two pixels read below are opposite ends of the 14 x 14 corner: 186 + 13 = 199 and 86 + 13
  // = 99.
  const QImage shot = b.box.grab().toImage();
  const QColor button = b.box.palette().color(QPalette::Button);
  EXPECT_EQ(shot.pixelColor(186, 86), button);
  EXPECT_EQ(shot.pixelColor(199, 99), button);
  // One bar only: no corner.
  b.box.SetPaintBoxSize(150, 1500);
  EXPECT_TRUE(b.box.Panel()->isHidden());
  EXPECT_TRUE(b.box.HorzScrollBar()->isHidden());
  // Without the horizontal bar the vertical one runs the full 100 pixels instead of 86.
  EXPECT_EQ(b.box.VertScrollBar()->geometry(), QRect(186, 0, 14, 100));
}

TEST(ScrollerWinPaintBox32, MovingTheBarInvalidatesTheUncoveredBandAndMovesTheBuffer) {
  Box b(200, 100);
  b.box.SetPaintBoxSize(2000, 1500);
  b.box.ResizeBuffer();
  TBitmap32* buf = b.box.Buffer();
  // Each pixel stores its own position in red and green, so a later read tells where it was moved
  // from. The 186 x 86 buffer keeps both coordinates within a byte.
  for (int y = 0; y < buf->GetHeight(); ++y)
    for (int x = 0; x < buf->GetWidth(); ++x) buf->SetPixel(x, y, Color32(uint8_t(x), uint8_t(y), 0));
  // Validated before each scroll, so that the rectangle read afterwards is the band of that scroll
  // alone.
  b.box.ValidateBuffer();
  b.box.HorzScrollBar()->setValue(30);
  // Scrolling right by 30 moves the picture left, so the band from 186 - 30 = 156 to the right
  // edge has to be painted anew.
  EXPECT_EQ(b.box.InvalidBufferRect(), (TRect{156, 0, 186, 86}));
  EXPECT_FALSE(b.box.BufferValid());
  EXPECT_EQ(b.scrolls, 1);
  EXPECT_EQ(b.box.ScrollOffsetX(), 30);
  EXPECT_EQ(b.box.PaintBoxClientRect(), (TRect{-30, 0, 1970, 1500}));
  // What stood at x = 30 now stands at x = 0.
  EXPECT_EQ(buf->GetPixel(0, 5), Color32(30, 5, 0));
  EXPECT_EQ(buf->GetPixel(100, 7), Color32(130, 7, 0));

  b.box.ValidateBuffer();
  b.box.VertScrollBar()->setValue(20);
  // Down by 20: the lowest rows are uncovered, from 86 - 20 = 66.
  EXPECT_EQ(b.box.InvalidBufferRect(), (TRect{0, 66, 186, 86}));
  b.box.ValidateBuffer();
  b.box.HorzScrollBar()->setValue(10);  // back by 20: the band at the left edge
  EXPECT_EQ(b.box.InvalidBufferRect(), (TRect{0, 0, 20, 86}));
  EXPECT_EQ(b.scrolls, 3);
}

TEST(ScrollerWinPaintBox32, SetScrollBarPositionClampsAndKeepsADirectionWithoutBar) {
  Box b(200, 100);
  b.box.SetPaintBoxSize(2000, 1500);
  b.box.SetScrollBarPosition(40, 5000);
  EXPECT_EQ(b.box.ScrollOffsetX(), 40);
  // 5000 is limited to the end of the range, 1414. Both directions move in this one call, yet
  // OnScroll runs once.
  EXPECT_EQ(b.box.ScrollOffsetY(), 1500 - 86);
  EXPECT_EQ(b.scrolls, 1);
  b.box.SetScrollBarPosition(40, 5000);  // unchanged: nothing happens
  EXPECT_EQ(b.scrolls, 1);

  b.box.SetHorzScrollBarVisible(false);
  EXPECT_TRUE(b.box.HorzScrollBar()->isHidden());
  b.box.SetScrollBarPosition(900, 10);
  EXPECT_EQ(b.box.HorzScrollBar()->value(), 40);  // kept
  EXPECT_EQ(b.box.ScrollOffsetX(), 0);            // a hidden bar reads 0
  EXPECT_EQ(b.box.ScrollOffsetY(), 10);
  EXPECT_EQ(b.scrolls, 2);
}

TEST(ScrollerWinPaintBox32, AHiddenBarKeepsItsSize) {
  Box b(200, 100);
  TWinPaintBox32ScrollBar* bar = b.box.HorzScrollBar();
  b.box.SetPaintBoxSize(2000, 50);
  ASSERT_TRUE(bar->GetVisible());
  EXPECT_EQ(bar->height(), 14);
  bar->setValue(25);
  // An area 100 wide fits, so the bar hides. The widget's own height drops to 0 while GetHeight
  // still gives the stored 14, and the position of 25 is given up.
  b.box.SetPaintBoxSize(100, 50);
  ASSERT_FALSE(bar->GetVisible());
  EXPECT_EQ(bar->height(), 0);
  EXPECT_EQ(bar->GetHeight(), 14);
  EXPECT_EQ(bar->GetPosition(), 0);
  bar->SetHeight(16);  // stored while hidden
  EXPECT_EQ(bar->GetHeight(), 16);
  bar->SetVisible(true);
  EXPECT_EQ(bar->height(), 16);
  EXPECT_EQ(bar->GetHeight(), 16);
}

}  // namespace test_scroller_paint_box
