// Pictures chosen by what they hold, not by their names, and pictures that decoders commonly read
// wrong or refuse: a GIF whose code table fills up without a clear code, Targa rows stored right
// to left, animated WebP, TIFF orientations, floating-point samples and unassociated alpha, and
// JPEGs whose EXIF orientation mirrors them. The fixtures are made here, each the smallest that
// shows its case; tests/data/pictures/suites holds pictures of other projects' test suites.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "../bitmap/JPEGTestUtil.h"
#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"
#include "bitmap/ExtJPEGImage.h"
#include "common/SpecialFiles.h"
#include "common/TempFolders.h"
#include "core/InterfaceFactory.h"
#include "media/formats/PicFormatPlugins.h"
#include "media/formats/PictureDecoders.h"
#include "media/formats/PictureFileCheck.h"
#include "platform/ExifReader.h"
#include "streams/chunked/StreamBase.h"

namespace test_picture_content {

using namespace qb;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using Pixels = std::vector<uint32_t>;

constexpr uint32_t Argb(uint32_t A, uint32_t R, uint32_t G, uint32_t B) { return A << 24 | R << 16 | G << 8 | B; }

Bytes ReadBytes(const fs::path& Path) {
  std::ifstream f(Path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& Path, const Bytes& Data) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

fs::path Suites() { return fs::path(QB_TEST_DATA_DIR) / "pictures" / "suites"; }

struct TPicture32 {
  int32_t Width = 0, Height = 0;
  Pixels Px;
};

TPicture32 Of(TBitmap32& B) {
  TPicture32 p{B.GetWidth(), B.GetHeight(), {}};
  if (B.Bits()) p.Px.assign(B.Bits(), B.Bits() + static_cast<std::size_t>(p.Width) * static_cast<std::size_t>(p.Height));
  return p;
}

template <class G>
TPicture32 DecodeAs(const Bytes& Data) {
  Owned<G> g = NewOwned<G>();
  g->LoadFromMemory(Data.data(), Data.size());
  return TPicture32{g->GetWidth(), g->GetHeight(), g->Pixels()};
}

// The largest difference of a channel (alpha included) between two pictures of one size; 256 for
// pictures of different sizes. Fully transparent pixels match whatever their colour.
int Distance(const TPicture32& A, const TPicture32& B) {
  if (A.Width != B.Width || A.Height != B.Height || A.Px.size() != B.Px.size()) return 256;
  int d = 0;
  for (std::size_t i = 0; i < A.Px.size(); ++i) {
    if ((A.Px[i] >> 24) == 0 && (B.Px[i] >> 24) == 0) continue;
    for (int shift : {0, 8, 16, 24})
      d = std::max(d, std::abs(static_cast<int>(A.Px[i] >> shift & 0xFF) - static_cast<int>(B.Px[i] >> shift & 0xFF)));
  }
  return d;
}

struct TUnits {
  UnitScope Scope{&InterfaceFactoryUnit, &BitmapUnit, &FileFormatListUnit, &ExtJPEGImageUnit, &PictureDecodersUnit};
};

// A file loaded as the program loads a picture file by name.
TPicture32 LoadFile(const fs::path& Path) {
  Owned<TBitmap32> b(New<TBitmap32>());
  b->LoadFromFile(Path.string());
  return Of(*b);
}

// --- GIF -------------------------------------------------------------------------------------

// LZW codes as a GIF encoder writes them: each code in the width the decoder expects at that point
// (from MinCodeSize + 1 bits, one more once the next code to define reaches the width's limit,
// at most 12), least significant bit first, cut into sub-blocks of up to 255 bytes.
Bytes PackCodes(int MinCodeSize, const std::vector<int>& Codes) {
  const int clear = 1 << MinCodeSize;
  int width = MinCodeSize + 1, next = clear + 2;
  bool first = true;
  Bytes packed;
  uint32_t bits = 0;
  int count = 0;
  for (int code : Codes) {
    bits |= static_cast<uint32_t>(code) << count;
    count += width;
    while (count >= 8) {
      packed.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
    if (code == clear) {
      width = MinCodeSize + 1, next = clear + 2, first = true;
      continue;
    }
    if (!first && next < 4096) ++next;
    first = false;
    if (next >= (1 << width) && width < 12) ++width;
  }
  if (count > 0) packed.push_back(static_cast<uint8_t>(bits));
  Bytes blocks;
  for (std::size_t at = 0; at < packed.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
    blocks.push_back(static_cast<uint8_t>(n));
    blocks.insert(blocks.end(), packed.begin() + static_cast<std::ptrdiff_t>(at), packed.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  blocks.push_back(0);
  return blocks;
}

// A GIF89a of one frame W x H with a global table of four colours and the given code blocks.
Bytes FourColourGIF(int W, int H, const Bytes& CodeBlocks) {
  Bytes d = {'G', 'I', 'F', '8', '9', 'a', static_cast<uint8_t>(W), static_cast<uint8_t>(W >> 8), static_cast<uint8_t>(H),
             static_cast<uint8_t>(H >> 8), 0x81, 0, 0};
  d.insert(d.end(), {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});  // red, green, blue, white
  d.insert(d.end(), {0x2C, 0, 0, 0, 0, static_cast<uint8_t>(W), static_cast<uint8_t>(W >> 8), static_cast<uint8_t>(H),
                     static_cast<uint8_t>(H >> 8), 0, 2});
  d.insert(d.end(), CodeBlocks.begin(), CodeBlocks.end());
  d.push_back(0x3B);
  return d;
}

constexpr uint32_t kFour[4] = {Argb(255, 255, 0, 0), Argb(255, 0, 255, 0), Argb(255, 0, 0, 255), Argb(255, 255, 255, 255)};

int GifWriteBytes(GifFileType* G, const GifByteType* Data, int N) {
  static_cast<Bytes*>(G->UserData)->insert(static_cast<Bytes*>(G->UserData)->end(), Data, Data + N);
  return N;
}

// A picture of random indices into 256 grey levels, encoded by giflib's own encoder (its code
// widths and clear codes are the reference for ours).
Bytes RandomGreyGIF(int W, int H, bool Interlace, std::vector<uint8_t>& Indices) {
  std::mt19937 random(5);
  Indices.resize(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
  uint8_t index = 0;
  for (uint8_t& i : Indices) {  // runs of one index, so that the codes grow long strings too
    if (random() % 7 == 0) index = static_cast<uint8_t>(random());
    i = index;
  }
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, &GifWriteBytes, &error);
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = GifColorType{static_cast<GifByteType>(i), static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i)};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifPutScreenDesc(gif, W, H, 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, W, H, Interlace, nullptr);
  static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  if (Interlace) {
    for (int pass = 0; pass < 4; ++pass)
      for (int y = kStart[pass]; y < H; y += kStep[pass]) EGifPutLine(gif, Indices.data() + static_cast<std::size_t>(y) * W, W);
  } else {
    for (int y = 0; y < H; ++y) EGifPutLine(gif, Indices.data() + static_cast<std::size_t>(y) * W, W);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// --- TIFF ------------------------------------------------------------------------------------

struct TTiffSpec {
  uint32_t W = 0, H = 0;
  uint16_t Samples = 0, Bits = 8, Format = SAMPLEFORMAT_UINT, Photometric = PHOTOMETRIC_RGB;
  uint16_t Orientation = ORIENTATION_TOPLEFT;
  int16_t Extra = -1;  // the extra sample's kind, -1: none
  uint32_t TileSide = 0;  // 0: strips
};

// A TIFF written by libtiff from the raw sample bytes of its rows (native byte order).
Bytes WriteTIFF(const TTiffSpec& S, const Bytes& Raw) {
  test::TempDir dir("tiff");
  const fs::path path = dir / "picture.tif";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, S.W);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, S.H);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, S.Samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, S.Bits);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, S.Format);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, S.Photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, S.Orientation);
  if (S.Extra >= 0) {
    uint16_t extra[1] = {static_cast<uint16_t>(S.Extra)};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  const std::size_t rowBytes = static_cast<std::size_t>(S.W) * S.Samples * (S.Bits / 8);
  if (S.TileSide) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, S.TileSide);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, S.TileSide);
    const std::size_t pixel = static_cast<std::size_t>(S.Samples) * (S.Bits / 8);
    Bytes tile(static_cast<std::size_t>(S.TileSide) * S.TileSide * pixel);
    for (uint32_t ty = 0; ty < S.H; ty += S.TileSide)
      for (uint32_t tx = 0; tx < S.W; tx += S.TileSide) {
        std::fill(tile.begin(), tile.end(), 0);
        for (uint32_t y = 0; y < S.TileSide && ty + y < S.H; ++y)
          for (uint32_t x = 0; x < S.TileSide && tx + x < S.W; ++x)
            std::memcpy(tile.data() + (static_cast<std::size_t>(y) * S.TileSide + x) * pixel,
                        Raw.data() + (ty + y) * rowBytes + (tx + x) * pixel, pixel);
        TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
      }
  } else {
    for (uint32_t y = 0; y < S.H; ++y) TIFFWriteScanline(tif, const_cast<uint8_t*>(Raw.data() + y * rowBytes), y, 0);
  }
  TIFFClose(tif);
  return ReadBytes(path);
}

