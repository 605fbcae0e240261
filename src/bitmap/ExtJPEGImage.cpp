#include "bitmap/ExtJPEGImage.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include "bitmap/PaintBufferSize.h"
#include "core/InterfaceFactory.h"
#include "platform/ExifReader.h"
#include "platform/ResourceStore.h"
#include "platform/Threads.h"
#include "streams/chunked/StreamBase.h"

namespace qb {

QB_RESOURCESTRING(SJPEGResourceNotFound, "Ressource %s nicht gefunden")
QB_RESOURCESTRING(SJPEGTooManyScans, "JPEG-Datei hat zu viele Scans")
QB_RESOURCESTRING(SJPEGTooShort, "JPEG-Datei zu kurz für ihre Bildgröße")
QB_RESOURCESTRING(SJPEGTooLarge, "JPEG-Bild braucht zu viel Arbeitsspeicher")

namespace {

// A progressive JPEG may announce any number of scans; each one costs a pass over the whole
// coefficient buffer. Real pictures have about ten; damaged ones can make thousands.
constexpr int kMaxScans = 500;

// The most memory the decoder may hold for whole-picture buffers. Only pictures that need every
// coefficient at once (progressive or multi-scan files) have such buffers: two bytes per sample,
// so this admits progressive pictures of about 89 megapixels in full colour resolution and 179 in
// the usual half, while a header claiming 65535 x 65535 pixels (a few hundred bytes of arithmetic-
// coded data can) is refused instead of costing gigabytes. Single-scan pictures of any size do not
// touch it.
constexpr long kMaxWorkingMemory = 512L * 1024 * 1024;

// Arithmetic-coded data has no lower bound of bits per block, so for it the whole-picture buffers
// are also bounded by the file: 1 KB of buffer (8 blocks of 128 bytes) per byte of data, the bound
// that Huffman coding's bit per block gives (TooShortForBlocks), and at least 16 MB. A 31-byte
// file announcing 65288 x 2298 grey pixels in progressive scans asked for 300 MB.
constexpr long kArithmeticBufferPerByte = 1024;
constexpr long kMinArithmeticWorkingMemory = 16L * 1024 * 1024;

// The most pixels a decode may give: 16384 x 16384, the largest texture graphics cards take (1 GB
// of pixels). Huffman-coded data is bounded by its size before this (TooShortForBlocks), but
// arithmetic-coded data is not.
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

// The decoder's error manager: errors (and the warning about a truncated file) jump back to
// the decode step with the decoder's message; other warnings are only counted.
struct TJPEGErrorManager {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
  bool OutOfMemory = false;  // the error was an allocation of the decoder's failing
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TJPEGErrorManager*>(cinfo->err);
  // The decoder asks for a backing file when its buffers would pass kMaxWorkingMemory; it has
  // none, so the picture is too large to decode here.
  err->OutOfMemory = err->Pub.msg_code == JERR_OUT_OF_MEMORY;
  if (err->Pub.msg_code == JERR_NO_BACKING_STORE)
    std::snprintf(err->Message, sizeof err->Message, "%s", LoadResString(SJPEGTooLarge).c_str());
  else
    (*cinfo->err->format_message)(cinfo, err->Message);
  std::longjmp(err->Jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int msg_level) {
  if (msg_level != -1) return;
  // A missing end of data means the file is truncated: the rest of the picture would be grey.
  if (cinfo->err->msg_code == JWRN_JPEG_EOF) ErrorExit(cinfo);
  ++cinfo->err->num_warnings;
}

void OutputMessage(j_common_ptr) {}

void ProgressMonitor(j_common_ptr cinfo) {
  if (cinfo->is_decompressor) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
      auto* err = reinterpret_cast<TJPEGErrorManager*>(cinfo->err);
      std::snprintf(err->Message, sizeof err->Message, "%s", LoadResString(SJPEGTooManyScans).c_str());
      std::longjmp(err->Jump, 1);
    }
  }
}

// The decoder's state between the steps. Every step that calls into libjpeg does so behind its
// own setjmp and holds no C++ objects with destructors, so a jump skips no destructor.
struct TJPEGDecoder {
  jpeg_decompress_struct Info;
  TJPEGErrorManager Error;
  jpeg_progress_mgr Progress;
  bool Created = false;
  bool CMYK = false;
  bool InvertedCMYK = false;

