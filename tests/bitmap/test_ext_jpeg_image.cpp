#include <gtest/gtest.h>

#include <cstdlib>

#include "BitmapTestUtil.h"
#include "JPEGTestUtil.h"
#include "bitmap/ExtJPEGImage.h"
#include "core/InterfaceFactory.h"
#include "platform/ResourceStore.h"
#include "streams/chunked/StreamBase.h"

using namespace qb;
using namespace qb::test;

namespace {

Owned<TMemoryStream> StreamOf(const std::vector<uint8_t>& bytes) {
  Owned<TMemoryStream> s = NewOwned<TMemoryStream>();
  s->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  s->Seek(0, soBeginning);
  return s;
}

bool Near(TColor32 got, TColor32 expected, int tolerance = 6) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - b) > tolerance) return false;
  }
  return true;
}

}  // namespace

TEST(ExtJPEGImageTest, ThumbnailScaleIsChosenByArea) {
  struct Case {
    int32_t w, h, tw, th, d;
  } cases[] = {
      {4000, 3000, 160, 120, 8}, {300, 200, 200, 200, 1}, {1600, 50, 100, 100, 2}, {4000, 3000, 0, 120, 1},
      {4000, 3000, 160, 0, 1},   {8, 8, 1, 1, 8},         {7, 7, 1, 1, 4},         {100, 100, 50, 50, 2},
      {100, 100, 51, 50, 1},     {65500, 65500, 65500, 65500, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseThumbnailScale(c.w, c.h, c.tw, c.th), c.d) << c.w << "x" << c.h << " for " << c.tw << "x" << c.th;
}

TEST(ExtJPEGImageTest, ThumbnailsDecodeAtTheChosenScaleAndReportTheFullSize) {
  struct Case {
    int32_t w, h, tw, th, dw, dh;
  } cases[] = {
      {4000, 3000, 160, 120, 500, 375},
      {300, 200, 200, 200, 300, 200},
      {1600, 50, 100, 100, 800, 25},
      {301, 203, 0, 0, 301, 203},
  };
  for (const Case& c : cases) {
    Owned<TExtJPEGImage> jpeg = NewOwned<TExtJPEGImage>();
    Owned<TMemoryStream> s = StreamOf(FlatJPEG(c.w, c.h));
    int32_t ow = 0, oh = 0;
    jpeg->LoadThumbnailFromStream(*s, c.tw, c.th, ow, oh);
    EXPECT_EQ(jpeg->GetWidth(), c.dw) << c.w;
    EXPECT_EQ(jpeg->GetHeight(), c.dh) << c.w;
    EXPECT_EQ(ow, c.w);
    EXPECT_EQ(oh, c.h);
  }
}

TEST(ExtJPEGImageTest, CoveringScaleKeepsBothSides) {
  // Each side on its own must keep at least the asked size (an area test would let a wide
  // picture lose height, and the player would then enlarge it again).
  struct Case {
    int32_t w, h, mw, mh, d;
  } cases[] = {
      {4000, 3000, 1920, 1080, 2}, {4000, 3000, 2304, 1296, 1}, {4000, 3000, 960, 375, 4},  {4000, 3000, 500, 375, 8},
      {4000, 3000, 501, 375, 4},   {3000, 4000, 1440, 1920, 2}, {4000, 3000, 4000, 10, 1},  {4000, 3000, 10, 3000, 1},
      {4000, 3000, 0, 0, 8},       {7, 7, 1, 1, 4},             {4001, 3001, 2000, 1500, 2}, {3999, 3000, 2000, 1500, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseCoveringScale(c.w, c.h, c.mw, c.mh), c.d) << c.w << "x" << c.h << " for " << c.mw << "x" << c.mh;
}

TEST(ExtJPEGImageTest, CoveringEighthsAreTheSmallestThatKeepBothSides) {
  // The decoder rounds each side up (Width x n / 8): an exact fit is enough, a side one pixel
  // short is not; each side counts on its own; a need the whole picture does not meet, and a
  // picture too small to reduce, decode in full; no need at all takes the smallest scale.
  struct Case {
    int32_t w, h, mw, mh, n;
  } cases[] = {
      {4000, 2250, 2304, 1296, 5},  // a photograph on a 2304 x 1296 screen: 2500 x 1407
      {4000, 3000, 2000, 1500, 4},  // exactly half
      {4000, 3000, 2001, 1500, 5},  // one pixel more
      {4000, 3000, 500, 375, 1},    // exactly an eighth
      {801, 601, 101, 76, 1},       // 100.1 x 75.1 decode as 101 x 76
      {801, 601, 102, 76, 2},
      {4000, 1000, 100, 900, 8},    // the height decides
      {3000, 4000, 1440, 1920, 4},  // upright
      {4000, 3000, 3500, 0, 7},     // one side asked for
      {4000, 3000, 4001, 10, 8},    // more than the picture has
      {800, 600, 900, 700, 8},
      {4000, 3000, 0, 0, 1},  // nothing needed
      {4000, 3000, -5, -1, 1},
      {7, 7, 1, 1, 1},  // a side of less than eight pixels still has one
      {0, 0, 1, 1, 8},  // an empty picture
      {65500, 65500, 65500, 65500, 8},
      {65500, 65500, 57313, 57313, 7},  // 57312.5 rounded up
      {65500, 65500, 57314, 57314, 8},
  };
  for (const Case& c : cases) {
    const TJPEGScale s = ChooseCoveringEighths(c.w, c.h, c.mw, c.mh);
    EXPECT_EQ(s.Num, c.n) << c.w << "x" << c.h << " for " << c.mw << "x" << c.mh;
    EXPECT_EQ(s.Denom, 8) << c.w << "x" << c.h << " for " << c.mw << "x" << c.mh;
  }
}

TEST(ExtJPEGImageTest, DecodingIntoABitmapAtEighthsAndOtherScales) {
  // Any n / d the decoder does (d of 1, 2, 4 or 8, n below d) decodes at that scale, each side
  // rounded up; other answers decode at full size. The full size is reported either way, and the
  // pixels are the picture's (left half red, right half dark).
  struct Case {
    int32_t w, h;
    TJPEGScale answer;
    int32_t dw, dh;
  } cases[] = {
      {400, 300, {5, 8}, 250, 188}, {401, 301, {3, 8}, 151, 113},  {400, 300, {1, 8}, 50, 38},
      {400, 300, {7, 8}, 350, 263}, {400, 300, {3, 4}, 300, 225},  {400, 300, {1, 2}, 200, 150},
      {400, 300, {8, 8}, 400, 300}, {400, 300, {9, 8}, 400, 300},  {400, 300, {2, 3}, 400, 300},
      {400, 300, {0, 8}, 400, 300}, {400, 300, {-1, 8}, 400, 300}, {400, 300, {3, 16}, 400, 300},
      {400, 300, {5, 4}, 400, 300}, {400, 300, {1, 1}, 400, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.answer.Num << "/" << c.answer.Denom);
    const std::vector<uint8_t> data =
        EncodeJPEG(c.w, c.h, 3, [](int x, int, int ch) { return uint8_t(ch == 0 ? (x < 200 ? 250 : 5) : 40); });
    Ref<IBitmap32> bitmap = MakeBitmap(1, 1, {0});
    int32_t ow = 0, oh = 0;
    TExtJPEGImage::LoadScaledInto(
        data.data(), data.size(), [&](int32_t, int32_t) { return c.answer; }, *bitmap, ow, oh);
    EXPECT_EQ(ow, c.w);
    EXPECT_EQ(oh, c.h);
    ASSERT_EQ(bitmap->GetWidth(), c.dw);
    ASSERT_EQ(bitmap->GetHeight(), c.dh);
    const std::vector<TColor32> pixels = Pixels(bitmap.get());
    const TColor32 left = pixels[static_cast<std::size_t>(c.dh / 2) * c.dw + 1];
    const TColor32 right = pixels[static_cast<std::size_t>(c.dh / 2) * c.dw + c.dw - 2];
    EXPECT_EQ(left >> 24, 0xFFu);
    EXPECT_GT((left >> 16) & 0xFF, 230u);
    EXPECT_LT((right >> 16) & 0xFF, 25u);
  }
}

TEST(ExtJPEGImageTest, ScaledDecodeAsksForTheFullSizeAndGivesAtLeastTheAskedPixels) {
  // The chooser sees the full size before anything is decoded; its answer decides the scale, and
  // answers that are no DCT scale decode at full size. The pixels are those of the picture.
  struct Case {
    int32_t w, h, answer, dw, dh;
  } cases[] = {
      {400, 300, 2, 200, 150}, {400, 300, 8, 50, 38}, {401, 301, 4, 101, 76}, {400, 300, 3, 400, 300},
      {400, 300, 16, 400, 300}, {400, 300, 0, 400, 300},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> data =
        EncodeJPEG(c.w, c.h, 3, [](int x, int, int ch) { return uint8_t(ch == 0 ? (x < 200 ? 250 : 5) : 40); });
    Owned<TExtJPEGImage> jpeg = NewOwned<TExtJPEGImage>();
    int32_t seenW = 0, seenH = 0, ow = 0, oh = 0;
    jpeg->LoadScaledFromMemory(
        data.data(), data.size(),
        [&](int32_t W, int32_t H) {
          seenW = W, seenH = H;
          return c.answer;
        },
        ow, oh);
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(seenW, c.w);
    EXPECT_EQ(seenH, c.h);
    EXPECT_EQ(ow, c.w);
    EXPECT_EQ(oh, c.h);
    ASSERT_EQ(jpeg->GetWidth(), c.dw);
    ASSERT_EQ(jpeg->GetHeight(), c.dh);
    // Left half red, right half dark, opaque.
    const TColor32 left = jpeg->Pixels()[static_cast<std::size_t>(c.dh / 2) * c.dw + 1];
    const TColor32 right = jpeg->Pixels()[static_cast<std::size_t>(c.dh / 2) * c.dw + c.dw - 2];
    EXPECT_EQ(left >> 24, 0xFFu);
    EXPECT_GT((left >> 16) & 0xFF, 230u);
    EXPECT_LT((right >> 16) & 0xFF, 25u);
  }
  // Damaged bytes raise before the chooser is asked, and the picture stays as it was.
  Owned<TExtJPEGImage> jpeg = NewOwned<TExtJPEGImage>();
  const std::vector<uint8_t> good = FlatJPEG(64, 32);
  int32_t ow = 0, oh = 0;
  jpeg->LoadScaledFromMemory(good.data(), good.size(), nullptr, ow, oh);
  ASSERT_EQ(jpeg->GetWidth(), 64);
  std::vector<uint8_t> damaged(good.begin(), good.begin() + 20);
  bool asked = false;
  EXPECT_THROW(jpeg->LoadScaledFromMemory(
                   damaged.data(), damaged.size(), [&](int32_t, int32_t) {
                     asked = true;
                     return 2;
                   }, ow, oh),
               EInvalidGraphic);
  EXPECT_FALSE(asked);
  EXPECT_EQ(jpeg->GetWidth(), 64);
  EXPECT_EQ(jpeg->GetHeight(), 32);
}

TEST(ExtJPEGImageTest, DecodingIntoABitmapWritesEveryPixelAsTheImageDecodeDoes) {
  // Colour, grey and CMYK pictures at several scales: the bitmap's rows get exactly the pixels
  // the image's own decode gives, all of them (the bitmap starts with junk at the decoded size,
  // so a row or pixel left out shows), and the full size is reported.
  struct Case {
    int components, w, h, answer;
  } cases[] = {{3, 37, 21, 1}, {3, 64, 48, 2}, {1, 40, 24, 1}, {1, 41, 23, 4}, {4, 24, 16, 1}, {4, 48, 32, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.components << " components " << c.w << "x" << c.h << " / " << c.answer);
    const std::vector<uint8_t> data = EncodeJPEG(c.w, c.h, c.components, [](int x, int y, int ch) {
      return static_cast<uint8_t>(x * 7 + y * 3 + ch * 50);
    });
    const auto choose = [&](int32_t, int32_t) { return c.answer; };
    Owned<TExtJPEGImage> jpeg = NewOwned<TExtJPEGImage>();
    int32_t ow = 0, oh = 0;
    jpeg->LoadScaledFromMemory(data.data(), data.size(), choose, ow, oh);
    const int32_t dw = jpeg->GetWidth(), dh = jpeg->GetHeight();
    Ref<IBitmap32> bitmap = Filled(dw, dh, 0x12345678u);
    int32_t iw = 0, ih = 0;
    TExtJPEGImage::LoadScaledInto(data.data(), data.size(), choose, *bitmap, iw, ih);
    EXPECT_EQ(iw, c.w);
    EXPECT_EQ(ih, c.h);
    ASSERT_EQ(bitmap->GetWidth(), dw);
    ASSERT_EQ(bitmap->GetHeight(), dh);
    EXPECT_EQ(Pixels(bitmap.get()), jpeg->Pixels());
    // Into a bitmap of another size: it takes the decoded size.
    Ref<IBitmap32> other = MakeBitmap(1, 1, {0});
    TExtJPEGImage::LoadScaledInto(data.data(), data.size(), choose, *other, iw, ih);
    EXPECT_EQ(Pixels(other.get()), jpeg->Pixels());
  }
  // Damaged and truncated bytes raise.
  const std::vector<uint8_t> good = FlatJPEG(64, 32);
  for (size_t keep : {size_t(0), size_t(20), good.size() / 3}) {
    const std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(keep));
    Ref<IBitmap32> bitmap = MakeBitmap(1, 1, {0});
    int32_t ow = 0, oh = 0;
    EXPECT_THROW(TExtJPEGImage::LoadScaledInto(cut.data(), cut.size(), nullptr, *bitmap, ow, oh), EInvalidGraphic)
        << keep << " bytes";
  }
}

TEST(ExtJPEGImageTest, ColourGreyAndCMYKGiveOpaqueRGB) {
  // Colour: red on the left half, blue on the right (8-pixel blocks keep the colours flat).
  auto rgb = EncodeJPEG(32, 16, 3, [](int x, int, int c) -> uint8_t {
    const uint8_t red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
    return x < 16 ? red[c] : blue[c];
  });
  Owned<TExtJPEGImage> jpeg = NewOwned<TExtJPEGImage>();
  Owned<TMemoryStream> s = StreamOf(rgb);
  jpeg->LoadFromStream(*s);
  ASSERT_EQ(jpeg->GetWidth(), 32);
  Ref<IBitmap32> bitmap = MakeBitmap(1, 1, {0});
  jpeg->AssignTo(bitmap.get());
  ASSERT_EQ(bitmap->GetWidth(), 32);
  ASSERT_EQ(bitmap->GetHeight(), 16);
  EXPECT_TRUE(Near(bitmap->GetScanLine(3)[2], 0xFFFF0000)) << std::hex << bitmap->GetScanLine(3)[2];
  EXPECT_TRUE(Near(bitmap->GetScanLine(12)[29], 0xFF0000FF)) << std::hex << bitmap->GetScanLine(12)[29];
  for (TColor32 p : Pixels(bitmap.get())) ASSERT_EQ(AlphaComponent(p), 255);

  s = StreamOf(FlatJPEG(9, 9, 77));
  jpeg->LoadFromStream(*s);
  for (TColor32 p : jpeg->Pixels()) ASSERT_EQ(p, 0xFF4D4D4Du);

  // CMYK: without the Adobe segment the stored values are ink; with it they are inverted ink.
  struct Case {
    uint8_t c, m, y, k;
    bool adobe;
    TColor32 expected;
  } cases[] = {
      {0, 0, 0, 0, false, 0xFFFFFFFF},       // no ink: white
      {0, 0, 0, 255, false, 0xFF000000},     // full black ink
      {0, 255, 255, 0, false, 0xFFFF0000},   // magenta + yellow: red
      {255, 255, 255, 255, true, 0xFFFFFFFF},  // inverted: no ink
      {255, 0, 0, 255, true, 0xFFFF0000},    // inverted: magenta + yellow
      {255, 255, 255, 0, true, 0xFF000000},  // inverted: full black
  };
  for (const Case& c : cases) {
    const uint8_t v[4] = {c.c, c.m, c.y, c.k};
    s = StreamOf(EncodeJPEG(16, 16, 4, [&](int, int, int ch) { return v[ch]; }, c.adobe));
    jpeg->LoadFromStream(*s);
    ASSERT_EQ(jpeg->GetWidth(), 16);
    EXPECT_TRUE(Near(jpeg->Pixels()[40], c.expected)) << std::hex << jpeg->Pixels()[40] << " for " << c.expected;
  }
}

TEST(ExtJPEGImageTest, DamagedOrTruncatedDataRaisesAndKeepsThePicture) {
  auto good = EncodeJPEG(64, 48, 3, [](int x, int y, int c) { return static_cast<uint8_t>(x * 3 + y * 5 + c * 40); });
  Owned<TExtJPEGImage> jpeg = NewOwned<TExtJPEGImage>();
  Owned<TMemoryStream> s = StreamOf(FlatJPEG(5, 4));
  jpeg->LoadFromStream(*s);
  const std::vector<TColor32> before = jpeg->Pixels();

  std::vector<std::vector<uint8_t>> bad;
  bad.push_back({});                                              // nothing
  bad.push_back({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});  // another format
  bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));  // truncated
  bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 20));              // header cut
  auto sofZero = good;                                            // a frame of width 0
  for (std::size_t i = 0; i + 9 < sofZero.size(); ++i)
    if (sofZero[i] == 0xFF && sofZero[i + 1] == 0xC0) {
      sofZero[i + 7] = 0;
      sofZero[i + 8] = 0;
      break;
    }
  bad.push_back(sofZero);
  for (const auto& bytes : bad) {
    s = StreamOf(bytes);
    EXPECT_THROW(jpeg->LoadFromStream(*s), EInvalidGraphic) << bytes.size();
    int32_t ow = -1, oh = -1;
    s = StreamOf(bytes);
    EXPECT_THROW(jpeg->LoadThumbnailFromStream(*s, 10, 10, ow, oh), EInvalidGraphic);
    EXPECT_EQ(ow, -1);
    EXPECT_EQ(jpeg->GetWidth(), 5);
    EXPECT_EQ(jpeg->Pixels(), before);
  }
  int32_t w = 0, h = 0;
  EXPECT_TRUE(ReadJPEGImageSize(good.data(), good.size(), w, h));
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_FALSE(ReadJPEGImageSize(good.data(), 10, w, h));
}