template <class T>
Bytes RawOf(const std::vector<T>& Samples) {
  Bytes b(Samples.size() * sizeof(T));
  std::memcpy(b.data(), Samples.data(), b.size());
  return b;
}

// --- JPEG ------------------------------------------------------------------------------------

// An APP1 "Exif" segment with a big-endian TIFF header and one IFD holding only Orientation.
Bytes ExifOrientationSegment(uint16_t Orientation) {
  const uint8_t tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1,
                          0, static_cast<uint8_t>(Orientation), 0, 0, 0, 0, 0, 0};
  Bytes body = {'E', 'x', 'i', 'f', 0, 0};
  body.insert(body.end(), tiff, tiff + sizeof tiff);
  const std::size_t length = body.size() + 2;
  Bytes s = {0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  s.insert(s.end(), body.begin(), body.end());
  return s;
}

// The picture and its reference side by side, four times enlarged, on grey (alpha blended), as a
// JPEG for a look by eye.
void SaveSideBySide(const TPicture32& A, const TPicture32& B, const fs::path& Path) {
  constexpr int kScale = 4;
  Owned<TBitmap32> out(New<TBitmap32>());
  out->SetSize((A.Width + B.Width + 1) * kScale, std::max(A.Height, B.Height) * kScale);
  out->Clear(0xFF808080u);
  int left = 0;
  for (const TPicture32* p : {&A, &B}) {
    for (int y = 0; y < p->Height * kScale; ++y)
      for (int x = 0; x < p->Width * kScale; ++x) {
        const uint32_t c = p->Px[static_cast<std::size_t>(y / kScale) * p->Width + x / kScale];
        const uint32_t a = c >> 24;
        uint32_t mixed = 0xFF000000u;
        for (int shift : {0, 8, 16}) mixed |= ((((c >> shift) & 0xFF) * a + 0x80 * (255 - a)) / 255) << shift;
        out->SetPixel(left + x, y, mixed);
      }
    left += (p->Width + 1) * kScale;
  }
  Owned<TPicFormatSaveJPEGPlugin> jpeg = NewOwned<TPicFormatSaveJPEGPlugin>();
  jpeg->JPEG_Quality = 95;
  jpeg->SaveBitmap(Path.string(), out.get());
}

}  // namespace