  TJPEGDecoder() {
    std::memset(&Info, 0, sizeof Info);
    Info.err = jpeg_std_error(&Error.Pub);
    Error.Pub.error_exit = &ErrorExit;
    Error.Pub.emit_message = &EmitMessage;
    Error.Pub.output_message = &OutputMessage;
    Error.Message[0] = 0;
    std::memset(&Progress, 0, sizeof Progress);
    Progress.progress_monitor = &ProgressMonitor;
  }
  ~TJPEGDecoder() {
    if (Created) jpeg_destroy_decompress(&Info);
  }
  TJPEGDecoder(const TJPEGDecoder&) = delete;
  TJPEGDecoder& operator=(const TJPEGDecoder&) = delete;

  [[noreturn]] void Raise() const {
    if (Error.OutOfMemory) RaisePictureOutOfMemory();
    throw EInvalidGraphic(std::string(Error.Message));
  }
};

// Opens the bytes and reads the header. False on a decoder error.
bool ReadHeaderStep(TJPEGDecoder& D, const uint8_t* Data, std::size_t Size) {
  if (setjmp(D.Error.Jump)) return false;
  jpeg_create_decompress(&D.Info);
  D.Created = true;
  D.Info.mem->max_memory_to_use = kMaxWorkingMemory;
  D.Info.progress = &D.Progress;
  jpeg_mem_src(&D.Info, Data, static_cast<unsigned long>(Size));
  jpeg_read_header(&D.Info, TRUE);
  if (D.Info.arith_code) {
    const auto bound = static_cast<long>(std::min<uint64_t>(uint64_t{Size} * kArithmeticBufferPerByte, kMaxWorkingMemory));
    D.Info.mem->max_memory_to_use = std::max(bound, kMinArithmeticWorkingMemory);
  }
  return true;
}

// True when the bytes are too few for the blocks the header announces. Huffman coding spends at
// least one bit on every 8 x 8 block of every component (its DC difference), so a picture needs at
// least a bit per block; libjpeg fills data that ends early with grey and only warns, and would
// allocate for the announced size before finding out. Arithmetic coding has no such lower bound.
bool TooShortForBlocks(const TJPEGDecoder& D, std::size_t Size) {
  if (D.Info.arith_code) return false;
  uint64_t blocks = 0;
  for (int ci = 0; ci < D.Info.num_components; ++ci)
    blocks += uint64_t{D.Info.comp_info[ci].width_in_blocks} * D.Info.comp_info[ci].height_in_blocks;
  return uint64_t{Size} * 8 < blocks;
}

// Chooses the output format and scale and starts decompression. False on a decoder error.
bool StartStep(TJPEGDecoder& D, TJPEGScale Scale) {
  if (setjmp(D.Error.Jump)) return false;
  D.CMYK = D.Info.jpeg_color_space == JCS_CMYK || D.Info.jpeg_color_space == JCS_YCCK;
  // Adobe writes CMYK with inverted ink values and says so in its APP14 segment.
  D.InvertedCMYK = D.CMYK && D.Info.saw_Adobe_marker;
  D.Info.out_color_space = D.CMYK ? JCS_CMYK : JCS_EXT_BGRA;
  D.Info.scale_num = static_cast<unsigned int>(Scale.Num);
  D.Info.scale_denom = static_cast<unsigned int>(Scale.Denom);
  D.Info.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&D.Info);
  return true;
}

