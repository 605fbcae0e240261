#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bitmap/Blend.h"
#include "bitmap/TransformSampling.h"

using namespace qb;

namespace {

struct Source {
  std::vector<TColor32> pixels;
  TOptimizationRecord data;
  Source(int32_t w, int32_t h, uint32_t seed) : pixels(static_cast<std::size_t>(w * h)) {
    std::mt19937 rng(seed);
    for (TColor32& p : pixels) p = rng();
    data.Bits = pixels.data();
    data.Pitch = w;
    data.Limits = TSourceLimits{0, 0, w, h};
  }
};

}  // namespace

TEST(TransformSamplingTest, NearestAndBilinearOnSimpleMaps) {
  Source s(4, 3, 1);
  s.data.SetInverse(IdentityFloatMatrix);
  for (int32_t y = -1; y < 4; ++y)
    for (int32_t x = -1; x < 5; ++x) {
      const bool inside = x >= 0 && x < 4 && y >= 0 && y < 3;
      EXPECT_EQ(SampleNearest(s.data, x, y), inside ? s.pixels[y * 4 + x] : 0u) << x << "," << y;
      if (inside) {
        EXPECT_EQ(SampleBilinear(s.data, x, y), s.pixels[y * 4 + x]);
      }
    }
  // Half a pixel to the right between two pixels: the mean, truncated per channel.
  std::vector<TColor32> two = {0x00000000, 0xFF804021, 0x10101010, 0x10101010};
  TOptimizationRecord d;
  d.Bits = two.data();
  d.Pitch = 2;
  d.Limits = TSourceLimits{0, 0, 2, 2};
  TFloatMatrix m = IdentityFloatMatrix;
  MatrixTranslate(m, -0.5f, 0);  // destination x samples source x + 0.5
  d.SetInverse(Invert(m));
  EXPECT_EQ(SampleBilinear(d, 0, 0), 0x7F402010u);
  EXPECT_EQ(SampleBilinear(d, 1, 0), 0xFF804021u);  // the right neighbour is clamped to the edge
  EXPECT_EQ(SampleNearest(d, 0, 0), 0x00000000u);   // 0.5 rounds to even: 0
  EXPECT_EQ(SampleNearest(d, 1, 0), 0u);            // 1.5 rounds to 2: outside
}

TEST(TransformSamplingTest, SSE2FormsGiveThePlainBytes) {
  Source s(37, 23, 2);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> angle(-180, 180), scale(0.2f, 4.0f), shift(-30, 30);
  for (int round = 0; round < 40; ++round) {
    TFloatMatrix m = IdentityFloatMatrix;
    MatrixRotate(m, angle(rng), 18, 11);
    MatrixScale(m, scale(rng), scale(rng));
    MatrixTranslate(m, shift(rng), shift(rng));
    if (round == 0) m = IdentityFloatMatrix;
    s.data.SetInverse(Invert(m));
    for (int32_t y = -20; y < 60; y += 3)
      for (int32_t x = -40; x < 80; x += 4) {
        TColor32 near4[4], bil4[4];
        SampleNearest4SSE2(s.data, x, y, near4);
        SampleBilinear4SSE2(s.data, x, y, bil4);
        for (int i = 0; i < 4; ++i) {
          ASSERT_EQ(near4[i], SampleNearest(s.data, x + i, y)) << round << ": " << x + i << "," << y;
          ASSERT_EQ(bil4[i], SampleBilinear(s.data, x + i, y)) << round << ": " << x + i << "," << y;
        }
      }
  }
}

