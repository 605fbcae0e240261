// Tiny or cut picture files whose headers claim 16384 x 16384 pixels: every decoder refuses them
// with memory growing only with the rows the file really holds (measured as the process's peak
// resident size, reset before each decode), and a PNG that really has 16384 x 16384 pixels loads.
// No test here asks for more than 256 MB in one piece: the test runs' sanitizer settings abort a
// process that allocates more than 512 MB at once.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bitmap/ExtJPEGImage.h"
#include "core/Exceptions.h"
#include "media/formats/PictureDecoders.h"
#include "common/PeakResident.h"
#include "common/DamagedInputs.h"

namespace test_huge_claims {

using namespace qb;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kHuge = 16384;

using test::ResetPeakResident;
using test::StatusKb;

// ---- files ----

void PutBE32(Bytes& d, std::size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) d[At + i] = static_cast<uint8_t>(V >> (24 - 8 * i));
}

uint32_t Crc32(const uint8_t* P, std::size_t N) {
  uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < N; ++i) {
    c ^= P[i];
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void PngFlush(png_structp) {}

// A grey PNG Width x Rows whose rows come from Row; Bits 1 or 8.
Bytes GreyPNG(uint32_t Width, uint32_t Rows, int Bits, const std::function<void(uint32_t, png_bytep)>& Row) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, &PngWrite, &PngFlush);
  png_set_IHDR(png, info, Width, Rows, Bits, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row((static_cast<std::size_t>(Width) * Bits + 7) / 8);
  for (uint32_t y = 0; y < Rows; ++y) {
    Row(y, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The PNG's header made to claim Height rows (its CRC made right again).
Bytes WithPngHeight(Bytes Png, uint32_t Height) {
  PutBE32(Png, 20, Height);
  PutBE32(Png, 29, Crc32(Png.data() + 12, 17));
  return Png;
}

// Eight rows of a 16384-wide RGBA PNG of varied pixels, its header claiming Rows rows.
Bytes CutPNG(uint32_t Rows) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, &PngWrite, &PngFlush);
  png_set_IHDR(png, info, kHuge, 8, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(kHuge * 4);
  for (uint32_t y = 0; y < 8; ++y) {
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<png_byte>(i * 7 + y * 13);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return WithPngHeight(out, Rows);
}

// The same header followed by image data that could inflate to the whole picture in length, but
// is not a zlib stream past its first bytes: the decoder fails on the first row.
Bytes PNGWithGarbageData() {
  Bytes png = GreyPNG(kHuge, 1, 1, [](uint32_t, png_bytep r) { std::memset(r, 0, kHuge / 8); });
  png = WithPngHeight(png, kHuge);
  // Cut after IHDR (8 + 25 bytes) and add one IDAT chunk of 64 KiB: 0x78 0x9C, then junk.
  png.resize(33);
  Bytes idat(65536);
  for (std::size_t i = 0; i < idat.size(); ++i) idat[i] = static_cast<uint8_t>(i * 131 + 17);
  idat[0] = 0x78;
  idat[1] = 0x9C;
  Bytes chunk(8);
  PutBE32(chunk, 0, static_cast<uint32_t>(idat.size()));
  std::memcpy(chunk.data() + 4, "IDAT", 4);
  chunk.insert(chunk.end(), idat.begin(), idat.end());
  chunk.resize(chunk.size() + 4);
  PutBE32(chunk, chunk.size() - 4, Crc32(chunk.data() + 4, idat.size() + 4));
  png.insert(png.end(), chunk.begin(), chunk.end());
  const uint8_t iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  png.insert(png.end(), iend, iend + 12);
  return png;
}

Bytes ReadFile(const std::filesystem::path& Path) {
  std::ifstream f(Path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A 16384 x 16384 TIFF of which only the first two rows (strips) were written.
Bytes CutTIFF() {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("qb_huge_" + std::to_string(::getpid()) + ".tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kHuge);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHuge);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  std::vector<uint8_t> row(kHuge * 3, 0x40);
  for (uint32_t y = 0; y < 2; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
  TIFFClose(tif);
  Bytes b = ReadFile(path);
  std::filesystem::remove(path);
  return b;
}

// The kept 16384 x 16384 grey TIFF of one strip that holds 16 bytes, its compression tag set to
// Compression (the file is little-endian; the tag's value sits in its directory entry).
Bytes TIFFOfOneSmallStrip(uint16_t Compression) {
  for (const qb::test::NamedInput& kept : qb::test::FuzzInputFiles("picture_decoders")) {
    if (kept.Name != "tiff_claims_16384_rows_holds_16_bytes") continue;
    Bytes b(kept.Bytes.begin() + 1, kept.Bytes.end());
    const auto le = [&](std::size_t at, int n) {
      uint32_t v = 0;
      for (int i = n - 1; i >= 0; --i) v = v << 8 | b.at(at + i);
      return v;
    };
    const uint32_t ifd = le(4, 4);
    for (uint32_t i = 0, n = le(ifd, 2); i < n; ++i) {
      const std::size_t entry = ifd + 2 + 12 * i;
      if (le(entry, 2) != TIFFTAG_COMPRESSION) continue;
      b.at(entry + 8) = static_cast<uint8_t>(Compression);
      b.at(entry + 9) = static_cast<uint8_t>(Compression >> 8);
      return b;
    }
  }
  ADD_FAILURE() << "no such TIFF";
  return {};
}

int GifWrite(GifFileType* g, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(g->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// A GIF screen and frame of 16384 x 16384 of which four lines were written.
Bytes CutGIF() {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, &GifWrite, &error);
  GifColorType colors[2] = {{0, 0, 0}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(2, colors);
  EGifPutScreenDesc(gif, kHuge, kHuge, 1, 0, map);
  EGifPutImageDesc(gif, 0, 0, kHuge, kHuge, false, nullptr);
  std::vector<GifPixelType> line(kHuge);
  for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<GifPixelType>((i * 7 / 3) & 1);
  for (int y = 0; y < 4; ++y) EGifPutLine(gif, line.data(), kHuge);
  // Closing writes the trailer; the frame's remaining lines are missing.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// A lossless WebP 16383 x 4 whose header is made to claim 16383 rows, then cut to half.
Bytes CutWebP() {
  const int w = 16383, h = 4;
  std::vector<uint8_t> bgra(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<uint8_t>(i * 29 + i / 7);
  uint8_t* data = nullptr;
  const size_t n = WebPEncodeLosslessBGRA(bgra.data(), w, h, w * 4, &data);
  Bytes b(data, data + n);
  WebPFree(data);
  // The VP8L header after "RIFF" size "WEBP" "VP8L" size: 0x2F, then 14 bits width - 1 and 14
  // bits height - 1, little-endian.
  uint32_t bits = b[21] | b[22] << 8 | b[23] << 16 | static_cast<uint32_t>(b[24]) << 24;
  bits = (bits & ~(0x3FFFu << 14)) | (16382u << 14);
  for (int i = 0; i < 4; ++i) b[21 + i] = static_cast<uint8_t>(bits >> (8 * i));
  b.resize(b.size() / 2);
  return b;
}

void PutLE16(Bytes& d, uint32_t v) {
  d.push_back(static_cast<uint8_t>(v));
  d.push_back(static_cast<uint8_t>(v >> 8));
}
void PutLE32(Bytes& d, uint32_t v) {
  PutLE16(d, v & 0xFFFF);
  PutLE16(d, v >> 16);
}

// A 24-bit Windows bitmap header for 16384 x 16384 with one row of pixels.
Bytes CutBMP() {
  Bytes d = {'B', 'M'};
  PutLE32(d, 54 + kHuge * 3);
  PutLE32(d, 0);
  PutLE32(d, 54);
  PutLE32(d, 40);
  PutLE32(d, kHuge);
  PutLE32(d, kHuge);
  PutLE16(d, 1);
  PutLE16(d, 24);
  for (int i = 0; i < 6; ++i) PutLE32(d, 0);
  d.resize(d.size() + kHuge * 3, 0x80);
  return d;
}

// A run-length Targa 16384 x 16384 with a few packets.
Bytes CutTGA() {
  Bytes d = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  PutLE16(d, kHuge);
  PutLE16(d, kHuge);
  d.push_back(32);
  d.push_back(0x28);
  for (int i = 0; i < 16; ++i) d.insert(d.end(), {0xFF, 1, 2, 3, 255});
  return d;
}

// A Photoshop header for 16384 x 16384 RGB with raw planes and a few bytes of them.
Bytes CutPSD() {
  Bytes d = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
  for (uint32_t v : {kHuge, kHuge}) d.insert(d.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                                       static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
  d.insert(d.end(), {0, 8, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  d.resize(d.size() + 4096, 0x55);
  return d;
}

// The kept 8 x 8 grey JPEG with its frame header made to claim 16384 x 16384.
Bytes CutJPEG() {
  Bytes b = qb::test::FuzzInputFiles("jpeg_reader").at(2).Bytes;  // grey_8x8.jpg
  for (std::size_t i = 0; i + 9 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      b[i + 5] = b[i + 7] = kHuge >> 8;
      b[i + 6] = b[i + 8] = kHuge & 0xFF;
      return b;
    }
  ADD_FAILURE() << "no frame header";
  return b;
}

// The program's own limit for the time of a test (other tests lower it).
struct TRealPictureLimit {
  int64_t Old = GetMaxPicturePixels();
  TRealPictureLimit() { SetMaxPicturePixels(int64_t{1} << 28); }
  ~TRealPictureLimit() { SetMaxPicturePixels(Old); }
};

template <class G>
void DecodeWith(const Bytes& b) {
  Owned<G> g = NewOwned<G>();
  g->LoadFromMemory(b.data(), b.size());
}

void DecodeJPEG(const Bytes& b) {
  Owned<TExtJPEGImage> g = NewOwned<TExtJPEGImage>();
  int32_t w = 0, h = 0;
  g->LoadFromMemory(b.data(), b.size(), 0, 0, w, h);
}

}  // namespace

TEST(HugePictureClaims, CutFilesAreRefusedWithoutTheMemoryTheyClaim) {
  if (!ResetPeakResident() || StatusKb("VmHWM:") < 0) GTEST_SKIP() << "the kernel keeps no resettable peak";
  TRealPictureLimit limit;
  struct TCase {
    const char* Name;
    Bytes File;
    std::function<void(const Bytes&)> Decode;
  };
  const TCase cases[] = {
      {"png cut after eight rows", CutPNG(kHuge), &DecodeWith<TPNGGraphic>},
      // 256 MB of pixels: below the sanitizers' allocation limit of the test runs, so that an
      // allocation of the whole claimed size shows in the peak.
      {"png of 4096 rows cut after eight", CutPNG(4096), &DecodeWith<TPNGGraphic>},
      {"png with junk image data", PNGWithGarbageData(), &DecodeWith<TPNGGraphic>},
      {"tiff with two of 16384 rows", CutTIFF(), &DecodeWith<TTIFFGraphic>},
      // Compressions whose stored bytes give no bound on what they decode to, and one that is
      // not known at all.
      {"tiff of one 16-byte strip, zstd", TIFFOfOneSmallStrip(COMPRESSION_ZSTD), &DecodeWith<TTIFFGraphic>},
      {"tiff of one 16-byte strip, jpeg", TIFFOfOneSmallStrip(COMPRESSION_JPEG), &DecodeWith<TTIFFGraphic>},
      {"tiff of one 16-byte strip, unknown code", TIFFOfOneSmallStrip(0x1234), &DecodeWith<TTIFFGraphic>},
      {"gif with four lines", CutGIF(), &DecodeWith<TGIFGraphic>},
      {"webp cut to half", CutWebP(), &DecodeWith<TWebPGraphic>},
      {"bmp with one row", CutBMP(), &DecodeWith<TBMPGraphic>},
      {"tga with sixteen packets", CutTGA(), &DecodeWith<TTGAGraphic>},
      {"psd with 4 KiB of planes", CutPSD(), &DecodeWith<TPSDGraphic>},
      {"jpeg with one block", CutJPEG(), &DecodeJPEG},
  };
  std::vector<TCase> all(std::begin(cases), std::end(cases));
  // The kept inputs of the fuzz target that claim such sizes (the first byte picks the decoder),
  // at the program's own limit rather than the harness's.
  const std::vector<qb::test::NamedInput> keptFiles = qb::test::FuzzInputFiles("picture_decoders");
  for (const qb::test::NamedInput& kept : keptFiles) {
    if (kept.Name.find("_claims_") == std::string::npos) continue;
    std::function<void(const Bytes&)> decode;
    switch (kept.Bytes.at(0)) {
      case 0: decode = &DecodeWith<TPNGGraphic>; break;
      case 1: decode = &DecodeWith<TTIFFGraphic>; break;
      case 2: decode = &DecodeWith<TGIFGraphic>; break;
      default: decode = &DecodeWith<TWebPGraphic>; break;
    }
    all.push_back({kept.Name.c_str(), Bytes(kept.Bytes.begin() + 1, kept.Bytes.end()), decode});
  }
  ASSERT_GE(all.size(), std::size(cases) + 5);
  for (const TCase& c : all) {
    SCOPED_TRACE(c.Name);
    ASSERT_LT(c.File.size(), 300000u);
    ASSERT_TRUE(ResetPeakResident());
    const int64_t before = StatusKb("VmRSS:");
    EXPECT_THROW(c.Decode(c.File), Exception);
    const int64_t grown = StatusKb("VmHWM:") - before;
    EXPECT_LT(grown, 64 * 1024) << "KiB";
  }
}

// The refusal of a size over the limit names the size the header claims.
TEST(HugePictureClaims, TooLargeNamesTheClaimedSize) {
  TRealPictureLimit limit;
  const Bytes png = WithPngHeight(GreyPNG(20000, 1, 8, [](uint32_t, png_bytep r) { std::memset(r, 0, 20000); }), 20000);
  try {
    DecodeWith<TPNGGraphic>(png);
    ADD_FAILURE() << "decoded";
  } catch (const EInvalidGraphic& e) {
    EXPECT_NE(std::string(e.Message()).find("20000 x 20000"), std::string::npos) << e.Message();
  }
}

// A complete GIF of a few bytes: one white pixel at (5, 5) on a screen of 16384 x 16384. The file
// holds one row; the picture is the frame alone, not a screen of 1 GiB.
TEST(HugePictureClaims, AOnePixelFrameOnAHugeScreenIsThatPixel) {
  if (!ResetPeakResident() || StatusKb("VmHWM:") < 0) GTEST_SKIP() << "the kernel keeps no resettable peak";
  TRealPictureLimit limit;
  Bytes gif;
  int error = 0;
  GifFileType* g = EGifOpen(&gif, &GifWrite, &error);
  GifColorType colors[2] = {{0, 0, 0}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(2, colors);
  EGifPutScreenDesc(g, kHuge, kHuge, 1, 0, map);
  EGifPutImageDesc(g, 5, 5, 1, 1, false, nullptr);
  GifPixelType white = 1;
  EGifPutLine(g, &white, 1);
  EGifCloseFile(g, &error);
  GifFreeMapObject(map);
  ASSERT_LT(gif.size(), 64u);
  ASSERT_TRUE(ResetPeakResident());
  const int64_t before = StatusKb("VmRSS:");
  Owned<TGIFGraphic> picture = NewOwned<TGIFGraphic>();
  picture->LoadFromMemory(gif.data(), gif.size());
  EXPECT_LT(StatusKb("VmHWM:") - before, 64 * 1024) << "KiB";
  EXPECT_EQ(picture->GetWidth(), 1);
  EXPECT_EQ(picture->GetHeight(), 1);
  EXPECT_EQ(picture->Pixels(), std::vector<uint32_t>{0xFFFFFFFFu});
}

// A real picture of 16384 x 16384 pixels (black, one bit a pixel, 32 KiB) loads in full. It needs
// 1 GiB in one piece, more than the sanitizer settings of the test runs allow (they abort the
// process), and takes seconds under them: run it by hand with
// ASAN_OPTIONS=max_allocation_size_mb=2048 and --gtest_also_run_disabled_tests.
TEST(HugePictureClaims, DISABLED_ARealPictureOfTheFullSizeLoads) {
  TRealPictureLimit limit;
  const Bytes png = GreyPNG(kHuge, kHuge, 1, [](uint32_t y, png_bytep r) {
    std::memset(r, 0, kHuge / 8);
    if (y == kHuge - 1) r[kHuge / 8 - 1] = 1;  // the last pixel white
  });
  Owned<TPNGGraphic> g = NewOwned<TPNGGraphic>();
  g->LoadFromMemory(png.data(), png.size());
  ASSERT_EQ(g->GetWidth(), static_cast<int32_t>(kHuge));
  ASSERT_EQ(g->GetHeight(), static_cast<int32_t>(kHuge));
  ASSERT_EQ(g->Pixels().size(), std::size_t{kHuge} * kHuge);
  EXPECT_EQ(g->Pixels().front(), 0xFF000000u);
  EXPECT_EQ(g->Pixels().back(), 0xFFFFFFFFu);
}

}  // namespace test_huge_claims
