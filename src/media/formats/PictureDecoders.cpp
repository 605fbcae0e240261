#include "media/formats/PictureDecoders.h"

#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <mutex>

#include "bitmap/Bitmap32.h"
#include "bitmap/ExtJPEGImage.h"
#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "platform/Threads.h"
#include "streams/chunked/StreamBase.h"

#include "media/formats/detail/StbImage.h"

namespace qb {

QB_RESOURCESTRING(SPictureDamaged, "Das Bild ist beschädigt oder hat ein unbekanntes Format (%s)")
QB_RESOURCESTRING(SPictureTooLarge, "Das Bild ist zu groß (%d x %d)")
QB_RESOURCESTRING(SPNGBilder, "PNG Bilder")
QB_RESOURCESTRING(STIFFBilder, "TIFF Bilder")
QB_RESOURCESTRING(SGIFBilder, "GIF Bilder")
QB_RESOURCESTRING(SWebPBilder, "WebP Bilder")
QB_RESOURCESTRING(SPSDBilder, "Photoshop Bilder")
QB_RESOURCESTRING(STGABilder, "Targa Bilder")
QB_RESOURCESTRING(SBMPBilder, "Bitmaps")

namespace {

std::atomic<int64_t> GMaxPicturePixels{int64_t{1} << 28};

[[noreturn]] void Damaged(const char* Why) { throw EInvalidGraphic(ResFmt(SPictureDamaged, std::string(Why))); }

void CheckSize(int64_t Width, int64_t Height) {
  if (Width <= 0 || Height <= 0) Damaged("size");
  if (Width > INT32_MAX || Height > INT32_MAX || Width * Height > GMaxPicturePixels.load())
    throw EInvalidGraphic(ResFmt(SPictureTooLarge, Width, Height));
}

inline uint32_t ARGB(uint8_t R, uint8_t G, uint8_t B, uint8_t A) noexcept {
  return uint32_t{A} << 24 | uint32_t{R} << 16 | uint32_t{G} << 8 | B;
}

// RGBA bytes into ARGB pixels.
void FromRGBA(const uint8_t* Src, std::size_t Count, uint32_t* Dst) noexcept {
  for (std::size_t i = 0; i < Count; ++i, Src += 4) Dst[i] = ARGB(Src[0], Src[1], Src[2], Src[3]);
}

}  // namespace

int64_t GetMaxPicturePixels() noexcept { return GMaxPicturePixels.load(); }
void SetMaxPicturePixels(int64_t Value) noexcept { GMaxPicturePixels.store(Value); }

void TDecodedGraphic::LoadFromStream(TStream& Stream) {
  const std::vector<uint8_t> data = ReadStreamRest(Stream);
  LoadFromMemory(data.data(), data.size());
}

void TDecodedGraphic::LoadFromMemory(const uint8_t* Data, std::size_t Size) {
  int32_t w = 0, h = 0;
  std::vector<uint32_t> pixels;
  // A decode nobody waits for any more (Threads.h) ends before and after the slow part.
  StopIfWorkAbandoned();
  try {
    Decode(Data, Size, w, h, pixels);
  } catch (const std::bad_alloc&) {
    // The picture may well be sound: the user learns that the memory ran out.
    RaisePictureOutOfMemory();
  } catch (const Exception&) {
    // A decoder that stopped because its work was abandoned failed for that reason alone.
    StopIfWorkAbandoned();
    throw;
  }
  StopIfWorkAbandoned();
  if (w <= 0 || h <= 0 || pixels.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) Damaged("size");
  FWidth = w;
  FHeight = h;
  FPixels = std::move(pixels);
}

void TDecodedGraphic::AssignTo(IBitmap32* Dest) {
  if (!Dest) return;
  Dest->SetSize(FWidth, FHeight);
  for (int32_t y = 0; y < FHeight; ++y)
    std::memcpy(Dest->GetScanLine(y), FPixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(FWidth),
                static_cast<std::size_t>(FWidth) * sizeof(uint32_t));
}

namespace {

struct TPngSource {
  const uint8_t* Data;
  std::size_t Size;
  std::size_t Pos;
};

void PngRead(png_structp Png, png_bytep Buf, png_size_t N) {
  auto* s = static_cast<TPngSource*>(png_get_io_ptr(Png));
  if (N > s->Size - s->Pos) png_error(Png, "truncated");
  // Work nobody waits for any more ends here (the decode fails; the caller tells why).
  if (WorkAbandoned()) png_error(Png, "abandoned");
  std::memcpy(Buf, s->Data + s->Pos, N);
  s->Pos += N;
}

// What libpng's errors said: whether one of them was its own allocation failing.
struct TPngErrors {
  bool OutOfMemory = false;
};

void PngError(png_structp Png, png_const_charp Message) {
  if (auto* errors = static_cast<TPngErrors*>(png_get_error_ptr(Png));
      errors && Message && (std::strstr(Message, "Out of memory") || std::strstr(Message, "Out of Memory")))
    errors->OutOfMemory = true;
  png_longjmp(Png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// Deflate turns one byte into at most 1032 (a 258-byte match coded in two bits): image data
// that would have to inflate further cannot hold the rows its header announces.
constexpr uint64_t kMaxDeflateRatio = 1032;

uint32_t Be32(const uint8_t* P) noexcept { return uint32_t{P[0]} << 24 | uint32_t{P[1]} << 16 | uint32_t{P[2]} << 8 | P[3]; }

// What the chunks of a PNG announce and hold, read before libpng allocates anything: the header's
// fields and the bytes of image data (IDAT) that are really in the file.
struct TPngLayout {
  uint32_t Width = 0, Height = 0;
  uint32_t BitDepth = 0, ColourType = 0;
  uint64_t ImageDataBytes = 0;
};

bool ReadPngLayout(const uint8_t* Data, std::size_t Size, TPngLayout& L) {
  if (Size < 8 + 8 + 13 || std::memcmp(Data + 12, "IHDR", 4) != 0) return false;
  L.Width = Be32(Data + 16);
  L.Height = Be32(Data + 20);
  L.BitDepth = Data[24];
  L.ColourType = Data[25];
  for (std::size_t pos = 8; Size - pos >= 8;) {
    const uint64_t length = Be32(Data + pos);
    const uint8_t* type = Data + pos + 4;
    const uint64_t present = std::min<uint64_t>(length, Size - pos - 8);
    if (std::memcmp(type, "IDAT", 4) == 0) L.ImageDataBytes += present;
    if (std::memcmp(type, "IEND", 4) == 0 || present < length || Size - pos - 8 - length < 4) break;
    pos += 8 + length + 4;  // header, data, CRC
  }
  return true;
}

// The fewest bytes the inflated image data of such a header has: every row's pixel bits, without
// filter bytes or interlacing; 0 for a header libpng refuses anyway.
uint64_t PngMinimumRawBytes(const TPngLayout& L) noexcept {
  uint32_t channels = 0;
  switch (L.ColourType) {
    case 0: case 3: channels = 1; break;
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return 0;
  }
  if (L.BitDepth == 0 || L.BitDepth > 16) return 0;
  const uint64_t rowBits = uint64_t{L.Width} * channels * L.BitDepth;
  return (rowBits + 7) / 8 * L.Height;
}

// Pixels reserved before the first rows have shown that the image data decodes (16 MB).
constexpr std::size_t kFirstPngReserve = std::size_t{1} << 22;

// Where the decoded rows go. The pixel store grows row by row as libpng delivers rows, so that
// memory follows the rows the file really holds, not the size its header claims. It is reserved
// twice: for the first rows, and once they decoded, for as many rows as the image data can hold
// at all, so that a real picture is copied at most once while it grows. Its members never raise:
// no C++ exception may cross libpng's frames.
struct TPngTarget {
  std::vector<uint32_t>* Pixels;
  uint64_t PlausibleRows;  // rows the file's image data can hold at most
  uint32_t Width = 0, Height = 0;
  bool TooLarge = false;
  bool OutOfMemory = false;

  std::size_t FullSize() const noexcept {
    return static_cast<std::size_t>(Width) * static_cast<std::size_t>(std::min<uint64_t>(Height, PlausibleRows));
  }

  bool Begin(uint32_t W, uint32_t H) noexcept {
    Width = W;
    Height = H;
    if (W == 0 || H == 0) return false;
    if (W > INT32_MAX || H > INT32_MAX || int64_t{W} * H > GMaxPicturePixels.load()) {
      TooLarge = true;
      return false;
    }
    try {
      Pixels->clear();
      Pixels->reserve(std::min(FullSize(), kFirstPngReserve));
    } catch (const std::bad_alloc&) {
      OutOfMemory = true;
      return false;
    }
    return true;
  }

  // Row Y, zeroed when it is first reached; null when memory runs out.
  uint32_t* Row(uint32_t Y) noexcept {
    const std::size_t end = (static_cast<std::size_t>(Y) + 1) * Width;
    try {
      if (Pixels->size() < end) {
        if (Pixels->capacity() < end) Pixels->reserve(std::max(end, FullSize()));
        Pixels->resize(end, 0);
      }
    } catch (const std::bad_alloc&) {
      OutOfMemory = true;
      return nullptr;
    }
    return Pixels->data() + static_cast<std::size_t>(Y) * Width;
  }
};

// The part that runs under libpng's longjmp error handling: it holds no object with a
// destructor; the pixel memory belongs to the target. Rows are read one at a time (every row in
// every pass of an interlaced picture), so that the store grows with the rows decoded.
bool PngDecodeRows(png_structp Png, png_infop Info, TPngSource& Src, TPngTarget& Target) {
  if (setjmp(png_jmpbuf(Png))) return false;
  png_set_read_fn(Png, &Src, &PngRead);
  png_set_user_limits(Png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_read_info(Png, Info);
  const uint32_t w = png_get_image_width(Png, Info), h = png_get_image_height(Png, Info);
  const int colorType = png_get_color_type(Png, Info);
  png_set_expand(Png);  // palettes and grey below 8 bits to 8 bits, tRNS to an alpha channel
  png_set_strip_16(Png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(Png);
  png_set_bgr(Png);
  png_set_add_alpha(Png, 0xFF, PNG_FILLER_AFTER);  // only where the picture has no alpha
  const int passes = png_set_interlace_handling(Png);
  png_read_update_info(Png, Info);
  if (png_get_rowbytes(Png, Info) != static_cast<png_size_t>(w) * 4) png_error(Png, "layout");
  if (!Target.Begin(w, h)) png_error(Png, "size");
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t y = 0; y < h; ++y) {
      uint32_t* row = Target.Row(y);
      if (!row) png_error(Png, "memory");
      png_read_row(Png, reinterpret_cast<png_bytep>(row), nullptr);
    }
  return true;
}

}  // namespace

// PNG through libpng: palettes, grey, 16 bits per sample (the high byte), tRNS and interlacing;
// samples are taken as stored (no gamma conversion). A header whose size is over the limit is
// refused with that size; image data too short to hold the announced rows (a cut file) is refused
// before anything is allocated.
void TPNGGraphic::Decode(const uint8_t* Data, std::size_t Size, int32_t& Width, int32_t& Height,
                         std::vector<uint32_t>& Pixels) {
  if (Size < 8 || png_sig_cmp(Data, 0, 8) != 0) Damaged("PNG");
  TPngLayout layout;
  uint64_t plausibleRows = UINT64_MAX;
  if (ReadPngLayout(Data, Size, layout) && layout.Width != 0 && layout.Height != 0) {
    CheckSize(layout.Width, layout.Height);
    const uint64_t rawBytes = PngMinimumRawBytes(layout);
    if (rawBytes > 0) {
      const uint64_t rowBytes = std::max<uint64_t>(1, rawBytes / layout.Height);
      const uint64_t inflatable = layout.ImageDataBytes * kMaxDeflateRatio;
      if (rawBytes > inflatable) Damaged("PNG");
      plausibleRows = inflatable / rowBytes + 1;
    }
  }
  // Without memory for libpng's own structures nothing is known of the picture yet.
  TPngErrors errors;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, &PngError, &PngWarning);
  if (!png) RaisePictureOutOfMemory();
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    RaisePictureOutOfMemory();
  }
  TPngSource src{Data, Size, 0};
  TPngTarget target{&Pixels, plausibleRows};
  const bool ok = PngDecodeRows(png, info, src, target);
  png_destroy_read_struct(&png, &info, nullptr);
  if (target.TooLarge) CheckSize(target.Width, target.Height);
  if (!ok || Pixels.size() != static_cast<std::size_t>(target.Width) * target.Height) {
    std::vector<uint32_t>().swap(Pixels);
    if (target.OutOfMemory || errors.OutOfMemory) RaisePictureOutOfMemory();
    Damaged("PNG");
  }
  Width = static_cast<int32_t>(target.Width);
  Height = static_cast<int32_t>(target.Height);
}

namespace {

// libtiff reads from memory through these client procedures.
struct TTiffSource {
  const uint8_t* Data;
  toff_t Size;
  toff_t Pos;
};

tsize_t TiffRead(thandle_t H, tdata_t Buf, tsize_t N) {
  auto* s = static_cast<TTiffSource*>(H);
  if (N <= 0 || s->Pos >= s->Size) return 0;
  const toff_t n = std::min<toff_t>(static_cast<toff_t>(N), s->Size - s->Pos);
  std::memcpy(Buf, s->Data + s->Pos, n);
  s->Pos += n;
  return static_cast<tsize_t>(n);
}
tsize_t TiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t TiffSeek(thandle_t H, toff_t Off, int Whence) {
  auto* s = static_cast<TTiffSource*>(H);
  int64_t base = Whence == SEEK_CUR ? static_cast<int64_t>(s->Pos) : Whence == SEEK_END ? static_cast<int64_t>(s->Size) : 0;
  const int64_t to = base + static_cast<int64_t>(Off);
  if (to < 0) return static_cast<toff_t>(-1);
  s->Pos = static_cast<toff_t>(to);
  return s->Pos;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t H) { return static_cast<TTiffSource*>(H)->Size; }
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}

// What libtiff's errors said: whether one of them was an allocation of its own failing.
struct TTiffErrors {
  bool OutOfMemory = false;
};

// Messages of libtiff would go to stderr; a failure is reported through the return codes. The
// messages of a failed allocation are noted ("Out of memory", "No space for ...", "Failed to
// allocate memory for ...", "Cannot allocate ...").
int TiffQuietError(TIFF*, void* User, const char*, const char* Format, va_list) {
  if (auto* errors = static_cast<TTiffErrors*>(User);
      errors && Format &&
      (strcasestr(Format, "out of memory") || strcasestr(Format, "not enough memory") ||
       std::strstr(Format, "No space for") || strcasestr(Format, "allocate")))
    errors->OutOfMemory = true;
  return 1;
}
int TiffQuietWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The most bytes one stored byte of a strip or tile can decode to, by compression; 0 where no
// useful bound exists (fax and JPEG codes describe long runs in a few bits).
uint64_t TiffMaxExpansion(uint16_t Compression) noexcept {
  switch (Compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;   // two bytes repeat one up to 128 times
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;  // deflate's own limit
    case COMPRESSION_LZW: return 2731;      // a full 12-bit code table: up to 4096 bytes a code
    default: return 0;
  }
}

// Whether every strip or tile of the picture lies inside the file and the stored bytes can hold
// the pixel rows the header announces: a cut file fails here, before its raster is allocated.
bool TiffHoldsItsData(TIFF* Tif, std::size_t FileSize) {
  const uint32_t n = TIFFIsTiled(Tif) ? TIFFNumberOfTiles(Tif) : TIFFNumberOfStrips(Tif);
  if (n == 0) return false;
  uint64_t stored = 0;
  for (uint32_t i = 0; i < n; ++i) {
    int err = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(Tif, i, &err);
    if (err) return false;
    const uint64_t bytes = TIFFGetStrileByteCountWithErr(Tif, i, &err);
    if (err || bytes == 0 || offset > FileSize || bytes > FileSize - offset) return false;
    stored += bytes;
  }
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(Tif, TIFFTAG_COMPRESSION, &compression);
  const uint64_t expansion = TiffMaxExpansion(compression);
  if (expansion == 0) return true;
  uint32_t h = 0;
  uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
  TIFFGetField(Tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(Tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(Tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  uint64_t raw = static_cast<uint64_t>(TIFFScanlineSize64(Tif)) * h;
  if (planar == PLANARCONFIG_SEPARATE) raw *= samples;
  return raw / expansion <= stored;
}

// The most bytes one tile may decode to where the compression gives no bound (64 MB): tiles are
// small pieces of a picture; a header claiming larger ones is damaged.
constexpr tmsize_t kMaxUnboundTiffTileBytes = tmsize_t{1} << 26;

// Whether every row (or tile) of a picture whose compression gives no bound on what its stored
// bytes decode to (JPEG, fax codes, zstd, ...) really decodes. It is read once with the memory of
// one row or tile, before the picture's raster is allocated: libtiff would otherwise allocate the
// raster and the whole of a strip (a single strip may claim the whole picture) before finding
// that the bytes do not hold them.
bool TiffDecodesWhole(TIFF* Tif) {
  if (TIFFIsTiled(Tif)) {
    const tmsize_t size = TIFFTileSize(Tif);
    if (size <= 0 || size > kMaxUnboundTiffTileBytes) return false;
    std::unique_ptr<uint8_t[]> tile = std::make_unique_for_overwrite<uint8_t[]>(static_cast<std::size_t>(size));
    for (uint32_t t = 0, n = TIFFNumberOfTiles(Tif); t < n; ++t)
      if (TIFFReadEncodedTile(Tif, t, tile.get(), size) < 0) return false;
    return true;
  }
  const tmsize_t size = TIFFScanlineSize(Tif);
  if (size <= 0) return false;
  std::vector<uint8_t> line(static_cast<std::size_t>(size));
  uint32_t h = 0;
  uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
  TIFFGetField(Tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(Tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(Tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const uint16_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
  for (uint16_t plane = 0; plane < planes; ++plane)
    for (uint32_t y = 0; y < h; ++y)
      if (TIFFReadScanline(Tif, line.data(), y, plane) < 0) return false;
  return true;
}

// Turns the pixels as stored (rows in file order) into the picture as seen under the TIFF or
// EXIF orientation (1 to 8: where the stored first row and column lie); other values leave them.
void ApplyStoredOrientation(uint16_t Orientation, int32_t& Width, int32_t& Height, std::vector<uint32_t>& Pixels) {
  if (Orientation < 2 || Orientation > 8) return;
  const std::size_t w = static_cast<std::size_t>(Width), h = static_cast<std::size_t>(Height);
  if (Orientation <= 4) {
    if (Orientation != 4)  // 2 and 3 swap left and right
      for (std::size_t y = 0; y < h; ++y) std::reverse(Pixels.begin() + y * w, Pixels.begin() + (y + 1) * w);
    if (Orientation != 2)  // 3 and 4 swap top and bottom
      for (std::size_t y = 0; y < h / 2; ++y)
        std::swap_ranges(Pixels.begin() + y * w, Pixels.begin() + (y + 1) * w, Pixels.begin() + (h - 1 - y) * w);
    return;
  }
  // 5 to 8 swap the sides: the stored rows become columns (dw = h, dh = w).
  std::vector<uint32_t> turned(Pixels.size());
  for (std::size_t sy = 0; sy < h; ++sy)
    for (std::size_t sx = 0; sx < w; ++sx) {
      std::size_t dx = sy, dy = sx;                         // 5: transposed
      if (Orientation == 6) dx = h - 1 - sy;                // 6: turned clockwise
      if (Orientation == 7) dx = h - 1 - sy, dy = w - 1 - sx;  // 7: transverse
      if (Orientation == 8) dy = w - 1 - sx;                // 8: turned counter-clockwise
      turned[dy * h + dx] = Pixels[sy * w + sx];
    }
  Pixels.swap(turned);
  std::swap(Width, Height);
}

// Pictures libtiff's RGBA reader does not read as stored: samples of 32-bit floating point
// (refused there) and unassociated alpha (premultiplied there, so that colours under an alpha
// below 8 lose up to 127 levels). These are read here directly, strip rows or tiles, for grey
// and RGB pictures whose samples lie together: 8 or 16 bits as unsigned integers, or 32-bit
// floating point (0 to 1), with an optional alpha sample after the colour samples.
struct TTiffDirectLayout {
  uint16_t Photometric = 0, Bits = 0, Format = SAMPLEFORMAT_UINT, Samples = 0, Colours = 0;
  bool Alpha = false;
};

bool TiffDirectLayout(TIFF* Tif, TTiffDirectLayout& L) {
  uint16_t planar = PLANARCONFIG_CONTIG, extra = 0;
  uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(Tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(Tif, TIFFTAG_BITSPERSAMPLE, &L.Bits);
  TIFFGetFieldDefaulted(Tif, TIFFTAG_SAMPLEFORMAT, &L.Format);
  TIFFGetFieldDefaulted(Tif, TIFFTAG_SAMPLESPERPIXEL, &L.Samples);
  if (!TIFFGetField(Tif, TIFFTAG_PHOTOMETRIC, &L.Photometric)) return false;
  TIFFGetFieldDefaulted(Tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
  if (planar != PLANARCONFIG_CONTIG) return false;
  if (L.Photometric == PHOTOMETRIC_RGB) L.Colours = 3;
  else if (L.Photometric == PHOTOMETRIC_MINISBLACK) L.Colours = 1;
  else return false;
  if (L.Samples < L.Colours || L.Samples > L.Colours + 1 + extra) return false;
  L.Alpha = extra > 0 && extraTypes && L.Samples > L.Colours;
  const bool unassociated = L.Alpha && extraTypes[0] == EXTRASAMPLE_UNASSALPHA;
  const bool floating = L.Format == SAMPLEFORMAT_IEEEFP && L.Bits == 32;
  const bool integer = L.Format == SAMPLEFORMAT_UINT && (L.Bits == 8 || L.Bits == 16);
  if (L.Alpha && extraTypes[0] == EXTRASAMPLE_ASSOCALPHA && floating) return false;
  return floating || (integer && unassociated);
}

// One sample of a row as 0..255.
uint8_t TiffSample(const uint8_t* Row, std::size_t Index, const TTiffDirectLayout& L) noexcept {
  if (L.Bits == 8) return Row[Index];
  if (L.Bits == 16) {
    uint16_t v;
    std::memcpy(&v, Row + Index * 2, 2);
    return static_cast<uint8_t>((uint32_t{v} * 255 + 32767) / 65535);
  }
  float f;
  std::memcpy(&f, Row + Index * 4, 4);
  if (!(f > 0)) return 0;  // NaN and negatives
  if (f >= 1) return 255;
  return static_cast<uint8_t>(f * 255 + 0.5f);
}

void TiffDirectRow(const uint8_t* Row, uint32_t Count, const TTiffDirectLayout& L, uint32_t* Out) noexcept {
  for (uint32_t x = 0; x < Count; ++x) {
    const std::size_t at = static_cast<std::size_t>(x) * L.Samples;
    const uint8_t r = TiffSample(Row, at, L);
    const uint8_t g = L.Colours == 3 ? TiffSample(Row, at + 1, L) : r;
    const uint8_t b = L.Colours == 3 ? TiffSample(Row, at + 2, L) : r;
    const uint8_t a = L.Alpha ? TiffSample(Row, at + L.Colours, L) : 255;
    Out[x] = ARGB(r, g, b, a);
  }
}

// Reads the picture of such a layout into Pixels (rows as stored); false when a strip or tile
// does not decode.
// (std::bad_alloc when the memory runs out).
bool ReadTiffDirect(TIFF* Tif, uint32_t W, uint32_t H, const TTiffDirectLayout& L, std::vector<uint32_t>& Pixels) {
  Pixels.assign(static_cast<std::size_t>(W) * H, 0);
  if (!TIFFIsTiled(Tif)) {
    const tmsize_t size = TIFFScanlineSize(Tif);
    if (size <= 0 || static_cast<uint64_t>(size) < uint64_t{W} * L.Samples * (L.Bits / 8)) return false;
    std::vector<uint8_t> line(static_cast<std::size_t>(size));
    for (uint32_t y = 0; y < H; ++y) {
      if (TIFFReadScanline(Tif, line.data(), y, 0) < 0) return false;
      TiffDirectRow(line.data(), W, L, Pixels.data() + static_cast<std::size_t>(y) * W);
    }
    return true;
  }
  uint32_t tw = 0, th = 0;
  TIFFGetField(Tif, TIFFTAG_TILEWIDTH, &tw);
  TIFFGetField(Tif, TIFFTAG_TILELENGTH, &th);
  const tmsize_t size = TIFFTileSize(Tif);
  if (tw == 0 || th == 0 || size <= 0 || size > kMaxUnboundTiffTileBytes ||
      static_cast<uint64_t>(size) < uint64_t{tw} * th * L.Samples * (L.Bits / 8))
    return false;
  std::vector<uint8_t> tile(static_cast<std::size_t>(size));
  const std::size_t tileRow = static_cast<std::size_t>(tw) * L.Samples * (L.Bits / 8);
  for (uint32_t ty = 0; ty < H; ty += th)
    for (uint32_t tx = 0; tx < W; tx += tw) {
      if (TIFFReadTile(Tif, tile.data(), tx, ty, 0, 0) < 0) return false;
      for (uint32_t y = 0; y < th && ty + y < H; ++y)
        TiffDirectRow(tile.data() + y * tileRow, std::min(tw, W - tx), L,
                      Pixels.data() + static_cast<std::size_t>(ty + y) * W + tx);
    }
  return true;
}

}  // namespace

void TTIFFGraphic::Decode(const uint8_t* Data, std::size_t Size, int32_t& Width, int32_t& Height,
                          std::vector<uint32_t>& Pixels) {
  TTiffSource src{Data, static_cast<toff_t>(Size), 0};
  TTiffErrors errors;
  // A failure after an allocation of libtiff's failed is the memory's, not the file's.
  const auto fail = [&errors]() {
    if (errors.OutOfMemory) RaisePictureOutOfMemory();
    Damaged("TIFF");
  };
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) RaisePictureOutOfMemory();
  TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffQuietError, &errors);
  TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffQuietWarning, nullptr);
  TIFF* tif = TIFFClientOpenExt("memory", "rm", &src, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                                TiffUnmap, options);
  TIFFOpenOptionsFree(options);
  if (!tif) fail();
  struct TCloser {
    TIFF* T;
    ~TCloser() { TIFFClose(T); }
  } closer{tif};
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  CheckSize(w, h);
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TTiffDirectLayout direct;
  if (TiffDirectLayout(tif, direct)) {
    if (!TIFFIsCODECConfigured(compression) || !TiffHoldsItsData(tif, Size)) fail();
    if (TiffMaxExpansion(compression) == 0 && !TiffDecodesWhole(tif)) fail();
    if (!ReadTiffDirect(tif, w, h, direct, Pixels)) {
      std::vector<uint32_t>().swap(Pixels);
      fail();
    }
    Width = static_cast<int32_t>(w);
    Height = static_cast<int32_t>(h);
    ApplyStoredOrientation(orientation, Width, Height, Pixels);
    return;
  }
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message)) fail();
  if (!TIFFIsCODECConfigured(compression)) fail();
  if (!TiffHoldsItsData(tif, Size)) fail();
  TIFFRGBAImage image;
  if (!TIFFRGBAImageBegin(&image, tif, 1, message)) fail();
  struct TImageEnd {
    TIFFRGBAImage* I;
    ~TImageEnd() { TIFFRGBAImageEnd(I); }
  } imageEnd{&image};
  // The rows come as stored (libtiff's own turning handles only flips); the orientation is
  // applied afterwards, all eight of them.
  image.req_orientation = image.orientation;
  if (TiffMaxExpansion(compression) == 0 && !TiffDecodesWhole(tif)) fail();
  // The raster is not zeroed first: its pages are touched only by the rows libtiff decodes, and
  // decoding stops at the first strip or tile that fails.
  const std::size_t count = static_cast<std::size_t>(w) * h;
  std::unique_ptr<uint32_t[]> raster = std::make_unique_for_overwrite<uint32_t[]>(count);
  uint32_t* abgr = raster.get();
  if (!TIFFRGBAImageGet(&image, abgr, w, h)) fail();
  // libtiff gives R in the low byte and premultiplied colours (it premultiplies unassociated
  // alpha itself); straight alpha is restored here.
  uint16_t extra = 0;
  uint16_t* extraTypes = nullptr;
  const bool premultiplied = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes) && extra > 0;
  Pixels.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const uint32_t p = abgr[i];
    uint32_t r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p);
    const uint32_t a = TIFFGetA(p);
    if (premultiplied && a > 0 && a < 255) {
      r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
      g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
      b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
    }
    Pixels[i] = ARGB(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), static_cast<uint8_t>(a));
  }
  Width = static_cast<int32_t>(w);
  Height = static_cast<int32_t>(h);
  ApplyStoredOrientation(orientation, Width, Height, Pixels);
}