// The eight-at-a-time bilinear blend lays on each pixel of its spans what the plain sample and the
// plain blend (or weighted blend) give, and leaves every other pixel alone: spans of every length up
// to three groups over several rows (so that groups take pixels of two or three spans), turned and
// scaled maps reaching past the source's edges, limits inside the source, sources with transparent
// and opaque pixels, master alpha 255, 130 and 0.
TEST(TransformSamplingTest, AVX2BilinearBlendGivesThePlainBytes) {
  if (!HasBilinearBlendAVX2()) GTEST_SKIP() << "no AVX2";
  Source s(29, 17, 9);
  std::mt19937 rng(11);
  for (std::size_t i = 0; i < s.pixels.size(); ++i) {
    if (i % 3 == 0) s.pixels[i] &= 0x00FFFFFFu;  // transparent
    if (i % 5 == 1) s.pixels[i] |= 0xFF000000u;  // opaque
  }
  std::uniform_real_distribution<float> angle(-180, 180), scale(0.3f, 3.0f), shift(-10, 30);
  constexpr int32_t W = 40, H = 24;
  for (int round = 0; round < 300; ++round) {
    TFloatMatrix m = IdentityFloatMatrix;
    MatrixRotate(m, angle(rng), 14, 8);
    MatrixScale(m, scale(rng), scale(rng));
    MatrixTranslate(m, shift(rng), shift(rng));
    s.data.Limits = round % 4 == 3 ? TSourceLimits{2, 1, 25, 15} : TSourceLimits{0, 0, 29, 17};
    s.data.SetInverse(Invert(m));
    const uint32_t alpha = round % 3 == 0 ? 255 : round % 3 == 1 ? 130 : 0;
    std::vector<TColor32> actual(W * H), expected;
    for (TColor32& p : actual) p = rng() | 0xFF000000u;
    expected = actual;
    std::vector<TRowSpan> spans;
    for (int32_t y = static_cast<int32_t>(rng() % 3); y < H; y += 1 + static_cast<int32_t>(rng() % 3)) {
      const int32_t count = 1 + static_cast<int32_t>(rng() % 24), x = static_cast<int32_t>(rng() % (W - count + 1));
      spans.push_back({x - 6, y - 4, count, actual.data() + y * W + x});  // pixel (x, y) stands for (x - 6, y - 4)
      for (int32_t i = 0; i < count; ++i) {
        const TColor32 sample = SampleBilinear(s.data, x - 6 + i, y - 4);
        TColor32& d = expected[static_cast<std::size_t>(y * W + x + i)];
        if (alpha == 255)
          blend::PlainBlendPixelInPlace(sample, d);
        else
          blend::PlainBlendPixelWeightedInPlace(sample, d, alpha);
      }
    }
    BlendBilinearSpansAVX2(s.data, spans.data(), static_cast<int32_t>(spans.size()), alpha);
    ASSERT_EQ(actual, expected) << "round " << round;
  }
}

// The eight-at-a-time bilinear row gives the plain samples: turned, scaled and shifted maps that
// reach past the source's edges (and the identity), limits inside the source, rows of one to six
// groups starting anywhere.
TEST(TransformSamplingTest, AVX2BilinearRowGivesThePlainBytes) {
  if (!HasBilinearBlendAVX2()) GTEST_SKIP() << "no AVX2";
  Source s(37, 23, 3);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> angle(-180, 180), scale(0.2f, 4.0f), shift(-30, 30);
  for (int round = 0; round < 60; ++round) {
    TFloatMatrix m = IdentityFloatMatrix;
    MatrixRotate(m, angle(rng), 18, 11);
    MatrixScale(m, scale(rng), scale(rng));
    MatrixTranslate(m, shift(rng), shift(rng));
    if (round == 0) m = IdentityFloatMatrix;
    s.data.Limits = round % 3 == 2 ? TSourceLimits{3, 2, 30, 20} : TSourceLimits{0, 0, 37, 23};
    s.data.SetInverse(Invert(m));
    for (int32_t y = -20; y < 60; y += 7) {
      const int32_t x = static_cast<int32_t>(rng() % 100) - 40, count = 8 * (1 + static_cast<int32_t>(rng() % 6));
      std::vector<TColor32> row(static_cast<std::size_t>(count) + 1, 0xDEADBEEFu);
      SampleBilinearRowAVX2(s.data, x, y, count, row.data());
      for (int32_t i = 0; i < count; ++i)
        ASSERT_EQ(row[static_cast<std::size_t>(i)], SampleBilinear(s.data, x + i, y)) << round << ": " << x + i << "," << y;
      EXPECT_EQ(row.back(), 0xDEADBEEFu);
    }
  }
}
