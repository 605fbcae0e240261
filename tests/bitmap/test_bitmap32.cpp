#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BitmapTestUtil.h"
#include "bitmap/PaintBufferSize.h"
#include "bitmap/Resamplers.h"
#include "bitmap/WorkerPool.h"
#include "streams/pictures/Graphics.h"
#include "core/InterfaceFactory.h"
#include "platform/Fonts.h"
#include "streams/chunked/StreamBase.h"
#include "streams/chunked/Streams.h"

namespace test_bitmap32 {

using namespace qb;
using namespace qb::test;

namespace {
using Px = std::vector<TColor32>;
constexpr TColor32 A = 0xFF112233, B = 0xFF445566, C = 0xFF778899, D = 0xFFAABBCC;

struct Units {
  UnitScope scope{&InterfaceFactoryUnit, &BlendUnit, &BitmapUnit};
};

Owned<TBitmap32> Make(int32_t w, int32_t h, std::initializer_list<TColor32> px = {}) {
  Owned<TBitmap32> b(New<TBitmap32>());
  b->SetSize(w, h);
  TColor32* p = b->Bits();
  for (TColor32 c : px) *p++ = c;
  return b;
}

Px PixelsOf(const TBitmap32& b) {
  return b.Bits() ? Px(b.Bits(), b.Bits() + static_cast<std::size_t>(b.GetWidth()) * b.GetHeight()) : Px{};
}

// Every change report of a bitmap.
struct AreaLog {
  std::vector<std::pair<TRect, uint32_t>> Areas;
  TAreaChangedEvent Callback() {
    return [this](TObject*, const TRect& r, uint32_t info) { Areas.emplace_back(r, info); };
  }
};

}  // namespace

TEST(Bitmap32Test, SizesAndZeroedPixels) {
  Owned<TBitmap32> b = Make(3, 2, {A, B, C, D, A, B});
  int resized = 0, changed = 0;
  b->FOnResize = [&](TObject*) { ++resized; };
  b->FOnChange = [&](TObject*) { ++changed; };
  EXPECT_TRUE(b->SetSize(2, 2));
  EXPECT_EQ(PixelsOf(*b), Px(4, 0));  // a size change starts from transparent black
  EXPECT_FALSE(b->SetSize(2, 2));
  EXPECT_EQ(resized, 1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b->Bits()) % 64, 0u);

  EXPECT_TRUE(b->SetSize(-3, 5));
  EXPECT_EQ(b->GetWidth(), 0);
  EXPECT_EQ(b->GetHeight(), 5);
  EXPECT_TRUE(b->Empty());
  EXPECT_EQ(b->Bits(), nullptr);
  EXPECT_THROW(b->GetScanLine(0), EArgumentOutOfRangeException);
}

// 46341 x 46341 x 4 overflows 32 bits into a small block; the size is computed in 64 bits
// (the pages are mapped lazily, so only the touched ones cost memory).
TEST(Bitmap32Test, LargeSizesUse64BitByteCountsAndFailuresReportTheRequest) {
  Owned<TBitmap32> b = Make(0, 0);
  ASSERT_TRUE(b->SetSize(46341, 46341));
  TColor32* last = b->GetPixelPtr(46340, 46340);
  EXPECT_EQ(*last, 0u);
  *last = A;
  EXPECT_EQ(b->GetPixel(46340, 46340), A);
  b->SetSize(0, 0);

  try {
    b->SetSize(1000000, 1000000);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    const std::string m = e.what();
    EXPECT_EQ(m.rfind("Fehler 0x0000000C: DIB-Handle kann nicht reserviert werden - ", 0), 0u) << m;
    EXPECT_NE(m.find("Requested Size: 1000000x1000000 = 4000000000000 Bytes"), std::string::npos) << m;
  }
  EXPECT_TRUE(b->Empty());
  EXPECT_EQ(b->Bits(), nullptr);
}