namespace {

// The LZW decoder of GIF image data: variable-width codes (from MinCodeSize + 1 up to 12 bits,
// least significant bit first), a clear code that resets the table and an end code. When the
// table is full (4096 entries) it stays as it is and codes stay 12 bits wide until a clear code.
// Minimum code sizes up to 11 are taken (encoders write such data; indices past the colour
// table come out transparent).
class TGifLzw {
 public:
  // Starts the data of a new image (the tables are kept: every entry is defined before it is
  // read, so one decoder serves all images of a file without clearing 32 KB each time).
  void Start(int MinCodeSize) noexcept {
    FMin = MinCodeSize;
    FFailed = MinCodeSize < 1 || MinCodeSize > 11;
    FClear = 1 << std::clamp(FMin, 1, 11);
    FBits = 0;
    FBitCount = 0;
    Reset();
  }
  bool Failed() const noexcept { return FFailed; }

  // Decodes the bytes, handing every pixel index to Put, until Done answers true. False once the
  // end code came (or a fault, see Failed).
  template <class TPut, class TDone>
  bool Feed(const uint8_t* Data, int Size, TPut&& Put, TDone&& Done) {
    if (FFailed) return false;
    for (int i = 0; i < Size; ++i) {
      FBits |= uint32_t{Data[i]} << FBitCount;
      FBitCount += 8;
      while (FBitCount >= FWidth) {
        const int code = static_cast<int>(FBits & ((1u << FWidth) - 1));
        FBits >>= FWidth;
        FBitCount -= FWidth;
        if (!Code(code, Put)) return false;
        if (Done()) return true;
      }
    }
    return true;
  }

