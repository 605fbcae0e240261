/*
 * Checks text that runs along a centre path given as timed keys. Track builds the path and
 * PathText a text bound to it; DrawRect then derives one path per text line, rounds corners where
 * needed and gives characters and lines their time offsets. The tests read those results from the
 * text object after the call, so DrawRect has to come before the checks. A character's place on
 * its line's path is the time CenterTime + TimeOffset.
 */
#include <cmath>
#include <numbers>

#include "VectorTextFixture.h"
#include "vectortext/VectorTextExt.h"

using namespace qb;
using qb::test::VectorTextTest;

namespace {

// A track of position rectangles; each key (time, x, y) with size 0.25.
Owned<TTextCenterPath> Track(std::initializer_list<std::array<double, 3>> Keys) {
  // Positions are shares of the frame, x of its width and y of its height, so one track fits
  // canvases of different sizes.
  Owned<TTextCenterPath> t = NewOwned<TTextCenterPath>();
  for (const auto& k : Keys) {
    TTimeRect* r = t->Add();
    r->SetTime(k[0]);
    r->SetX(k[1]);
    r->SetY(k[2]);
    r->SetWidth(0.25);
    r->SetHeight(0.25);
    r->SetValueType(tvtHermite);
  }
  return t;
}

// The text gets a plain pointer to the path. Each test declares its owned path before the text, so
// the path is destroyed after it.
Owned<TVectorTextExt> PathText(const std::u16string& S, TTextCenterPath* Path, TTextPathRotation Mode = tprChar) {
  Owned<TVectorTextExt> t = NewOwned<TVectorTextExt>();
  TFont f;
  f.Name = "DejaVu Sans";
  f.Size = 16;
  t->SetFont(f);
  t->SetFontEffect(feNone);
  t->SetTPR(Mode);
  t->SetCenterPath(Path);
  t->SetText(S);
  return t;
}

}  // namespace

// A single key gives no direction to run along, so the result must equal the plain engine's block
// pixel for pixel, even in per-character mode.
TEST_F(VectorTextTest, OneKeyFrameDrawsABlock) {
  auto path = Track({{0, 0.5, 0.5}});
  auto t = PathText(u"Block", path.get());
  auto a = Canvas(200, 100);
  auto ra = t->DrawRect(TFloatRect{20, 20, 200, 100}, a.get(), false);
  auto plain = Text(u"Block");
  auto b = Canvas(200, 100);
  plain->DrawRect(TFloatRect{20, 20, 200, 100}, b.get(), false);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) ASSERT_EQ(a->GetScanLine(y)[x], b->GetScanLine(y)[x]);
  // Without any path the per-character modes draw nothing.
  auto none = PathText(u"x", nullptr);
  // The result itself is empty here, not a list with no rectangles.
  EXPECT_FALSE(none->DrawRect(TFloatRect{0, 0, 200, 100}, a.get(), false));
}

TEST_F(VectorTextTest, LinesOfAStraightPathRunSideBySide) {
  auto path = Track({{0, 0.2, 0.5}, {2000, 0.8, 0.5}});
  auto t = PathText(u"a\rb\rc", path.get());
  auto canvas = Canvas(400, 300);
  t->CenterTime = 1000;
  auto rects = t->DrawRect(TFloatRect{0, 0, 400, 300}, canvas.get(), false);
  ASSERT_TRUE(rects);
  ASSERT_EQ(t->Path.size(), 3u);
  // 16 * 1.5 = 24 pixels of 400, so neighbouring lines lie 0.06 apart.
  const double unit = 16 * 1.5 / 400.0;  // font size x size factor x scale x 1.5, as a share of the width
  for (int32_t k = 0; k < t->Path[0]->Count(); ++k) {
    const double y1 = t->Path[1]->GetItem(k)->Y();
    // Line paths measure y in frame widths too: 0.5 * 300 = 150 pixels, and 150 / 400 = 0.375. The
    // middle one of three lines keeps to the centre path; the others lie at 0.315 and 0.435.
    EXPECT_NEAR(y1, 0.5 * 300 / 400, 1e-9);
    EXPECT_NEAR(t->Path[0]->GetItem(k)->Y() - y1, -unit, 1e-9) << k;
    EXPECT_NEAR(t->Path[2]->GetItem(k)->Y() - y1, unit, 1e-9) << k;
    EXPECT_EQ(t->Path[0]->GetItem(k)->X(), t->Path[2]->GetItem(k)->X());
  }
  // The last rectangle is the whole frame; the characters were drawn.
  EXPECT_EQ(rects->GetRect(rects->Count() - 1), (TRect{0, 0, 400, 300}));
  int ink = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) ink += canvas->GetScanLine(y)[x] != 0xFF000000u;
  EXPECT_GT(ink, 30);
}