// The signature of each format names it; Targa has none, nor has what merely resembles one.
TEST(PictureContentTest, SignaturesNameTheirFormat) {
  const struct {
    std::string Head;
    const char* Format;
  } cases[] = {
      {std::string("\xFF\xD8\xFF\xE0", 4), "jpg"},
      {std::string("\x89PNG\r\n\x1A\n\0\0\0\x0D", 12), "png"},
      {"GIF87a", "gif"},
      {"GIF89a", "gif"},
      {std::string("II*\0", 4), "tif"},
      {std::string("MM\0*", 4), "tif"},
      {std::string("RIFF\x10\0\0\0WEBPVP8L", 16), "webp"},
      {std::string("8BPS\0\x01", 6), "psd"},
      {"BM6\0", "bmp"},
      {std::string("\0\0\x02\0\0\0\0\0", 8), ""},  // Targa
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), ""},
      {"GIF88a", ""},
      {std::string("\xFF\xD8", 2), ""},
      {std::string("\x89PNG\r\n", 6), ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Format);
    EXPECT_EQ(PictureExtensionOfContent(reinterpret_cast<const uint8_t*>(c.Head.data()), c.Head.size()), c.Format);
  }
}

// A picture named for another format loads by what it holds, through the file name and through a
// stream with a name; the same picture under its own name is the reference. A Targa picture named
// ".png" has no signature to go by and is refused.
TEST(PictureContentTest, TheContentDecidesTheNameIsAHint) {
  TUnits units;
  test::TempDir dir("content");
  const fs::path sdl = Suites() / "sdl2-image";
  const TPicture32 sample = LoadFile(sdl / "sample.bmp");
  const TPicture32 palette = LoadFile(sdl / "palette.bmp");
  ASSERT_EQ(sample.Width, 23);
  const struct {
    const char* Source;
    const char* NamedAs;
    const TPicture32& Reference;
    int Tolerance;
  } cases[] = {
      {"sample.png", "png-named.jpg", sample, 0},  {"sample.jpg", "jpeg-named.png", sample, 64},
      {"sample.webp", "webp-named.png", sample, 64}, {"palette.gif", "gif-named.bmp", palette, 0},
      {"sample.bmp", "bmp-named.tif", sample, 0},  {"sample.tif", "tiff-named.gif", sample, 0},
      {"sample.png", "png-without-extension", sample, 0}, {"sample.png", "png-named.tga", sample, 0},
      {"sample.tga", "targa.tga", sample, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.NamedAs);
    const Bytes bytes = ReadBytes(sdl / c.Source);
    WriteBytes(dir / c.NamedAs, bytes);
    EXPECT_LE(Distance(LoadFile(dir / c.NamedAs), c.Reference), c.Tolerance);
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
    Owned<TBitmap32> b(New<TBitmap32>());
    ASSERT_TRUE(LoadBitmap32FromStream(b.get(), stream, c.NamedAs));
    EXPECT_LE(Distance(Of(*b), c.Reference), c.Tolerance);
  }
  WriteBytes(dir / "targa-named.png", ReadBytes(sdl / "sample.tga"));
  EXPECT_THROW(LoadFile(dir / "targa-named.png"), EInvalidGraphic);
}

