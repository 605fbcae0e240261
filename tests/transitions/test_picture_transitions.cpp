// Cross-fade, slide, blinds and stripes: their records, the geometry at the figures the players
// rely on, and the complete picture at the end of every style.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <set>

#include "TransitionTestUtil.h"
#include "core/Random.h"
#include "transitions/PictureTransitions.h"

namespace test_picture_transitions {

using namespace qb;
using namespace qb::test;

namespace {

// Every pixel of A and B equal (answers the first difference).
::testing::AssertionResult SamePixels(TBitmap32& A, TBitmap32& B) {
  // The sizes must agree before the loops, which read B at the coordinates of A.
  if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight()) return ::testing::AssertionFailure() << "sizes";
  for (int32_t y = 0; y < A.GetHeight(); ++y)
    for (int32_t x = 0; x < A.GetWidth(); ++x)
      if (A.GetPixel(x, y) != B.GetPixel(x, y))
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << ": " << std::hex << A.GetPixel(x, y)
                                             << " != " << B.GetPixel(x, y);
  return ::testing::AssertionSuccess();
}

// Runs the protocol for one frame in software.
void Frame(TTransitionPlugin& T, int32_t Time, TBitmap32& Box) {
  // InitDrawTransition must come first: the cross-fade, for one, sets the picture's master alpha
  // there. The rectangle it answers is not used here.
  TRect r;
  T.InitDrawTransition(Time, &Box, r);
  T.DrawTransition(Time, &Box);
}

}  // namespace

// The expected bytes pin the stored format as well as the defaults. Each record starts with one
// byte and the duration as a little-endian 32-bit value: 0x7D0 = 2000, 0x2EE = 750 and 0x3E8 =
// 1000.
TEST(PictureTransitions, RecordsAndDefaults) {
  Owned<TAlphablendingTransitionPlugin> fade(New<TAlphablendingTransitionPlugin>());
  EXPECT_EQ(Saved(*fade), (std::vector<uint8_t>{0x00, 0xD0, 0x07, 0x00, 0x00}));
  Owned<TMovePictureTransitionPlugin> move(New<TMovePictureTransitionPlugin>());
  // After the duration come the style, where 4 is the random one, and the two Booleans Zoom and
  // Blend.
  EXPECT_EQ(Saved(*move), (std::vector<uint8_t>{0x00, 0xEE, 0x02, 0x00, 0x00, 4, 0, 0}));
  Owned<TBlindTransitionPlugin> blind(New<TBlindTransitionPlugin>());
  // The style is followed by the count of 10 in four bytes and two Booleans, 12 bytes in all.
  EXPECT_EQ(Saved(*blind), (std::vector<uint8_t>{0x00, 0xE8, 0x03, 0x00, 0x00, 4, 10, 0, 0, 0, 0, 0}));
  Owned<TStripeTransitionPlugin> stripe(New<TStripeTransitionPlugin>());
  // The random style is 6 here, as there are six fixed ones; then come the count of 80 in four
  // bytes and Blend.
  EXPECT_EQ(Saved(*stripe), (std::vector<uint8_t>{0x00, 0xE8, 0x03, 0x00, 0x00, 6, 80, 0, 0, 0, 0}));

  // Class-level answers: the three without a page name classes the program does not contain.
  EXPECT_EQ(TAlphablendingTransitionPlugin::StaticClass().Caption(), "Alphablending");
  EXPECT_EQ(TransitionClass(TAlphablendingTransitionPlugin::StaticClass())->PropertyEditorClassName(), "");
  EXPECT_EQ(TransitionClass(TMovePictureTransitionPlugin::StaticClass())->PropertyEditorClassName(),
            "TMovePictureTransitionProperyFrame");
  EXPECT_EQ(TransitionClass(TBlindTransitionPlugin::StaticClass())->PropertyEditorClassName(),
            "TBlindTransitionProperyFrame");
  EXPECT_EQ(TransitionClass(TStripeTransitionPlugin::StaticClass())->GetPropertyFrameClass(), nullptr);

  // Round trip of changed settings through Clone and the record.
  blind->Style = btsBottom;
  // The changed values differ from the defaults, so a setting that Clone or the record loses would
  // show.
  blind->Blinds = 17;
  blind->Zoom = true;
  Owned<TTransitionPlugin> copy(blind->Clone());
  // Clone answers the base type; the cast relies on it making an object of the source's own class.
  auto* b2 = static_cast<TBlindTransitionPlugin*>(copy.get());
  EXPECT_EQ(b2->Style, btsBottom);
  EXPECT_EQ(b2->Blinds, 17);
  Owned<TBlindTransitionPlugin> b3(New<TBlindTransitionPlugin>());
  ASSERT_TRUE(LoadBytes(*b3, Saved(*blind)));
  EXPECT_EQ(Saved(*b3), Saved(*blind));
}