// Arithmetic coding can describe flat blocks in almost no bits, so a few hundred bytes may claim
// 65000 x 65000 pixels. A progressive picture keeps every coefficient until its last scan (its
// buffers alone would take gigabytes), and a full decode of any such picture gives 16 GB of
// pixels: both are refused with a message of their own before that memory is taken. Arithmetic-
// coded buffers are also bounded by the data (1 KB per byte, at least 16 MB): 8000 x 8000 in a few
// hundred bytes would take some 200 MB of coefficients.
TEST(ExtJPEGImageTest, PicturesNeedingTooMuchMemoryAreRefused) {
  const auto pixel = [](int x, int y, int c) { return static_cast<uint8_t>(x * 7 + y * 3 + c * 50); };
  struct Case {
    bool Progressive;
    uint8_t FrameMarker;
    bool Thumbnail;
    uint16_t Side;
  };
  for (const Case c : {Case{true, 0xCA, false, 65000}, Case{true, 0xCA, true, 65000}, Case{false, 0xC9, false, 65000},
                       Case{true, 0xCA, false, 8000}}) {
    SCOPED_TRACE(testing::Message() << "progressive " << c.Progressive << " thumbnail " << c.Thumbnail << " side "
                                    << c.Side);
    const std::vector<uint8_t> small = EncodeJPEG(32, 24, 3, pixel, true, 90, c.Progressive, true);
    Owned<TExtJPEGImage> jpeg = NewOwned<TExtJPEGImage>();
    Owned<TMemoryStream> s = StreamOf(small);
    jpeg->LoadFromStream(*s);
    ASSERT_EQ(jpeg->GetWidth(), 32);
    const std::vector<TColor32> before = jpeg->Pixels();

    std::vector<uint8_t> huge = small;
    bool patched = false;
    for (std::size_t i = 0; i + 9 < huge.size() && !patched; ++i)
      if (huge[i] == 0xFF && huge[i + 1] == c.FrameMarker) {  // the arithmetic-coded frame
        huge[i + 5] = huge[i + 7] = static_cast<uint8_t>(c.Side >> 8);  // height and width
        huge[i + 6] = huge[i + 8] = static_cast<uint8_t>(c.Side & 0xFF);
        patched = true;
      }
    ASSERT_TRUE(patched);
    s = StreamOf(huge);
    int32_t ow = -1, oh = -1;
    try {
      if (c.Thumbnail)
        jpeg->LoadThumbnailFromStream(*s, 100, 100, ow, oh);
      else
        jpeg->LoadFromStream(*s);
      ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), "JPEG-Bild braucht zu viel Arbeitsspeicher");
    }
    EXPECT_EQ(ow, -1);
    EXPECT_EQ(jpeg->Pixels(), before);
  }
}