// Whether a file named as a picture holds one, as adding pictures and a build ask: its first bytes
// show a picture format whatever its name says, or a format without a signature (Targa) decodes;
// else the reason a user reads after the file's name.
TEST(PictureContentTest, AFileNamedAsAPictureThatHoldsNoneIsToldWhy) {
  TUnits units;
  test::TempDir dir("named");
  const fs::path sdl = Suites() / "sdl2-image";
  const Bytes text = {'J', 'u', 's', 't', ' ', 'a', ' ', 'n', 'o', 't', 'e', '.', '\n'};
  WriteBytes(dir / "png-named.jpg", ReadBytes(sdl / "sample.png"));
  WriteBytes(dir / "targa.tga", ReadBytes(sdl / "sample.tga"));
  WriteBytes(dir / "broken.jpg", text);
  WriteBytes(dir / "text.tga", text);
  WriteBytes(dir / "empty.png", {});
  fs::create_directories(dir / "folder.jpg");
  // Entries that are no regular files are told so without being opened (a FIFO's open would
  // wait for a writer, /dev/zero never ends): the watchdog fails the test where one blocks.
  test::TBlockingWatchdog watchdog;
  fs::create_directories(dir / "special");
  const test::TSpecialFilesFolder special(dir / "special");
  const std::string notRegular =
      "Das ist keine gewöhnliche Datei, sondern zum Beispiel eine Pipe, ein Socket oder ein Gerät.";
  const std::string noPicture = "Die Datei ist kein Bild, das dieses Programm lesen kann.";
  const struct {
    const char* Name;
    std::string Why;
  } cases[] = {
      {"png-named.jpg", ""},
      {"targa.tga", ""},
      {"broken.jpg", noPicture},
      {"text.tga", noPicture},
      {"empty.png", "Die Datei ist leer."},
      {"folder.jpg", "Das ist ein Ordner."},
      {"missing.jpg", "Die Datei oder ihr Ordner ist nicht vorhanden."},
      {"special/pipe.jpg", notRegular},
      {"special/zero.jpg", notRegular},
      {"special/sock.jpg", notRegular},
      {"special/loop.jpg", "Das ist ein Ordner."},
      {"special/broken.jpg", "Die Verknüpfung zeigt auf nichts, das vorhanden ist."},
  };
  for (const auto& c : cases) EXPECT_EQ(WhyNotAPicture(dir / c.Name), c.Why) << c.Name;
}