TEST_F(VectorTextTest, SharpCornersBecomeArcsAndGentleOnesStay) {
  // The middle key is only 0.02 off the straight line, 8 pixels over a run of 160, so it has to
  // survive unchanged.
  auto gentle = Track({{0, 0.1, 0.5}, {1000, 0.5, 0.52}, {2000, 0.9, 0.5}});
  auto g = PathText(u"one\rtwo\rthree\rfour", gentle.get());
  auto canvas = Canvas(400, 400);
  g->DrawRect(TFloatRect{0, 0, 400, 400}, canvas.get(), true);
  ASSERT_TRUE(g->CenterCorrected);
  EXPECT_EQ(g->CenterCorrected->Count(), 3);
  EXPECT_NEAR(g->CenterCorrected->GetItem(1)->X(), 0.5, 1e-12);

  auto sharp = Track({{0, 0.1, 0.1}, {1000, 0.5, 0.9}, {2000, 0.9, 0.1}});
  auto s = PathText(u"one\rtwo\rthree\rfour", sharp.get());
  s->DrawRect(TFloatRect{0, 0, 400, 400}, canvas.get(), true);
  // The corner key gives way to at least three arc points between the two end keys.
  ASSERT_GT(s->CenterCorrected->Count(), 4);
  // The arc's points lie on one circle about the corner.
  const double cx = 0.5, cy = 0.9;
  const TTimeRect* a = s->CenterCorrected->GetItem(1);
  // The radius is taken from the first arc point, so the test fixes the shape but not the size.
  // The square frame keeps a circle in shares a circle in pixels.
  const double r = std::hypot(a->X() - cx, a->Y() - cy);
  EXPECT_GT(r, 0);
  for (int32_t k = 1; k + 1 < s->CenterCorrected->Count(); ++k) {
    const TTimeRect* p = s->CenterCorrected->GetItem(k);
    EXPECT_NEAR(std::hypot(p->X() - cx, p->Y() - cy), r, 1e-5) << k;
    // Key times must keep rising through the inserted points.
    EXPECT_GT(p->Time(), s->CenterCorrected->GetItem(k - 1)->Time());
  }
}

TEST_F(VectorTextTest, CharactersAreSpacedFromTheirAlignedEnd) {
  auto path = Track({{0, 0.1, 0.5}, {4000, 0.9, 0.5}});
  for (TAlignment alignment : {taLeftJustify, taRightJustify}) {
    auto t = PathText(u"abcd", path.get());
    t->SetAlignment(alignment);
    t->CenterTime = 2000;
    auto canvas = Canvas(400, 300);
    t->DrawRect(TFloatRect{0, 0, 400, 300}, canvas.get(), false);
    // Offsets grow in reading order under both alignments; only the end from which they are
    // counted changes.
    for (int32_t i = 1; i < 4; ++i)
      EXPECT_GT(t->CharVector(i)->TimeOffset, t->CharVector(i - 1)->TimeOffset) << alignment << " " << i;
    if (alignment == taLeftJustify)
      EXPECT_GT(t->CharVector(0)->TimeOffset, 0);  // placed from the first character forwards
    else
      EXPECT_LT(t->CharVector(3)->TimeOffset, 0);  // from the last one backwards
  }
}