 private:
  static constexpr int kMaxCodes = 4096;

  void Reset() noexcept {
    FNext = FClear + 2;
    FWidth = std::clamp(FMin, 1, 11) + 1;
    FPrevious = -1;
  }

  // One code; false at the end code or on a fault.
  template <class TPut>
  bool Code(int C, TPut& Put) {
    if (C == FClear) {
      Reset();
      return true;
    }
    if (C == FClear + 1) return false;
    if (FPrevious < 0) {
      if (C > FClear) return Fail();  // the first code after a clear must be an index
      Emit(C, Put);
    } else if (C < FNext) {
      const int first = Emit(C, Put);
      Add(FPrevious, static_cast<uint16_t>(first));
    } else if (C == FNext && FNext < kMaxCodes) {
      // The code being defined: the previous string and its own first index.
      Add(FPrevious, static_cast<uint16_t>(FirstOf(FPrevious)));
      Emit(C, Put);
    } else {
      return Fail();
    }
    FPrevious = C;
    // The codes grow a bit once the next code to define no longer fits.
    if (FNext >= (1 << FWidth) && FWidth < 12) ++FWidth;
    return true;
  }

  bool Fail() noexcept {
    FFailed = true;
    return false;
  }

  int FirstOf(int C) const noexcept {
    while (C >= FClear + 2) C = FPrefix[C];
    return C;
  }