// A code table that fills up to 4095 entries without a clear code stays as it is: codes stay 12
// bits wide and refer to its entries. giflib refuses such data; it is valid.
TEST(PictureContentTest, GIFWhoseCodeTableFillsWithoutAClearCodeDecodes) {
  std::vector<int> codes = {4};  // clear
  std::vector<int> indices;
  for (int i = 0; i < 4091 + 20; ++i) {  // 4091 codes define entries 6 to 4095; 20 more define none
    codes.push_back(i % 4);
    indices.push_back(i % 4);
  }
  codes.push_back(6);      // entry 6: the first two codes' indices (0, 1)
  codes.push_back(4095);   // the last entry: the 4090th code's index and the next one's (1, 2)
  codes.push_back(5);      // end
  indices.insert(indices.end(), {0, 1, 1, 2});
  const int w = static_cast<int>(indices.size());
  const TPicture32 p = DecodeAs<TGIFGraphic>(FourColourGIF(w, 1, PackCodes(2, codes)));
  ASSERT_EQ(p.Width, w);
  ASSERT_EQ(p.Height, 1);
  for (int x = 0; x < w; ++x)
    ASSERT_EQ(p.Px[static_cast<std::size_t>(x)], kFour[indices[static_cast<std::size_t>(x)]]) << x;
}

// Pictures from giflib's encoder (clear codes, growing widths, interlacing) decode to their
// indices; codes that end before the frame's last pixel and damaged codes are refused.
TEST(PictureContentTest, GIFCodesOfGiflibsEncoderAndDamagedCodes) {
  for (bool interlace : {false, true}) {
    SCOPED_TRACE(interlace);
    std::vector<uint8_t> indices;
    const TPicture32 p = DecodeAs<TGIFGraphic>(RandomGreyGIF(97, 61, interlace, indices));
    ASSERT_EQ(p.Px.size(), indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i)
      ASSERT_EQ(p.Px[i], Argb(255, indices[i], indices[i], 255 - indices[i])) << i;
  }
  const struct {
    const char* Name;
    Bytes Data;
  } damaged[] = {
      {"three pixels of four, then the end code", FourColourGIF(2, 2, PackCodes(2, {4, 1, 2, 3, 5}))},
      {"a code beyond the next one to define", FourColourGIF(2, 2, PackCodes(2, {4, 1, 7, 5}))},
      {"a first code that is no index", FourColourGIF(2, 2, PackCodes(2, {4, 6, 5}))},
      {"no codes at all", FourColourGIF(2, 2, {0})},
      {"cut inside the code blocks", [] {
         Bytes b = FourColourGIF(2, 2, PackCodes(2, {4, 1, 2, 3, 0, 5}));
         b.resize(b.size() - 4);
         return b;
       }()},
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.Name);
    EXPECT_THROW(DecodeAs<TGIFGraphic>(d.Data), EInvalidGraphic);
  }
}

// Bits 4 and 5 of the Targa descriptor: rows stored right to left, and top to bottom.
TEST(PictureContentTest, TargaRowsStoredRightToLeftOrBottomUp) {
  // Stored pixels in file order (24 bits, BGR): red, green / blue, white.
  const Bytes stored = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
  const uint32_t R = Argb(255, 255, 0, 0), G = Argb(255, 0, 255, 0), B = Argb(255, 0, 0, 255), W = Argb(255, 255, 255, 255);
  const struct {
    uint8_t Descriptor;
    Pixels Expected;
  } cases[] = {{0x20, {R, G, B, W}}, {0x30, {G, R, W, B}}, {0x00, {B, W, R, G}}, {0x10, {W, B, G, R}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Descriptor));
    Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, c.Descriptor};
    tga.insert(tga.end(), stored.begin(), stored.end());
    EXPECT_EQ(DecodeAs<TTGAGraphic>(tga).Px, c.Expected);
  }
}