// Converts one row of CMYK to opaque RGB.
void CMYKRowToColor32(const uint8_t* Src, TColor32* Dst, uint32_t Width, bool Inverted) noexcept {
  for (uint32_t x = 0; x < Width; ++x, Src += 4) {
    uint32_t c = Src[0], m = Src[1], y = Src[2], k = Src[3];
    if (!Inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    // With inverted values (255 = no ink) the colour is the product of the ink and black terms.
    const uint32_t r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (y * k + 127) / 255;
    Dst[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
  }
}

// Decodes every row into Rows (one pointer per output row, Width pixels each); RowBuffer holds
// one CMYK row. Every pixel of every row is written (alpha 255). False on a decoder error.
bool ReadRowsStep(TJPEGDecoder& D, TColor32* const* Rows, uint8_t* RowBuffer) {
  if (setjmp(D.Error.Jump)) return false;
  const uint32_t w = D.Info.output_width;
  while (D.Info.output_scanline < D.Info.output_height) {
    // Work nobody waits for any more stops between rows (the caller throws).
    if (WorkAbandoned()) return false;
    TColor32* row = Rows[D.Info.output_scanline];
    JSAMPROW rows[1] = {D.CMYK ? RowBuffer : reinterpret_cast<JSAMPROW>(row)};
    if (jpeg_read_scanlines(&D.Info, rows, 1) != 1) return false;
    if (D.CMYK) CMYKRowToColor32(RowBuffer, row, w, D.InvertedCMYK);
  }
  jpeg_finish_decompress(&D.Info);
  return true;
}

// Decodes every row into the one row buffer Row (4 bytes a pixel), for the decoder's findings
// only. False on a decoder error.
bool ReadRowsIntoOneStep(TJPEGDecoder& D, uint8_t* Row) {
  if (setjmp(D.Error.Jump)) return false;
  while (D.Info.output_scanline < D.Info.output_height) {
    JSAMPROW rows[1] = {Row};
    if (jpeg_read_scanlines(&D.Info, rows, 1) != 1) return false;
  }
  jpeg_finish_decompress(&D.Info);
  return true;
}

}  // namespace

bool JPEGDecodesWithoutDamage(const uint8_t* Data, std::size_t Size) noexcept {
  if (!Data || Size == 0 || Size > std::numeric_limits<unsigned long>::max()) return false;
  try {
    TJPEGDecoder decoder;
    if (!ReadHeaderStep(decoder, Data, Size) || TooShortForBlocks(decoder, Size)) return false;
    // The smallest scale still reads every code of the entropy-coded data, which is where damage
    // shows; it leaves out most of the transform work.
    if (!StartStep(decoder, 8)) return false;
    std::vector<uint8_t> row(static_cast<std::size_t>(decoder.Info.output_width) * 4);
    if (!ReadRowsIntoOneStep(decoder, row.data())) return false;
    return decoder.Error.Pub.num_warnings == 0;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<uint8_t> ReadStreamRest(TStream& Stream) {
  std::vector<uint8_t> data;
  // Room for the bytes left, which a stream at a position before its start (a memory stream
  // sought there by a damaged length) does not have.
  const int64_t size = Stream.GetSize(), position = Stream.GetPosition();
  if (position >= 0 && position < size) data.reserve(static_cast<std::size_t>(size - position));
  uint8_t chunk[65536];
  for (;;) {
    StopIfWorkAbandoned();
    const int32_t n = Stream.Read(chunk, sizeof chunk);
    if (n <= 0) break;
    data.insert(data.end(), chunk, chunk + n);
  }
  return data;
}

int32_t ChooseThumbnailScale(int32_t Width, int32_t Height, int32_t ThumbnailWidth,
                             int32_t ThumbnailHeight) noexcept {
  const int64_t area = int64_t{ThumbnailWidth} * ThumbnailHeight;
  if (area <= 0) return 1;
  for (int32_t d : {8, 4, 2}) {
    if (int64_t{Width / d} * (Height / d) >= area) return d;
  }
  return 1;
}

TJPEGScale ChooseCoveringEighths(int32_t Width, int32_t Height, int32_t MinWidth, int32_t MinHeight) noexcept {
  // The decoder's sides at n / 8: Width x n / 8 rounded up.
  const auto side = [](int64_t Full, int64_t N) { return (Full * N + 7) / 8; };
  for (int32_t n = 1; n < 8; ++n)
    if (side(Width, n) >= MinWidth && side(Height, n) >= MinHeight) return TJPEGScale(n, 8);
  return TJPEGScale(8, 8);
}

int32_t ChooseCoveringScale(int32_t Width, int32_t Height, int32_t MinWidth, int32_t MinHeight) noexcept {
  for (int32_t d : {8, 4, 2}) {
    if (Width / d >= MinWidth && Height / d >= MinHeight) return d;
  }
  return 1;
}

bool ReadJPEGImageSize(const uint8_t* Data, std::size_t Size, int32_t& Width, int32_t& Height) noexcept {
  Width = Height = 0;
  if (!Data || Size == 0) return false;
  TJPEGDecoder decoder;
  if (!ReadHeaderStep(decoder, Data, Size)) return false;
  Width = static_cast<int32_t>(decoder.Info.image_width);
  Height = static_cast<int32_t>(decoder.Info.image_height);
  return true;
}

void TExtJPEGImage::LoadFromMemory(const uint8_t* Data, std::size_t Size, int32_t ThumbnailWidth,
                                   int32_t ThumbnailHeight, int32_t& OriginalWidth, int32_t& OriginalHeight) {
  LoadScaledFromMemory(
      Data, Size,
      [&](int32_t FullWidth, int32_t FullHeight) {
        return ChooseThumbnailScale(FullWidth, FullHeight, ThumbnailWidth, ThumbnailHeight);
      },
      OriginalWidth, OriginalHeight);
}

void TExtJPEGImage::DecodeScaled(const uint8_t* Data, std::size_t Size, const TScaleChooser& ChooseDenominator,
                                 const TRowsOfSize& RowsOfSize, int32_t& OriginalWidth, int32_t& OriginalHeight) {
  if (Size > std::numeric_limits<unsigned long>::max()) throw EInvalidGraphic("JPEG data too large");
  static const uint8_t kEmpty[1] = {0};
  TJPEGDecoder decoder;
  if (!ReadHeaderStep(decoder, Size ? Data : kEmpty, Size)) decoder.Raise();
  if (TooShortForBlocks(decoder, Size)) throw EInvalidGraphic(LoadResString(SJPEGTooShort));
  const int32_t fullWidth = static_cast<int32_t>(decoder.Info.image_width);
  const int32_t fullHeight = static_cast<int32_t>(decoder.Info.image_height);
  TJPEGScale scale = ChooseDenominator ? ChooseDenominator(fullWidth, fullHeight) : TJPEGScale();
  const bool known = scale.Denom == 1 || scale.Denom == 2 || scale.Denom == 4 || scale.Denom == 8;
  if (!known || scale.Num < 1 || scale.Num >= scale.Denom) scale = TJPEGScale();
  if (!StartStep(decoder, scale)) decoder.Raise();

  // Sizes in 64 bits: the product of two 16-bit sides does not fit a 32-bit byte count.
  const uint64_t w = decoder.Info.output_width, h = decoder.Info.output_height;
  if (w * h > kMaxPixels) throw EInvalidGraphic(LoadResString(SJPEGTooLarge));
  std::vector<TColor32*> rows;
  std::vector<uint8_t> rowBuffer;
  try {
    rows.resize(static_cast<std::size_t>(h));
    RowsOfSize(static_cast<int32_t>(w), static_cast<int32_t>(h), rows.data());
    rowBuffer.resize(decoder.CMYK ? static_cast<std::size_t>(w * 4) : 0);
  } catch (const std::bad_alloc&) {
    RaisePictureOutOfMemory();  // the picture may well be sound
  }
  if (!ReadRowsStep(decoder, rows.data(), rowBuffer.data())) {
    StopIfWorkAbandoned();
    decoder.Raise();
  }
  // A mirrored EXIF orientation is undone here, so that every user of the picture sees it the
  // right way round; the turn that is left comes with the orientation's name (ExifReader.h).
  if (platform::IsMirroredExifOrientation(platform::JPEGExifOrientation(Data, Size)))
    for (TColor32* row : rows) std::reverse(row, row + w);
  OriginalWidth = fullWidth;
  OriginalHeight = fullHeight;
}

void TExtJPEGImage::LoadScaledFromMemory(const uint8_t* Data, std::size_t Size, const TScaleChooser& ChooseDenominator,
                                         int32_t& OriginalWidth, int32_t& OriginalHeight) {
  std::vector<TColor32> pixels;
  int32_t width = 0, height = 0;
  DecodeScaled(
      Data, Size, ChooseDenominator,
      [&](int32_t W, int32_t H, TColor32** Rows) {
        pixels.resize(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
        for (int32_t y = 0; y < H; ++y) Rows[y] = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(W);
        width = W;
        height = H;
      },
      OriginalWidth, OriginalHeight);
  FPixels = std::move(pixels);
  FWidth = width;
  FHeight = height;
}

void TExtJPEGImage::LoadScaledInto(const uint8_t* Data, std::size_t Size, const TScaleChooser& ChooseDenominator,
                                   IBitmap32& Dest, int32_t& OriginalWidth, int32_t& OriginalHeight) {
  // The bitmap's rows are written in place: no buffer of the decoder's own, no copy afterwards,
  // and no clearing of pixels that the decode writes anyway.
  DecodeScaled(
      Data, Size, ChooseDenominator,
      [&](int32_t W, int32_t H, TColor32** Rows) {
        {
          TSizeForOverwrite decodedRows;
          Dest.SetSize(W, H);
        }
        if (Dest.GetWidth() != W || Dest.GetHeight() != H) throw EInvalidGraphic(LoadResString(SJPEGTooLarge));
        for (int32_t y = 0; y < H; ++y) Rows[y] = Dest.GetScanLine(y);
      },
      OriginalWidth, OriginalHeight);
}

void TExtJPEGImage::LoadFromStream(TStream& Stream) {
  const std::vector<uint8_t> data = ReadStreamRest(Stream);
  int32_t ow = 0, oh = 0;
  LoadFromMemory(data.data(), data.size(), 0, 0, ow, oh);
}

void TExtJPEGImage::LoadFromResourceName(TModuleHandle Instance, const std::string& ResName) {
  std::span<const unsigned char> data;
  if (!platform::ResourceStore::Instance().Find(Instance, platform::RT_RCDATA, ResName, data))
    throw EInvalidGraphic(ResFmt(SJPEGResourceNotFound, ResName));
  int32_t ow = 0, oh = 0;
  LoadFromMemory(data.data(), data.size(), 0, 0, ow, oh);
}

void TExtJPEGImage::LoadFromResourceID(TModuleHandle Instance, int32_t ResID) {
  LoadFromResourceName(Instance, std::to_string(ResID));
}

void TExtJPEGImage::LoadThumbnailFromStream(TStream& Stream, int32_t ThumbnailWidth, int32_t ThumbnailHeight,
                                            int32_t& OriginalWidth, int32_t& OriginalHeight) {
  const std::vector<uint8_t> data = ReadStreamRest(Stream);
  LoadFromMemory(data.data(), data.size(), ThumbnailWidth, ThumbnailHeight, OriginalWidth, OriginalHeight);
}

void TExtJPEGImage::LoadThumbnailFromStream(TStream& Stream, int32_t ThumbnailWidth, int32_t ThumbnailHeight) {
  int32_t ow = 0, oh = 0;
  LoadThumbnailFromStream(Stream, ThumbnailWidth, ThumbnailHeight, ow, oh);
}

void TExtJPEGImage::LoadThumbnailFromFile(const std::string& Filename, int32_t ThumbnailWidth,
                                          int32_t ThumbnailHeight, int32_t& OriginalWidth, int32_t& OriginalHeight) {
  Owned<TFileStream> stream = NewOwned<TFileStream>(Filename, static_cast<uint16_t>(fmOpenRead | fmShareDenyNone));
  LoadThumbnailFromStream(*stream, ThumbnailWidth, ThumbnailHeight, OriginalWidth, OriginalHeight);
}

void TExtJPEGImage::LoadThumbnailFromFile(const std::string& Filename, int32_t ThumbnailWidth,
                                          int32_t ThumbnailHeight) {
  int32_t ow = 0, oh = 0;
  LoadThumbnailFromFile(Filename, ThumbnailWidth, ThumbnailHeight, ow, oh);
}

void TExtJPEGImage::AssignTo(IBitmap32* Dest) {
  if (!Dest) return;
  if (FPixels.empty()) {
    Dest->SetSize(FWidth, FHeight);
    return;
  }
  {
    // Every row is copied below.
    TSizeForOverwrite copied;
    Dest->SetSize(FWidth, FHeight);
  }
  for (int32_t y = 0; y < FHeight; ++y)
    std::memcpy(Dest->GetScanLine(y), FPixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(FWidth),
                static_cast<std::size_t>(FWidth) * sizeof(TColor32));
}

namespace {

void InitExtJPEGImageUnit() {
  const TGraphicClass cls = &TExtJPEGImage::StaticClass();
  if (Ref<IFileFormatList> formats = TryCreateInterfaceOf<IFileFormatList>()) {
    // The names are kept as resource strings: they register before the language is chosen.
    formats->RegisterFileFormatText("jfif", &SJPGBilder, &SJFIFBilder, cls, ffkPicture);
    formats->RegisterFileFormatText("jpg", nullptr, &SJPGBilder, cls, ffkPicture);
    formats->RegisterFileFormatText("jpe", nullptr, &SJPEBilder, cls, ffkPicture);
    formats->RegisterFileFormatText("jpeg", nullptr, &SJPEGBilder, cls, ffkPicture);
  }
  GetInterfaceFactory()->RegisterOnDemand(
      IExtJPEGImage::IID, MakeCreator([] { return Ref<IInterface>(New<TExtJPEGImageIntf>()->AsIInterface()); }),
      HInstance());
}

void FinalExtJPEGImageUnit() {
  if (!InterfaceFactoryAssigned()) return;
  if (Ref<IFileFormatList> formats = TryCreateInterfaceOf<IFileFormatList>()) {
    for (const char* ext : {"jfif", "jpg", "jpe", "jpeg"}) formats->UnregisterFileFormat(ext, &TExtJPEGImage::StaticClass());
  }
  GetInterfaceFactory()->UnregisterInterface(IExtJPEGImage::IID);
}

}  // namespace

Unit ExtJPEGImageUnit{"ExtJPEGImage", &InitExtJPEGImageUnit, &FinalExtJPEGImageUnit};

}  // namespace qb