  void Add(int Prefix, uint16_t Suffix) noexcept {
    if (FNext >= kMaxCodes) return;  // a full table stays as it is
    FPrefix[FNext] = static_cast<uint16_t>(Prefix);
    FSuffix[FNext] = Suffix;
    FLength[FNext] = static_cast<uint16_t>((Prefix < FClear ? 1 : FLength[Prefix]) + 1);
    ++FNext;
  }

  // Hands the code's string to Put; answers its first index.
  template <class TPut>
  int Emit(int C, TPut& Put) {
    if (C < FClear) {
      Put(static_cast<uint16_t>(C));
      return C;
    }
    const int n = FLength[C];
    uint16_t* out = FStack + n;
    while (C >= FClear + 2) {
      *--out = FSuffix[C];
      C = FPrefix[C];
    }
    *--out = static_cast<uint16_t>(C);
    for (int i = 0; i < n; ++i) Put(FStack[i]);
    return C;
  }

  int FMin = 0, FClear = 0, FNext = 0, FWidth = 0, FPrevious = -1;
  uint32_t FBits = 0;
  int FBitCount = 0;
  bool FFailed = false;
  uint16_t FPrefix[kMaxCodes] = {};
  uint16_t FSuffix[kMaxCodes] = {};
  uint16_t FLength[kMaxCodes] = {};
  uint16_t FStack[kMaxCodes + 1] = {};
};

// One image of a GIF file as its records describe it: its rectangle on the logical screen, its
// colour table, where its image data starts (the byte of the minimum code size) and what the
// graphic control extension before it asked for.
struct TGifImage {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Interlace = false;
  const uint8_t* Map = nullptr;
  int ColourCount = 0;
  std::size_t DataAt = 0;
  int Transparent = -1;
  int Delay = 0;     // hundredths of a second the image is shown before the next one is drawn
  int Disposal = 0;  // what becomes of its rectangle before the next image: 2 cleared, 3 restored
  int64_t Area() const noexcept { return Width > 0 && Height > 0 ? int64_t{Width} * Height : 0; }
};

// The logical screen of a GIF file and the images of its first frame.
struct TGifFrame {
  int ScreenWidth = 0, ScreenHeight = 0;
  std::vector<TGifImage> Images;
};

// Images drawn into one frame at most (a picture of many colours drawn in tiles of 16 x 16 with a
// colour table each has a few thousand); the rest are left out.
constexpr std::size_t kMaxGifFrameImages = 65536;

int GifLe16(const uint8_t* P) noexcept { return P[0] | P[1] << 8; }

// Reads the records of a GIF file up to the end of its first frame, without decoding image data.
// A frame ends with an image whose graphic control asks for a delay: the images before it are
// drawn without a pause and make the frame together (a picture of more than 256 colours is drawn
// as several images, each with a colour table of its own). When no image asks for a delay, all
// images make the one picture, except in a looping animation (the application extension
// NETSCAPE2.0 or ANIMEXTS1.0), whose images are its frames even without delays: its first frame
// is its first image. A file without images has a frame without images.
// Damage before the first image (a cut header or record, a record of no known kind) raises
// EInvalidGraphic, and so does the end of the file before the first image without the trailer;
// damage after the first image ends the frame there, and the trailer may be missing then.
TGifFrame ReadGifFirstFrame(const uint8_t* Data, std::size_t Size) {
  if (Size < 13 || (std::memcmp(Data, "GIF87a", 6) != 0 && std::memcmp(Data, "GIF89a", 6) != 0)) Damaged("GIF");
  TGifFrame f;
  f.ScreenWidth = GifLe16(Data + 6);
  f.ScreenHeight = GifLe16(Data + 8);
  std::size_t pos = 13;
  const uint8_t* globalMap = nullptr;
  int globalCount = 0;
  if (Data[10] & 0x80) {
    globalCount = 2 << (Data[10] & 7);
    if (Size - pos < static_cast<std::size_t>(globalCount) * 3) Damaged("GIF");
    globalMap = Data + pos;
    pos += static_cast<std::size_t>(globalCount) * 3;
  }
  // The sub-blocks from pos on, each handed to Block (size, bytes), up to the terminator; false
  // when the file ends inside them.
  const auto blocks = [&](auto&& Block) {
    for (;;) {
      if (pos >= Size) return false;
      const uint8_t n = Data[pos++];
      if (n == 0) return true;
      if (Size - pos < n) return false;
      Block(n, Data + pos);
      pos += n;
    }
  };
  bool looping = false, delayed = false;
  TGifImage next;  // the graphic control read for the next image
  while (!delayed && f.Images.size() < kMaxGifFrameImages) {
    if (pos >= Size) {
      // The file ends without its trailer: cut short, unless an image came before.
      if (f.Images.empty()) Damaged("GIF");
      break;
    }
    const uint8_t record = Data[pos++];
    if (record == 0x3B) break;  // the trailer
    bool whole = false;
    if (record == 0x21 && pos < Size) {
      const uint8_t label = Data[pos++];
      bool first = true;
      whole = blocks([&](uint8_t N, const uint8_t* B) {
        if (first && label == 0xF9 && N >= 4) {  // graphic control
          next.Disposal = (B[0] >> 2) & 7;
          next.Transparent = B[0] & 1 ? B[3] : -1;
          next.Delay = GifLe16(B + 1);
        }
        if (first && label == 0xFF && N == 11 &&
            (std::memcmp(B, "NETSCAPE2.0", 11) == 0 || std::memcmp(B, "ANIMEXTS1.0", 11) == 0))
          looping = true;
        first = false;
      });
    } else if (record == 0x2C && Size - pos >= 9) {
      const uint8_t* desc = Data + pos;
      pos += 9;
      TGifImage image = next;
      next = TGifImage{};
      image.Left = GifLe16(desc);
      image.Top = GifLe16(desc + 2);
      image.Width = GifLe16(desc + 4);
      image.Height = GifLe16(desc + 6);
      image.Interlace = (desc[8] & 0x40) != 0;
      image.Map = globalMap;
      image.ColourCount = globalCount;
      bool tableRead = true;
      if (desc[8] & 0x80) {
        image.ColourCount = 2 << (desc[8] & 7);
        image.Map = Data + pos;
        tableRead = Size - pos >= static_cast<std::size_t>(image.ColourCount) * 3;
        if (tableRead) pos += static_cast<std::size_t>(image.ColourCount) * 3;
      }
      if (tableRead && pos < Size) {
        image.DataAt = pos++;
        // An image whose data is cut still belongs to the frame: decoding it tells.
        f.Images.push_back(image);
        whole = blocks([](uint8_t, const uint8_t*) {});
        delayed = image.Delay > 0;
      }
    }
    if (!whole) {
      if (f.Images.empty()) Damaged("GIF");
      break;
    }
  }
  if (!delayed && looping && f.Images.size() > 1) f.Images.resize(1);
  return f;
}

// Decodes the indices of an image (rows top-down) into Indices; false when it has no colour
// table, is larger than the limit, or its codes are damaged or end before its last pixel (its
// header may claim far more rows than the file holds, and those would cost memory for nothing).
// The index rows grow as the codes deliver pixels, so that a file cut short never has the memory
// its header claims.
bool DecodeGifImage(const uint8_t* Data, std::size_t Size, const TGifImage& Image, TGifLzw& Lzw,
                    std::vector<uint16_t>& Indices) {
  Indices.clear();
  if (!Image.Map || Image.Area() == 0 || Image.Area() > GetMaxPicturePixels()) return false;
  const std::size_t w = static_cast<std::size_t>(Image.Width);
  std::size_t pos = Image.DataAt;
  Lzw.Start(Data[pos++]);
  static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  int pass = 0, y = 0;
  std::size_t x = 0;
  const auto put = [&](uint16_t Index) {
    if (y >= Image.Height) return;  // pixels past the image's end are ignored
    const std::size_t at = static_cast<std::size_t>(y) * w + x;
    if (Indices.size() <= at) Indices.resize(at - x + w, 0);
    Indices[at] = Index;
    if (++x < w) return;
    x = 0;
    if (!Image.Interlace) {
      ++y;
      return;
    }
    y += kStep[pass];
    while (y >= Image.Height && pass < 3) y = kStart[++pass];
  };
  const auto done = [&] { return y >= Image.Height; };
  while (pos < Size && !done()) {
    const uint8_t n = Data[pos++];
    if (n == 0 || Size - pos < n) break;
    const bool more = Lzw.Feed(Data + pos, n, put, done);
    if (Lzw.Failed()) return false;
    if (!more) break;
    pos += n;
  }
  return done();
}

// A decoded image of the frame.
struct TGifDecodedImage {
  const TGifImage* Image;
  std::vector<uint16_t> Indices;
};

}  // namespace