// An animated WebP shows its first frame on its canvas.
TEST(PictureContentTest, AnimatedWebPShowsItsFirstFrame) {
  WebPAnimEncoderOptions options;
  ASSERT_TRUE(WebPAnimEncoderOptionsInit(&options));
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(4, 2, &options);
  ASSERT_NE(encoder, nullptr);
  WebPConfig config;
  ASSERT_TRUE(WebPConfigInit(&config));
  config.lossless = 1;
  const uint32_t first[8] = {Argb(255, 255, 0, 0), Argb(255, 255, 0, 0), Argb(255, 0, 255, 0), Argb(128, 0, 0, 255),
                             Argb(255, 0, 0, 255), Argb(255, 0, 0, 255), Argb(255, 255, 255, 255), Argb(255, 1, 2, 3)};
  const uint32_t second[8] = {Argb(255, 9, 9, 9), Argb(255, 9, 9, 9), Argb(255, 9, 9, 9), Argb(255, 9, 9, 9),
                              Argb(255, 9, 9, 9), Argb(255, 9, 9, 9), Argb(255, 9, 9, 9), Argb(255, 9, 9, 9)};
  int timestamp = 0;
  for (const uint32_t* frame : {first, second}) {
    WebPPicture picture;
    ASSERT_TRUE(WebPPictureInit(&picture));
    picture.use_argb = 1;
    picture.width = 4;
    picture.height = 2;
    ASSERT_TRUE(WebPPictureAlloc(&picture));
    for (int i = 0; i < 8; ++i) picture.argb[i] = frame[i];
    ASSERT_TRUE(WebPAnimEncoderAdd(encoder, &picture, timestamp, &config));
    WebPPictureFree(&picture);
    timestamp += 100;
  }
  ASSERT_TRUE(WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr));
  WebPData data;
  WebPDataInit(&data);
  ASSERT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
  const Bytes file(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  const TPicture32 p = DecodeAs<TWebPGraphic>(file);
  EXPECT_EQ(p.Width, 4);
  EXPECT_EQ(p.Height, 2);
  EXPECT_EQ(p.Px, Pixels(first, first + 8));
  // Cut short, it is refused.
  EXPECT_THROW(DecodeAs<TWebPGraphic>(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2))),
               EInvalidGraphic);
}

// All eight TIFF orientations: a picture of 3 x 2 as seen, stored as the tag says (where the
// stored first row and column lie), comes out as seen; in strips and in tiles.
TEST(PictureContentTest, TIFFOrientationTagTurnsAndMirrors) {
  constexpr int kW = 3, kH = 2;
  const auto seen = [](int X, int Y) { return static_cast<uint8_t>(10 + X * 40 + Y * 100); };
  for (uint32_t tile : {0u, 16u})
    for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", tile " << tile);
      const bool sides = orientation >= 5;
      const int sw = sides ? kH : kW, sh = sides ? kW : kH;
      Bytes raw(static_cast<std::size_t>(sw * sh * 2));  // grey and unassociated alpha
      for (int sy = 0; sy < sh; ++sy)
        for (int sx = 0; sx < sw; ++sx) {
          // The stored row sy and column sx lie in the seen picture at:
          int x = sx, y = sy;
          switch (orientation) {
            case 2: x = kW - 1 - sx; break;                    // row 0 top, column 0 right
            case 3: x = kW - 1 - sx, y = kH - 1 - sy; break;   // row 0 bottom, column 0 right
            case 4: y = kH - 1 - sy; break;                    // row 0 bottom, column 0 left
            case 5: x = sy, y = sx; break;                     // row 0 left, column 0 top
            case 6: x = kW - 1 - sy, y = sx; break;            // row 0 right, column 0 top
            case 7: x = kW - 1 - sy, y = kH - 1 - sx; break;   // row 0 right, column 0 bottom
            case 8: x = sy, y = kH - 1 - sx; break;            // row 0 left, column 0 bottom
            default: break;
          }
          raw[static_cast<std::size_t>(sy * sw + sx) * 2] = seen(x, y);
          raw[static_cast<std::size_t>(sy * sw + sx) * 2 + 1] = 255;
        }
      TTiffSpec spec;
      spec.W = static_cast<uint32_t>(sw), spec.H = static_cast<uint32_t>(sh), spec.Samples = 2;
      spec.Photometric = PHOTOMETRIC_MINISBLACK, spec.Orientation = orientation, spec.Extra = EXTRASAMPLE_UNASSALPHA;
      spec.TileSide = tile;
      const TPicture32 p = DecodeAs<TTIFFGraphic>(WriteTIFF(spec, raw));
      ASSERT_EQ(p.Width, kW);
      ASSERT_EQ(p.Height, kH);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const uint8_t v = seen(x, y);
          EXPECT_EQ(p.Px[static_cast<std::size_t>(y * kW + x)], Argb(255, v, v, v)) << x << "," << y;
        }
    }
  // The same through libtiff's RGBA reader (8-bit RGB without alpha): orientation 6.
  TTiffSpec spec;
  spec.W = 1, spec.H = 2, spec.Samples = 3, spec.Orientation = ORIENTATION_RIGHTTOP;
  const TPicture32 p = DecodeAs<TTIFFGraphic>(WriteTIFF(spec, {255, 0, 0, 0, 0, 255}));  // red above blue
  EXPECT_EQ(p.Width, 2);
  EXPECT_EQ(p.Height, 1);
  EXPECT_EQ(p.Px, (Pixels{Argb(255, 0, 0, 255), Argb(255, 255, 0, 0)}));  // turned clockwise: blue, red
}

