#include <gtest/gtest.h>

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bitmap/Bitmap32.h"
#include "bitmap/ExtJPEGImage.h"
#include "core/InterfaceFactory.h"
#include "media/formats/PictureDecoders.h"
#include "streams/chunked/StreamBase.h"
#include "../fuzz/PictureDecodersHarness.h"
#include "common/DamagedInputs.h"

namespace test_picture_decoders {

using namespace qb;

namespace {

using Bytes = std::vector<uint8_t>;
using Pixels = std::vector<uint32_t>;

constexpr uint32_t ARGB(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

void Put16(Bytes& d, uint32_t v) {
  d.push_back(static_cast<uint8_t>(v));
  d.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& d, uint32_t v) {
  Put16(d, v & 0xFFFF);
  Put16(d, v >> 16);
}
void Put16BE(Bytes& d, uint32_t v) {
  d.push_back(static_cast<uint8_t>(v >> 8));
  d.push_back(static_cast<uint8_t>(v));
}
void Put32BE(Bytes& d, uint32_t v) {
  Put16BE(d, v >> 16);
  Put16BE(d, v & 0xFFFF);
}

// --- PNG through libpng's low-level writer (palette with tRNS, 16-bit RGB) ---
void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void PngFlush(png_structp) {}

Bytes PalettePNG() {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, &PngWrite, &PngFlush);
  png_set_IHDR(png, info, 3, 2, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[3] = {{255, 0, 0}, {0, 255, 0}, {10, 20, 30}};
  png_set_PLTE(png, info, palette, 3);
  png_byte alpha[3] = {255, 128, 0};
  png_set_tRNS(png, info, alpha, 3, nullptr);
  png_write_info(png, info);
  png_byte rows[2][3] = {{0, 1, 2}, {2, 1, 0}};
  for (auto& r : rows) png_write_row(png, r);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes SixteenBitPNG() {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, &PngWrite, &PngFlush);
  png_set_IHDR(png, info, 2, 1, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Big-endian 16-bit samples: 0xFFFF, 0x8080 (-> 0x80), 0x0000 and 0x1234 (-> 0x12).
  png_byte row[12] = {0xFF, 0xFF, 0x80, 0x80, 0x00, 0x00, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34};
  png_write_row(png, row);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// --- GIF through giflib: 3 x 2 frame at (1, 0) on a 4 x 2 screen, index 1 transparent ---
int GifWrite(GifFileType* g, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(g->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

Bytes TransparentGIF(bool Interlace) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, &GifWrite, &error);
  GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {1, 2, 3}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, 4, 2, 2, 0, map);
  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
  gcb.TransparentColor = 1;
  GifByteType ext[4];
  const size_t n = EGifGCBToExtension(&gcb, ext);
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
  EGifPutImageDesc(gif, 1, 0, 3, 2, Interlace, nullptr);
  GifPixelType rows[2][3] = {{0, 1, 2}, {3, 0, 1}};
  for (auto& r : rows) EGifPutLine(gif, r, 3);  // two rows: interlaced order equals plain order
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// --- TIFF through libtiff: RGBA with unassociated alpha, written to a file and read back ---
Bytes RgbaTIFF() {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / ("qb_formats_" + std::to_string(::getpid()) + ".tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  uint8_t rows[2][8] = {{255, 0, 0, 255, 0, 255, 0, 128}, {0, 0, 255, 255, 10, 20, 30, 0}};
  for (uint32_t y = 0; y < 2; ++y) TIFFWriteScanline(tif, rows[y], y, 0);
  TIFFClose(tif);
  std::ifstream f(path, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return b;
}

Bytes LosslessWebP() {
  const uint8_t bgra[2 * 2 * 4] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 30, 20, 10, 200};
  uint8_t* data = nullptr;
  const size_t n = WebPEncodeLosslessBGRA(bgra, 2, 2, 8, &data);
  Bytes b(data, data + n);
  WebPFree(data);
  return b;
}

// A Windows bitmap 2 x 2: 24 bits (rows padded to 4 bytes) or 32 bits, bottom-up.
Bytes WindowsBMP(int Bits) {
  const uint32_t rowBytes = Bits == 24 ? 8 : 8;
  Bytes d = {'B', 'M'};
  Put32(d, 54 + rowBytes * 2);
  Put32(d, 0);
  Put32(d, 54);
  Put32(d, 40);
  Put32(d, 2);
  Put32(d, 2);
  Put16(d, 1);
  Put16(d, static_cast<uint32_t>(Bits));
  for (int i = 0; i < 6; ++i) Put32(d, 0);
  // Bottom row first: blue, white; then the top row: red, green.
  const uint8_t bottom[2][3] = {{255, 0, 0}, {255, 255, 255}}, top[2][3] = {{0, 0, 255}, {0, 255, 0}};
  for (const auto* row : {bottom, top}) {
    for (int x = 0; x < 2; ++x) {
      d.insert(d.end(), row[x], row[x] + 3);
      if (Bits == 32) d.push_back(255);
    }
    if (Bits == 24) d.insert(d.end(), {0, 0});
  }
  return d;
}

// Targa type 10 (run-length), 32 bits, top-down: a run of two reds, then a raw green and blue.
Bytes RleTGA() {
  Bytes d = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put16(d, 2);
  Put16(d, 2);
  d.push_back(32);
  d.push_back(0x28);
  d.insert(d.end(), {0x81, 0, 0, 255, 255});                      // run of 2
  d.insert(d.end(), {0x01, 0, 255, 0, 255, 255, 0, 0, 128});      // 2 raw
  return d;
}

// A Photoshop picture 2 x 1, RGB, 8 bits, raw planes.
Bytes RawPSD() {
  Bytes d = {'8', 'B', 'P', 'S'};
  Put16BE(d, 1);
  d.insert(d.end(), 6, 0);
  Put16BE(d, 3);
  Put32BE(d, 1);
  Put32BE(d, 2);
  Put16BE(d, 8);
  Put16BE(d, 3);
  Put32BE(d, 0);
  Put32BE(d, 0);
  Put32BE(d, 0);
  Put16BE(d, 0);
  d.insert(d.end(), {255, 0, /*G*/ 0, 128, /*B*/ 10, 255});
  return d;
}

template <class G>
Pixels Decode(const Bytes& Data, int32_t ExpectW, int32_t ExpectH) {
  Owned<G> g = NewOwned<G>();
  g->LoadFromMemory(Data.data(), Data.size());
  EXPECT_EQ(g->GetWidth(), ExpectW);
  EXPECT_EQ(g->GetHeight(), ExpectH);
  return g->Pixels();
}

}  // namespace

TEST(PictureDecodersTest, EachDecoderGivesTheFixturesPixels) {
  EXPECT_EQ(Decode<TPNGGraphic>(PalettePNG(), 3, 2),
            (Pixels{ARGB(255, 255, 0, 0), ARGB(128, 0, 255, 0), ARGB(0, 10, 20, 30), ARGB(0, 10, 20, 30),
                    ARGB(128, 0, 255, 0), ARGB(255, 255, 0, 0)}));
  EXPECT_EQ(Decode<TPNGGraphic>(SixteenBitPNG(), 2, 1), (Pixels{ARGB(255, 255, 0x80, 0), ARGB(255, 0x12, 0x12, 0x12)}));
  for (bool interlace : {false, true})
    EXPECT_EQ(Decode<TGIFGraphic>(TransparentGIF(interlace), 4, 2),
              (Pixels{0, ARGB(255, 255, 0, 0), 0, ARGB(255, 0, 0, 255), 0, ARGB(255, 1, 2, 3), ARGB(255, 255, 0, 0), 0}))
        << interlace;
  // Unassociated alpha is read as stored: even the colour under alpha 0 comes back.
  EXPECT_EQ(Decode<TTIFFGraphic>(RgbaTIFF(), 2, 2),
            (Pixels{ARGB(255, 255, 0, 0), ARGB(128, 0, 255, 0), ARGB(255, 0, 0, 255), ARGB(0, 10, 20, 30)}));
  EXPECT_EQ(Decode<TWebPGraphic>(LosslessWebP(), 2, 2),
            (Pixels{ARGB(255, 255, 0, 0), ARGB(255, 0, 255, 0), ARGB(255, 0, 0, 255), ARGB(200, 10, 20, 30)}));
  for (int bits : {24, 32})
    EXPECT_EQ(Decode<TBMPGraphic>(WindowsBMP(bits), 2, 2),
              (Pixels{ARGB(255, 255, 0, 0), ARGB(255, 0, 255, 0), ARGB(255, 0, 0, 255), ARGB(255, 255, 255, 255)}))
        << bits;
  EXPECT_EQ(Decode<TTGAGraphic>(RleTGA(), 2, 2),
            (Pixels{ARGB(255, 255, 0, 0), ARGB(255, 255, 0, 0), ARGB(255, 0, 255, 0), ARGB(128, 0, 0, 255)}));
  EXPECT_EQ(Decode<TPSDGraphic>(RawPSD(), 2, 1), (Pixels{ARGB(255, 255, 0, 10), ARGB(255, 0, 128, 255)}));
}

// A TIFF of 256 x 300 pixels whose stored row y's pixel x is grey (x * 3 + y * 7) & 255, with a
// compression whose stored bytes give no bound on the rows they decode to (the decoder reads such
// a picture row by row before it decodes it). JPEG stores it as subsampled YCbCr.
Bytes UnboundTIFF(uint16_t Compression, uint16_t Orientation, uint32_t RowsPerStrip) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / ("qb_unbound_" + std::to_string(::getpid()) + ".tif");
  const bool jpeg = Compression == COMPRESSION_JPEG;
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 256);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 300);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, jpeg ? 3 : 1);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, Compression);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, Orientation);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, RowsPerStrip);
  if (jpeg) {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
  } else {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  }
  uint8_t row[256 * 3];
  for (uint32_t y = 0; y < 300; ++y) {
    for (uint32_t x = 0; x < 256; ++x)
      for (int c = 0; c < (jpeg ? 3 : 1); ++c) row[x * (jpeg ? 3 : 1) + c] = static_cast<uint8_t>(x * 3 + y * 7);
    TIFFWriteScanline(tif, row, y, 0);
  }
  TIFFClose(tif);
  std::ifstream f(path, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return b;
}

