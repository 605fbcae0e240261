/*
 * Tests two features of TBitmap32: the chain of ever smaller mipmap levels, and the switch of
 * pixel storage between line order and square tiles. The mipmap tests build levels with
 * InitMipMaps, then look at their sizes, colours and removal. The reorder tests give every source
 * pixel its own number, read Bits() directly while the bitmap is tiled, and use GetPixel once
 * ReorderLine has brought back line order.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "bitmap/Bitmap32.h"
#include "bitmap/Resamplers.h"

using namespace qb;

namespace {

// Pixel (x, y) gets the opaque value y * W + x + 1, so any misplaced pixel shows. The number must
// stay below 2^24, or it would run into the alpha byte.
Owned<TBitmap32> Numbered(int32_t W, int32_t H) {
  Owned<TBitmap32> b(New<TBitmap32>());
  b->SetSize(W, H);
  for (int32_t i = 0; i < W * H; ++i) b->Bits()[i] = 0xFF000000u | TColor32(i + 1);
  return b;
}

// Starts at level 1 because level 0 is the bitmap itself.
std::vector<std::pair<int32_t, int32_t>> LevelSizes(TBitmap32& b) {
  std::vector<std::pair<int32_t, int32_t>> r;
  for (int32_t l = 1; l <= b.MipMapLevels(); ++l) r.emplace_back(b.GetMipMapLevel(l)->GetWidth(), b.GetMipMapLevel(l)->GetHeight());
  return r;
}

}  // namespace

TEST(Bitmap32MipMapsTest, ChainSizesHalveRoundingUpAndStopBeforeSideOne) {
  using Sizes = std::vector<std::pair<int32_t, int32_t>>;
  struct Case {
    int32_t W, H, Levels;
    Sizes Expected;
  };
  // A count of -1 builds as many levels as the size allows. 5 x 3 halves to 3 x 2, and the next
  // step would be 2 x 1, so the chain ends there; 2 x 100 would start with 1 x 50 and gets no
  // level at all.
  const Case cases[] = {
      {8, 8, -1, {{4, 4}, {2, 2}}}, {8, 8, 1, {{4, 4}}}, {5, 3, -1, {{3, 2}}},
      {2, 100, -1, {}},             {8, 8, 0, {}},       {64, 16, -1, {{32, 8}, {16, 4}, {8, 2}}},
  };
  for (const Case& c : cases) {
    Owned<TBitmap32> b = Numbered(c.W, c.H);
    // Both modes are set before the levels are built, to show that building them does not change
    // the bitmap's own settings.
    b->SetDrawMode(dmBlend);
    b->SetCombineMode(cmMerge);
    b->InitMipMaps(c.Levels, "TKernelResampler", "TLinearKernel");
    EXPECT_EQ(LevelSizes(*b), c.Expected) << c.W << "x" << c.H << " levels " << c.Levels;
    EXPECT_EQ(b->GetDrawMode(), dmBlend);
    EXPECT_EQ(b->GetCombineMode(), cmMerge);
    EXPECT_EQ(b->GetMipMapLevel(0), b.get());
    EXPECT_EQ(b->GetMipMapLevel(b->MipMapLevels() + 1), nullptr);
    // Zero levels leaves the resampler alone; otherwise the requested one stays.
    EXPECT_EQ(b->GetResamplerClassName(), c.Levels == 0 ? "TFastNearestResampler" : "TKernelResampler");
  }
}

TEST(Bitmap32MipMapsTest, LevelsAreFilteredByTheChosenKernelAndClearedOnRequest) {
  // A checker of 2 x 2 blocks: the first level keeps the blocks apart, the second averages them.
  Owned<TBitmap32> b(New<TBitmap32>());
  b->SetSize(8, 8);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) b->SetPixel(x, y, ((x / 2 + y / 2) % 2) ? 0xFFFFFFFFu : 0xFF000000u);
  // Level 1 is 4 x 4, one pixel per block, so (0, 0) stays dark and (1, 0) light. The bounds are
  // loose because filtering may mix in neighbouring blocks.
  b->InitMipMaps(-1, "TKernelResampler", "TLinearKernel");
  ASSERT_EQ(b->MipMapLevels(), 2);
  EXPECT_LT(int(b->GetMipMapLevel(1)->GetPixel(0, 0) & 0xFF), 64);
  EXPECT_GT(int(b->GetMipMapLevel(1)->GetPixel(1, 0) & 0xFF), 128);
  // Each level 2 pixel covers two black and two white blocks, so it should lie near the middle,
  // 127.
  const int grey = int(b->GetMipMapLevel(2)->GetPixel(0, 0) & 0xFF);
  EXPECT_GT(grey, 64);
  EXPECT_LT(grey, 192);
  auto* kr = dynamic_cast<TKernelResampler*>(b->Resampler());
  ASSERT_NE(kr, nullptr);
  EXPECT_EQ(kr->GetKernelClassName(), "TLinearKernel");
  b->ClearMipMaps();
  EXPECT_EQ(b->MipMapLevels(), 0);
  EXPECT_EQ(b->GetMipMapLevel(1), nullptr);
}

TEST(Bitmap32ReorderTest, TileOrderEnlargesWithOuterColorAndLineOrderRestores) {
  Owned<TBitmap32> b = Numbered(3, 3);
  b->SetOuterColor(0xAB00CD00u);
  // The argument is the power of two of the tile side: 1 means 2 x 2 tiles, so 3 x 3 grows to 4 x
  // 4.
  b->ReorderTile(1);
  ASSERT_EQ(b->GetWidth(), 4);
  ASSERT_EQ(b->GetHeight(), 4);
  int outer = 0;
  for (int32_t i = 0; i < 16; ++i) outer += b->Bits()[i] == 0xAB00CD00u;
  // 16 pixels less the 9 original ones.
  EXPECT_EQ(outer, 7);
  // Tile (1, 0) is the second block of four: pixels (2,0), (3,0), (2,1), (3,1).
  EXPECT_EQ(b->Bits()[4], 0xFF000003u);
  EXPECT_EQ(b->Bits()[5], 0xAB00CD00u);
  EXPECT_EQ(b->Bits()[6], 0xFF000006u);
  // Tile (0, 1) starts at pixel index 2 * 4 * 1 * 2 = 8: pixel (0, 2).
  EXPECT_EQ(b->Bits()[8], 0xFF000007u);
  // Line order returns but the enlarged size stays, so the added column and row still hold the
  // outer colour.
  b->ReorderLine(1);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_EQ(b->GetPixel(x, y), (x < 3 && y < 3) ? 0xFF000000u | TColor32(y * 3 + x + 1) : 0xAB00CD00u)
          << x << "," << y;
}

TEST(Bitmap32ReorderTest, RoundTripOnLargerTilesAndNonSquareBitmaps) {
  // 13 x 7 with side 8 is the case that needs padding, up to 16 x 8; the other two already divide
  // evenly.
  for (auto [w, h, k] : {std::tuple{16, 8, 2}, std::tuple{13, 7, 3}, std::tuple{32, 32, 4}}) {
    Owned<TBitmap32> b = Numbered(w, h);
    b->ReorderTile(k);
    const int32_t T = 1 << k;
    ASSERT_EQ(b->GetWidth() % T, 0);
    // Each tile is one contiguous block: the first T pixels of tile 0 are the first row's first T.
    for (int32_t x = 0; x < std::min(T, w); ++x) EXPECT_EQ(b->Bits()[x], 0xFF000000u | TColor32(x + 1));
    b->ReorderLine(k);
    // Loops over the original size only, and numbers by the original w, since the bitmap may now
    // be wider.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) ASSERT_EQ(b->GetPixel(x, y), 0xFF000000u | TColor32(y * w + x + 1));
  }
}
