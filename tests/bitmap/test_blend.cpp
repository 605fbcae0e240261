#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bitmap/Blend.h"
#include "bitmap/BlendAVX2.h"
#include "core/Random.h"

using namespace qb;
using namespace qb::blend;

namespace {

// Restores the processor binding after a test that changed it.
struct RebindOnExit {
  ~RebindOnExit() { SetCPUFeatures(true, true); }
};

// A row buffer with room to start the pixels at any of the four 16-byte alignments.
struct Row {
  std::vector<TColor32> store;
  TColor32* p;
  Row(std::size_t n, int align) : store(n + 8) {
    auto addr = reinterpret_cast<uintptr_t>(store.data());
    std::size_t skip = ((16 - (addr & 15)) & 15) / 4 + static_cast<std::size_t>(align);
    p = store.data() + skip;
  }
};

using RowFn = void (*)(const TColor32*, TColor32*, int32_t);

// Runs a plain and an SSE2 row over the same pixels and compares every pixel.
template <class Plain, class Fast>
void ExpectSameRows(const std::vector<TColor32>& F, const std::vector<TColor32>& B, Plain plain, Fast fast,
                    int align = 0) {
  Row a(F.size(), align), b(F.size(), align);
  std::copy(B.begin(), B.end(), a.p);
  std::copy(B.begin(), B.end(), b.p);
  plain(F.data(), a.p, static_cast<int32_t>(F.size()));
  fast(F.data(), b.p, static_cast<int32_t>(F.size()));
  for (std::size_t i = 0; i < F.size(); ++i)
    if (a.p[i] != b.p[i]) {
      ADD_FAILURE() << std::hex << "pixel " << std::dec << i << std::hex << ": F " << F[i] << " B " << B[i]
                    << " plain " << a.p[i] << " sse2 " << b.p[i];
      return;
    }
}

}  // namespace

TEST(BlendTablesTest, KnownEntriesAndDefinitions) {
  EXPECT_EQ(ProductTable[200][100], 78);
  EXPECT_EQ(DivisionTable[192][128], 170);
  EXPECT_EQ(DivisionTable[2][1], 128);  // 127.5: the tie goes to the even neighbour
  for (int x = 0; x < 256; ++x) {
    EXPECT_EQ(DivisionTable[0][x], 0);
    for (int y = 0; y < 256; ++y) {
      const double exact = x * y / 255.0;
      ASSERT_LT(std::abs(ProductTable[x][y] - exact), 0.5) << x << " " << y;
    }
  }
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&SSEWordTable) % 4096, 0u);
  EXPECT_EQ(SSEWordTable.Words[200][7], 200);
  EXPECT_EQ(SSEByteTable.Bytes[17][15], 17);
}

TEST(BlendPixelTest, KnownResults) {
  EXPECT_EQ(BlendPixel(0x80FF0000, 0xFF0000FF), 0xBF80007Fu);
  EXPECT_EQ(CombinePixel(0xFFFFFFFF, 0, 128), 0x80808080u);
  EXPECT_EQ(MergePixel(0x80FF0000, 0x800000FF), 0xC0AA0055u);
  // The weighted blend blends alpha like the colours (alpha 0 would make the result vanish).
  EXPECT_EQ(BlendPixelWeighted(0x80FF0000, 0xFF0000FF, 128), 0xDE4000BEu);
  TColor32 b = 0xFF0000FF;
  BlendPixelWeightedInPlace(0x80FF0000, b, 128);
  EXPECT_EQ(b, 0xDE4000BEu);
}

TEST(BlendPixelTest, Shortcuts) {
  const TColor32 F = 0x00123456, B = 0x80ABCDEF;
  EXPECT_EQ(BlendPixel(F, B), B);
  EXPECT_EQ(BlendPixel(F | 0xFF000000, B), F | 0xFF000000);
  EXPECT_EQ(BlendPixelWeighted(F, B, 255), B);
  EXPECT_EQ(BlendPixelWeighted(0x01FFFFFF, B, 100), B);  // A' = 0
  EXPECT_EQ(CombinePixel(F, B, 0), B);
  EXPECT_EQ(CombinePixel(F, B, 255), F);
  EXPECT_EQ(MergePixel(F, B), B);
  EXPECT_EQ(MergePixel(0x80FF0000, 0x00FFFFFF), 0x80FF0000u);  // over nothing
  // Over an opaque destination merge is the blend, made opaque.
  for (TColor32 f : {0x80FF0000u, 0x01020304u, 0xFE7F80FFu})
    EXPECT_EQ(MergePixel(f, 0xFF336699), BlendPixel(f, 0xFF336699) | 0xFF000000u);
  EXPECT_EQ(MergePixelWeighted(0xFFFF0000, 0x800000FF, 128), MergePixel(0x80FF0000, 0x800000FF));
}