// A paint buffer keeps its block for a size the block holds (up to four times too large), takes
// a new one otherwise, and reports and clips as any size change does; a plain SetSize after it
// starts from cleared pixels again.
TEST(Bitmap32Test, PaintBufferSizesKeepALargeEnoughBlock) {
  Owned<TBitmap32> b = Make(0, 0);
  int resized = 0;
  b->FOnResize = [&](TObject*) { ++resized; };
  struct Step {
    int32_t w, h;
    bool changed, keepsBlock;
  };
  const Step steps[] = {
      {100, 80, true, false},   // the first block (from the heap)
      {100, 80, false, true},   // the same size: nothing happens
      {80, 100, true, true},    // as many pixels
      {60, 50, true, true},     // 3000 of 8000 pixels
      {100, 81, true, false},   // more than the block holds
      {30, 30, true, false},    // 900 of 8100: a smaller block
      {200, 100, true, false},  // 80,000 bytes: a mapped block
      {150, 100, true, true},
      {0, 0, true, false},
      {10, 10, true, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
    TColor32* const before = b->Bits();
    const int resizedBefore = resized;
    EXPECT_EQ(SetPaintBufferSize(b.get(), s.w, s.h), s.changed);
    EXPECT_EQ(b->GetWidth(), s.w);
    EXPECT_EQ(b->GetHeight(), s.h);
    EXPECT_EQ(resized - resizedBefore, s.changed ? 1 : 0);
    EXPECT_EQ(b->GetClipRect(), b->BoundsRect());
    if (s.keepsBlock) {
      EXPECT_EQ(b->Bits(), before);
    }
    if (s.w > 0) {
      // Every pixel of the new size is the bitmap's to paint.
      b->FillRectS(b->BoundsRect(), A);
      EXPECT_EQ(b->GetPixel(s.w - 1, s.h - 1), A);
    }
  }
  EXPECT_TRUE(b->SetSize(20, 20));
  EXPECT_EQ(PixelsOf(*b), Px(400, 0));
}

// A size for overwriting serves only the one SetSize it wraps: one that keeps the size leaves
// nothing behind, and the next plain SetSize starts from cleared pixels, also where the heap
// hands back the block just freed with the old pixels in it.
TEST(Bitmap32Test, SizeForOverwriteServesOnlyTheSetSizeItWraps) {
  struct Case {
    const char* name;
    int32_t wrappedW, wrappedH;  // the size set under the scope (the bitmap is 16 x 16 before)
  };
  for (const Case k : {Case{"the same size", 16, 16}, Case{"a new size", 32, 8}}) {
    SCOPED_TRACE(k.name);
    Owned<TBitmap32> b = Make(16, 16);
    {
      TSizeForOverwrite overwrite;
      b->SetSize(k.wrappedW, k.wrappedH);
    }
    b->FillRectS(b->BoundsRect(), A);
    EXPECT_EQ(PixelsOf(*b), Px(256, A));
    // Freed with its pixels set: a block of this size made now may be the same memory.
    b.Free();
    Owned<TBitmap32> next = Make(0, 0);
    next->SetSize(k.wrappedW, k.wrappedH);
    EXPECT_EQ(PixelsOf(*next), Px(256, 0));
  }
}

TEST(Bitmap32Test, DataPropertyLayoutAndDamagedData) {
  Owned<TBitmap32> b = Make(2, 1, {0x11223344, 0xAABBCCDD});
  TMemoryStream ms;
  b->WriteData(ms);
  const uint8_t expected[] = {2, 0, 0, 0, 1, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0xDD, 0xCC, 0xBB, 0xAA};
  ASSERT_EQ(ms.GetSize(), 16);
  EXPECT_EQ(std::memcmp(ms.Memory(), expected, 16), 0);

  Owned<TBitmap32> c = Make(0, 0);
  ms.SetPosition(0);
  c->ReadData(ms);
  EXPECT_EQ(PixelsOf(*c), (Px{0x11223344, 0xAABBCCDD}));

  // Lengths that point past the data, and negative sizes, fail and leave the bitmap alone.
  const uint8_t damaged[][8] = {{2, 0, 0, 0, 2, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}};
  for (const auto& d : damaged) {
    TMemoryStream bad;
    bad.WriteBuffer(d, 8);
    bad.WriteBuffer(expected + 8, 8);
    bad.SetPosition(0);
    EXPECT_THROW(c->ReadData(bad), EReadError);
    EXPECT_EQ(PixelsOf(*c), (Px{0x11223344, 0xAABBCCDD}));
  }
}

TEST(Bitmap32Test, RotationsAndFlips) {
  struct Case {
    const char* what;
    void (TBitmap32::*op)(TBitmap32*);
    int32_t w, h;
    Px expected;
  } cases[] = {
      // 2 x 2 source: A B / C D
      {"Rotate90 turns clockwise", &TBitmap32::Rotate90, 2, 2, {C, A, D, B}},
      {"Rotate270 turns counter-clockwise", &TBitmap32::Rotate270, 2, 2, {B, D, A, C}},
      {"Rotate180", &TBitmap32::Rotate180, 2, 2, {D, C, B, A}},
      {"FlipHorz", &TBitmap32::FlipHorz, 2, 2, {B, A, D, C}},
      {"FlipVert", &TBitmap32::FlipVert, 2, 2, {C, D, A, B}},
  };
  for (const Case& c : cases) {
    Owned<TBitmap32> src = Make(2, 2, {A, B, C, D});
    Owned<TBitmap32> dst = Make(5, 5);
    (src.get()->*c.op)(dst.get());
    EXPECT_EQ(PixelsOf(*dst), c.expected) << c.what;
    EXPECT_EQ(PixelsOf(*src), (Px{A, B, C, D})) << c.what;
    (src.get()->*c.op)(nullptr);  // in place gives the same
    EXPECT_EQ(PixelsOf(*src), c.expected) << c.what << " in place";
  }
  // A 2 x 1 picture turned clockwise stands 1 x 2 with its left pixel on top.
  Owned<TBitmap32> row = Make(2, 1, {A, B});
  row->Rotate90();
  EXPECT_EQ(row->GetWidth(), 1);
  EXPECT_EQ(row->GetHeight(), 2);
  EXPECT_EQ(PixelsOf(*row), (Px{A, B}));
  row->Rotate270();
  EXPECT_EQ(PixelsOf(*row), (Px{A, B}));
  EXPECT_EQ(row->GetWidth(), 2);
}

TEST(Bitmap32Test, ClearResetAlphaAndMeasuring) {
  Owned<TBitmap32> b = Make(3, 1);
  b->SetClipRect(TRect{1, 0, 3, 1});
  EXPECT_TRUE(b->GetClipping());
  b->Clear(A);
  EXPECT_EQ(PixelsOf(*b), (Px{0, A, A}));
  b->ResetClipRect();
  EXPECT_FALSE(b->GetClipping());

  AreaLog log;
  b->BeginMeasuring(log.Callback());
  b->Clear(B);
  b->ResetAlpha(0x10);
  b->FillRectS(0, 0, 2, 1, C);
  b->EndMeasuring();
  EXPECT_EQ(PixelsOf(*b), (Px{0, A, A}));  // measuring changes no pixel
  ASSERT_EQ(log.Areas.size(), 3u);
  EXPECT_EQ(log.Areas[2].first, (TRect{0, 0, 2, 1}));

  // ResetAlpha with and without SSE2 on every alignment and length.
  for (bool sse2 : {false, true}) {
    UseSSE2 = sse2;
    for (int32_t n : {1, 3, 4, 17, 33, 67}) {
      Owned<TBitmap32> r = Make(n, 1);
      for (int32_t i = 0; i < n; ++i) r->Bits()[i] = 0x01020304u * static_cast<uint32_t>(i + 1);
      r->ResetAlpha(0x7F);
      for (int32_t i = 0; i < n; ++i)
        ASSERT_EQ(r->Bits()[i], ((0x01020304u * static_cast<uint32_t>(i + 1)) & 0x00FFFFFFu) | 0x7F000000u);
    }
  }
  UseSSE2 = true;
}

// Frame-sized fills are shared over the worker pool by blocks of rows: every pixel of the
// rectangle is filled and no pixel outside it, whatever the rectangle's offset and however many
// shares the pool runs (a block's rows must be counted from the rectangle's top).
TEST(Bitmap32Test, LargeFillsCoverExactlyTheirRectangleOnAnyNumberOfShares) {
  constexpr int32_t W = 1100, H = 700;  // above the size from which fills are shared
  struct Case {
    const char* Name;
    TRect R;
  };
  const Case cases[] = {
      {"whole", {0, 0, W, H}},
      {"offset from the top and left", {37, 251, W - 5, H - 3}},
      {"one column wide, all rows", {613, 0, 614, H}},
      {"below the sharing size", {10, 20, 30, 40}},
  };
  TThreadPool* pool = GetThreadPool();
  for (const int32_t shares : {1, 2, 5}) {
    pool->SetCPUCount(shares);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + ", " + std::to_string(shares) + " shares");
      Owned<TBitmap32> b = Make(W, H);
      b->Clear(A);
      b->FillRect(c.R.Left, c.R.Top, c.R.Right, c.R.Bottom, B);
      int64_t wrong = 0;
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
          const bool inside = x >= c.R.Left && x < c.R.Right && y >= c.R.Top && y < c.R.Bottom;
          wrong += b->GetPixel(x, y) != (inside ? B : A);
        }
      EXPECT_EQ(wrong, 0);
    }
  }
  pool->SetCPUCount(ProcessorCount());
}