TEST(PictureTransitions, DamagedRecordsLoadSafely) {
  // Styles beyond the enumerations load as the random default; counts are kept as stored.
  Owned<TBlindTransitionPlugin> blind(New<TBlindTransitionPlugin>());
  // Set to a fixed style first, so that the btsRandom found after loading must come from the
  // record and not from the constructor.
  blind->Style = btsTop;
  EXPECT_TRUE(LoadBytes(*blind, {0, 0xE8, 3, 0, 0, 9, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(blind->Style, btsRandom);
  EXPECT_EQ(blind->Blinds, 0);
  Owned<TStripeTransitionPlugin> stripe(New<TStripeTransitionPlugin>());
  EXPECT_TRUE(LoadBytes(*stripe, {0, 0xE8, 3, 0, 0, 200, 0, 0, 0, 0, 1}));
  EXPECT_EQ(stripe->Style, stsRandom);
  EXPECT_EQ(stripe->Stripes, 0);
  Owned<TMovePictureTransitionPlugin> move(New<TMovePictureTransitionPlugin>());
  // 5 is the first value beyond the enumeration, since 4 is the random style.
  EXPECT_TRUE(LoadBytes(*move, {0, 0xE8, 3, 0, 0, 5, 1, 1}));
  EXPECT_EQ(move->Style, mptsRandom);
  // A short record answers false and keeps the fields read before the end.
  Owned<TBlindTransitionPlugin> shortBlind(New<TBlindTransitionPlugin>());
  // The record stops after two of the four bytes of the count. The duration 0x2710 = 10000 and
  // style 2 are already taken over, while Blinds keeps its default of 10.
  EXPECT_FALSE(LoadBytes(*shortBlind, {0, 0x10, 0x27, 0, 0, 2, 7, 0}));
  EXPECT_EQ(shortBlind->GetDuration(), 10000);
  EXPECT_EQ(shortBlind->Style, btsRight);
  EXPECT_EQ(shortBlind->Blinds, 10);

  // Counts of 0 and a duration of 0 from such records draw the whole picture instead of
  // dividing by zero.
  Owned<TBitmap32> pic = TestCardPicture(40, 30);
  Owned<TAlphablendingTransitionPlugin> fade(New<TAlphablendingTransitionPlugin>());
  // Blind and stripe still hold the count of 0 loaded above, so they meet both zero cases at once.
  for (TTransitionPlugin* t :
       std::initializer_list<TTransitionPlugin*>{blind.get(), stripe.get(), move.get(), fade.get()}) {
    Owned<TBitmap32> box = MakeBitmap(40, 30, 0xFF000000);
    t->SetDuration(0);
    t->Init(pic->BoundsRect(), pic.get(), tqRealtime);
    t->SetSourceRect(pic->BoundsRect());
    // The picture is shared by the four transitions and drawing can change its master alpha, so it
    // is reset before each frame.
    pic->SetMasterAlpha(255);
    // With a duration of 0 there is no time at which the transition is still running, yet the
    // frame drawn next must be complete.
    EXPECT_FALSE(t->Ready(0));
    Frame(*t, 0, *box);
    EXPECT_TRUE(SamePixels(*box, *pic)) << t->ClassName();
  }
}

TEST(PictureTransitions, CrossFadeAlphaFollowsTheTime) {
  Owned<TAlphablendingTransitionPlugin> t(New<TAlphablendingTransitionPlugin>());
  Owned<TBitmap32> pic = MakeBitmap(8, 8, 0xFFFFFFFF);
  Owned<TBitmap32> box = MakeBitmap(8, 8, 0xFF000000);
  t->Init(pic->BoundsRect(), pic.get(), tqRealtime);
  // The alpha is 255 x time / 2000, truncated and limited to 0..255: 1000 gives 127.5 and so 127,
  // 1999 gives 254. Times before the start and after the end must not wrap around.
  const std::pair<int32_t, uint32_t> cases[] = {{-50, 0}, {0, 0}, {1000, 127}, {1999, 254}, {2000, 255}, {5000, 255}};
  for (auto [time, alpha] : cases) {
    TRect r;
    // This call alone sets the alpha. The loop draws nothing, so the box is still black for the
    // frame further down.
    t->InitDrawTransition(time, box.get(), r);
    EXPECT_EQ(pic->GetMasterAlpha(), alpha) << time;
    EXPECT_EQ(r, pic->BoundsRect());
  }
  // The transition's own master alpha scales the picture's.
  t->SetMasterAlpha(128);
  Frame(*t, 1000, *box);
  // Both steps truncate: 127 x 128 / 255 = 63.7 becomes 63.
  EXPECT_EQ(pic->GetMasterAlpha(), 127u * 128u / 255u);
  // White at alpha 63 over black leaves about 63 in each channel; the tolerance allows for the
  // rounding of the blend.
  EXPECT_NEAR(int(box->GetPixel(3, 3) & 0xFF), 63, 1);
}

TEST(PictureTransitions, StripeGeometryAndOrder) {
  Owned<TStripeTransitionPlugin> t(New<TStripeTransitionPlugin>());
  Owned<TBitmap32> pic = MakeBitmap(1000, 4, 0xFFFFFFFF);
  t->Style = stsLeft;
  t->Init(TRect{0, 0, 1000, 4}, pic.get(), tqRealtime);
  const auto g = t->Grid();
  // 1000 pixels over 80 stripes would be 12.5 each. The width becomes a whole 13, so fewer stripes
  // are needed than were asked for: 76 x 13 = 988 falls short, hence 77.
  EXPECT_EQ(g.ds, 13);
  EXPECT_EQ(g.ss, 13);
  EXPECT_EQ(g.n, 77);
  EXPECT_EQ(t->DueStripes(0), (std::vector<int32_t>{0}));
  // Every style: nothing drawn twice, everything drawn at the end, the drawn set only grows.
  for (auto style : {stsLeft, stsTop, stsRight, stsBottom, stsHorz, stsVert}) {
    t->Style = style;
    // A square destination gives the same 77 stripes for the styles that divide its height as for
    // those that divide its width.
    t->Init(TRect{0, 0, 1000, 1000}, pic.get(), tqRealtime);
    std::set<int32_t> before;
    for (double p : {0.0, 0.1, 0.3, 0.5, 0.77, 0.99, 1.0}) {
      const auto due = t->DueStripes(p);
      const std::set<int32_t> now(due.begin(), due.end());
      // The set drops duplicates, so equal sizes mean that no stripe is listed twice.
      EXPECT_EQ(now.size(), due.size()) << int(style);
      // A stripe once due must stay due. The order of the steps matters here, as each set is
      // compared with that of the step before.
      EXPECT_TRUE(std::includes(now.begin(), now.end(), before.begin(), before.end())) << int(style) << " " << p;
      before = now;
    }
    EXPECT_EQ(before.size(), 77u) << int(style);
    if (style == stsRight || style == stsBottom) {
      EXPECT_TRUE(t->DueStripes(0).empty());
    }
  }
  // The order of the three families at the start.
  t->Style = stsLeft;
  t->Init(TRect{0, 0, 70, 4}, pic.get(), tqRealtime);  // ds 1, n 70
  // Changed after Init on purpose: the orders below hold seven entries, so the count is read when
  // the stripes are asked for.
  t->Stripes = 7;  // ds 10, n 7
  // The even stripes run forwards, then the odd ones come back.
  EXPECT_EQ(t->DueStripes(1), (std::vector<int32_t>{0, 2, 4, 6, 5, 3, 1}));
  t->Style = stsRight;
  t->Init(TRect{0, 0, 70, 4}, pic.get(), tqRealtime);
  // The same two runs swapped: the odd stripes backwards first, then the even ones forwards.
  EXPECT_EQ(t->DueStripes(1), (std::vector<int32_t>{5, 3, 1, 0, 2, 4, 6}));
  t->Style = stsVert;
  t->Init(TRect{0, 0, 70, 4}, pic.get(), tqRealtime);
  // Two runs interleaved from opposite ends: 6, 4, 2, 0 in the even places and 1, 3, 5 in the odd
  // ones.
  EXPECT_EQ(t->DueStripes(1), (std::vector<int32_t>{6, 1, 4, 3, 2, 5, 0}));
}

// Ten blinds over 1000 pixels are 100 wide each, so at half time 50 pixels of each are open.
TEST(PictureTransitions, BlindsAtHalfTime) {
  Owned<TBlindTransitionPlugin> t(New<TBlindTransitionPlugin>());
  Owned<TBitmap32> pic = MakeBitmap(1000, 1000, 0xFFFFFFFF);
  for (auto style : {btsLeft, btsTop, btsRight, btsBottom}) {
    t->Style = style;
    t->Init(TRect{0, 0, 1000, 1000}, pic.get(), tqRealtime);
    const auto parts = t->BlindParts(0.5);
    ASSERT_EQ(parts.size(), 10u);
    const bool horz = style == btsLeft || style == btsRight;
    const bool fromEnd = style == btsRight || style == btsBottom;
    for (int32_t g = 0; g < 10; ++g) {
      const TFloatRect& d = parts[size_t(g)].Dst;
      const TFloatRect& s = parts[size_t(g)].Src;
      const float d0 = horz ? d.Left : d.Top, d1 = horz ? d.Right : d.Bottom;
      const float s0 = horz ? s.Left : s.Top, s1 = horz ? s.Right : s.Bottom;
      // Blind 3 covers 300 to 400. It opens from 300 for left and top, and for right and bottom it
      // grows back from 400, so its open half starts at 350.
      const float start = fromEnd ? 50.0f + 100.0f * float(g) : 100.0f * float(g);
      EXPECT_FLOAT_EQ(d0, start) << int(style) << " " << g;
      EXPECT_FLOAT_EQ(d1 - d0, 50.0f);
      // The picture has the size of the destination and Zoom is off, so source and destination
      // strips coincide.
      EXPECT_FLOAT_EQ(s0, start);
      EXPECT_FLOAT_EQ(s1 - s0, 50.0f);
      EXPECT_FLOAT_EQ(horz ? d.Bottom - d.Top : d.Right - d.Left, 1000.0f);
    }
    // At the start every blind is empty.
    for (const auto& part : t->BlindParts(0)) EXPECT_FLOAT_EQ(horz ? part.Dst.Right - part.Dst.Left : part.Dst.Bottom - part.Dst.Top, 0);
  }
  // A stored random style draws a direction again at every Init.
  t->Style = btsRandom;
  // The fixed seed makes the 40 draws repeatable; with that many, all four directions are expected
  // to turn up.
  RandSeed(7);
  std::set<int> seen;
  for (int i = 0; i < 40; ++i) {
    t->Init(TRect{0, 0, 10, 10}, pic.get(), tqRealtime);
    // The direction drawn goes into myStyle, while Style stays random and so leads to a new draw
    // at the next Init.
    seen.insert(t->myStyle);
  }
  EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3}));
}