// Samples read as stored: unassociated alpha keeps the colour under every alpha (libtiff's RGBA
// reader premultiplies and loses up to 127 levels under alpha below 8), 16-bit samples scale
// to 8 bits, and 32-bit floating-point samples (0 to 1, clamped) are read.
TEST(PictureContentTest, TIFFSamplesReadAsStored) {
  {
    TTiffSpec spec;
    spec.W = 4, spec.H = 1, spec.Samples = 4, spec.Extra = EXTRASAMPLE_UNASSALPHA;
    const TPicture32 p = DecodeAs<TTIFFGraphic>(
        WriteTIFF(spec, {200, 100, 50, 1, 255, 127, 3, 3, 17, 34, 51, 7, 9, 8, 7, 255}));
    EXPECT_EQ(p.Px, (Pixels{Argb(1, 200, 100, 50), Argb(3, 255, 127, 3), Argb(7, 17, 34, 51), Argb(255, 9, 8, 7)}));
  }
  {
    TTiffSpec spec;
    spec.W = 2, spec.H = 1, spec.Samples = 4, spec.Bits = 16, spec.Extra = EXTRASAMPLE_UNASSALPHA;
    const std::vector<uint16_t> samples = {65535, 32896, 0, 257, 4660, 0, 65535, 65535};
    EXPECT_EQ(DecodeAs<TTIFFGraphic>(WriteTIFF(spec, RawOf(samples))).Px,
              (Pixels{Argb(1, 255, 128, 0), Argb(255, 18, 0, 255)}));
  }
  {
    TTiffSpec spec;
    spec.W = 2, spec.H = 1, spec.Samples = 3, spec.Bits = 32, spec.Format = SAMPLEFORMAT_IEEEFP;
    const std::vector<float> samples = {1.0f, 0.5f, 0.0f, 2.0f, -1.0f, 0.2f};
    EXPECT_EQ(DecodeAs<TTIFFGraphic>(WriteTIFF(spec, RawOf(samples))).Px,
              (Pixels{Argb(255, 255, 128, 0), Argb(255, 255, 0, 51)}));
  }
  {
    TTiffSpec spec;
    spec.W = 1, spec.H = 2, spec.Samples = 2, spec.Bits = 32, spec.Format = SAMPLEFORMAT_IEEEFP;
    spec.Photometric = PHOTOMETRIC_MINISBLACK, spec.Extra = EXTRASAMPLE_UNASSALPHA;
    const std::vector<float> samples = {0.25f, 1.0f, 0.75f, 0.5f};
    EXPECT_EQ(DecodeAs<TTIFFGraphic>(WriteTIFF(spec, RawOf(samples))).Px,
              (Pixels{Argb(255, 64, 64, 64), Argb(128, 191, 191, 191)}));
  }
}

