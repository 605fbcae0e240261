/*
 * Encodes pictures as JPEG, BMP or TGA through save plugins that share one path. A graphic is
 * first copied into a 32-bit bitmap, which the format's own SaveBitmapToStream encodes; file saves
 * collect that output in memory and replace the target only once it is complete. Failures raised
 * as Exception on this path come back as false. Each format's options are written and read in one
 * fixed order, and copying a plugin uses the same pair of methods. The unit at the end registers
 * the three formats and unregisters them in reverse order.
 */
#include "media/formats/PicFormatPlugins.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "bitmap/ExtJPEGImage.h"
#include "core/InterfaceFactory.h"
#include "media/formats/PictureDecoders.h"
#include "platform/FilePaths.h"
#include "streams/settings/ProgramProperties.h"

namespace qb {

namespace {

// Changes only A to Z, so the result does not depend on the locale and UTF-8 bytes pass through
// untouched.
std::string LowerAscii(std::string S) {
  for (char& c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return S;
}

}  // namespace

// --- TFileFormatPlugin ---

std::string TFileFormatPlugin::FileFilter() {
  // Builds one filter entry: the description "JPEG" with the extensions jpg and jpeg gives "JPEG
  // (*.jpg;*.jpeg)|*.jpg;*.jpeg".
  const std::string ext = LowerAscii(FileExtString());
  return GetDescription() + " (" + ext + ")|" + ext;
}

std::string TFileFormatPlugin::FileExtString() {
  std::string s;
  for (const std::string& e : FileExt()) s += (s.empty() ? "*." : ";*.") + e;
  return s;
}

// Accepts the extension with or without its leading dot, in upper or lower case.
bool TFileFormatPlugin::ContainsExt(const std::string& Ext) {
  for (const std::string& e : FileExt())
    if (SameText(e, Ext) || SameText("." + e, Ext)) return true;
  return false;
}

// The first extension of the list is the default, so the order in FileExt matters.
std::string TFileFormatPlugin::DefaultExt() {
  const auto ext = FileExt();
  return ext.empty() ? std::string() : ext.front();
}

// --- TPicFormatSavePlugin ---

void TPicFormatSavePlugin::Assign(TPersistent* Source) {
  auto* source = dynamic_cast<TPicFormatSavePlugin*>(Source);
  if (!source) {
    TPlugin::Assign(Source);  // raises for a foreign class
    return;
  }
  // Options travel through a memory stream: the source writes them and this object reads them
  // back. A descendant with options of its own therefore needs a matching SaveOptions and
  // LoadOptions, and no Assign.
  TPlugin::Assign(Source);
  TMemoryStream mem;
  {
    // The block destroys the writer before the memory is rewound and read.
    Owned<TKVFStream> kvf(New<TKVFStream>(&mem, ssSimpleStream));
    source->SaveOptions(kvf.get());
  }
  mem.SetPosition(0);
  Owned<TKVFStream> kvf(New<TKVFStream>(&mem, ssSimpleStreamReadOnly));
  LoadOptions(kvf.get(), static_cast<int32_t>(mem.GetSize()));
}

Owned<TPicFormatSavePlugin> TPicFormatSavePlugin::Clone() {
  // The object is created from the run-time class, so a clone made through a base pointer is still
  // of the descendant's class, and Assign then brings its options over.
  Owned<TPicFormatSavePlugin> copy(static_cast<TPicFormatSavePlugin*>(ClassType().Create()));
  copy->Assign(this);
  return copy;
}

std::string TPicFormatSavePlugin::SaveExt() { return DefaultExt(); }

// With the save extension "jpg", "photo.bmp" becomes "photo.jpg"; a plugin without an extension
// leaves the name as it is.
std::string TPicFormatSavePlugin::CorrectFileExt(const std::string& Filename) {
  const std::string ext = SaveExt();
  return ext.empty() ? Filename : platform::ChangeFileExt(Filename, "." + ext);
}

// Save encodes into memory first, so a failing encoder leaves an existing target untouched and
// creates no temporary file.
template <class F>
bool TPicFormatSavePlugin::SaveToFile(const std::string& Filename, F&& Save) {
  try {
    TMemoryStream mem;
    if (!Save(mem)) return false;
    const std::string tmp = platform::CreateFileBeside(Filename);
    try {
      TFileStream file(tmp, fmOpenReadWrite);
      file.WriteBuffer(mem.Memory(), static_cast<int32_t>(mem.GetSize()));
      // The replacement takes the handle of the temporary file, so it has to run while the stream
      // is still open.
      if (!platform::ReplaceFileWith(tmp, file.Handle(), Filename)) {
        std::remove(tmp.c_str());
        return false;
      }
    } catch (const Exception&) {
      // Reached when opening or writing the temporary file raises; it is removed so that no
      // partial file stays beside the target.
      std::remove(tmp.c_str());
      return false;
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TPicFormatSavePlugin::SavePicture(const std::string& Filename, TPicture* Picture) {
  return Picture && SaveGraphic(Filename, Picture->Graphic());
}

bool TPicFormatSavePlugin::SavePictureToStream(TStream& Stream, TPicture* Picture) {
  return Picture && SaveGraphicToStream(Stream, Picture->Graphic());
}

bool TPicFormatSavePlugin::SaveGraphic(const std::string& Filename, TGraphic* Graphic) {
  return SaveToFile(Filename, [&](TStream& S) { return SaveGraphicToStream(S, Graphic); });
}

// Brings any graphic to 32-bit pixels and hands them to the virtual SaveBitmapToStream, so a
// format only has to encode a TBitmap32.
bool TPicFormatSavePlugin::SaveGraphicToStream(TStream& Stream, TGraphic* Graphic) {
  if (!Graphic) return false;
  try {
    Progress();
    Owned<TBitmap32> bmp(New<TBitmap32>());
    Ref<IBitmap32> pixels = GraphicToIBitmap32(*Graphic);
    bmp->SetSize(pixels->GetWidth(), pixels->GetHeight());
    // Copied row by row through GetScanLine, which makes no assumption about how either bitmap
    // arranges its rows in memory; a pixel takes 4 bytes.
    for (int32_t y = 0; y < bmp->GetHeight(); ++y)
      std::memcpy(bmp->GetScanLine(y), pixels->GetScanLine(y), static_cast<std::size_t>(bmp->GetWidth()) * 4);
    Progress();
    return SaveBitmapToStream(Stream, bmp.get());
  } catch (const Exception&) {
    return false;
  }
}

// Skips the conversion of SaveGraphicToStream, since the pixels are already in a TBitmap32.
bool TPicFormatSavePlugin::SaveBitmap(const std::string& Filename, TBitmap32* Bitmap) {
  return SaveToFile(Filename, [&](TStream& S) {
    Progress();
    const bool ok = SaveBitmapToStream(S, Bitmap);
    Progress();
    return ok;
  });
}

// The base has no encoding, so a format that does not override this reports failure on every save.
bool TPicFormatSavePlugin::SaveBitmapToStream(TStream&, TBitmap32*) { return false; }
// Having no options counts as success, because descendants call this first and SaveOptions goes on
// only after true.
bool TPicFormatSavePlugin::SaveOptions(IKVFStream*) { return true; }
bool TPicFormatSavePlugin::LoadOptions(IKVFStream*, int32_t) { return true; }

// --- TEXIFPicFormatSavePlugin ---

bool TEXIFPicFormatSavePlugin::SaveEXIFGraphic(const std::string& Filename, TGraphic* Graphic, TExif* EXIF) {
  return SaveToFile(Filename, [&](TStream& S) { return SaveEXIFGraphicToStream(S, Graphic, EXIF); });
}

// The picture is written first and the metadata after it into the same stream. Formats whose
// metadata belongs inside the picture data override this, as JPEG does.
bool TEXIFPicFormatSavePlugin::SaveEXIFGraphicToStream(TStream& Stream, TGraphic* Graphic, TExif* EXIF) {
  if (!SaveGraphicToStream(Stream, Graphic)) return false;
  return EXIF ? WriteEXIFDataToStream(Stream, EXIF) : true;
}

// Without an override, a save with an EXIF object fails, while one with a null EXIF still
// succeeds.
bool TEXIFPicFormatSavePlugin::WriteEXIFDataToStream(TStream&, TExif*) { return false; }

// --- JPEG ---

namespace {

// Pub must stay the first member: libjpeg only knows the address of Pub, and JpegErrorExit casts
// it back to the whole structure to reach Jump.
struct TJpegError {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
};

// libjpeg requires that this handler does not return; its default one ends the process. The jump
// lands in EncodeJpeg's setjmp branch.
void JpegErrorExit(j_common_ptr C) { std::longjmp(reinterpret_cast<TJpegError*>(C->err)->Jump, 1); }
// Keeps libjpeg from printing its messages to stderr.
void JpegOutputMessage(j_common_ptr) {}

// The encoder's part under libjpeg's longjmp error handling: no object with a destructor lives
// in it; Rows holds the prepared samples (3 or 4 per pixel) of every row.
bool EncodeJpeg(const TPicFormatSaveJPEGPlugin& P, int32_t W, int32_t H, bool Cmyk, const uint8_t* Rows,
                unsigned char** Out, unsigned long* OutSize) {
  jpeg_compress_struct c;
  TJpegError err;
  c.err = jpeg_std_error(&err.Pub);
  err.Pub.error_exit = &JpegErrorExit;
  err.Pub.output_message = &JpegOutputMessage;
  // setjmp gives 0 when called directly and 1 after JpegErrorExit has jumped back, so this branch
  // runs only after an encoder error.
  if (setjmp(err.Jump)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_create_compress(&c);
  // libjpeg allocates the output buffer itself and stores its address in Out; the caller releases
  // it with free.
  jpeg_mem_dest(&c, Out, OutSize);
  c.image_width = static_cast<JDIMENSION>(W);
  c.image_height = static_cast<JDIMENSION>(H);
  c.input_components = Cmyk ? 4 : 3;
  c.in_color_space = Cmyk ? JCS_CMYK : JCS_RGB;
  // The defaults depend on in_color_space and overwrite the other parameters, so this call comes
  // after the input description and before every setting below.
  jpeg_set_defaults(&c);
  static constexpr J_COLOR_SPACE kSpaces[5] = {JCS_RGB, JCS_GRAYSCALE, JCS_YCbCr, JCS_CMYK, JCS_YCCK};
  // The option's number is the index into the table; the bound keeps a larger value from reading
  // past its end.
  jpeg_set_colorspace(&c, kSpaces[std::min<int>(P.JPEG_ColorSpace, 4)]);
  // TRUE limits the quantisation values to 255, as baseline JPEG demands, even at low quality.
  jpeg_set_quality(&c, std::clamp(P.JPEG_Quality, 1, 100), TRUE);
  static constexpr J_DCT_METHOD kDct[3] = {JDCT_ISLOW, JDCT_IFAST, JDCT_FLOAT};
  c.dct_method = kDct[std::min<int>(P.JPEG_DCTMethod, 2)];
  c.optimize_coding = P.JPEG_OptimalHuffman ? TRUE : FALSE;
  c.smoothing_factor = std::clamp(P.JPEG_Smooth, 0, 100);
  // The scan script is built from the number of components and the colour space, so this must
  // follow jpeg_set_colorspace.
  if (P.JPEG_Progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // Rows are packed without padding: 10 pixels take 30 bytes as RGB and 40 as CMYK.
  const std::size_t stride = static_cast<std::size_t>(W) * (Cmyk ? 4 : 3);
  // jpeg_write_scanlines advances next_scanline itself, which is what ends the loop.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(Rows + c.next_scanline * stride);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

}  // namespace

bool TPicFormatSaveJPEGPlugin::SaveBitmapToStream(TStream& Stream, TBitmap32* Bitmap) {
  if (!Bitmap || Bitmap->GetWidth() <= 0 || Bitmap->GetHeight() <= 0) return false;
  try {
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    // CMYK and YCCK files are written from CMYK samples of our own conversion, inverted as the
    // Adobe marker that libjpeg writes for them announces.
    const bool cmyk = JPEG_ColorSpace == ioJPEG_CMYK || JPEG_ColorSpace == ioJPEG_YCbCrK;
    std::vector<uint8_t> rows(static_cast<std::size_t>(w) * h * (cmyk ? 4 : 3));
    uint8_t* o = rows.data();
    for (int32_t y = 0; y < h; ++y) {
      const TColor32* line = Bitmap->GetScanLine(y);
      for (int32_t x = 0; x < w; ++x) {
        // A pixel holds alpha, red, green and blue from the top byte down; alpha is not carried
        // into the samples.
        const uint32_t p = line[x];
        const uint8_t r = static_cast<uint8_t>(p >> 16), g = static_cast<uint8_t>(p >> 8), b = static_cast<uint8_t>(p);
        // R 200, G 100, B 50 has the maximum 200 and is stored as 255, 128, 64, 200; half the
        // maximum is added so that the division rounds. Black has the maximum 0 and is stored as
        // four zeros, which avoids a division by zero.
        if (cmyk) {
          // K = 255 - max(R, G, B); the inks C, M, Y take the rest. Stored inverted:
          // 255 - C = R * 255 / max, and 255 - K = max.
          const uint32_t m = std::max({r, g, b});
          *o++ = static_cast<uint8_t>(m ? (r * 255u + m / 2) / m : 0);
          *o++ = static_cast<uint8_t>(m ? (g * 255u + m / 2) / m : 0);
          *o++ = static_cast<uint8_t>(m ? (b * 255u + m / 2) / m : 0);
          *o++ = static_cast<uint8_t>(m);
        } else {
          *o++ = r;
          *o++ = g;
          *o++ = b;
        }
      }
    }
    Progress();
    // Starting with null and 0 makes libjpeg allocate the buffer instead of writing into one
    // supplied here.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool ok = EncodeJpeg(*this, w, h, cmyk, rows.data(), &out, &size);
    if (ok) {
      // The buffer is plain C memory with no owner, so a write that raises must free it before
      // leaving.
      try {
        Stream.WriteBuffer(out, static_cast<int32_t>(size));
      } catch (const Exception&) {
        std::free(out);
        return false;
      }
    }
    // Also reached after a failed encode, when the pointer may still be null; free accepts that.
    std::free(out);
    Progress();
    return ok;
  } catch (const Exception&) {
    return false;
  }
}

// This byte and integer order is the stored format and must stay in step with LoadOptions.
bool TPicFormatSaveJPEGPlugin::SaveOptions(IKVFStream* KVF) {
  if (!TEXIFPicFormatSavePlugin::SaveOptions(KVF)) return false;
  try {
    KVF->WriteByte(JPEG_ColorSpace);
    KVF->WriteInteger(JPEG_Quality);
    KVF->WriteByte(JPEG_DCTMethod);
    KVF->WriteByte(JPEG_OptimalHuffman ? 1 : 0);
    KVF->WriteInteger(JPEG_Smooth);
    KVF->WriteByte(JPEG_Progressive ? 1 : 0);
    KVF->WriteByte(JPEG_Scale);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TPicFormatSaveJPEGPlugin::LoadOptions(IKVFStream* KVF, int32_t Size) {
  if (!TEXIFPicFormatSavePlugin::LoadOptions(KVF, Size)) return false;
  try {
    // A stored byte beyond the last known value is reduced to it: 200 becomes ioJPEG_YCbCrK. The
    // other enumerations below are bounded the same way.
    JPEG_ColorSpace = static_cast<TIOJPEGColorspace>(std::min<uint8_t>(KVF->ReadByte(), ioJPEG_YCbCrK));
    // Kept as read; EncodeJpeg limits quality to 1..100 and smoothing to 0..100 when it uses them.
    JPEG_Quality = KVF->ReadInteger();
    JPEG_DCTMethod = static_cast<TIOJPEGDctMethod>(std::min<uint8_t>(KVF->ReadByte(), ioJPEG_FLOAT));
    JPEG_OptimalHuffman = KVF->ReadByte() != 0;
    JPEG_Smooth = KVF->ReadInteger();
    JPEG_Progressive = KVF->ReadByte() != 0;
    JPEG_Scale = static_cast<TIOJPEGScale>(std::min<uint8_t>(KVF->ReadByte(), ioJPEG_EIGHTH));
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void TPicFormatSaveJPEGPlugin::SetDefaultOptions() {
  JPEG_ColorSpace = ioJPEG_YCbCr;
  JPEG_Quality = 50;
  JPEG_DCTMethod = ioJPEG_FLOAT;
  JPEG_OptimalHuffman = true;
  JPEG_Smooth = 0;
  JPEG_Progressive = false;
  JPEG_Scale = ioJPEG_FULLSIZE;
}

TGraphicClass TPicFormatSaveJPEGPlugin::GraphicClass() { return &TExtJPEGImage::StaticClass(); }

bool TPicFormatSaveJPEGPlugin::SaveEXIFGraphicToStream(TStream& Stream, TGraphic* Graphic, TExif* EXIF) {
  // With no metadata to add, the picture goes straight to the target stream without the detour
  // through memory.
  if (!EXIF || !EXIF->HasMetaData()) return SaveGraphicToStream(Stream, Graphic);
  try {
    TMemoryStream mem;
    if (!SaveGraphicToStream(mem, Graphic)) return false;
    // The finished JPEG is read again from its start while the metadata is merged into the copy
    // sent to Stream. Graphic cannot be null from here on, as SaveGraphicToStream has already
    // returned false for that.
    mem.SetPosition(0);
    return EXIF->WriteEXIFToJPEGStream(mem, Stream, Graphic->GetWidth(), Graphic->GetHeight());
  } catch (const Exception&) {
    return false;
  }
}

// --- BMP ---

bool TPicFormatSaveBMPPlugin::SaveBitmapToStream(TStream& Stream, TBitmap32* Bitmap) {
  if (!Bitmap) return false;
  try {
    Bitmap->SaveToStream(Stream);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

TGraphicClass TPicFormatSaveBMPPlugin::GraphicClass() { return &TBMPGraphic::StaticClass(); }

// --- TGA ---

bool TPicFormatSaveTGAPlugin::SaveBitmapToStream(TStream& Stream, TBitmap32* Bitmap) {
  // The TGA header has 16 bits for each dimension, so 65535 is the largest width or height it can
  // state.
  if (!Bitmap || Bitmap->GetWidth() <= 0 || Bitmap->GetHeight() <= 0 || Bitmap->GetWidth() > 0xFFFF ||
      Bitmap->GetHeight() > 0xFFFF)
    return false;
  try {
    const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
    // The 18-byte header: type 10 is run-length coded true colour and 2 is uncompressed. Sizes are
    // stored low byte first, so a width of 300 becomes 44, 1.
    std::vector<uint8_t> out = {0, 0, static_cast<uint8_t>(RLECompression ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h),
                                static_cast<uint8_t>(h >> 8), 32,
                                0x28};  // 8 alpha bits, rows top-down
    // Writes the low byte first, which gives the order blue, green, red, alpha that TGA expects.
    auto put = [&](uint32_t p) {
      out.push_back(static_cast<uint8_t>(p));
      out.push_back(static_cast<uint8_t>(p >> 8));
      out.push_back(static_cast<uint8_t>(p >> 16));
      out.push_back(static_cast<uint8_t>(p >> 24));
    };
    for (int32_t y = 0; y < h; ++y) {
      const TColor32* line = Bitmap->GetScanLine(y);
      if (!RLECompression) {
        for (int32_t x = 0; x < w; ++x) put(line[x]);
        continue;
      }
      // Packets stay within a row: runs of equal pixels (2..128) and raw stretches (1..128).
      for (int32_t x = 0; x < w;) {
        int32_t run = 1;
        while (x + run < w && run < 128 && line[x + run] == line[x]) ++run;
        if (run >= 2) {
          // The top bit marks a run and the lower seven hold its length less one: five equal
          // pixels become 0x84 and a single pixel value.
          out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
          put(line[x]);
          x += run;
          continue;
        }
        // The stretch ends before the next equal pair, which is left for a run packet. The row A B
        // C C gives 1, A, B and then 0x81, C. The first pixel needs no check, as the run test has
        // just shown that it differs from its neighbour.
        int32_t raw = 1;
        while (x + raw < w && raw < 128 && !(x + raw + 1 < w && line[x + raw] == line[x + raw + 1])) ++raw;
        out.push_back(static_cast<uint8_t>(raw - 1));
        for (int32_t i = 0; i < raw; ++i) put(line[x + i]);
        x += raw;
      }
    }
    Stream.WriteBuffer(out.data(), static_cast<int32_t>(out.size()));
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TPicFormatSaveTGAPlugin::SaveOptions(IKVFStream* KVF) {
  if (!TPicFormatSavePlugin::SaveOptions(KVF)) return false;
  try {
    KVF->WriteByte(RLECompression ? 1 : 0);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TPicFormatSaveTGAPlugin::LoadOptions(IKVFStream* KVF, int32_t Size) {
  // The base result is held back until this format's own byte has been read, so the byte is
  // consumed whatever the base reports.
  const bool base = TPicFormatSavePlugin::LoadOptions(KVF, Size);
  try {
    RLECompression = KVF->ReadByte() != 0;
    return base;
  } catch (const Exception&) {
    return false;
  }
}

TGraphicClass TPicFormatSaveTGAPlugin::GraphicClass() { return &TTGAGraphic::StaticClass(); }

namespace {
void InitPicFormatSavePlugins() {
  RegisterObjectPluginClass(TPicFormatSaveBMPPlugin::StaticClass());
  RegisterObjectPluginClass(TPicFormatSaveTGAPlugin::StaticClass());
  RegisterObjectPluginClass(TPicFormatSaveJPEGPlugin::StaticClass());
}
// Unregisters in the reverse order of registration.
void FinalPicFormatSavePlugins() {
  UnregisterObjectPluginClass(TPicFormatSaveJPEGPlugin::StaticClass(), true);
  UnregisterObjectPluginClass(TPicFormatSaveTGAPlugin::StaticClass(), true);
  UnregisterObjectPluginClass(TPicFormatSaveBMPPlugin::StaticClass(), true);
}
}  // namespace

// Ties both functions to the program's unit start-up and finalisation; the plugins are registered
// only once this unit has been initialised.
Unit PicFormatSavePluginsUnit{"PicFormatSavePlugins", &InitPicFormatSavePlugins, &FinalPicFormatSavePlugins};

}  // namespace qb