TEST(PictureTransitions, EveryStyleEndsWithTheWholePictureInTheWholeDestination) {
  // An odd-sized destination inside a larger paint box: no pixel of the picture may be missing
  // or misplaced, and nothing may be drawn outside.
  Owned<TBitmap32> pic = TestCardPicture(97, 61);
  // 97 x 61 pixels, exactly the picture's size, so the expected image is a plain copy at (5, 7)
  // without scaling.
  const TRect dest{5, 7, 102, 68};
  Owned<TBitmap32> expected = MakeBitmap(110, 75, 0xFF000000);
  pic->DrawTo(expected.get(), 5, 7);

  struct Case {
    std::string Name;
    // Makes a new object for each case, which the loop below then owns.
    std::function<TTransitionPlugin*()> Make;
  };
  std::vector<Case> cases;
  cases.push_back({"fade", [] { return New<TAlphablendingTransitionPlugin>(); }});
  for (int s = 0; s < 4; ++s)
    for (bool zoom : {false, true})
      for (bool blend : {false, true}) {
        // The captures are by value because the functions run after these loop variables are gone.
        cases.push_back({"move" + std::to_string(s) + (zoom ? "z" : "") + (blend ? "b" : ""), [=] {
                           auto* t = New<TMovePictureTransitionPlugin>();
                           t->Style = TMovePictureTransitionStyle(s);
                           t->Zoom = zoom;
                           t->Blend = blend;
                           return t;
                         }});
        cases.push_back({"blind" + std::to_string(s) + (zoom ? "z" : "") + (blend ? "b" : ""), [=] {
                           auto* t = New<TBlindTransitionPlugin>();
                           t->Style = TBlindTransitionStyle(s);
                           t->Zoom = zoom;
                           t->Blend = blend;
                           // Neither 97 nor 61 is divisible by 7, so the blinds cannot all have
                           // the same whole width and a gap at a joint or at the edge would show.
                           t->Blinds = 7;
                           return t;
                         }});
      }
  for (int s = 0; s < 6; ++s)
    for (bool blend : {false, true})
      cases.push_back({"stripe" + std::to_string(s) + (blend ? "b" : ""), [=] {
                         auto* t = New<TStripeTransitionPlugin>();
                         t->Style = TStripeTransitionStyle(s);
                         t->Blend = blend;
                         t->Stripes = 9;
                         return t;
                       }});
  for (const auto& c : cases) {
    Owned<TTransitionPlugin> t(c.Make());
    Owned<TBitmap32> box = MakeBitmap(110, 75, 0xFF000000);
    t->Init(dest, pic.get(), tqRealtime);
    t->SetSourceRect(pic->BoundsRect());
    pic->SetMasterAlpha(255);
    // A single frame at the end time on a fresh black box: it must be complete without relying on
    // anything drawn by earlier frames.
    Frame(*t, t->GetDuration(), *box);
    EXPECT_TRUE(SamePixels(*box, *expected)) << c.Name;
  }
}

