/*
 * Runs the bitmap helpers on small pictures whose results can be worked out by hand. A test
 * usually paints a picture with Make, calls one helper and compares single pixels, or the whole
 * copy from PixelsOf, with computed values. The tests on ToolsTest share its list of started
 * units, which the registry and the picture loaders depend on; the drawing tests do without it,
 * and the image list test starts its own. Fonts and resources are set up in process-wide stores,
 * so a test must choose its font files before it measures or draws.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "JPEGTestUtil.h"
#include "bitmap/Bitmap32Tools.h"
#include "bitmap/ExtJPEGImage.h"
#include "core/InterfaceFactory.h"
#include "platform/Fonts.h"
#include "platform/ResourceStore.h"
#include "streams/chunked/Streams.h"

#include <unistd.h>
#include <cstdio>

namespace test_bitmap32_tools {

using namespace qb;

namespace {

// Asks f for every pixel, row by row, once the size is set, so f can compute a pattern from the
// position alone. The caller owns the bitmap.
Owned<TBitmap32> Make(int32_t w, int32_t h, const std::function<TColor32(int32_t, int32_t)>& f) {
  Owned<TBitmap32> b = NewOwned<TBitmap32>();
  b->SetSize(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->SetPixel(x, y, f(x, y));
  return b;
}

// Copies the pixels out, so a snapshot taken before an operation stays as it was when the bitmap
// changes. Relies on the rows lying one after another without padding.
std::vector<TColor32> PixelsOf(TBitmap32* b) {
  return std::vector<TColor32>(b->Bits(), b->Bits() + b->GetWidth() * b->GetHeight());
}

// GoogleTest builds a new fixture object for each test, so the units are started before the test's
// body and released after it.
struct ToolsTest : ::testing::Test {
  UnitScope units{&InterfaceFactoryUnit, &BitmapUnit, &FileFormatListUnit, &ExtJPEGImageUnit, &RasterizersUnit};
};

}  // namespace

TEST_F(ToolsTest, ConvolutionAndSharpening) {
  // A gradient: the blue values run from 0 at (0, 0) to 5 x 20 + 4 = 104 at (5, 4), with full
  // alpha.
  auto flat = [] { return Make(6, 5, [](int32_t x, int32_t y) { return 0xFF000000u | static_cast<TColor32>(x * 20 + y); }); };
  auto b = flat();
  SharpenBitmap32(b.get(), 8);  // weights sum to 0
  // The colours go to black while the alpha stays 255, so the weights must not be applied to the
  // alpha.
  for (TColor32 p : PixelsOf(b.get())) ASSERT_EQ(p, 0xFF000000u);
  auto c = Make(5, 5, [](int32_t, int32_t) { return 0xFF646464u; });
  c->SetPixel(2, 2, 0xFF6E6E6Eu);
  SharpenBitmap32(c.get(), 9);  // the bright centre gets brighter, its neighbours darker
  EXPECT_EQ(c->GetPixel(2, 2), 0xFFBEBEBEu);  // 9 x 110 - 8 x 100 = 190
  EXPECT_EQ(c->GetPixel(1, 1), 0xFF5A5A5Au);                // 9 x 100 - 7 x 100 - 110 = 90
  // The corner is two pixels away from the bright centre, so only 100s enter its sum: 9 x 100 - 8
  // x 100 = 100. It also shows that neighbours outside the picture do not darken the border.
  EXPECT_EQ(c->GetPixel(0, 0), 0xFF646464u);

  TConvolutionMatrix m;
  // One dimension is enough to have a matrix refused: 17 and 16 are larger than the 15 accepted
  // below, 4 is even and so has no centre, and 0 is empty.
  for (auto [w, h] : {std::pair{17, 3}, std::pair{3, 16}, std::pair{4, 3}, std::pair{0, 1}}) {
    m.Width = w;
    m.Height = h;
    EXPECT_THROW(ApplyConvolution(b.get(), m), EInvalidArgument) << w << "x" << h;
  }
  m.Width = m.Height = 15;
  m.Weights = {};
  // Index 7 is the middle of 0 to 14, so this matrix copies each pixel. It is larger than the 6 x
  // 5 picture, so every pixel has part of its neighbourhood outside.
  m.Weights[7][7] = 1;
  auto same = flat();
  Owned<TBitmap32> r = ApplyConvolution(same.get(), m);
  EXPECT_EQ(PixelsOf(r.get()), PixelsOf(same.get()));
}

// The checkerboard against its cells laid one by one (cell (c, r) from x0 = OffsetX mod s - s,
// y0 likewise, colour B where base + r + c is odd): offsets on both sides of zero, cells of one
// pixel and of sizes that do not divide the picture, and a clip rectangle whose outside keeps
// its pixels.
TEST_F(ToolsTest, CheckerboardMatchesItsCellsOneByOne) {
  struct Case {
    int32_t w, h, dx, dy, cell;
    bool clip;
  } cases[] = {{37, 21, 0, 0, 8, false},  {37, 21, -3, 5, 8, false}, {40, 24, 13, -17, 7, false},
               {9, 9, -8, -8, 1, false},  {9, 9, 5, 3, 1, false},    {33, 29, 4, -9, 6, true},
               {1, 1, 2, 2, 8, false},    {50, 3, -21, 0, 16, true}};
  // The colour for untouched pixels differs from both cell colours, so a cell that was left out or
  // reaches too far shows up in the comparison.
  const TColor32 a = 0xFFBFBFBFu, b = 0x00FFFFFFu, untouched = 0xFF102030u;
  for (const Case& c : cases) {
    auto fast = Make(c.w, c.h, [&](int32_t, int32_t) { return untouched; });
    auto cells = Make(c.w, c.h, [&](int32_t, int32_t) { return untouched; });
    const TRect clip = c.clip ? Rect(2, 1, c.w - 3, c.h - 1) : Rect(0, 0, c.w, c.h);
    fast->SetClipRect(clip);
    cells->SetClipRect(clip);
    FillCheckerboardObj(fast.get(), c.dx, c.dy, c.cell, a, b);
    // C++ division truncates toward zero, so the remainder may be negative; subtracting s puts the
    // first cell's start between -(2s - 1) and -1, and no strip at the left or top stays bare. For
    // offset (13, -17) and cell 7: x0 = 6 - 7 = -1, y0 = -3 - 7 = -10, base = (-2 & 1) + 1 = 1.
    const int32_t s = c.cell, x0 = c.dx % s - s, y0 = c.dy % s - s, base = ((c.dy / s) & 1) + c.dx / s;
    for (int32_t r = 0; y0 + r * s < c.h; ++r)
      for (int32_t col = 0; x0 + col * s < c.w; ++col)
        cells->FillRectS(x0 + col * s, y0 + r * s, x0 + (col + 1) * s, y0 + (r + 1) * s, ((base + r + col) & 1) ? b : a);
    EXPECT_EQ(PixelsOf(fast.get()), PixelsOf(cells.get()))
        << c.w << "x" << c.h << " offset " << c.dx << "," << c.dy << " cell " << c.cell;
    // The comparison alone would pass if both ways ignored the clip rectangle. It starts at (2,
    // 1), so (0, 0) must keep its colour.
    if (c.clip) {
      EXPECT_EQ(fast->GetPixel(0, 0), untouched);
    }
  }
}

TEST_F(ToolsTest, CheckerboardAtlasAndOrientation) {
  auto b = Make(20, 8, [](int32_t, int32_t) { return 0u; });
  FillCheckerboardObj(b.get(), -3, 0, 8, 0xFFAAAAAAu, 0xFF555555u);
  // Cells start at x = -11, -3, 5, 13.
  EXPECT_EQ(b->GetPixel(0, 0), 0xFFAAAAAAu);
  // The cell from -3 covers the columns up to 4, so 4 and 5 lie on the two sides of a border, as
  // 12 and 13 do. A start that is off by one pixel fails here.
  EXPECT_EQ(b->GetPixel(4, 7), 0xFFAAAAAAu);
  EXPECT_EQ(b->GetPixel(5, 0), 0xFF555555u);
  EXPECT_EQ(b->GetPixel(12, 0), 0xFF555555u);
  EXPECT_EQ(b->GetPixel(13, 0), 0xFFAAAAAAu);

  std::vector<Owned<TBitmap32>> pics;
  std::vector<TBitmap32*> list;
  // pics owns the pictures and list only borrows them, so pics has to live until the atlas is
  // packed. Each picture has its own blue value, 1 to 4, to be recognised by.
  for (int i = 0; i < 4; ++i) {
    pics.push_back(Make(10, 10, [i](int32_t, int32_t) { return 0xFF000000u | static_cast<TColor32>(i + 1); }));
    list.push_back(pics.back().get());
  }
  std::vector<TRect> rects;
  Owned<TBitmap32> atlas = PackBitmap32Atlas(list, rects, 25);
  ASSERT_TRUE(atlas);
  // Two pictures and the gap take 10 + 1 + 10 = 21 of the 25 pixels; a third would need 32 and
  // goes below, at 10 + 1 = 11. The fourth goes below the third, at 21 + 1 = 22, and not beside
  // it.
  EXPECT_EQ(rects, (std::vector<TRect>{Rect(0, 0, 10, 10), Rect(11, 0, 21, 10), Rect(0, 11, 10, 21), Rect(0, 22, 10, 32)}));
  // The atlas is cut to the room used, 21 wide and not the 25 allowed; its height is the last
  // picture's bottom, 22 + 10.
  EXPECT_EQ(atlas->GetWidth(), 21);
  EXPECT_EQ(atlas->GetHeight(), 32);
  EXPECT_EQ(atlas->GetPixel(15, 5), 0xFF000002u);
  EXPECT_EQ(atlas->GetPixel(10, 5) >> 24, 0u);  // the gap stays transparent
  EXPECT_EQ(atlas->GetDrawMode(), dmBlend);
  std::vector<TBitmap32*> none;
  EXPECT_FALSE(PackBitmap32Atlas(none, rects, 25));

  // The pixels are numbered 0 to 5 in reading order, so a value tells where a pixel came from.
  auto o = Make(3, 2, [](int32_t x, int32_t y) { return static_cast<TColor32>(y * 3 + x); });
  const auto before = PixelsOf(o.get());
  // Codes without a rotation, a negative one included, must leave the picture alone.
  for (int32_t code : {0, 4, -1}) {
    RotateBitmap32ByOrientation(o.get(), code);
    EXPECT_EQ(PixelsOf(o.get()), before);
  }
  // Code 2 brings the last pixel, number 5 from (2, 1), to the top left corner. Code 3 then turns
  // the result on its side, so the width of 3 becomes 2.
  RotateBitmap32ByOrientation(o.get(), 2);
  EXPECT_EQ(o->GetPixel(0, 0), 5u);
  RotateBitmap32ByOrientation(o.get(), 3);
  EXPECT_EQ(o->GetWidth(), 2);
}

TEST_F(ToolsTest, LoadingByExtension) {
  auto b = Make(2, 2, [](int32_t, int32_t) { return 0xFF0000FFu; });
  Owned<TMemoryStream> s = NewOwned<TMemoryStream>();
  try {
    // The stream is still empty: the extension alone decides that the format is unknown. The
    // message carries the name as it was passed, hence the catch instead of a plain EXPECT_THROW.
    LoadBitmap32FromStream(b.get(), *s, "bild.xyz");
    FAIL() << "no exception";
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Unbekanntes Dateiformat \"bild.xyz\"");
  }
  // A damaged JPEG: false, the bitmap unchanged.
  const std::vector<uint8_t> good = test::FlatJPEG(16, 8, 200);
  // Only the first 40 bytes of the JPEG are written, which cuts it off long before its picture
  // data is complete.
  s->WriteBuffer(good.data(), 40);
  // Writing leaves the position at the end, so without going back the loader would find nothing to
  // read.
  s->Seek(0, soBeginning);
  // The name is a full path with an upper-case extension, and still the JPEG loader is chosen. A
  // known format with bad data returns false, while an unknown format throws.
  EXPECT_FALSE(LoadBitmap32FromStream(b.get(), *s, "C:\\Bilder\\Foto.JPG"));
  EXPECT_EQ(b->GetWidth(), 2);
  EXPECT_EQ(b->GetPixel(1, 1), 0xFF0000FFu);
  Owned<TMemoryStream> full = NewOwned<TMemoryStream>();
  full->WriteBuffer(good.data(), static_cast<int32_t>(good.size()));
  full->Seek(0, soBeginning);
  EXPECT_TRUE(LoadBitmap32FromStream(b.get(), *full, ".jpeg"));
  EXPECT_EQ(b->GetWidth(), 16);
  EXPECT_EQ(b->GetPixel(3, 3), 0xFFC8C8C8u);
}

TEST_F(ToolsTest, TonalAndAlphaOperations) {
  auto b = Make(4, 1, [](int32_t x, int32_t) { return Color32(static_cast<uint8_t>(x * 60), 10, 250, static_cast<uint8_t>(x * 80)); });
  const auto before = PixelsOf(b.get());
  ApplyGammaTables(b.get(), 1, 1, 1);
  EXPECT_EQ(PixelsOf(b.get()), before);
  ApplyGammaTables(b.get(), 1, 1, 1, true);
  // Pixel 1 is (60, 10, 250) with alpha 80. The last argument inverts the colours to 255 - 60 =
  // 195, 245 and 5 and leaves the alpha.
  EXPECT_EQ(b->GetPixel(1, 0), Color32(195, 245, 5, 80));
  AlphaToInverseGray(b.get());
  // The grey comes from the alpha only, 255 - 240 = 15, and the alpha itself stays.
  EXPECT_EQ(b->GetPixel(3, 0), Color32(15, 15, 15, 240));

  auto target = Make(2, 1, [](int32_t, int32_t) { return 0xFF102030u; });
  auto mask = Make(1, 1, [](int32_t, int32_t) { return 0xFF000080u; });  // resized to the target
  ApplyMaskBitmap32(mask.get(), target.get(), false, 0, 3);
  // The mask's 0x80 scales the byte that the last argument picks, here 3, the alpha: 255 x 128 /
  // 255 = 128. The colours stay.
  EXPECT_EQ(target->GetPixel(1, 0), 0x80102030u);
  // Works on the result of the call before, so the alpha is still 0x80. The flag inverts the mask
  // value, 255 - 128 = 127, and 2 picks the red byte.
  ApplyMaskBitmap32(mask.get(), target.get(), true, 0, 2);
  EXPECT_EQ(target->GetPixel(0, 0), 0x80072030u);  // 0x10 x 127 / 255 = 7

  const TColor32 f = 0x11D02020u, bg = 0x22207040u;
  // In each mode the result takes the alpha of the first colour, 0x11. Sums and differences stop
  // at the ends of the range: in the subtraction green is 0x20 - 0x70 and becomes 0. Multiplying
  // divides by 255: red 208 x 32 / 255 = 26 = 0x1A.
  EXPECT_EQ(BlendModeAdd(f, bg), 0x11F09060u);
  EXPECT_EQ(BlendModeSubtract(f, bg), 0x11B00000u);
  EXPECT_EQ(BlendModeMultiply(f, bg), 0x111A0E08u);
  EXPECT_EQ(BlendModeLighten(f, bg), 0x11D07040u);
  EXPECT_EQ(BlendModeDarken(f, bg), 0x11202020u);

  auto blur = Make(8, 8, [](int32_t x, int32_t y) { return (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u; });
  const auto sharp = PixelsOf(blur.get());
  // With 0 or a negative value as the fourth argument there is nothing to blur, whatever the flags
  // say. Single-pixel black and white squares would show the slightest smoothing.
  ScaleBlurBitmap32(blur.get(), 255, false, 0, true);
  ScaleBlurBitmap32(blur.get(), 255, false, -2, false);
  EXPECT_EQ(PixelsOf(blur.get()), sharp);
  // 32 white and 32 black pixels average to 255 / 2.
  EXPECT_FLOAT_EQ(Bitmap32MeanBrightness(blur.get()), 127.5f);
  TColor32 dark, bright;
  GetBitmapLuminanceRange(blur.get(), dark, bright);
  EXPECT_EQ(dark, 0xFF000000u);
  EXPECT_EQ(bright, 0xFFFFFFFFu);
}

TEST_F(ToolsTest, PicturesLoadThroughTheRegistryByExtension) {
  const std::vector<uint8_t> good = test::EncodeJPEG(9, 5, 3, [](int x, int, int c) { return static_cast<uint8_t>(c == 0 ? 250 : x); });
  Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
  auto* mem = New<TMemoryStreamImp>();
  // The reference owns the stream object; mem is a second, plain pointer to it for writing and
  // resizing, valid while stream lives.
  Ref<IStream> stream(static_cast<IStream*>(mem));
  mem->WriteBuffer(good.data(), static_cast<int32_t>(good.size()));
  mem->Seek(0, soBeginning);
  // The type is accepted with or without the dot and in either case: "jpg" here, ".JPEG" below.
  b->LoadFromStream(stream.get(), "jpg");
  EXPECT_EQ(b->GetWidth(), 9);
  EXPECT_EQ(b->GetPixel(2, 2) >> 24, 255u);  // the 24-bit picture becomes opaque
  // A damaged picture raises and leaves the bitmap; an unknown type raises too.
  mem->SetSize(30);
  mem->Seek(0, soBeginning);
  EXPECT_THROW(b->LoadFromStream(stream.get(), ".JPEG"), EInvalidGraphic);
  EXPECT_EQ(b->GetWidth(), 9);
  mem->Seek(0, soBeginning);
  EXPECT_THROW(b->LoadFromStream(stream.get(), "xyz"), EInvalidGraphic);

  // A file named ".JPG" finds the JPEG class through the registry.
  char dir[] = "/tmp/qb_jpeg_XXXXXX";
  // mkdtemp replaces the six X in place, so dir has to be a writable array and not a pointer to a
  // literal.
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/Foto.JPG";
  {
    // The inner block destroys the stream, which closes the file before it is loaded again.
    Owned<TFileStream> f = NewOwned<TFileStream>(file, fmCreate);
    f->WriteBuffer(good.data(), static_cast<int32_t>(good.size()));
  }
  Ref<IBitmap32> c = CreateInterfaceOf<IBitmap32>();
  c->LoadFromFile(file);
  EXPECT_EQ(c->GetWidth(), 9);
  EXPECT_EQ(c->GetHeight(), 5);
  // JPEG is lossy, so the red of 250 is only checked to be still high.
  EXPECT_EQ(RedComponent(c->GetPixel(4, 2)) > 240, true);
  // rmdir removes only an empty directory, so the file goes first.
  std::remove(file.c_str());
  rmdir(dir);

  // Assign of the JPEG picture to a bitmap: opaque.
  Owned<TExtJPEGImage> jpeg = NewOwned<TExtJPEGImage>();
  int32_t ow, oh;
  jpeg->LoadFromMemory(good.data(), good.size(), 0, 0, ow, oh);
  Owned<TBitmap32> d = NewOwned<TBitmap32>();
  d->Assign(jpeg.get());
  EXPECT_EQ(d->GetWidth(), 9);
  for (TColor32 p : PixelsOf(d.get())) ASSERT_EQ(p >> 24, 255u);
}

TEST_F(ToolsTest, HistogramLevelsBrightnessAndSaturation) {
  // An opaque picture whose channels use the levels 50 to 200.
  auto src = Make(151, 1, [](int32_t x, int32_t) {
    const auto v = static_cast<uint8_t>(50 + x);
    return Color32(v, v, v);
  });
  const TKVHistogramChannels rgb = HistogramChannel(hgcRed) | HistogramChannel(hgcGreen) | HistogramChannel(hgcBlue);
  Owned<TBitmap32> dst;
  ASSERT_TRUE(ApplyHistogramOperation(src.get(), dst, 0, 0xFFFFFFFFu, rgb, hgccmSeparate));
  EXPECT_EQ(dst->GetPixel(150, 0), 0xFFFFFFFFu);  // 200 -> 255
  // The stretched range starts at 0 and not at the darkest level used, 50: 50 x 255 / 200 = 63.75,
  // rounded to 64.
  EXPECT_EQ(dst->GetPixel(0, 0), 0xFF404040u);    // 50 -> 64
  // Only the red channel: the others stay.
  Owned<TBitmap32> redOnly;
  ASSERT_TRUE(ApplyHistogramOperation(src.get(), redOnly, 0, 0xFFFFFFFFu, HistogramChannel(hgcRed), hgccmMin));
  EXPECT_EQ(redOnly->GetPixel(0, 0), 0xFF403232u);
  // One unsupported channel is enough to refuse the call, even beside the three valid ones.
  for (TKVHistogramChannel bad : {hgcValue, hgcIntensity}) {
    try {
      ApplyHistogramOperation(src.get(), dst, 0, 0xFFFFFFFFu, rgb | HistogramChannel(bad), hgccmSeparate);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Unsupported Channel for Histogram operation!");
    }
  }

  auto b = Make(2, 1, [](int32_t x, int32_t) { return x ? 0x80FF0000u : 0xFF808080u; });
  // Grey of the same value means the largest component: pure red has value 255 and turns white,
  // and its alpha of 0x80 stays. Grey has no saturation to lose.
  ChangeBitmap32Saturation(b.get(), 0, true);  // no saturation: grey of the same value
  EXPECT_EQ(b->GetPixel(1, 0), 0x80FFFFFFu);
  EXPECT_EQ(b->GetPixel(0, 0), 0xFF808080u);
  auto c = Make(1, 1, [](int32_t, int32_t) { return 0x7F102030u; });
  std::array<uint8_t, 256> table;
  BrightnessContrastTable(table, 50, 0);
  ApplyBrightnessContrast(c.get(), 50, 0);
  // Each colour goes through the same table and the alpha of 0x7F stays. The table's own values
  // are not checked here.
  EXPECT_EQ(c->GetPixel(0, 0), 0x7F000000u | TColor32{table[0x10]} << 16 | TColor32{table[0x20]} << 8 | table[0x30]);
}

TEST_F(ToolsTest, PicturesFromResources) {
  // A 2 x 2 Windows bitmap (32 bits, bottom-up rows): bottom-left and top-right are the key colour.
  std::vector<uint8_t> bmp(54 + 16, 0);
  // Stores a number with its lowest byte first, the order the bitmap format uses.
  auto put32 = [&](std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<uint32_t>(bmp.size()));
  // The pixels start after the 14-byte file header and the 40-byte info header, whose own size
  // follows at offset 14.
  put32(10, 54);
  put32(14, 40);
  put32(18, 2);
  // A positive height means that the rows are stored from the bottom up, so the first row written
  // below becomes y = 1.
  put32(22, 2);
  bmp[26] = 1;
  bmp[28] = 32;
  put32(54, 0xFF00FF00u);  // bottom row: key, other
  put32(58, 0xFF112233u);
  put32(62, 0xFF445566u);  // top row: other, key
  put32(66, 0xFF00FF00u);
  const TModuleHandle module = 0xB17;
  platform::ResourceStore::Instance().Add(module, platform::RT_RCDATA, "KNOPF", bmp.data(), bmp.size());
  Ref<IBitmap32> plain = CreateBitmap32FromResource(module, "KNOPF", dmBlend);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->GetDrawMode(), dmBlend);
  EXPECT_EQ(plain->GetPixel(0, 1), 0xFF00FF00u);
  Ref<IBitmap32> keyed = CreateBitmap32FromResourceTransparent(module, "KNOPF", true);
  ASSERT_TRUE(keyed);
  EXPECT_EQ(keyed->GetDrawMode(), dmBlend);
  // Key pixels lose only their alpha; the green stays in the colour bytes.
  EXPECT_EQ(keyed->GetPixel(0, 1), 0x0000FF00u);
  EXPECT_EQ(keyed->GetPixel(1, 0), 0x0000FF00u);
  EXPECT_EQ(keyed->GetPixel(0, 0), 0xFF445566u);
  EXPECT_FALSE(CreateBitmap32FromResource(module, "FEHLT", dmOpaque));
  // The store is a single instance for the whole process, so the entry is removed lest later tests
  // find it.
  platform::ResourceStore::Instance().Clear(module);
}

// Drawing helpers and conversions -------------------------------------------------------------------

TEST(Bitmap32ToolsDrawingTest, DrawTextAlphaLaysColouredCoverageAtTheColoursAlpha) {
  platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  struct Case {
    TColor32 Color;
    int MaxRed;  // strongest red over black; -1: nothing drawn
  };
  for (const Case c : {Case{0xFFFF0000u, 255}, Case{0x80FF0000u, 128}, Case{0x00FF0000u, -1}}) {
    SCOPED_TRACE(c.Color);
    Owned<TBitmap32> b = Make(60, 30, [](int32_t, int32_t) { return 0xFF000000u; });
    b->Font().Name = "DejaVu Sans";
    b->Font().Height = -14;
    // Measured with the font used for drawing, so that every inked pixel can be held to the text's
    // box at (5, 7).
    const TSize ext = b->TextExtent("Hi");
    DrawTextAlpha(b.get(), TRect{5, 7, 60, 30}, "Hi", DT_LEFT, c.Color);
    int maxRed = -1, drawn = 0;
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 60; ++x) {
        const TColor32 p = b->GetPixel(x, y);
        if (p == 0xFF000000u) continue;
        ++drawn;
        EXPECT_EQ(p & 0xFF00FFFFu, 0xFF000000u) << x << "," << y;  // only red changes, stays opaque
        EXPECT_TRUE(x >= 5 && x < 5 + ext.cx && y >= 7 && y < 7 + ext.cy) << x << "," << y;
        maxRed = std::max(maxRed, static_cast<int>((p >> 16) & 0xFF));
      }
    if (c.MaxRed < 0) {
      EXPECT_EQ(drawn, 0);
    } else {
      EXPECT_GT(drawn, 10);
      // The strongest red reaches the colour's own alpha only where a pixel is fully covered: 255
      // x 128 / 255 = 128 for the half-transparent red.
      EXPECT_NEAR(maxRed, c.MaxRed, 1);
    }
  }
  // A bitmap without a size must be accepted and stay empty.
  Owned<TBitmap32> empty = NewOwned<TBitmap32>();
  DrawTextAlpha(empty.get(), TRect{0, 0, 10, 10}, "Hi", DT_LEFT, 0xFFFFFFFFu);
  EXPECT_TRUE(empty->Empty());
}

TEST(Bitmap32ToolsDrawingTest, DrawPolygonBevelShadesEachEdgeByItsNormalAgainstTheLight) {
  constexpr TFixed F = 65536;
  // Corners in 16.16 fixed point, where 65536 is one pixel, clockwise from the top left as y grows
  // downwards. Edge i runs from point i to the next, and the last one closes the square.
  const std::vector<TBevelPolygon::TPoint> square{{4 * F, 4 * F}, {14 * F, 4 * F}, {14 * F, 14 * F}, {4 * F, 14 * F}};
  const auto normals = BevelEdgeNormals(square);
  ASSERT_EQ(normals.size(), 4u);
  EXPECT_EQ(normals[0].X, 0);  // top edge faces up
  EXPECT_EQ(normals[0].Y, -F);
  EXPECT_EQ(normals[1].X, F);  // right edge faces right
  EXPECT_EQ(normals[3].X, -F);  // closing (left) edge faces left

  // Shade per edge: -1 darker (black pen), 0 untouched, +1 lighter (white pen).
  struct Case {
    float Angle;
    int32_t Intensity;
    bool Closed;
    int Top, Right, Bottom, Left;
  };
  const Case cases[] = {
      {90, 100, true, -1, 0, +1, 0},   // light from above: top edge black, bottom white
      {0, 100, true, 0, -1, 0, +1},    // light from the right: right black, closing left edge white
      {0, 100, false, 0, -1, 0, 0},    // open outline: no closing edge
      {90, 0, true, 0, 0, 0, 0},       // no intensity: transparent pens
  };
  constexpr TColor32 Grey = 0xFF808080u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Angle);
    SCOPED_TRACE(c.Closed);
    Owned<TBitmap32> b = Make(20, 20, [](int32_t, int32_t) { return Grey; });
    DrawPolygonBevel(b.get(), TBevelPolygon{{square}, c.Closed}, c.Intensity, c.Angle);
    // The shade of a 2-pixel band across an edge's middle.
    auto shade = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
      // Starting both at the grey of the background makes an untouched band come out as 0.
      int lo = 0x80, hi = 0x80;
      for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
          const int g = static_cast<int>(b->GetPixel(x, y) & 0xFF);
          lo = std::min(lo, g);
          hi = std::max(hi, g);
        }
      // A change that is neither clearly dark nor clearly light gives 99, which no case expects,
      // so a faint shade fails instead of passing as untouched.
      return lo < 0x60 ? -1 : hi > 0xA0 ? +1 : (lo == 0x80 && hi == 0x80) ? 0 : 99;
    };
    // The edge at y = 4 lies between the pixel rows 3 and 4, so the band takes in both sides; the
    // edges at 14 are read at 13 and 14.
    EXPECT_EQ(shade(9, 3, 9, 4), c.Top);
    EXPECT_EQ(shade(13, 9, 14, 9), c.Right);
    EXPECT_EQ(shade(9, 13, 9, 14), c.Bottom);
    EXPECT_EQ(shade(3, 9, 4, 9), c.Left);
  }
  // Outlines of two points draw nothing.
  Owned<TBitmap32> b = Make(20, 20, [](int32_t, int32_t) { return Grey; });
  DrawPolygonBevel(b.get(), TBevelPolygon{{{square[0], square[1]}}, true}, 100, 90);
  EXPECT_EQ(PixelsOf(b.get()), std::vector<TColor32>(400, Grey));
}

TEST(Bitmap32ToolsDrawingTest, CreateResizedCopyKeepsModesResamplerAndAlpha) {
  Owned<TBitmap32> src = Make(2, 1, [](int32_t x, int32_t) { return x == 0 ? 0x40FF0000u : 0x00000000u; });
  src->SetDrawMode(dmBlend);
  src->SetCombineMode(cmMerge);
  src->SetResamplerClassName("TNearestResampler");
  Owned<TBitmap32> copy = CreateResizedCopyBitmap32(src.get(), 4, 2);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetWidth(), 4);
  EXPECT_EQ(copy->GetHeight(), 2);
  EXPECT_EQ(copy->GetDrawMode(), dmBlend);
  EXPECT_EQ(copy->GetCombineMode(), cmMerge);
  EXPECT_EQ(copy->GetResamplerClassName(), "TNearestResampler");
  // Drawn opaque: the pixels arrive with their own alpha, not blended over the new bitmap.
  EXPECT_EQ(PixelsOf(copy.get()), (std::vector<TColor32>{0x40FF0000u, 0x40FF0000u, 0, 0, 0x40FF0000u, 0x40FF0000u, 0, 0}));
  EXPECT_EQ(src->GetDrawMode(), dmBlend);  // the source keeps its draw mode
  EXPECT_FALSE(CreateResizedCopyBitmap32(nullptr, 4, 2));
}

TEST(Bitmap32ToolsDrawingTest, ImageListEntryBecomesGreyTintedOverTheColour) {
  // No fixture serves this suite, so the units behind the two interfaces and the image list are
  // started here.
  UnitScope units{&InterfaceFactoryUnit, &BitmapUnit, &ImageListUnit};
  Ref<IBaseImageList> list = CreateInterfaceOf<IBaseImageList>();
  Ref<IBitmap32> icon = CreateInterfaceOf<IBitmap32>();
  icon->SetSize(3, 1);
  icon->SetPixel(0, 0, 0xFFFFFFFFu);  // white
  icon->SetPixel(1, 0, 0xFFFF0000u);  // red: intensity 60
  icon->SetPixel(2, 0, 0x0000FF00u);  // transparent
  icon->SetDrawMode(dmBlend);
  list->AddImage(icon, "Knopf");
  constexpr TColor32 Back = 0xFF000000u;
  Owned<TBitmap32> grayed = ImageListToGrayedBitmap32(list.get(), 0, Back);
  ASSERT_TRUE(grayed);
  ASSERT_EQ(grayed->GetWidth(), 3);
  // Grey g with black laid over it at 140 / 255 keeps g x 115 / 255 in every channel.
  for (const auto& [x, grey] : {std::pair{0, 255}, std::pair{1, 60}}) {
    const TColor32 p = grayed->GetPixel(x, 0);
    EXPECT_EQ(p >> 24, 0xFFu);
    // White gives 255 x 115 / 255 = 115 and red 60 x 115 / 255 = 27; one level is allowed for
    // rounding.
    EXPECT_NEAR(static_cast<int>(p & 0xFF), grey * 115 / 255, 1) << x;
    EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
    EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF);
  }
  EXPECT_EQ(grayed->GetPixel(2, 0), Back);  // transparent parts show the colour
  EXPECT_EQ(icon->GetPixel(1, 0), 0xFFFF0000u);  // the stored picture is left alone
  // The list holds one picture, so index 1 is past its end; that and a missing list give no
  // bitmap.
  EXPECT_FALSE(ImageListToGrayedBitmap32(list.get(), 1, Back));
  EXPECT_FALSE(ImageListToGrayedBitmap32(nullptr, 0, Back));
}

}  // namespace test_bitmap32_tools