// The records are read here, not by giflib: giflib refuses image data of a minimum code size
// above 8 and a code table that fills up without a clear code, both of which encoders write
// (codes then stay 12 bits wide and add no entries). Only the images of the first frame are
// decoded.
void TGIFGraphic::Decode(const uint8_t* Data, std::size_t Size, int32_t& Width, int32_t& Height,
                         std::vector<uint32_t>& Pixels) {
  const TGifFrame frame = ReadGifFirstFrame(Data, Size);
  const bool screenEmpty = frame.ScreenWidth == 0 || frame.ScreenHeight == 0;
  if (!screenEmpty) CheckSize(frame.ScreenWidth, frame.ScreenHeight);
  // The images with pixels, decoded; an image of no size draws nothing. The first image with
  // pixels must decode; a later one that does not ends the frame before it, as does one that
  // would take the pixels decoded past the limit.
  std::vector<TGifDecodedImage> decoded;
  const auto lzw = std::make_unique<TGifLzw>();
  int64_t pixelsDecoded = 0;
  for (const TGifImage& image : frame.Images) {
    if (image.Area() == 0) continue;
    pixelsDecoded += image.Area();
    std::vector<uint16_t> indices;
    if (pixelsDecoded > GetMaxPicturePixels() || !DecodeGifImage(Data, Size, image, *lzw, indices)) {
      if (decoded.empty()) Damaged("GIF");
      break;
    }
    decoded.push_back({&image, std::move(indices)});
  }
  // The picture is the logical screen with the images at their places. A screen far larger than
  // the images (a few bytes can claim 16384 x 16384 around one pixel) would cost memory for rows
  // the file does not hold, and a screen of no size has no room: then the picture is the
  // rectangle the images cover, as far as the images hold most of it (an image far off the
  // others ends the frame before it). A file without a single pixel gives one transparent pixel.
  const int64_t screenArea = int64_t{frame.ScreenWidth} * frame.ScreenHeight;
  int64_t imageArea = 0;
  for (const TGifDecodedImage& d : decoded) imageArea += d.Image->Area();
  const bool onScreen = !screenEmpty && screenArea <= std::max<int64_t>(int64_t{1} << 22, imageArea * 4);
  int64_t originX = 0, originY = 0, w = frame.ScreenWidth, h = frame.ScreenHeight;
  std::size_t kept = decoded.size();
  if (!onScreen) {
    int64_t left = 0, top = 0, right = 0, bottom = 0, area = 0;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
      const TGifImage& im = *decoded[i].Image;
      const int64_t l = i ? std::min<int64_t>(left, im.Left) : im.Left, t = i ? std::min<int64_t>(top, im.Top) : im.Top;
      const int64_t r = std::max<int64_t>(i ? right : 0, int64_t{im.Left} + im.Width);
      const int64_t b = std::max<int64_t>(i ? bottom : 0, int64_t{im.Top} + im.Height);
      area += im.Area();
      const int64_t box = (r - l) * (b - t);
      if (i > 0 && (box > GetMaxPicturePixels() || box > std::max<int64_t>(int64_t{1} << 22, area * 4))) {
        kept = i;
        break;
      }
      left = l, top = t, right = r, bottom = b;
    }
    originX = left, originY = top, w = right - left, h = bottom - top;
    if (kept == 0) w = h = 1;
  }
  Width = static_cast<int32_t>(w);
  Height = static_cast<int32_t>(h);
  Pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  // The images one after the other, each over what the ones before left: after an image that is
  // not the frame's last, its disposal clears its rectangle (2) or restores what was under it (3).
  std::vector<uint32_t> under;
  for (std::size_t i = 0; i < kept; ++i) {
    const TGifImage& im = *decoded[i].Image;
    const std::vector<uint16_t>& indices = decoded[i].Indices;
    const int64_t ix = im.Left - originX, iy = im.Top - originY;
    const int64_t x0 = std::max<int64_t>(0, ix), x1 = std::min<int64_t>(w, ix + im.Width);
    const int64_t y0 = std::max<int64_t>(0, iy), y1 = std::min<int64_t>(h, iy + im.Height);
    if (x0 >= x1 || y0 >= y1) continue;  // outside the picture
    const bool last = i + 1 == kept;
    const std::size_t span = static_cast<std::size_t>(x1 - x0);
    const auto row = [&](int64_t Y) { return Pixels.data() + static_cast<std::size_t>(Y * w + x0); };
    if (!last && im.Disposal == 3) {
      under.resize(span * static_cast<std::size_t>(y1 - y0));
      for (int64_t y = y0; y < y1; ++y)
        std::copy_n(row(y), span, under.data() + static_cast<std::size_t>(y - y0) * span);
    }
    for (int64_t y = y0; y < y1; ++y) {
      uint32_t* out = row(y);
      const uint16_t* in = indices.data() + static_cast<std::size_t>((y - iy) * im.Width + (x0 - ix));
      for (std::size_t x = 0; x < span; ++x) {
        const int index = in[x];
        if (index == im.Transparent || index >= im.ColourCount) continue;
        const uint8_t* c = im.Map + index * 3;
        out[x] = ARGB(c[0], c[1], c[2], 255);
      }
    }
    if (last) continue;
    if (im.Disposal == 2)
      for (int64_t y = y0; y < y1; ++y) std::fill_n(row(y), span, 0u);
    else if (im.Disposal == 3)
      for (int64_t y = y0; y < y1; ++y)
        std::copy_n(under.data() + static_cast<std::size_t>(y - y0) * span, span, row(y));
  }
}

