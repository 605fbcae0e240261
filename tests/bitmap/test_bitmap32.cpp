#include <gtest/gtest.h>

#include <vector>

#include "BitmapTestUtil.h"
#include "core/InterfaceFactory.h"

using namespace qb;
using namespace qb::test;

namespace {
using Px = std::vector<TColor32>;

constexpr TColor32 A = 0xFF112233, B = 0xFF445566, C = 0xFF778899, D = 0xFFAABBCC;
}  // namespace

TEST(BlendOverTest, StraightAlphaSourceOver) {
  struct Case {
    TColor32 src, dst, expected;
  } cases[] = {
      {0x00FF0000, 0xFF0000FF, 0xFF0000FF},  // invisible source leaves the destination
      {0xFFFF0000, 0x800000FF, 0xFFFF0000},  // opaque source replaces it
      {0x80FF0000, 0xFF0000FF, 0xFF80007F},  // 128/255 red over opaque blue
      {0x80FF0000, 0x00000000, 0x80FF0000},  // over nothing the source stays as it is
      {0x80FF0000, 0x00FFFFFF, 0x80FF0000},  // the colour of a transparent destination does not leak
      {0x80FF0000, 0x800000FF, 0xC0AA0055},  // half over half: alpha 192, red 170, blue 85
  };
  for (const Case& c : cases) EXPECT_EQ(BlendOver(c.src, c.dst), c.expected) << std::hex << c.src << " " << c.dst;
}

TEST(Bitmap32Test, SizeClearCloneAndRows) {
  Ref<IBitmap32> b(New<TBitmap32>());
  EXPECT_TRUE(b->Empty());
  EXPECT_EQ(b->GetBits(), nullptr);
  EXPECT_TRUE(b->SetSize(3, 2));
  EXPECT_FALSE(b->SetSize(3, 2));
  EXPECT_EQ(b->GetBoundsRect(), Rect(0, 0, 3, 2));
  EXPECT_EQ(Pixels(b.get()), Px(6, 0));
  b->Clear(A);
  b->GetScanLine(1)[2] = B;
  b->SetDrawMode(dmBlend);
  EXPECT_EQ(Pixels(b.get()), (Px{A, A, A, A, A, B}));
  EXPECT_THROW(b->GetScanLine(2), EArgumentOutOfRangeException);
  EXPECT_THROW(b->GetScanLine(-1), EArgumentOutOfRangeException);

  Ref<IBitmap32> c = b->Clone();
  EXPECT_NE(c.get(), b.get());
  EXPECT_EQ(c->GetDrawMode(), dmBlend);
  EXPECT_EQ(Pixels(c.get()), Pixels(b.get()));
  c->Clear(C);  // independent pixels
  EXPECT_EQ(b->GetBits()[0], A);

  EXPECT_TRUE(b->SetSize(-4, 5));
  EXPECT_EQ(b->GetWidth(), 0);
  EXPECT_TRUE(b->Empty());
}

// Stretched and clipped drawing with the opaque draw mode: every destination pixel is the
// alpha-weighted average of the source area it covers.
TEST(Bitmap32Test, StretchedDrawingAveragesTheCoveredArea) {
  struct Case {
    const char* what;
    Ref<IBitmap32> src;
    int32_t dw, dh;
    TRect rect;
    Px expected;
  } cases[] = {
      {"1:1 copy keeps even invisible colours", MakeBitmap(2, 1, {0x00123456, 0x80ABCDEF}), 2, 1, Rect(0, 0, 2, 1),
       {0x00123456, 0x80ABCDEF}},
      {"doubling repeats pixels", MakeBitmap(2, 2, {A, B, C, D}), 4, 4, Rect(0, 0, 4, 4),
       {A, A, B, B, A, A, B, B, C, C, D, D, C, C, D, D}},
      {"halving averages 2x2 blocks, colours weighted by alpha",
       MakeBitmap(4, 2, {0xFF000000, 0xFF640000, 0xFFFF0000, 0x0000FF00,  //
                         0xFFC80000, 0xFFFF0000, 0x0000FF00, 0x0000FF00}),
       2, 1, Rect(0, 0, 2, 1), {0xFF8B0000, 0x40FF0000}},
      {"three to two weighs partly covered pixels",
       MakeBitmap(3, 1, {0xFF000000, 0xFF5A0000, 0xFFB40000}), 2, 1, Rect(0, 0, 2, 1), {0xFF1E0000, 0xFF960000}},
      {"all invisible: plain average colour", MakeBitmap(2, 1, {0x00640000, 0x00C80000}), 1, 1, Rect(0, 0, 1, 1),
       {0x00960000}},
      {"target sticking out is clipped, mapping kept", MakeBitmap(2, 2, {A, B, C, D}), 2, 2, Rect(-1, -1, 3, 3),
       {A, B, C, D}},
      {"target outside draws nothing", MakeBitmap(1, 1, {A}), 2, 1, Rect(2, 0, 4, 1), {0, 0}},
      {"empty target draws nothing", MakeBitmap(1, 1, {A}), 2, 1, Rect(1, 0, 1, 1), {0, 0}},
  };
  for (Case& c : cases) {
    Ref<IBitmap32> dst = MakeBitmap(c.dw, c.dh, {});
    c.src->DrawTo(dst.get(), c.rect);
    EXPECT_EQ(Pixels(dst.get()), c.expected) << c.what;
  }
}

TEST(Bitmap32Test, DrawModeDecidesBetweenCopyAndBlend) {
  Ref<IBitmap32> src = MakeBitmap(1, 1, {0x80FF0000});
  Ref<IBitmap32> dst = Filled(2, 1, 0xFF0000FF);
  src->DrawTo(dst.get());
  EXPECT_EQ(Pixels(dst.get()), (Px{0x80FF0000, 0xFF0000FF}));
  src->SetDrawMode(dmBlend);
  dst->Clear(0xFF0000FF);
  src->DrawTo(dst.get(), Rect(0, 0, 2, 1));
  EXPECT_EQ(Pixels(dst.get()), (Px{0xFF80007F, 0xFF80007F}));
}

TEST(Bitmap32Test, DrawingOntoItselfReadsTheOriginalPixels) {
  Ref<IBitmap32> b = MakeBitmap(3, 1, {A, B, C});
  b->DrawTo(b.get(), Rect(1, 0, 4, 1));
  EXPECT_EQ(Pixels(b.get()), (Px{A, A, B}));
}

TEST(Bitmap32Test, UnitRegistersANewEmptyPicturePerRequest) {
  UnitScope units{&InterfaceFactoryUnit, &BitmapUnit};
  Ref<IBitmap32> a = CreateInterfaceOf<IBitmap32>();
  Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_TRUE(a->Empty());
  EXPECT_EQ(a->GetDrawMode(), dmOpaque);
}