// Such pictures come out whole and the right way up, stored top-down or bottom-up (mirrored as
// well), in one strip or in many; JPEG within its loss.
TEST(PictureDecodersTest, TIFFOfCompressionWithoutBoundComesOutWholeAndTheRightWayUp) {
  struct TCase {
    uint16_t Compression, Orientation;
    uint32_t RowsPerStrip;
    bool FromBottom, FromRight;
    int Tolerance;
  };
  const TCase cases[] = {
      {COMPRESSION_ZSTD, ORIENTATION_TOPLEFT, 300, false, false, 0},
      {COMPRESSION_ZSTD, ORIENTATION_BOTLEFT, 7, true, false, 0},
      {COMPRESSION_ZSTD, ORIENTATION_BOTRIGHT, 300, true, true, 0},
      {COMPRESSION_JPEG, ORIENTATION_TOPLEFT, 16, false, false, 24},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "compression " << c.Compression << ", orientation " << c.Orientation);
    ASSERT_TRUE(TIFFIsCODECConfigured(c.Compression));
    const Pixels pixels = Decode<TTIFFGraphic>(UnboundTIFF(c.Compression, c.Orientation, c.RowsPerStrip), 256, 300);
    ASSERT_EQ(pixels.size(), 256u * 300u);
    std::size_t wrong = 0;
    for (uint32_t y = 0; y < 300; ++y)
      for (uint32_t x = 0; x < 256; ++x) {
        const uint32_t sx = c.FromRight ? 255 - x : x, sy = c.FromBottom ? 299 - y : y;
        const int v = static_cast<uint8_t>(sx * 3 + sy * 7);
        const uint32_t p = pixels[static_cast<std::size_t>(y) * 256 + x];
        for (int shift : {0, 8, 16}) wrong += std::abs(static_cast<int>(p >> shift & 0xFF) - v) > c.Tolerance;
        wrong += p >> 24 != 255;
      }
    EXPECT_EQ(wrong, 0u);
  }
}