namespace {

// The pixels a bare bitstream (a VP8 or VP8L stream without the RIFF container) may claim. Such
// a stream says nowhere how many bytes it has, so nothing shows before decoding that it holds
// the picture its header claims, and the decoders allocate the whole picture first (the lossless
// one twice: for its own pixels and ours). 2^22 pixels (16 MB) is what the other decoders grant a
// header before its data has shown that it decodes; a WebP file carries the container.
constexpr int64_t kBareWebPPixels = int64_t{1} << 22;

// Canvas pixels an animation may claim per byte of its file beyond kBareWebPPixels: frames may
// cover only parts of the canvas, so its size shows nothing of the data, and the decoder
// allocates two canvases before it decodes anything.
constexpr int64_t kWebPCanvasPixelsPerByte = 256;

// The first frame of an animated WebP as it shows on the canvas (the parts the frame leaves out
// are the transparent background; straight alpha).
void DecodeFirstWebPFrame(const uint8_t* Data, std::size_t Size, int32_t& Width, int32_t& Height,
                          std::vector<uint32_t>& Pixels) {
  const uint64_t riffSize = Size >= 12 ? (uint64_t{Data[4]} | uint64_t{Data[5]} << 8 | uint64_t{Data[6]} << 16 |
                                          uint64_t{Data[7]} << 24)
                                       : UINT64_MAX;
  if (riffSize + 8 > Size) Damaged("WebP");
  // The canvas as the container announces it, checked before the decoder allocates it.
  int canvasWidth = 0, canvasHeight = 0;
  if (!WebPGetInfo(Data, Size, &canvasWidth, &canvasHeight)) Damaged("WebP");
  CheckSize(canvasWidth, canvasHeight);
  if (int64_t{canvasWidth} * canvasHeight >
      std::max<int64_t>(kBareWebPPixels, static_cast<int64_t>(Size) * kWebPCanvasPixelsPerByte))
    Damaged("WebP");
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) Damaged("WebP");
  options.color_mode = MODE_BGRA;
  options.use_threads = 0;
  const WebPData data{Data, Size};
  std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(WebPAnimDecoderNew(&data, &options),
                                                                        &WebPAnimDecoderDelete);
  if (!decoder) Damaged("WebP");
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.frame_count == 0 ||
      info.canvas_width != static_cast<uint32_t>(canvasWidth) || info.canvas_height != static_cast<uint32_t>(canvasHeight))
    Damaged("WebP");
  const int64_t area = int64_t{canvasWidth} * canvasHeight;
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas) Damaged("WebP");
  Pixels.resize(static_cast<std::size_t>(area));
  std::memcpy(Pixels.data(), canvas, Pixels.size() * 4);  // BGRA bytes are ARGB words on x86
  Width = static_cast<int32_t>(info.canvas_width);
  Height = static_cast<int32_t>(info.canvas_height);
}

}  // namespace

