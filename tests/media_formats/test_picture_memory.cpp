// Sound pictures that do not load because the memory runs out are refused with that reason, not
// as damaged: under an address-space limit a valid 8000 x 6000 picture was called "damaged or of
// an unknown format". The program's allocations above a size fail here (common/FailingAllocations.h),
// as a limit strikes the pixel store of a large picture. A decode whose work was abandoned stops.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "../bitmap/JPEGTestUtil.h"
#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"
#include "bitmap/ExtJPEGImage.h"
#include "common/FailingAllocations.h"
#include "common/TempFolders.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "platform/Threads.h"
#include "media/formats/PicFormatPlugins.h"
#include "media/formats/PictureDecoders.h"
#include "streams/chunked/Streams.h"

QB_DEFINE_FAILING_GLOBAL_NEW

namespace test_picture_memory {

using namespace qb;
using qb::test::TFailingAllocations;

namespace {

using Bytes = std::vector<uint8_t>;

// Every picture is 512 x 512: 1 MB of pixels, four times what the allocations may take.
constexpr int kSide = 512;
constexpr std::size_t kLargestAllowed = 256 * 1024;

uint8_t Grey(int X, int Y) { return static_cast<uint8_t>((X * 7 + Y * 3) & 0xFF); }

void PutLe(Bytes& D, uint32_t V, int N) {
  for (int i = 0; i < N; ++i) D.push_back(static_cast<uint8_t>(V >> (8 * i)));
}
void PutBe(Bytes& D, uint32_t V, int N) {
  for (int i = N - 1; i >= 0; --i) D.push_back(static_cast<uint8_t>(V >> (8 * i)));
}

void PngWriteTo(png_structp Png, png_bytep Data, png_size_t N) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(Png));
  out->insert(out->end(), Data, Data + N);
}
void PngFlushNothing(png_structp) {}

Bytes GreyPNG() {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, &PngWriteTo, &PngFlushNothing);
  png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  Bytes row(kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) row[static_cast<std::size_t>(x)] = Grey(x, y);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes GreyTIFF() {
  test::TempDir dir("tiff-memory");
  const std::string path = dir / "grey.tif";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kSide);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kSide);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
  Bytes row(kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) row[static_cast<std::size_t>(x)] = Grey(x, y);
    TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
  }
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

int GifWriteTo(GifFileType* G, const GifByteType* Data, int N) {
  static_cast<Bytes*>(G->UserData)->insert(static_cast<Bytes*>(G->UserData)->end(), Data, Data + N);
  return N;
}

Bytes GreyGIF() {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, &GifWriteTo, &error);
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i)
    colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(i), static_cast<GifByteType>(i)};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifPutScreenDesc(gif, kSide, kSide, 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, kSide, kSide, false, nullptr);
  std::vector<GifPixelType> row(kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) row[static_cast<std::size_t>(x)] = Grey(x, y);
    EGifPutLine(gif, row.data(), kSide);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

Bytes GreyWebP() {
  Bytes bgra(static_cast<std::size_t>(kSide) * kSide * 4);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      for (int c = 0; c < 4; ++c) bgra[static_cast<std::size_t>((y * kSide + x) * 4 + c)] = c == 3 ? 255 : Grey(x, y);
  uint8_t* data = nullptr;
  const size_t n = WebPEncodeLosslessBGRA(bgra.data(), kSide, kSide, kSide * 4, &data);
  Bytes out(data, data + n);
  WebPFree(data);
  return out;
}

// 24-bit Windows bitmap, rows bottom-up (kSide * 3 is a multiple of 4: no padding).
Bytes GreyBMP() {
  Bytes d = {'B', 'M'};
  const uint32_t pixels = kSide * kSide * 3;
  PutLe(d, 54 + pixels, 4);
  PutLe(d, 0, 4);
  PutLe(d, 54, 4);
  PutLe(d, 40, 4);
  PutLe(d, kSide, 4);
  PutLe(d, kSide, 4);
  PutLe(d, 1, 2);
  PutLe(d, 24, 2);
  PutLe(d, 0, 4);
  PutLe(d, pixels, 4);
  PutLe(d, 2835, 4);
  PutLe(d, 2835, 4);
  PutLe(d, 0, 4);
  PutLe(d, 0, 4);
  for (int y = kSide - 1; y >= 0; --y)
    for (int x = 0; x < kSide; ++x) d.insert(d.end(), 3, Grey(x, y));
  return d;
}

// Uncompressed 24-bit Targa, rows top-down (descriptor bit 5).
Bytes GreyTGA() {
  Bytes d = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  PutLe(d, kSide, 2);
  PutLe(d, kSide, 2);
  d.insert(d.end(), {24, 0x20});
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) d.insert(d.end(), 3, Grey(x, y));
  return d;
}