TEST(BlendPixelTest, ChannelOperations) {
  EXPECT_EQ(ChannelAdd(0x80F00102, 0x80200304), 0xFFFF0406u);
  EXPECT_EQ(ChannelSubtract(0x80100504, 0x40200102), 0x40000402u);
  EXPECT_EQ(ChannelDivide(0x00800002, 0x10400001), 0xFF80FF80u);
  EXPECT_EQ(ChannelAverage(0x01010101, 0x02020202), 0x01010101u);
  EXPECT_EQ(ChannelModulate(0xFF808000, 0xFF808000), 0xFE404000u);
  EXPECT_EQ(ChannelDifference(0x10F00000, 0x20000000), 0x10F00000u);
  EXPECT_EQ(ChannelExclusion(0xFF000000, 0xFF000000), 0x02000000u);
  EXPECT_EQ(ChannelMax(0x10F00010, 0x20000010), 0x20F00010u);
  EXPECT_EQ(ChannelMin(0x10F00010, 0x20000010), 0x10000010u);
  EXPECT_EQ(ChannelScale(0xFF804020, 128), 0x7F402010u);
}

TEST(BlendBindingTest, PlainBindingLeavesSSE2TablesEmpty) {
  RebindOnExit rebind;
  SetCPUFeatures(false, false);
  EXPECT_FALSE(UseSSE2);
  EXPECT_FALSE(UseMMX);
  EXPECT_EQ(BlendRow, &PlainBlendRow);
  EXPECT_EQ(CombineRow, &PlainCombineRow);
  EXPECT_EQ(RowOpByMode[cmMerge], &PlainMergeRow);
  EXPECT_EQ(SSE2RowOpByMode[cmBlend], nullptr);
  EXPECT_EQ(SSE2RowWeightedOpByMode[cmMerge], nullptr);
  EXPECT_EQ(SSE2Kernels.CopyPixels, nullptr);
  SetCPUFeatures(true, true);
  EXPECT_TRUE(UseSSE2);
  EXPECT_FALSE(UseMMX);
  EXPECT_EQ(BlendRow, &SSE2BlendRow);
  EXPECT_EQ(MergeRow, &PlainMergeRow);  // the single merge slots stay plain
  EXPECT_EQ(RowOpByMode[cmMerge], &SSE2MergeRow);
  EXPECT_EQ(SSE2Kernels.Merge, &SSE2MergeKernel);
}

// Every (F, B, W) byte triple: one pixel carries four (F, B) channel pairs.
TEST(BlendSSE2Test, CombineEqualsPlainExhaustively) {
  std::vector<TColor32> F(16384), B(16384);
  for (uint32_t i = 0; i < 65536; ++i) {
    const uint32_t shift = (i & 3) * 8;
    F[i / 4] |= (i & 0xFF) << shift;
    B[i / 4] |= (i >> 8) << shift;
  }
  for (uint32_t w = 0; w < 256; ++w)
    ExpectSameRows(
        F, B, [w](const TColor32* s, TColor32* d, int32_t n) { PlainCombineRow(s, d, n, w); },
        [w](const TColor32* s, TColor32* d, int32_t n) { SSE2CombineRow(s, d, n, w); });
}

// Every (F, B, A) triple: the source alpha A is the weight, three colour channels per pixel
// carry (F, B) pairs and the alpha channel covers every destination alpha.
TEST(BlendSSE2Test, BlendEqualsPlainExhaustively) {
  const uint32_t n = 65536 / 3 + 1;
  for (uint32_t a = 0; a < 256; ++a) {
    std::vector<TColor32> F(n, a << 24), B(n, 0);
    for (uint32_t i = 0; i < 3 * n; ++i) {
      const uint32_t pair = i % 65536, shift = (i % 3) * 8;
      F[i / 3] |= (pair & 0xFF) << shift;
      B[i / 3] |= (pair >> 8) << shift;
    }
    for (uint32_t i = 0; i < n; ++i) B[i] |= (i & 0xFF) << 24;
    ExpectSameRows(F, B, PlainBlendRow, SSE2BlendRow);
  }
}