// A JPEG whose EXIF orientation mirrors it (2, 4, 5, 7) comes out of the decoder mirrored back,
// and the orientation's name gives the turn that is left; the turning ones are left as stored.
TEST(PictureContentTest, JPEGMirroredExifOrientationsAreUndone) {
  // Stored: left half black, right half white (16 x 8).
  const Bytes jpeg = test::EncodeJPEG(16, 8, 1, [](int X, int, int) { return static_cast<uint8_t>(X < 8 ? 0 : 255); });
  const struct {
    uint16_t Orientation;
    bool Mirrored;
    const char* Turn;
  } cases[] = {{1, false, "Normal"},       {2, true, "Normal"},
               {3, false, "Rotated 180"},  {4, true, "Rotated 180"},
               {5, true, "Clockwise 90"},  {6, false, "CounterClockwise 90"},
               {7, true, "CounterClockwise 90"}, {8, false, "Clockwise 90"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Orientation);
    Bytes file = jpeg;
    const Bytes segment = ExifOrientationSegment(c.Orientation);
    file.insert(file.begin() + 2, segment.begin(), segment.end());
    Owned<TExtJPEGImage> image = NewOwned<TExtJPEGImage>();
    int32_t w = 0, h = 0;
    image->LoadFromMemory(file.data(), file.size(), 0, 0, w, h);
    ASSERT_EQ(image->GetWidth(), 16);
    const uint32_t left = image->Pixels()[0] & 0xFF, right = image->Pixels()[15] & 0xFF;
    EXPECT_EQ(left > 128, c.Mirrored);
    EXPECT_EQ(right > 128, !c.Mirrored);
    platform::TExifData exif;
    ASSERT_TRUE(platform::ParseExif(std::string_view(reinterpret_cast<const char*>(segment.data()) + 2, segment.size() - 2), exif));
    EXPECT_EQ(exif.Orientation, c.Turn);
  }
}

// Pictures of other projects' test suites (tests/data/pictures/suites, see its README) load as
// those suites expect or are refused with a clear error: SDL2_image's samples equal its bitmap,
// gdk-pixbuf's GIF suite decodes max-codes.gif (a code table full without a clear code, codes of
// a minimum size of 11) and missing-pixels.gif (a frame smaller than its screen) to their pixels,
// its Targa references hold right-to-left rows. Each picture and its reference are saved side by
// side below $QB_TEST_TMP/picture-suites/ for a look.
TEST(PictureContentTest, PicturesOfOtherProjectsSuitesLoadAsTheirSuitesExpect) {
  TUnits units;
  const fs::path sdl = Suites() / "sdl2-image", gdk = Suites() / "gdk-pixbuf";
  const fs::path shots = test::TestTempRoot() / "picture-suites";
  fs::create_directories(shots);
  const struct {
    fs::path File, Reference;
    int Tolerance;
  } cases[] = {
      {sdl / "sample.png", sdl / "sample.bmp", 0},
      {sdl / "sample.tga", sdl / "sample.bmp", 0},
      {sdl / "sample.tif", sdl / "sample.bmp", 0},
      {sdl / "sample.jpg", sdl / "sample.bmp", 64},
      {sdl / "sample.webp", sdl / "sample.bmp", 64},
      {sdl / "palette.gif", sdl / "palette.bmp", 0},
      {gdk / "max-codes.gif", gdk / "random-image.png", 0},
      {gdk / "missing-pixels.gif", gdk / "missing-pixels.png", 0},
      {gdk / "gtk-logo-rle-24bpp-top-right.tga", gdk / "gtk-logo-rle-24bpp-top-right.tga.ref.png", 0},
      {gdk / "gtk-logo-cmap-8bpp-bottom-right.tga", gdk / "gtk-logo-cmap-8bpp-bottom-right.tga.ref.png", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File.filename().string());
    TPicture32 picture, reference;
    ASSERT_NO_THROW(picture = LoadFile(c.File));
    ASSERT_NO_THROW(reference = LoadFile(c.Reference));
    ASSERT_GT(reference.Width, 0);
    EXPECT_LE(Distance(picture, reference), c.Tolerance);
    SaveSideBySide(picture, reference, shots / (c.File.filename().string() + ".jpg"));
  }
  // gdk-pixbuf's suite expects overflow-codes.gif to fail.
  for (const char* refused : {"overflow-codes.gif"}) {
    SCOPED_TRACE(refused);
    try {
      LoadFile(gdk / refused);
      ADD_FAILURE() << "loaded";
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(std::string(e.what()).find("GIF"), std::string::npos) << e.what();
    }
  }
}

}  // namespace test_picture_content