TEST(PictureTransitions, SlideShowsTheMatchingPartOrTheWholeSqueezed) {
  Owned<TBitmap32> pic = TestCardPicture(80, 40);
  Owned<TMovePictureTransitionPlugin> t(New<TMovePictureTransitionPlugin>());
  t->Style = mptsLeft;
  t->SetDuration(1000);
  t->Init(pic->BoundsRect(), pic.get(), tqRealtime);
  t->SetSourceRect(pic->BoundsRect());
  Owned<TBitmap32> box = MakeBitmap(80, 40, 0xFF000000);
  // 250 of 1000 uncovers a quarter of the width, 20 of 80 pixels, and the picture's columns 60 to
  // 79 appear there.
  Frame(*t, 250, *box);
  // The right quarter of the picture in the left quarter of the destination.
  Owned<TBitmap32> expected = MakeBitmap(80, 40, 0xFF000000);
  pic->DrawTo(expected.get(), 0, 0, TRect{60, 0, 80, 40});
  EXPECT_TRUE(SamePixels(*box, *expected));
  // Zoom: the whole picture squeezed into that quarter.
  t->Zoom = true;
  // The box still holds the previous frame. Zoom was switched without another Init and must take
  // effect in the next frame.
  box->Clear(0xFF000000);
  Frame(*t, 250, *box);
  expected->Clear(0xFF000000);
  // The expected image uses the bitmap's own stretching, so the exact comparison holds only while
  // the transition scales in the same way.
  pic->DrawTo(expected.get(), TRect{0, 0, 20, 40}, pic->BoundsRect());
  EXPECT_TRUE(SamePixels(*box, *expected));
}

}  // namespace test_picture_transitions