// Weighted blend: every (A, M) pair with every destination alpha, and for M = 255 (A' = A)
// every (F, B, A) triple of the colour channels.
TEST(BlendSSE2Test, WeightedBlendEqualsPlainExhaustively) {
  for (uint32_t m = 0; m < 256; ++m) {
    std::vector<TColor32> F(65536), B(65536);
    for (uint32_t i = 0; i < 65536; ++i) {
      const uint32_t a = i >> 8, ba = i & 0xFF;
      F[i] = (a << 24) | ((ba * 7 + m) & 0xFF) << 16 | (ba << 8) | (255 - ba);
      B[i] = (ba << 24) | ((ba * 13 + a) & 0xFF) << 16 | (a << 8) | ((a + ba) & 0xFF);
    }
    ExpectSameRows(
        F, B, [m](const TColor32* s, TColor32* d, int32_t k) { PlainBlendRowWeighted(s, d, k, m); },
        [m](const TColor32* s, TColor32* d, int32_t k) { SSE2BlendRowWeighted(s, d, k, m); });
  }
  const uint32_t n = 65536 / 3 + 1;
  for (uint32_t a = 0; a < 256; ++a) {
    std::vector<TColor32> F(n, a << 24), B(n, 0xFF000000);
    for (uint32_t i = 0; i < 3 * n; ++i) {
      const uint32_t pair = i % 65536, shift = (i % 3) * 8;
      F[i / 3] |= (pair & 0xFF) << shift;
      B[i / 3] |= (pair >> 8) << shift;
    }
    ExpectSameRows(
        F, B, [](const TColor32* s, TColor32* d, int32_t k) { PlainBlendRowWeighted(s, d, k, 255); },
        [](const TColor32* s, TColor32* d, int32_t k) { SSE2BlendRowWeighted(s, d, k, 255); });
  }
}

// Merge over every (Fa, Ba, Fc) with Bc in {0, 1, 127, 128, 254, 255} (all three colour
// channels), then a random sample of whole pixels, also weighted.
TEST(BlendSSE2Test, MergeEqualsPlain) {
  const uint32_t bcs[] = {0, 1, 127, 128, 254, 255};
  for (uint32_t fa = 0; fa < 256; ++fa) {
    std::vector<TColor32> F, B;
    for (uint32_t ba = 0; ba < 256; ++ba)
      for (uint32_t fc = 0; fc < 256; ++fc)
        for (int half = 0; half < 2; ++half) {  // three destination colours per pixel
          F.push_back((fa << 24) | (fc << 16) | (fc << 8) | fc);
          B.push_back((ba << 24) | (bcs[3 * half] << 16) | (bcs[3 * half + 1] << 8) | bcs[3 * half + 2]);
        }
    ExpectSameRows(F, B, PlainMergeRow, SSE2MergeRow);
  }
  RandSeed(1234);
  std::vector<TColor32> F(1 << 18), B(1 << 18);
  for (auto& p : F) p = static_cast<TColor32>(Random(0x10000)) << 16 | static_cast<TColor32>(Random(0x10000));
  for (auto& p : B) p = static_cast<TColor32>(Random(0x10000)) << 16 | static_cast<TColor32>(Random(0x10000));
  ExpectSameRows(F, B, PlainMergeRow, SSE2MergeRow);
  for (uint32_t m : {0u, 1u, 77u, 128u, 254u, 255u})
    ExpectSameRows(
        F, B, [m](const TColor32* s, TColor32* d, int32_t k) { PlainMergeRowWeighted(s, d, k, m); },
        [m](const TColor32* s, TColor32* d, int32_t k) { SSE2MergeRowWeighted(s, d, k, m); });
  // Whole groups over opaque destinations and of opaque sources (the cross-fade onto a finished
  // frame takes its own shortcuts there), with a few translucent and empty pixels mixed in.
  for (size_t i = 0; i < B.size(); ++i) {
    B[i] |= 0xFF000000u;
    if (i % 97 == 5) F[i] &= 0x00FFFFFFu;
    else if (i % 89 == 3) F[i] = (F[i] & 0x00FFFFFFu) | 0x80000000u;
    else F[i] |= 0xFF000000u;
  }
  ExpectSameRows(F, B, PlainMergeRow, SSE2MergeRow);
  for (uint32_t m : {0u, 1u, 77u, 128u, 254u, 255u})
    ExpectSameRows(
        F, B, [m](const TColor32* s, TColor32* d, int32_t k) { PlainMergeRowWeighted(s, d, k, m); },
        [m](const TColor32* s, TColor32* d, int32_t k) { SSE2MergeRowWeighted(s, d, k, m); });
}