TEST(ExtJPEGImageTest, RegisteredForItsExtensionsAndOfferedByTheFactory) {
  UnitScope units{&InterfaceFactoryUnit, &BitmapUnit, &FileFormatListUnit, &ExtJPEGImageUnit};
  Ref<IFileFormatList> formats = CreateInterfaceOf<IFileFormatList>();
  for (const char* ext : {".jpg", ".JPG", "jpeg", ".Jfif", ".jpe"})
    EXPECT_EQ(formats->GraphicFromExtension(ext), &TExtJPEGImage::StaticClass()) << ext;
  EXPECT_EQ(formats->GetDescription("jpeg"), "JPEG Bilder");
  EXPECT_EQ(formats->GetDescription("jfif"), "JFIF Bilder");

  Ref<IExtJPEGImage> jpeg = CreateInterfaceOf<IExtJPEGImage>();
  Owned<TMemoryStream> s = StreamOf(FlatJPEG(400, 300));
  int32_t ow = 0, oh = 0;
  jpeg->LoadThumbnailFromStream(*s, 100, 75, ow, oh);
  EXPECT_EQ(jpeg->GetWidth(), 100);
  EXPECT_EQ(ow, 400);
  Ref<IBitmap32> bitmap = CreateInterfaceOf<IBitmap32>();
  jpeg->AssignTo(bitmap.get());
  EXPECT_EQ(bitmap->GetHeight(), 75);
}