TEST(Bitmap32Test, SegmentsFillsAndFramesClipAndReportTheirArea) {
  Owned<TBitmap32> b = Make(4, 3);
  b->SetClipRect(TRect{1, 0, 4, 2});
  AreaLog log;
  b->FOnAreaChanged = log.Callback();
  b->HorzLineS(-5, 1, 9, A);   // clipped to columns 1..3
  b->VertLineS(0, 0, 2, B);    // outside the clip: nothing
  b->FillRectS(2, -1, 9, 1, C);
  EXPECT_EQ(PixelsOf(*b), (Px{0, 0, C, C, 0, A, A, A, 0, 0, 0, 0}));
  ASSERT_EQ(log.Areas.size(), 2u);
  EXPECT_EQ(log.Areas[0], std::make_pair(TRect{1, 1, 4, 2}, AREAINFO_LINE + 1));
  EXPECT_EQ(log.Areas[1], std::make_pair(TRect{2, 0, 4, 1}, AREAINFO_RECT));

  Owned<TBitmap32> f = Make(4, 4);
  f->FrameRectS(0, 0, 4, 4, D);
  EXPECT_EQ(PixelsOf(*f), (Px{D, D, D, D, D, 0, 0, D, D, 0, 0, D, D, D, D, D}));
  f->Clear(0);
  f->RaiseRectTS(0, 0, 4, 4, 0);  // contrast 0 draws nothing
  EXPECT_EQ(PixelsOf(*f), Px(16, 0));
  f->Clear(0xFF808080);
  f->RaiseRectTS(0, 0, 4, 4, 50);  // lightens top and left, darkens bottom and right
  EXPECT_GT(f->GetPixel(0, 0) & 0xFF, 0x80u);
  EXPECT_LT(f->GetPixel(3, 3) & 0xFF, 0x80u);
  EXPECT_EQ(f->GetPixel(1, 1), 0xFF808080u);

  // Blended fill: alpha 255 fills, 0 does nothing, else combined by the alpha.
  Owned<TBitmap32> t = Make(3, 1, {0xFF0000FF, 0xFF0000FF, 0xFF0000FF});
  t->FillRectT(0, 0, 1, 1, 0xFFFF0000);
  t->FillRectT(1, 0, 2, 1, 0x00FF0000);
  t->FillRectT(2, 0, 3, 1, 0x80FF0000);
  EXPECT_EQ(PixelsOf(*t), (Px{0xFFFF0000, 0xFF0000FF, CombinePixel(0x80FF0000, 0xFF0000FF, 0x80)}));
}