TEST_F(VectorTextTest, CentredLinesOfDifferentWidthsGetTimeOffsets) {
  auto path = Track({{0, 0.1, 0.5}, {4000, 0.9, 0.5}});
  // Only centring needs an offset per line, as it depends on the line's width; the other
  // alignments must leave exact zeros.
  for (TAlignment alignment : {taCenter, taLeftJustify, taRightJustify}) {
    auto t = PathText(u"short\ra much longer line", path.get());
    t->SetAlignment(alignment);
    auto canvas = Canvas(400, 300);
    t->DrawRect(TFloatRect{0, 0, 400, 300}, canvas.get(), true);
    ASSERT_EQ(t->TimeLineOffset.size(), 2u);
    if (alignment == taCenter)
      EXPECT_GT(std::fabs(t->TimeLineOffset[0] - t->TimeLineOffset[1]), 1.0);
    else
      EXPECT_EQ(t->TimeLineOffset, (std::vector<double>{0, 0}));
  }
}

// Characters at and past the end of their line's path all get the direction probed there: it is
// kept from one character and frame to the next, but follows a change of the path's end slopes;
// every character's angle is that of the direction probed afresh.
TEST_F(VectorTextTest, TheDirectionPastThePathEndFollowsTheEnd) {
  // The keys end at 1000 and CenterTime is 900, so characters with an offset of 100 or more lie
  // past the end.
  auto path = Track({{0, 0.1, 0.5}, {1000, 0.5, 0.4}});
  auto t = PathText(u"running past the end of its path", path.get(), tprCharTangential);
  auto canvas = Canvas(800, 300);
  t->CenterTime = 900;
  t->DrawRect(TFloatRect{0, 0, 800, 300}, canvas.get(), false);
  ASSERT_EQ(t->Path.size(), 1u);  // one line: one path whose end direction is kept throughout
  t->CalculateCharOffsets(900);
  auto expectFresh = [&](const char* What) {
    int past = 0;
    for (int32_t i = 0; i < t->CharCount(); ++i) {
      TCharVector* c = t->CharVector(i);
      if (!c->Draw) continue;
      float s = 0, x = 0, y = 0, a = 0;
      t->GetCharPathTransformationParameters(i, c, canvas.get(), s, x, y, a);
      TTextCenterPath& p = *t->Path[static_cast<size_t>(c->Line)];
      // The time is rounded before the lookup: 900 + 130.4 gives 1030, which counts as past an end
      // at 1000.
      const double T = std::nearbyint(t->CenterTime + c->TimeOffset);
      past += T >= p.LastTime();
      const TVector2Df d = p.TangentNonZero(T, true);
      // The angle is negated, turned into degrees and raised by 360: pi / 6 becomes -30 + 360 =
      // 330.
      const float want = static_cast<float>(
          -ArcTan2Ex(true, static_cast<float>(d.X), static_cast<float>(d.Y)) * 180 / std::numbers::pi + 360);
      // The comparison is exact, so a kept direction must give the very same float as a fresh
      // probe.
      ASSERT_EQ(a, want) << What << " " << i;
    }
    // Guards against a pass in which hardly any character reached the path's end.
    EXPECT_GT(past, 10) << What;
  };
  expectFresh("as prepared");
  for (auto& p : t->Path) {
    // Reversing and halving one end slope turns the end direction clearly. Nothing is drawn or
    // prepared again before the second check, so a direction kept from the first would show up as
    // a wrong angle.
    p->IP()[0]->DiffStop *= -0.5f;
    p->IP()[1]->DiffStop += 0.001f;
    p->IP()[0]->SolveHermite();
    p->IP()[1]->SolveHermite();
  }
  expectFresh("new end slopes");
}