// A lossy WebP with an alpha channel comes in the extended container (canvas header, alpha chunk,
// image chunk); its canvas is the image's size, and the alpha (stored losslessly) comes back exactly.
TEST(PictureDecodersTest, LossyWebPWithAlphaDecodesFromTheExtendedContainer) {
  constexpr int w = 64, h = 48;
  std::vector<uint8_t> bgra(w * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &bgra[(y * w + x) * 4];
      p[0] = static_cast<uint8_t>(x * 4);
      p[1] = static_cast<uint8_t>(y * 5);
      p[2] = 128;
      p[3] = static_cast<uint8_t>(x < w / 2 ? 255 : y * 5);
    }
  uint8_t* data = nullptr;
  const size_t n = WebPEncodeBGRA(bgra.data(), w, h, w * 4, 90, &data);
  Bytes b(data, data + n);
  WebPFree(data);
  ASSERT_GT(b.size(), 30u);
  ASSERT_EQ(std::string(b.begin() + 12, b.begin() + 16), "VP8X");
  Owned<TWebPGraphic> g = NewOwned<TWebPGraphic>();
  g->LoadFromMemory(b.data(), b.size());
  ASSERT_EQ(g->GetWidth(), w);
  ASSERT_EQ(g->GetHeight(), h);
  for (int y = 0; y < h; y += 7)
    for (int x = 0; x < w; x += 9) EXPECT_EQ(g->Pixels()[y * w + x] >> 24, bgra[(y * w + x) * 4 + 3]) << x << "," << y;
}