// A WebP file (the RIFF container) is decoded once the container shows that it holds the bytes
// it announces, so that a cut file is refused before the pixels are allocated; a bare bitstream
// only up to kBareWebPPixels.
void TWebPGraphic::Decode(const uint8_t* Data, std::size_t Size, int32_t& Width, int32_t& Height,
                          std::vector<uint32_t>& Pixels) {
  int w = 0, h = 0;
  if (!WebPGetInfo(Data, Size, &w, &h)) Damaged("WebP");
  CheckSize(w, h);
  WebPBitstreamFeatures features;
  const VP8StatusCode featuresStatus = WebPGetFeatures(Data, Size, &features);
  if (featuresStatus == VP8_STATUS_OUT_OF_MEMORY) RaisePictureOutOfMemory();
  if (featuresStatus != VP8_STATUS_OK) Damaged("WebP");
  if (features.has_animation) {
    DecodeFirstWebPFrame(Data, Size, Width, Height, Pixels);
    return;
  }
  if (Size >= 12 && std::memcmp(Data, "RIFF", 4) == 0) {
    // libwebp checks the image chunk's size against the container's.
    const uint64_t riffSize = uint64_t{Data[4]} | uint64_t{Data[5]} << 8 | uint64_t{Data[6]} << 16 | uint64_t{Data[7]} << 24;
    if (riffSize + 8 > Size) Damaged("WebP");
    // The size above is the extended header's canvas: the image chunk must hold a picture of
    // that size, checked before the pixels are allocated (a 216-byte file announced a canvas of
    // 196609 x 513 over an image of 4 x 3, and asked for 403 MB).
    const WebPData whole{Data, Size};
    std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&whole), &WebPDemuxDelete);
    if (!demux) Damaged("WebP");
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) Damaged("WebP");
    const bool coherent = frame.width == w && frame.height == h && frame.x_offset == 0 && frame.y_offset == 0;
    WebPDemuxReleaseIterator(&frame);
    if (!coherent) Damaged("WebP");
  } else if (int64_t{w} * h > kBareWebPPixels) {
    Damaged("WebP");
  }
  Pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) Damaged("WebP");
  config.output.colorspace = MODE_BGRA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = reinterpret_cast<uint8_t*>(Pixels.data());
  config.output.u.RGBA.stride = w * 4;
  config.output.u.RGBA.size = Pixels.size() * 4;
  const VP8StatusCode status = WebPDecode(Data, Size, &config);
  WebPFreeDecBuffer(&config.output);  // the pixels are ours; this frees what the decoder kept
  if (status == VP8_STATUS_OUT_OF_MEMORY) RaisePictureOutOfMemory();
  if (status != VP8_STATUS_OK) Damaged("WebP");
  Width = w;
  Height = h;
}