TEST(Bitmap32Test, LinesDrawTheirPoints) {
  Owned<TBitmap32> b = Make(4, 4);
  b->Line(0, 0, 3, 3, A, true);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b->GetPixel(i, i), A) << i;
  b->Clear(0);
  b->Line(0, 0, 3, 3, A, false);  // without the last point
  EXPECT_EQ(b->GetPixel(3, 3), 0u);
  b->Clear(0);
  b->LineS(-2, 1, 10, 1, B, true);  // clipped, the visible pixels as unclipped
  EXPECT_EQ(PixelsOf(*b), (Px{0, 0, 0, 0, B, B, B, B, 0, 0, 0, 0, 0, 0, 0, 0}));
  // An anti-aliased diagonal gives its pixels the full weight, its neighbours none.
  b->Clear(0xFF000000);
  b->LineAS(0, 0, 3, 3, 0xFFFFFFFF, true);
  EXPECT_EQ(b->GetPixel(1, 1), BlendPixelWeighted(0xFFFFFFFF, 0xFF000000, 255));
  EXPECT_EQ(b->GetPixel(3, 0), 0xFF000000u);
  // Stipple: the pattern advances along the segment.
  b->Clear(0);
  const TColor32 pattern[] = {A, B};
  b->SetStipple(pattern);
  b->HorzLineTSP(0, 2, 3);
  EXPECT_EQ(PixelsOf(*b)[8], A);
  EXPECT_EQ(PixelsOf(*b)[9], B);
  EXPECT_EQ(PixelsOf(*b)[10], A);
}

TEST(Bitmap32Test, GammaAndSubPixelWrites) {
  Units units;
  SetGamma(0.7f);
  EXPECT_EQ(GAMMA[1], 5);
  EXPECT_EQ(GAMMA[128], 157);
  EXPECT_EQ(GAMMA[0], 0);
  EXPECT_EQ(GAMMA[255], 255);
  Owned<TBitmap32> b = Make(3, 3, {});
  b->Clear(0xFF000000);
  // On a pixel: the weight 255 x 255 x 255 div 65536 = 253 goes there, nothing beside it.
  b->SetPixelF(1, 1, 0xFFFFFFFF);
  EXPECT_EQ(b->GetPixel(1, 1), CombinePixel(0xFFFFFFFF, 0xFF000000, 253));
  EXPECT_EQ(b->GetPixel(2, 1), 0xFF000000u);
  EXPECT_EQ(b->GetPixel(1, 2), 0xFF000000u);
  EXPECT_EQ(b->GetPixelF(1, 1), b->GetPixel(1, 1));
  // Half way between two pixels both get GAMMA[128].
  b->Clear(0xFF000000);
  b->SetPixelF(0.5f, 0, 0xFFFFFFFF);
  EXPECT_EQ(b->GetPixel(0, 0), b->GetPixel(1, 0));
  EXPECT_EQ(b->GetPixel(0, 0), CombinePixel(0xFFFFFFFF, 0xFF000000, 157u * 255 * 255 >> 16));
  EXPECT_EQ(b->GetPixelFS(-1, 0), b->GetOuterColor());
}