// A raw Photoshop picture of three 8-bit channels.
Bytes GreyPSD() {
  Bytes d = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
  PutBe(d, kSide, 4);
  PutBe(d, kSide, 4);
  PutBe(d, 8, 2);
  PutBe(d, 3, 2);                              // RGB
  for (int i = 0; i < 3; ++i) PutBe(d, 0, 4);  // colour mode data, resources, layers: none
  PutBe(d, 0, 2);                              // raw
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) d.push_back(Grey(x, y));
  return d;
}

template <class G>
std::function<int32_t(const Bytes&)> With() {
  return [](const Bytes& B) {
    Owned<G> g = NewOwned<G>();
    g->LoadFromMemory(B.data(), B.size());
    return g->GetWidth();
  };
}

int32_t DecodeJPEG(const Bytes& B) {
  Owned<TExtJPEGImage> g = NewOwned<TExtJPEGImage>();
  int32_t w = 0, h = 0;
  g->LoadFromMemory(B.data(), B.size(), 0, 0, w, h);
  return g->GetWidth();
}

}  // namespace

// Each decoder stops with EWorkAbandoned when the work it runs in was abandoned (a closing window
// does not wait for a picture nobody will see), and decodes the same picture when it was not.
TEST(PictureMemory, ADecodeWhoseWorkWasAbandonedStopsWithThatReason) {
  const struct {
    const char* Name;
    Bytes File;
    std::function<int32_t(const Bytes&)> Decode;
  } cases[] = {
      {"png", GreyPNG(), With<TPNGGraphic>()},
      {"tiff", GreyTIFF(), With<TTIFFGraphic>()},
      {"bmp", GreyBMP(), With<TBMPGraphic>()},
      {"psd", GreyPSD(), With<TPSDGraphic>()},
      {"jpeg", test::EncodeJPEG(kSide, kSide, 1, [](int x, int y, int) { return Grey(x, y); }), &DecodeJPEG},
  };
  std::atomic<bool> abandoned{false};
  TAbandonScope scope(abandoned);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    abandoned = false;
    EXPECT_EQ(c.Decode(c.File), kSide);
    abandoned = true;
    EXPECT_THROW(c.Decode(c.File), EWorkAbandoned);
  }
}

// Each decoder, given a sound picture whose pixels do not fit into what may be allocated, raises
// EPictureOutOfMemory with the text that says so; the same picture loads once the memory is there.
TEST(PictureMemory, APictureForWhichTheMemoryRunsOutIsNotCalledDamaged) {
  const struct {
    const char* Name;
    Bytes File;
    std::function<int32_t(const Bytes&)> Decode;
  } cases[] = {
      {"png", GreyPNG(), With<TPNGGraphic>()},
      {"tiff", GreyTIFF(), With<TTIFFGraphic>()},
      {"gif", GreyGIF(), With<TGIFGraphic>()},
      {"webp", GreyWebP(), With<TWebPGraphic>()},
      {"bmp", GreyBMP(), With<TBMPGraphic>()},
      {"tga", GreyTGA(), With<TTGAGraphic>()},
      {"psd", GreyPSD(), With<TPSDGraphic>()},
      {"jpeg", test::EncodeJPEG(kSide, kSide, 1, [](int x, int y, int) { return Grey(x, y); }), &DecodeJPEG},
  };
  const std::string reason = LoadResString(SPictureOutOfMemory);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Decode(c.File), kSide);
    std::string message;
    int64_t failures = 0;
    try {
      TFailingAllocations limit(kLargestAllowed);
      try {
        c.Decode(c.File);
        ADD_FAILURE() << "decoded with allocations of at most " << kLargestAllowed << " bytes";
      } catch (...) {
        failures = limit.Failures();
        throw;
      }
    } catch (const EPictureOutOfMemory& e) {
      message = e.Message();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "another error: " << e.what();
    }
    EXPECT_GT(failures, 0);
    EXPECT_EQ(message, reason);
  }
}

// Loading through the bitmap and its registry of formats keeps the reason: the picture is not
// called unreadable.
TEST(PictureMemory, TheBitmapLoaderKeepsTheReason) {
  UnitScope units{&InterfaceFactoryUnit, &BitmapUnit, &FileFormatListUnit, &PictureDecodersUnit};
  const Bytes png = GreyPNG();
  TMemoryStream stream;
  stream.WriteBuffer(png.data(), static_cast<int32_t>(png.size()));
  Owned<TBitmap32> bitmap(New<TBitmap32>());
  stream.SetPosition(0);
  ASSERT_TRUE(LoadBitmap32FromStream(bitmap.get(), stream, "picture.png"));
  ASSERT_EQ(bitmap->GetWidth(), kSide);
  Owned<TBitmap32> other(New<TBitmap32>());
  stream.SetPosition(0);
  bool raised = false;
  {
    TFailingAllocations limit(kLargestAllowed);
    try {
      LoadBitmap32FromStream(other.get(), stream, "picture.png");
    } catch (const EPictureOutOfMemory&) {
      raised = true;
    }
  }
  EXPECT_TRUE(raised);
  EXPECT_EQ(other->GetWidth(), 0);
}

}  // namespace test_picture_memory