namespace {

uint32_t Get16BE(const uint8_t* P) { return uint32_t{P[0]} << 8 | P[1]; }
uint32_t Get32BE(const uint8_t* P) { return Get16BE(P) << 16 | Get16BE(P + 2); }

// stb_image reads zeros past the end of its data; these checks make sure a Photoshop or Targa
// picture holds all the pixel data its header promises, so a truncated file fails.
bool PSDComplete(const uint8_t* Data, std::size_t Size) {
  if (Size < 26) return false;
  const uint64_t channels = Get16BE(Data + 12), h = Get32BE(Data + 14), w = Get32BE(Data + 18), depth = Get16BE(Data + 22);
  std::size_t pos = 26;
  for (int section = 0; section < 3; ++section) {  // colour mode data, image resources, layers
    if (Size - pos < 4) return false;
    const uint64_t n = Get32BE(Data + pos);
    pos += 4;
    if (n > Size - pos) return false;
    pos += static_cast<std::size_t>(n);
  }
  if (Size - pos < 2) return false;
  const uint32_t compression = Get16BE(Data + pos);
  pos += 2;
  const uint64_t rest = Size - pos;
  if (compression == 0) return channels * w * h * (depth / 8) <= rest;
  if (compression != 1) return false;
  const uint64_t counts = channels * h;
  if (counts * 2 > rest) return false;
  uint64_t packed = 0;
  for (uint64_t i = 0; i < counts; ++i) packed += Get16BE(Data + pos + i * 2);
  return counts * 2 + packed <= rest;
}

bool TGAComplete(const uint8_t* Data, std::size_t Size) {
  if (Size < 18) return false;
  const uint32_t idLength = Data[0], mapType = Data[1], type = Data[2];
  const uint32_t mapLength = Data[5] | Data[6] << 8, mapBits = Data[7];
  const uint64_t w = Data[12] | Data[13] << 8, h = Data[14] | Data[15] << 8, bits = Data[16];
  const uint64_t bpp = (bits + 7) / 8;
  uint64_t pos = 18 + idLength + (mapType ? mapLength * ((mapBits + 7) / 8) : 0);
  if (pos > Size || bpp == 0) return false;
  const uint64_t pixels = w * h;
  if (type < 8) return pos + pixels * bpp <= Size;
  for (uint64_t done = 0; done < pixels;) {  // run-length packets
    if (pos >= Size) return false;
    const uint8_t head = Data[pos++];
    const uint64_t n = (head & 0x7F) + 1u;
    pos += head & 0x80 ? bpp : n * bpp;
    if (pos > Size) return false;
    done += n;
  }
  return true;
}

void DecodeStb(const uint8_t* Data, std::size_t Size, const char* Kind, bool (*IsFormat)(const uint8_t*, int),
               bool (*IsComplete)(const uint8_t*, std::size_t), int32_t& Width, int32_t& Height,
               std::vector<uint32_t>& Pixels) {
  if (Size > INT32_MAX || !IsFormat(Data, static_cast<int>(Size))) Damaged(Kind);
  int w0 = 0, h0 = 0, n0 = 0;
  if (!detail::StbInfo(Data, static_cast<int>(Size), &w0, &h0, &n0)) Damaged(Kind);
  CheckSize(w0, h0);
  if (!IsComplete(Data, Size)) Damaged(Kind);
  int w = 0, h = 0;
  bool outOfMemory = false;
  std::unique_ptr<uint8_t, void (*)(uint8_t*)> rgba(detail::StbLoad(Data, static_cast<int>(Size), &w, &h, &outOfMemory),
                                                    &detail::StbFree);
  if (!rgba && outOfMemory) RaisePictureOutOfMemory();
  if (!rgba) Damaged(Kind);
  Pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  FromRGBA(rgba.get(), Pixels.size(), Pixels.data());
  Width = w;
  Height = h;
}

}  // namespace

void TPSDGraphic::Decode(const uint8_t* Data, std::size_t Size, int32_t& Width, int32_t& Height,
                         std::vector<uint32_t>& Pixels) {
  DecodeStb(Data, Size, "PSD", &detail::StbIsPSD, &PSDComplete, Width, Height, Pixels);
}

void TTGAGraphic::Decode(const uint8_t* Data, std::size_t Size, int32_t& Width, int32_t& Height,
                         std::vector<uint32_t>& Pixels) {
  DecodeStb(Data, Size, "TGA", &detail::StbIsTGA, &TGAComplete, Width, Height, Pixels);
  // Bit 4 of the image descriptor: the rows are stored right to left (stb_image reads only the
  // top-to-bottom bit 5).
  if (Data[17] & 0x10)
    for (int32_t y = 0; y < Height; ++y) {
      uint32_t* row = Pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(Width);
      std::reverse(row, row + Width);
    }
}

void TBMPGraphic::Decode(const uint8_t* Data, std::size_t Size, int32_t& Width, int32_t& Height,
                         std::vector<uint32_t>& Pixels) {
  TMemoryStream mem;
  if (Size > INT32_MAX) Damaged("BMP");
  if (Size) mem.WriteBuffer(Data, static_cast<int32_t>(Size));
  mem.SetPosition(0);
  StopIfWorkAbandoned();
  Owned<TBitmap32> bmp(New<TBitmap32>());
  try {
    bmp->LoadFromStream(mem);
  } catch (const EReadError&) {
    Damaged("BMP");
  }
  CheckSize(bmp->GetWidth(), bmp->GetHeight());
  StopIfWorkAbandoned();
  Width = bmp->GetWidth();
  Height = bmp->GetHeight();
  Pixels.assign(bmp->Bits(), bmp->Bits() + static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height));
}

namespace {

struct TDecoderRegistration {
  const char* Extension;
  const ResourceString* Common;
  const MetaClass* Class;
};

const TDecoderRegistration kDecoders[] = {
    {"png", &SPNGBilder, &TPNGGraphic::StaticClass()},   {"tif", &STIFFBilder, &TTIFFGraphic::StaticClass()},
    {"tiff", &STIFFBilder, &TTIFFGraphic::StaticClass()}, {"gif", &SGIFBilder, &TGIFGraphic::StaticClass()},
    {"webp", &SWebPBilder, &TWebPGraphic::StaticClass()}, {"psd", &SPSDBilder, &TPSDGraphic::StaticClass()},
    {"tga", &STGABilder, &TTGAGraphic::StaticClass()},   {"bmp", &SBMPBilder, &TBMPGraphic::StaticClass()},
    {"dib", &SBMPBilder, &TBMPGraphic::StaticClass()},
};

void InitPictureDecodersUnit() {
  Ref<IFileFormatList> formats = TryCreateInterfaceOf<IFileFormatList>();
  if (!formats) return;
  for (const TDecoderRegistration& r : kDecoders)
    formats->RegisterFileFormatText(r.Extension, r.Common, nullptr, r.Class, ffkPicture);
}

void FinalPictureDecodersUnit() {
  if (!InterfaceFactoryAssigned()) return;
  Ref<IFileFormatList> formats = TryCreateInterfaceOf<IFileFormatList>();
  if (!formats) return;
  for (const TDecoderRegistration& r : kDecoders) formats->UnregisterFileFormat(r.Extension, r.Class);
}

}  // namespace

Unit PictureDecodersUnit{"PictureDecoders", &InitPictureDecodersUnit, &FinalPictureDecodersUnit};

}  // namespace qb