TEST(Bitmap32Test, BlockTransferByDrawMode) {
  struct Case {
    const char* what;
    TDrawMode mode;
    uint32_t masterAlpha;
    Px expected;
  } cases[] = {
      {"opaque copies alpha and all", dmOpaque, 255, {0x80FF0000, 0x00123456}},
      {"opaque with master alpha combines", dmOpaque, 128,
       {CombinePixel(0x80FF0000, 0xFF0000FF, 128), CombinePixel(0x00123456, 0xFF0000FF, 128)}},
      {"blend lays over by alpha", dmBlend, 255, {0xBF80007F, 0xFF0000FF}},
      {"blend with master alpha", dmBlend, 128, {BlendPixelWeighted(0x80FF0000, 0xFF0000FF, 128), 0xFF0000FF}},
      {"transparent skips the outer colour", dmTransparent, 255, {0x80FF0000, 0xFF0000FF}},
  };
  for (const Case& c : cases)
    for (bool sse2 : {true, false}) {
      UseSSE2 = sse2;
      Owned<TBitmap32> src = Make(2, 1, {0x80FF0000, 0x00123456});
      src->SetDrawMode(c.mode);
      src->SetMasterAlpha(c.masterAlpha);
      src->SetOuterColor(0x00123456);
      Owned<TBitmap32> dst = Make(3, 1, {0xFF0000FF, 0xFF0000FF, 0xFF0000FF});
      src->DrawTo(dst.get(), 1, 0);
      EXPECT_EQ(PixelsOf(*dst), (Px{0xFF0000FF, c.expected[0], c.expected[1]})) << c.what << " sse2 " << sse2;
    }
  UseSSE2 = true;
  // The custom mode calls the callback per pixel with the master alpha.
  Owned<TBitmap32> src = Make(1, 1, {A});
  src->SetDrawMode(dmCustom);
  src->SetMasterAlpha(77);
  src->FOnPixelCombine = [](TColor32 F, TColor32& B, TColor32 M) { B = F ^ M; };
  Owned<TBitmap32> dst = Make(1, 1);
  src->DrawTo(dst.get());
  EXPECT_EQ(dst->GetPixel(0, 0), A ^ 77u);
  EXPECT_THROW(src->DrawTo(static_cast<TBitmap32*>(nullptr)), EBitmapException);
  // Drawing onto itself reads the original pixels.
  Owned<TBitmap32> self = Make(3, 1, {A, B, C});
  self->DrawTo(self.get(), 1, 0);
  EXPECT_EQ(PixelsOf(*self), (Px{A, A, B}));
}

TEST(Bitmap32Test, WindowsBitmapFiles) {
  Owned<TBitmap32> b = Make(2, 2, {0x80112233, B, C, D});
  TMemoryStream ms;
  b->SaveToStream(ms);
  ASSERT_EQ(ms.GetSize(), 54 + 16);
  const auto* bytes = static_cast<const uint8_t*>(ms.Memory());
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[28], 32);                     // bits per pixel
  EXPECT_EQ(std::memcmp(bytes + 54, &C, 4), 0);  // rows bottom-up
  ms.SetPosition(0);
  Owned<TBitmap32> c = Make(0, 0);
  c->LoadFromStream(ms);
  EXPECT_TRUE(c->Equal(b.get()));

  // A 24-bit file of 1 x 2 pixels made by hand: top-down, rows padded to 4 bytes, alpha 255.
  const uint8_t file24[] = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,       // file header
                            40, 0, 0, 0, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,      // size, width 1, height -2
                            1, 0, 24, 0, 0, 0, 0, 0, 8, 0, 0, 0,                  // planes, bpp, BI_RGB
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,       //
                            0x33, 0x22, 0x11, 0, 0x66, 0x55, 0x44, 0};
  TMemoryStream m24;
  m24.WriteBuffer(file24, sizeof file24);
  m24.SetPosition(0);
  c->LoadFromStream(m24);
  EXPECT_EQ(PixelsOf(*c), (Px{0xFF112233, 0xFF445566}));

  // Damaged files fail and leave the picture as it was.
  std::vector<std::vector<uint8_t>> damaged = {
      {},                                                  // empty
      {'B', 'X'},                                          // wrong magic
      std::vector<uint8_t>(file24, file24 + 40),           // short header
      std::vector<uint8_t>(file24, file24 + sizeof file24 - 4),  // pixels cut
  };
  std::vector<uint8_t> badBpp(file24, file24 + sizeof file24);
  badBpp[28] = 7;
  damaged.push_back(badBpp);
  std::vector<uint8_t> huge(file24, file24 + sizeof file24);
  huge[18] = huge[19] = huge[20] = 0xFF;  // width far beyond the data
  damaged.push_back(huge);
  for (const auto& d : damaged) {
    TMemoryStream bad;
    if (!d.empty()) bad.WriteBuffer(d.data(), static_cast<int32_t>(d.size()));
    bad.SetPosition(0);
    EXPECT_THROW(c->LoadFromStream(bad), EReadError);
    EXPECT_EQ(PixelsOf(*c), (Px{0xFF112233, 0xFF445566}));
  }
}