// Rows of 0..67 pixels at every alignment, with and without the eight-pixel groups: heads,
// bodies and tails meet in every combination, and no pixel outside the row is touched.
TEST(BlendSSE2Test, RowLengthsAndAlignments) {
  RandSeed(99);
  std::vector<TColor32> F(67), B(67);
  for (auto& p : F) p = static_cast<TColor32>(Random(0x10000)) << 16 | static_cast<TColor32>(Random(0x10000));
  for (auto& p : B) p = static_cast<TColor32>(Random(0x10000)) << 16 | static_cast<TColor32>(Random(0x10000));
  F[3] &= 0x00FFFFFF;
  F[9] |= 0xFF000000;
  // Whole groups of transparent and of opaque pixels (the groups' shortcuts) among the others.
  for (int32_t i = 16; i < 24; ++i) F[i] &= 0x00FFFFFF;
  for (int32_t i = 32; i < 48; ++i) F[i] |= 0xFF000000;
  const bool avx2 = UseAVX2;
  for (int run = 0; run < 8; ++run)
    for (int32_t n = 0; n <= 67; ++n) {
      const int align = run % 4;
      UseAVX2 = avx2 && run >= 4;
      std::vector<TColor32> f(F.begin(), F.begin() + n), b(B.begin(), B.begin() + n);
      ExpectSameRows(f, b, PlainBlendRow, SSE2BlendRow, align);
      ExpectSameRows(f, b, PlainMergeRow, SSE2MergeRow, align);
      ExpectSameRows(
          f, b, [](const TColor32* s, TColor32* d, int32_t k) { PlainCombineRow(s, d, k, 100); },
          [](const TColor32* s, TColor32* d, int32_t k) { SSE2CombineRow(s, d, k, 100); }, align);
      ExpectSameRows(
          f, b, [](const TColor32* s, TColor32* d, int32_t k) { PlainBlendRowWeighted(s, d, k, 200); },
          [](const TColor32* s, TColor32* d, int32_t k) { SSE2BlendRowWeighted(s, d, k, 200); }, align);
      ExpectSameRows(
          f, b, [](const TColor32* s, TColor32* d, int32_t k) { PlainMergeRowWeighted(s, d, k, 200); },
          [](const TColor32* s, TColor32* d, int32_t k) { SSE2MergeRowWeighted(s, d, k, 200); }, align);
      ExpectSameRows(
          f, b, [](const TColor32* s, TColor32* d, int32_t k) { std::copy(s, s + k, d); }, SSE2CopyPixels, align);
      // Guard pixels around the row stay.
      Row r(static_cast<std::size_t>(n) + 2, align);
      r.p[0] = r.p[n + 1] = 0xDEADBEEF;
      SSE2BlendRow(f.data(), r.p + 1, n);
      SSE2MergeRow(f.data(), r.p + 1, n);
      SSE2CopyPixels(f.data(), r.p + 1, n);
      EXPECT_EQ(r.p[0], 0xDEADBEEFu);
      EXPECT_EQ(r.p[n + 1], 0xDEADBEEFu);
    }
  UseAVX2 = avx2;
  // A count of 0 or less changes nothing.
  TColor32 d = 0x12345678;
  for (int32_t n : {0, -5}) {
    SSE2BlendRow(F.data(), &d, n);
    SSE2CombineRow(F.data(), &d, n, 100);
    SSE2MergeRow(F.data(), &d, n);
    PlainBlendRow(F.data(), &d, n);
  }
  EXPECT_EQ(d, 0x12345678u);
}