// Truncated, emptied or foreign data raises EInvalidGraphic and leaves the graphic's picture.
TEST(PictureDecodersTest, DamagedPicturesFailCleanlyAndKeepThePicture) {
  struct TCase {
    const char* Name;
    Owned<TDecodedGraphic> Graphic;
    Bytes Good;
  };
  TCase cases[] = {{"png", NewOwned<TPNGGraphic>(), PalettePNG()},     {"gif", NewOwned<TGIFGraphic>(), TransparentGIF(false)},
                   {"tiff", NewOwned<TTIFFGraphic>(), RgbaTIFF()},      {"webp", NewOwned<TWebPGraphic>(), LosslessWebP()},
                   {"bmp", NewOwned<TBMPGraphic>(), WindowsBMP(24)},    {"tga", NewOwned<TTGAGraphic>(), RleTGA()},
                   {"psd", NewOwned<TPSDGraphic>(), RawPSD()}};
  for (TCase& c : cases) {
    c.Graphic->LoadFromMemory(c.Good.data(), c.Good.size());
    const Pixels before = c.Graphic->Pixels();
    const Bytes foreign = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
    for (const Bytes& bad : {Bytes(c.Good.begin(), c.Good.begin() + static_cast<std::ptrdiff_t>(c.Good.size() * 2 / 3)),
                             Bytes(), foreign}) {
      EXPECT_THROW(c.Graphic->LoadFromMemory(bad.data(), bad.size()), EInvalidGraphic) << c.Name << " " << bad.size();
      EXPECT_EQ(c.Graphic->Pixels(), before) << c.Name;
    }
  }
}

TEST(PictureDecodersTest, HeadersClaimingTooManyPixelsAreRefused) {
  const int64_t old = GetMaxPicturePixels();
  SetMaxPicturePixels(3);
  Owned<TPNGGraphic> png = NewOwned<TPNGGraphic>();
  const Bytes b = PalettePNG();
  EXPECT_THROW(png->LoadFromMemory(b.data(), b.size()), EInvalidGraphic);
  SetMaxPicturePixels(old);
  EXPECT_NO_THROW(png->LoadFromMemory(b.data(), b.size()));
}