namespace {
// A run-length coded Windows bitmap of W x H pixels (bottom-up; Compression 1: 8 bits, 2: 4 bits)
// with a palette of the given colours and the coded bytes.
std::vector<uint8_t> RleBitmap(int32_t W, int32_t H, uint32_t Compression, const std::vector<TColor32>& Palette,
                               const std::vector<uint8_t>& Codes) {
  const uint32_t offset = 14 + 40 + static_cast<uint32_t>(Palette.size()) * 4;
  std::vector<uint8_t> f(offset, 0);
  const auto put32 = [&](std::size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) f[At + i] = static_cast<uint8_t>(V >> (8 * i));
  };
  f[0] = 'B', f[1] = 'M';
  put32(2, offset + static_cast<uint32_t>(Codes.size()));
  put32(10, offset);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(W));
  put32(22, static_cast<uint32_t>(H));
  f[26] = 1;
  f[28] = Compression == 1 ? 8 : 4;
  put32(30, Compression);
  put32(34, static_cast<uint32_t>(Codes.size()));
  put32(46, static_cast<uint32_t>(Palette.size()));
  for (std::size_t i = 0; i < Palette.size(); ++i) put32(54 + 4 * i, Palette[i] & 0xFFFFFF);
  f.insert(f.end(), Codes.begin(), Codes.end());
  return f;
}
}  // namespace