// A block blended in one call equals the plain rows one by one, for widths around the groups of
// four and eight (the last group of a row that is not a multiple of eight is blended once more
// from the pixels as they were), with and without the eight-pixel groups and with master alphas;
// the pixels between the rows (the pitches are wider than the block) stay.
TEST(BlendSSE2Test, BlockEqualsPlainRows) {
  RandSeed(7);
  constexpr int32_t kPitchS = 41, kPitchD = 45, kRows = 5;
  std::vector<TColor32> src(kPitchS * kRows), dst0(kPitchD * kRows);
  for (auto& p : src) p = static_cast<TColor32>(Random(0x10000)) << 16 | static_cast<TColor32>(Random(0x10000));
  for (auto& p : dst0) p = static_cast<TColor32>(Random(0x10000)) << 16 | static_cast<TColor32>(Random(0x10000));
  // Transparent and opaque runs (the groups' shortcuts), one across a row's last group.
  for (int32_t i = 0; i < 16; ++i) src[i] &= 0x00FFFFFF;
  for (int32_t i = kPitchS; i < kPitchS + 12; ++i) src[i] |= 0xFF000000;
  for (int32_t i = 2 * kPitchS + 6; i < 2 * kPitchS + 12; ++i) src[i] &= 0x00FFFFFF;
  const bool avx2 = UseAVX2;
  for (const bool wide : {false, true})
    for (const uint32_t m : {255u, 200u, 0u})
      for (const int32_t w : {1, 3, 7, 8, 9, 10, 12, 15, 16, 17, 31, 32, 33, 40})
        for (const int32_t h : {1, 2, kRows}) {
          UseAVX2 = avx2 && wide;
          std::vector<TColor32> expected = dst0, got = dst0;
          for (int32_t y = 0; y < h; ++y)
            if (m == 255)
              PlainBlendRow(&src[y * kPitchS], &expected[y * kPitchD], w);
            else
              PlainBlendRowWeighted(&src[y * kPitchS], &expected[y * kPitchD], w, m);
          SSE2BlendBlock(src.data(), kPitchS, got.data(), kPitchD, w, h, m);
          EXPECT_EQ(got, expected) << "width " << w << " height " << h << " alpha " << m << " wide " << wide;
        }
  UseAVX2 = avx2;
  // An empty block changes nothing.
  std::vector<TColor32> got = dst0;
  SSE2BlendBlock(src.data(), kPitchS, got.data(), kPitchD, 0, kRows, 255);
  SSE2BlendBlock(src.data(), kPitchS, got.data(), kPitchD, 8, 0, 255);
  SSE2BlendBlock(src.data(), kPitchS, got.data(), kPitchD, -3, 2, 255);
  EXPECT_EQ(got, dst0);
}

TEST(BlendSSE2Test, KernelsOfFourPixels) {
  const TColor32 f[4] = {0x80FF0000, 0x00FFFFFF, 0xFF102030, 0x40506070};
  const TColor32 b0[4] = {0xFF0000FF, 0x11223344, 0x80808080, 0x20304050};
  TColor32 p[4], s[4];
  auto check = [&](auto plain, auto kernel) {
    std::copy(b0, b0 + 4, p);
    std::copy(b0, b0 + 4, s);
    for (int i = 0; i < 4; ++i) plain(f[i], p[i]);
    kernel(f, s);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], s[i]) << i;
  };
  check([](TColor32 F, TColor32& B) { PlainBlendPixelInPlace(F, B); }, SSE2BlendKernel);
  check([](TColor32 F, TColor32& B) { PlainMergePixelInPlace(F, B); }, SSE2MergeKernel);
  check([](TColor32 F, TColor32& B) { PlainCombinePixelInPlace(F, B, 90); },
        [](const TColor32* F, TColor32* B) { SSE2CombineKernel(F, B, 90); });
  check([](TColor32 F, TColor32& B) { PlainBlendPixelWeightedInPlace(F, B, 90); },
        [](const TColor32* F, TColor32* B) { SSE2BlendWeightedKernel(F, B, 90); });
  check([](TColor32 F, TColor32& B) { PlainMergePixelWeightedInPlace(F, B, 90); },
        [](const TColor32* F, TColor32* B) { SSE2MergeWeightedKernel(F, B, 90); });
}
