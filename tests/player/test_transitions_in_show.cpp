// Transitions as a show plays them through the software path, sampled at several moments: the
// growing circle of boxes shows the new picture in the middle while the corners still show the
// old one, and the zoom pop-up brings the new picture in small in the middle of the frame; neither
// is a cross-fade of the whole frame. The frames are written below the test's temp folder.
#include <string>

#include "ShowFrames.h"
#include "animation/MovementPaths.h"
#include "transitions/BoxTransitions.h"
#include "transitions/MovementPathTransitions.h"

namespace qb {
namespace {

using test::Differs;
using test::FramesDir;

class TransitionsInShow : public test::ShowFrames {
 protected:
  static constexpr int32_t W = 640, H = 360;
  static constexpr TColor32 Before = 0xFF203080u, After = 0xFFF0D020u;

  std::vector<TColor32> At(TTransitionPlugin* Transition, int32_t Time, const std::string& Name) {
    const std::vector<TColor32> f = Frame({Plain("old.png", 320, 180, Before), Plain("new.png", 320, 180, After)}, false, W, H,
                                          Time, Transition);
    WritePngOf(Name + "_" + std::to_string(Time) + ".png");
    return f;
  }
  void WritePngOf(const std::string& Name) { test::WritePng(FramesDir() + "/" + Name, Last); }
  static TColor32 Pixel(const std::vector<TColor32>& F, int32_t X, int32_t Y) { return F[size_t(Y) * W + size_t(X)]; }

  UnitScope Paths{&MovementPathsUnit};
};

TEST_F(TransitionsInShow, CircleGrowShowsTheNewPictureInTheMiddleFirst) {
  // 2000 ms, each box fading in over 500 ms, the last (the corners) starting at about 1500 ms:
  // until then the corners show the old picture, from 700 ms on the middle the new one.
  for (int32_t time : {300, 700, 1000, 1300, 1480}) {
    SCOPED_TRACE(time);
    const std::vector<TColor32> f = At(New<TBoxCircleGrowTransitionPlugin>(), time, "circle_grow");
    ASSERT_EQ(f.size(), size_t(W) * H);
    const TColor32 corner = Pixel(f, 2, 2), middle = Pixel(f, W / 2, H / 2);
    EXPECT_FALSE(Differs(corner, Before)) << std::hex << corner;
    if (time >= 700) {
      EXPECT_FALSE(Differs(middle, After)) << std::hex << middle;
    }
  }
  // The corners come in last, and the transition ends on the new picture.
  const std::vector<TColor32> late = At(New<TBoxCircleGrowTransitionPlugin>(), 1800, "circle_grow");
  EXPECT_TRUE(Differs(Pixel(late, 2, 2), Before));
  EXPECT_TRUE(Differs(Pixel(late, 2, 2), After));
  const std::vector<TColor32> done = At(New<TBoxCircleGrowTransitionPlugin>(), 2100, "circle_grow");
  EXPECT_FALSE(Differs(Pixel(done, 2, 2), After));
}

TEST_F(TransitionsInShow, ZoomPopupGrowsTheNewPictureFromTheMiddle) {
  for (int32_t time : {150, 300, 500}) {
    SCOPED_TRACE(time);
    const std::vector<TColor32> f = At(New<TMoveZoomPopupTransitionPlugin>(), time, "zoom_popup");
    ASSERT_EQ(f.size(), size_t(W) * H);
    // The corners still show the old picture; the middle already shows some of the new one.
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{W - 3, 2}, std::pair{2, H - 3}, std::pair{W - 3, H - 3}})
      EXPECT_FALSE(Differs(Pixel(f, x, y), Before)) << x << ", " << y << ": " << std::hex << Pixel(f, x, y);
    EXPECT_TRUE(Differs(Pixel(f, W / 2, H / 2), Before));
  }
  // Later it is larger than the frame and fades on, and at the end it is the new picture.
  At(New<TMoveZoomPopupTransitionPlugin>(), 1000, "zoom_popup");
  At(New<TMoveZoomPopupTransitionPlugin>(), 1500, "zoom_popup");
  const std::vector<TColor32> done = At(New<TMoveZoomPopupTransitionPlugin>(), 2000, "zoom_popup");
  EXPECT_FALSE(Differs(Pixel(done, W / 2, H / 2), After));
}

}  // namespace
}  // namespace qb