// Run-length coded bitmaps of 8 and 4 bits: runs, literal groups (padded to words), end of line,
// delta and end of bitmap, bottom row first; what the codes leave out is transparent.
TEST(Bitmap32Test, RunLengthCodedWindowsBitmaps) {
  const std::vector<TColor32> pal = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  constexpr TColor32 K = 0xFF000000, R = 0xFFFF0000, G = 0xFF00FF00, U = 0xFF0000FF, T = 0;
  const struct {
    const char* Name;
    uint32_t Compression;
    int32_t W, H;
    std::vector<uint8_t> Codes;
    Px Expected;  // top-down
  } cases[] = {
      {"8-bit run and literal", 1, 4, 2, {4, 1, 0, 0, 0, 3, 2, 3, 0, 0, 0, 0, 0, 1}, {G, U, K, T, R, R, R, R}},
      {"8-bit delta and early end", 1, 3, 3, {1, 2, 0, 2, 1, 1, 1, 3, 0, 1}, {T, T, T, T, T, U, G, T, T}},
      {"8-bit run cut at the row's end", 1, 2, 1, {5, 1, 0, 1}, {R, R}},
      {"4-bit alternating run and odd literal", 2, 3, 2, {3, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 1},
       {U, R, G, R, G, R}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> file = RleBitmap(c.W, c.H, c.Compression, pal, c.Codes);
    TMemoryStream ms;
    ms.WriteBuffer(file.data(), static_cast<int32_t>(file.size()));
    ms.SetPosition(0);
    Owned<TBitmap32> b = Make(0, 0);
    b->LoadFromStream(ms);
    ASSERT_EQ(b->GetWidth(), c.W);
    ASSERT_EQ(b->GetHeight(), c.H);
    EXPECT_EQ(PixelsOf(*b), c.Expected);
  }
  // Damaged codes: cut before the end, a delta out of the picture, a literal past the data, a
  // header claiming far more pixels than the bytes can code, a top-down run-length bitmap.
  std::vector<std::vector<uint8_t>> damaged = {
      RleBitmap(4, 2, 1, pal, {4, 1, 0}),
      RleBitmap(2, 2, 1, pal, {0, 2, 5, 0, 0, 1}),
      RleBitmap(4, 1, 1, pal, {0, 4, 1, 2}),
      RleBitmap(60000, 60000, 1, pal, {0, 1}),
  };
  std::vector<uint8_t> topDown = RleBitmap(1, 1, 1, pal, {1, 1, 0, 1});
  topDown[22] = topDown[23] = topDown[24] = topDown[25] = 0xFF;
  damaged.push_back(topDown);
  for (const auto& d : damaged) {
    TMemoryStream bad;
    bad.WriteBuffer(d.data(), static_cast<int32_t>(d.size()));
    bad.SetPosition(0);
    Owned<TBitmap32> b = Make(1, 1, {A});
    EXPECT_THROW(b->LoadFromStream(bad), EReadError);
    EXPECT_EQ(PixelsOf(*b), (Px{A}));
  }
}

TEST(Bitmap32ImpTest, ReferenceCountingInBothModes) {
  Units units;
  {
    Ref<IBitmap32> a = CreateInterfaceOf<IBitmap32>();
    Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_TRUE(a->Empty());
    EXPECT_EQ(a->GetDrawMode(), dmOpaque);
    EXPECT_EQ(static_cast<TBitmap32Imp*>(AsTBitmap32(a.get()))->RefCount(), 1);
  }
  // Object mode: releasing every reference leaves the object to its owner.
  Owned<TBitmap32Imp> obj(New<TBitmap32Imp>(false));
  { Ref<IBitmap32> r(static_cast<IBitmap32*>(obj.get())); }
  EXPECT_EQ(obj->RefCount(), 1);
  obj.Free();

  // An interface-mode object switched to object mode survives its references.
  auto* imp = New<TBitmap32Imp>(true);
  Ref<IBitmap32> r1 = imp->ActAsInterface(), r2 = r1;
  Owned<TBitmap32Imp> owner(imp->ActAsObject());
  r1 = nullptr;
  r2 = nullptr;
  EXPECT_EQ(owner->RefCount(), 1);
  owner.Free();

  // Destroying an interface-mode object that is still referenced is refused.
  auto* held = New<TBitmap32Imp>(true);
  Ref<IBitmap32> hold(static_cast<IBitmap32*>(held));
  try {
    held->Free();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Interface wird noch referenziert! 1 TBitmap32Imp");
  }
}

TEST(Bitmap32ImpTest, CloneFontStretchFilterAndInterfaceArguments) {
  Units units;
  Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
  b->SetSize(2, 1);
  b->GetBits()[0] = A;
  b->SetDrawMode(dmBlend);
  b->SetCombineMode(cmMerge);
  b->SetStretchFilter(sfLanczos);
  EXPECT_EQ(b->GetStretchFilter(), sfLanczos);
  Ref<IBitmap32> c = b->Clone();
  EXPECT_NE(c.get(), b.get());
  EXPECT_EQ(c->GetBits()[0], A);
  EXPECT_EQ(c->GetDrawMode(), dmBlend);
  EXPECT_EQ(c->GetCombineMode(), cmMerge);
  EXPECT_EQ(c->GetStretchFilter(), sfLanczos);
  c->GetBits()[0] = B;
  EXPECT_EQ(b->GetBits()[0], A);

  EXPECT_EQ(b->GetFont().get(), b->GetFont().get());
  b->GetFont()->SetFontName("DejaVu Sans");
  EXPECT_EQ(AsTBitmap32(b.get())->Font().Name, "DejaVu Sans");

  // An IBitmap32 that is not a bitmap object passes nil: Draw does nothing, DrawTo refuses.
  Ref<IBitmap32> none;
  b->Draw(0, 0, none.get());
  EXPECT_THROW(b->DrawTo(none.get()), EBitmapException);
  b->Rotate90(none.get());  // in place
  EXPECT_EQ(b->GetWidth(), 1);
  EXPECT_EQ(b->GetHeight(), 2);

  // Stream round trip through the interface and the Windows bitmap format.
  Ref<IStream> stream(static_cast<IMemoryStream*>(New<TMemoryStreamImp>()));
  {
    b->SaveToStream(stream.get());
    stream->SetPosition(0);
    Ref<IBitmap32> d = CreateInterfaceOf<IBitmap32>();
    d->LoadFromStream(stream.get(), ".bmp");
    EXPECT_EQ(d->GetHeight(), 2);
    stream->SetPosition(0);
    EXPECT_THROW(d->LoadFromStream(stream.get(), "png"), EInvalidGraphic);  // no PNG class registered
  }
  // A missing resource answers false (and raises nothing).
  EXPECT_FALSE(b->LoadFromResourceName(HInstance(), "NO_SUCH_PICTURE", "bmp"));
}

TEST(Bitmap32TextTest, TextIsDrawnInTheFontAndMeasured) {
  platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  Owned<TBitmap32> b = Make(60, 20);
  b->Clear(0xFF000000);
  b->Font().Name = "DejaVu Sans";
  b->Font().Height = -12;
  b->Font().Color = 0x0000FF;  // red (0x00BBGGRR)
  const TSize ext = b->TextExtent("Hi");
  EXPECT_GT(ext.cx, 8);
  EXPECT_GE(ext.cy, 12);
  EXPECT_EQ(b->TextExtentW(u"Hi"), ext);
  EXPECT_LT(b->TextWidth("i"), b->TextWidth("Hi"));
  AreaLog log;
  b->FOnAreaChanged = log.Callback();
  b->Textout(2, 3, "Hi");
  ASSERT_EQ(log.Areas.size(), 1u);
  EXPECT_EQ(log.Areas[0].first, (TRect{2, 3, 2 + ext.cx + 1, 3 + ext.cy + 1}));
  int red = 0, other = 0;
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 60; ++x) {
      const TColor32 p = b->GetPixel(x, y);
      if (p != 0xFF000000u && (p & 0xFFFF) == 0) ++red;
      if ((p & 0xFFFF) != 0) ++other;  // green or blue: never
      if (p != 0xFF000000u) {
        EXPECT_GE(x, 2);
        EXPECT_LT(x, 2 + ext.cx + 1);
      }
    }
  EXPECT_GT(red, 10);
  EXPECT_EQ(other, 0);

  // Clipped to a rectangle: nothing outside it.
  b->Clear(0xFF000000);
  b->Textout(0, 0, TRect{0, 0, 5, 20}, "Hi");
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 5; x < 60; ++x) ASSERT_EQ(b->GetPixel(x, y), 0xFF000000u);

  // Anti-aliased text in a colour with its alpha; level -1 works as 0.
  Owned<TBitmap32> r0 = Make(60, 20), rm = Make(60, 20), r2 = Make(60, 20);
  for (TBitmap32* t : {r0.get(), rm.get(), r2.get()}) {
    t->Clear(0xFF000000);
    t->Font().Name = "DejaVu Sans";
    t->Font().Height = -12;
  }
  r0->RenderText(1, 1, "Hi", 0, 0xFF00FF00);
  rm->RenderText(1, 1, "Hi", -1, 0xFF00FF00);
  r2->RenderText(1, 1, "Hi", 2, 0xFF00FF00);
  EXPECT_EQ(PixelsOf(*r0), PixelsOf(*rm));
  bool green = false;
  for (TColor32 p : PixelsOf(*r2)) green |= ((p >> 8) & 0xFF) > 0x80 && (p & 0xFF) == 0;
  EXPECT_TRUE(green);
  platform::UseSystemFonts();
}