TEST(PictureDecodersTest, RegisteredBesideJPEGAndLoadedByFileName) {
  UnitScope units{&InterfaceFactoryUnit, &BitmapUnit, &FileFormatListUnit, &ExtJPEGImageUnit, &PictureDecodersUnit};
  Ref<IFileFormatList> formats = CreateInterfaceOf<IFileFormatList>();
  EXPECT_EQ(formats->GraphicFromExtension(".jpg"), &TExtJPEGImage::StaticClass());
  EXPECT_EQ(formats->GraphicFromExtension(".PNG"), &TPNGGraphic::StaticClass());
  EXPECT_EQ(formats->GraphicFromExtension("tiff"), &TTIFFGraphic::StaticClass());
  EXPECT_EQ(formats->GraphicFromExtension("tif"), &TTIFFGraphic::StaticClass());
  EXPECT_EQ(formats->GraphicFromExtension("gif"), &TGIFGraphic::StaticClass());
  EXPECT_EQ(formats->GraphicFromExtension("webp"), &TWebPGraphic::StaticClass());
  EXPECT_EQ(formats->GraphicFromExtension("psd"), &TPSDGraphic::StaticClass());
  EXPECT_EQ(formats->GraphicFromExtension("tga"), &TTGAGraphic::StaticClass());
  EXPECT_EQ(formats->GraphicFromExtension("bmp"), &TBMPGraphic::StaticClass());

  const std::filesystem::path path = std::filesystem::temp_directory_path() / ("qb_formats_" + std::to_string(::getpid()) + ".TGA");
  {
    const Bytes b = RleTGA();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  Owned<TBitmap32> bmp(New<TBitmap32>());
  bmp->LoadFromFile(path.string());
  std::filesystem::remove(path);
  ASSERT_EQ(bmp->GetWidth(), 2);
  EXPECT_EQ(bmp->Bits()[3], ARGB(128, 0, 0, 255));
}

// The fuzz target's harness over every fixture and damaged variants of it, under the sanitizers
// of the dev build.
TEST(PictureDecodersTest, FuzzHarnessSurvivesDamagedFixtures) {
  const Bytes fixtures[7] = {PalettePNG(), RgbaTIFF(), TransparentGIF(true), LosslessWebP(), RawPSD(), RleTGA(), WindowsBMP(32)};
  const int64_t old = GetMaxPicturePixels();
  // The first byte chooses the decoder: it stays, so that every decoder sees its variants.
  std::vector<test::Input> inputs;
  for (uint8_t kind = 0; kind < 7; ++kind) {
    Bytes input = {kind};
    input.insert(input.end(), fixtures[kind].begin(), fixtures[kind].end());
    inputs.push_back(std::move(input));
  }
  test::ReplayDamaged(inputs, {.Seed = 11, .Keep = 1}, qb::fuzz::RunPictureDecoders);
  SetMaxPicturePixels(old);
}

// The inputs kept from fuzzing (tests/data/fuzz/picture_decoders; the first byte picks the
// decoder): among them a PNG whose image data ends while its rows are read, which an optimised
// build leaked the row table of.
TEST(PictureDecodersTest, KeptFuzzInputsFailCleanly) {
  const std::vector<qb::test::NamedInput> inputs = qb::test::FuzzInputFiles("picture_decoders");
  EXPECT_FALSE(inputs.empty());
  for (const qb::test::NamedInput& input : inputs) {
    SCOPED_TRACE(input.Name);
    qb::fuzz::RunPictureDecoders(input.Bytes.data(), input.Bytes.size());
  }
}

// The seeds kept for the fuzz target (PNG, GIF, Targa, Windows bitmaps, TIFF and an animated WebP,
// each behind the byte that picks its decoder) decode, and they and fixed damaged variants of them go
// through the harness.
TEST(PictureDecodersTest, FuzzSeedsDecodeAndTheirDamagedVariantsFailCleanly) {
  const std::vector<qb::test::NamedInput> files = qb::test::FuzzInputFiles("picture_decoders");
  std::vector<qb::test::Input> seeds;
  for (const qb::test::NamedInput& file : files) {
    // The kept damaged inputs: a crash input, and files whose headers claim 16384 x 16384 pixels
    // that they do not hold.
    if (file.Name == "png_rows_cut_short" || file.Name.find("_claims_") != std::string::npos) continue;
    SCOPED_TRACE(file.Name);
    ASSERT_GE(file.Bytes.size(), 2u);
    Owned<TDecodedGraphic> g;
    switch (file.Bytes[0] % 7) {  // as the harness picks
      case 0: g = NewOwned<TPNGGraphic>(); break;
      case 1: g = NewOwned<TTIFFGraphic>(); break;
      case 2: g = NewOwned<TGIFGraphic>(); break;
      case 3: g = NewOwned<TWebPGraphic>(); break;
      case 4: g = NewOwned<TPSDGraphic>(); break;
      case 5: g = NewOwned<TTGAGraphic>(); break;
      default: g = NewOwned<TBMPGraphic>(); break;
    }
    g->LoadFromMemory(file.Bytes.data() + 1, file.Bytes.size() - 1);
    EXPECT_GT(g->GetWidth(), 0);
    EXPECT_EQ(g->Pixels().size(), static_cast<std::size_t>(g->GetWidth()) * static_cast<std::size_t>(g->GetHeight()));
    seeds.push_back(file.Bytes);
  }
  ASSERT_GE(seeds.size(), 2u);
  qb::test::ReplayDamaged(seeds, {.Seed = 19}, qb::fuzz::RunPictureDecoders);
}

// The same seeds and damaged variants at the program's own pixel limit (2^28), where a small
// file claiming a huge picture must still be refused or decoded with memory that grows only
// with what the file holds.
TEST(PictureDecodersTest, FuzzSeedsAtTheProgramLimitFailCleanly) {
  const int64_t old = GetMaxPicturePixels();
  qb::test::ReplayDamaged(qb::test::FuzzInputs("picture_decoders"), {.Seed = 23, .Rounds = 100, .Keep = 1},
                          qb::fuzz::RunPictureDecodersAtProgramLimit);
  SetMaxPicturePixels(old);
}

}  // namespace test_picture_decoders