TEST(ExtJPEGImageTest, LoadsFromModuleResources) {
  static const std::vector<uint8_t> bytes = FlatJPEG(12, 7, 40);
  const TModuleHandle module = 0x5EED;
  platform::ResourceStore::Instance().Add(module, platform::RT_RCDATA, "MASKE", bytes.data(), bytes.size());
  platform::ResourceStore::Instance().Add(module, platform::RT_RCDATA, "4711", bytes.data(), bytes.size());
  Owned<TExtJPEGImage> jpeg = NewOwned<TExtJPEGImage>();
  jpeg->LoadFromResourceName(module, "MASKE");
  EXPECT_EQ(jpeg->GetWidth(), 12);
  jpeg->LoadFromResourceID(module, 4711);
  EXPECT_EQ(jpeg->GetHeight(), 7);
  EXPECT_THROW(jpeg->LoadFromResourceName(module, "FEHLT"), EInvalidGraphic);
  EXPECT_EQ(jpeg->GetHeight(), 7);
  platform::ResourceStore::Instance().Clear(module);
}

// Damage inside the coded data does not stop a decode: the decoder only warns and gives grey or
// garbled blocks. The check tells such pictures from intact ones of every kind.
TEST(ExtJPEGImageTest, DamageThatStillDecodesIsToldFromIntactPictures) {
  const auto noise = [](int x, int y, int c) { return static_cast<uint8_t>(x * 37 + y * 91 + c * 53 + (x * y) % 17); };
  const auto good = EncodeJPEG(256, 192, 3, noise);
  // The coded data: from the end of the scan header to the end marker.
  std::size_t scan = 0;
  for (std::size_t i = 0; i + 3 < good.size(); ++i)
    if (good[i] == 0xFF && good[i + 1] == 0xDA) {
      scan = i + 2 + (std::size_t{good[i + 2]} << 8 | good[i + 3]);
      break;
    }
  ASSERT_GT(scan, 0u);
  const std::size_t end = good.size() - 2, middle = (scan + end) / 2;
  ASSERT_GT(end - scan, 4000u);
  using Bytes = std::vector<uint8_t>;
  const auto with = [&](std::size_t At, std::size_t Remove, const Bytes& Insert) {
    Bytes b(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(At));
    b.insert(b.end(), Insert.begin(), Insert.end());
    b.insert(b.end(), good.begin() + static_cast<std::ptrdiff_t>(At + Remove), good.end());
    return b;
  };
  const struct {
    const char* What;
    Bytes Data;
    bool Intact;
    bool PlainDecodeRaises;
  } cases[] = {
      {"colour", good, true, false},
      {"grey", EncodeJPEG(200, 150, 1, noise), true, false},
      {"CMYK", EncodeJPEG(120, 90, 4, noise), true, false},
      {"progressive", EncodeJPEG(256, 192, 3, noise, true, 90, true), true, false},
      {"an end marker inside the coded data", with(middle, 0, {0xFF, 0xD9}), false, false},
      {"bytes left over before the end marker", with(end, 0, Bytes(40, 0x55)), false, false},
      {"coded data cut out", with(middle, 300, {}), false, false},
      {"cut off", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(middle)), false, true},
      {"another format", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, false, true},
      {"nothing", Bytes{}, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JPEGDecodesWithoutDamage(c.Data.data(), c.Data.size()), c.Intact) << c.What;
    Owned<TExtJPEGImage> jpeg = NewOwned<TExtJPEGImage>();
    Owned<TMemoryStream> s = StreamOf(c.Data);
    if (c.PlainDecodeRaises)
      EXPECT_THROW(jpeg->LoadFromStream(*s), EInvalidGraphic) << c.What;
    else
      EXPECT_NO_THROW(jpeg->LoadFromStream(*s)) << c.What;
  }
}