// The rectangle form breaks lines at CR, LF and CR LF alike (as captions are typed and stored):
// the same two lines each time; a single line joins them.
TEST(Bitmap32TextTest, TheRectangleFormBreaksLinesAtEveryKindOfBreak) {
  platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  auto drawn = [](const std::u16string& Text, uint32_t Flags) {
    Owned<TBitmap32> b = Make(60, 40);
    b->Clear(0xFF000000);
    b->Font().Name = "DejaVu Sans";
    b->Font().Height = -12;
    b->Font().Color = 0xFFFFFF;
    b->TextoutW(TRect{0, 0, 60, 40}, Flags, Text);
    return PixelsOf(*b);
  };
  const auto lf = drawn(u"AB\nCD", DT_LEFT);
  EXPECT_EQ(drawn(u"AB\r\nCD", DT_LEFT), lf);
  EXPECT_EQ(drawn(u"AB\rCD", DT_LEFT), lf);
  EXPECT_NE(drawn(u"ABCD", DT_LEFT), lf);
  EXPECT_EQ(drawn(u"AB\r\nCD", DT_SINGLELINE), drawn(u"ABCD", DT_SINGLELINE));
  platform::UseSystemFonts();
}

// Bitmaps with fonts of different heights share one face: each measures and draws at its own
// height whatever the other did last, the enlarged drawing of anti-aliased text included.
TEST(Bitmap32TextTest, InterleavedHeightsKeepTheirOwnSize) {
  platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  Owned<TBitmap32> small = Make(80, 30), big = Make(80, 30);
  small->Font().Name = big->Font().Name = "DejaVu Sans";
  small->Font().Height = -10;
  big->Font().Height = -20;
  const TSize smallExt = small->TextExtent("Wide"), bigExt = big->TextExtent("Wide");
  EXPECT_GT(bigExt.cx, smallExt.cx);
  EXPECT_GT(bigExt.cy, smallExt.cy);
  for (int round = 0; round < 2; ++round) {
    big->RenderText(0, 0, "Wide", 2, 0xFFFFFFFF);
    EXPECT_EQ(small->TextExtent("Wide"), smallExt);
    small->Textout(0, 0, "Wide");
    EXPECT_EQ(big->TextExtent("Wide"), bigExt);
    EXPECT_EQ(small->TextExtent("Wide"), smallExt);
  }
  platform::UseSystemFonts();
}

}  // namespace test_bitmap32
