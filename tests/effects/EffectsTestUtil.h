#pragma once
// Set-up and helpers of the effect tests: the units an effect chain needs, the registered
// effects, small pictures, chains built from effects and their file bytes, and PNG files.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"
#include "bitmap/Blend.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Random.h"
#include "effects/BitmapFX.h"
#include "media/formats/PictureDecoders.h"
#include "streams/chunked/Streams.h"
#include "streams/pictures/Bitmap32Cache.h"
#include "streams/files/FileAccess.h"
#include "streams/files/Packager.h"
#include "streams/services/DirManager.h"
#include "streams/services/ErrorCounter.h"

namespace qb::test {

using Bytes = std::vector<uint8_t>;

inline Ref<IBitmap32> NewPicture(int32_t W, int32_t H, TColor32 C = 0xFF204060) {
  Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
  b->SetSize(W, H);
  b->Clear(C);
  return b;
}

inline std::vector<TColor32> PixelsOf(IBitmap32* b) {
  const TColor32* p = b ? b->GetBits() : nullptr;
  return p ? std::vector<TColor32>(p, p + b->GetWidth() * b->GetHeight()) : std::vector<TColor32>{};
}

// A picture whose pixels differ from each other (position coded into the colour).
inline Ref<IBitmap32> PatternPicture(int32_t W, int32_t H) {
  Ref<IBitmap32> b = NewPicture(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      b->SetPixel(x, y, Color32(static_cast<uint8_t>(x * 255 / std::max(1, W - 1)),
                                static_cast<uint8_t>(y * 255 / std::max(1, H - 1)), static_cast<uint8_t>((x * 7 + y * 13) & 0xFF),
                                static_cast<uint8_t>(x + y < 3 ? 128 : 255)));
  return b;
}

inline bool SameMatrix(const TFloatMatrix& A, const TFloatMatrix& B) {
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r)
      if (A[c][r] != B[c][r]) return false;
  return true;
}

inline TFloatMatrix Translation(float X, float Y) {
  TFloatMatrix m = IdentityFloatMatrix;
  MatrixTranslate(m, X, Y);
  return m;
}

inline Ref<IBitmapFXTree> NewChain() { return CreateInterfaceOf<IBitmapFXTree>(); }
inline Ref<ITree> TreeOf(const Ref<IBitmapFXTree>& Chain) { return Query<ITree>(Chain); }

// A new effect of the registered class with that identity.
inline Ref<TBitmapFX> NewEffect(const MetaClass& Class) {
  TObject* obj = Class.Create();
  return Ref<TBitmapFX>(dynamic_cast<TBitmapFX*>(obj));
}
template <class T>
Ref<T> NewFX() {
  return Ref<T>(New<T>());
}

inline void AddTo(ITreeItemList* List, TBitmapFX* Effect) { List->Add(static_cast<ITreeItem*>(Effect)); }
inline void AddTo(const Ref<IBitmapFXTree>& Chain, TBitmapFX* Effect) { AddTo(TreeOf(Chain)->GetItems().get(), Effect); }

inline Bytes SaveChain(const Ref<IBitmapFXTree>& Chain, bool* Ok = nullptr) {
  Ref<IMemoryStream> mem = CreateInterfaceOf<IMemoryStream>();
  const bool ok = Query<IStreamStorable>(Chain)->SaveToStream(mem.get(), nullptr);
  if (Ok) *Ok = ok;
  const auto* p = static_cast<const uint8_t*>(mem->GetMemory());
  return Bytes(p, p + mem->GetSize());
}

inline bool LoadChain(const Ref<IBitmapFXTree>& Chain, const Bytes& Data, IErrorCounter* Errors = nullptr) {
  Ref<IMemoryStream> mem = CreateInterfaceOf<IMemoryStream>();
  if (!Data.empty()) mem->WriteBuffer(Data.data(), static_cast<int32_t>(Data.size()));
  mem->SetPosition(0);
  return Query<IStreamStorable>(Chain)->LoadFromStream(mem.get(), Errors);
}

// The class names of a level, children in brackets: "TFXCrop,TFXCollage(TFXMirror)".
inline std::string Shape(ITreeItemList* List) {
  std::string s;
  const int32_t n = List ? List->Count() : 0;
  for (int32_t i = 0; i < n; ++i) {
    Ref<ITreeItem> item = List->GetItem(i);
    if (i) s += ",";
    s += item->Self()->ClassName();
    if (item->HasChildren()) s += "(" + Shape(item->GetItems().get()) + ")";
  }
  return s;
}
inline std::string Shape(const Ref<IBitmapFXTree>& Chain) { return Shape(TreeOf(Chain)->GetItems().get()); }

// Writes a picture as an 8-bit RGBA PNG (not premultiplied, straight from the pixels).
inline bool WritePng(const std::string& File, IBitmap32* B) {
  FILE* f = std::fopen(File.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  const int32_t w = B->GetWidth(), h = B->GetHeight();
  png_set_IHDR(png, info, std::max(1, w), std::max(1, h), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(std::max(1, w)) * 4, 0);
  for (int32_t y = 0; y < std::max(1, h); ++y) {
    for (int32_t x = 0; x < w && y < h; ++x) {
      const TColor32 c = B->GetPixel(x, y);
      row[x * 4 + 0] = RedComponent(c);
      row[x * 4 + 1] = GreenComponent(c);
      row[x * 4 + 2] = BlueComponent(c);
      row[x * 4 + 3] = AlphaComponent(c);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return true;
}

// Reads an 8-bit RGBA PNG written by WritePng; false when there is none.
inline bool ReadPng(const std::string& File, int32_t& W, int32_t& H, std::vector<TColor32>& Pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, File.c_str())) return false;
  image.format = PNG_FORMAT_BGRA;  // little-endian BGRA bytes are the AARRGGBB words
  Pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
  if (!png_image_finish_read(&image, nullptr, Pixels.data(), 0, nullptr)) return false;
  W = static_cast<int32_t>(image.width);
  H = static_cast<int32_t>(image.height);
  return true;
}

// An effect's settings record after the version header (8 bytes) and the base block (4 + 2):
// the class levels' own blocks.
inline Bytes OwnRecordOf(TBitmapFX* Fx) {
  Ref<IMemoryStream> mem = CreateInterfaceOf<IMemoryStream>();
  Ref<IKVFStream> kvf = CreateInterfaceOf<IKVFStream>();
  kvf->SetBaseStream(mem.get(), ssSimpleStream);
  EXPECT_TRUE(Fx->GetProperties()->SaveToStream(kvf.get()));
  const auto* p = static_cast<const uint8_t*>(mem->GetMemory());
  return Bytes(p + 14, p + mem->GetSize());
}

// The units a chain needs, the transformer, the effect registrations and a fixed random seed.
class EffectsTest : public ::testing::Test {
 protected:
  EffectsTest() {
    GetInterfaceFactory()->RegisterSingleton(IBitmap32Transformer::IID,
                                             static_cast<IBitmap32Transformer*>(New<TBitmap32Transformer>()),
                                             HInstance());
    GetInterfaceFactory()->RegisterOnDemand(IGUIDList::IID, New<TIGUIDListCreator>(), HInstance());
    GetAfterInitialization()->RunList(false);
    RandSeed(29);
  }
  UnitScope Units{&InterfaceFactoryUnit,  &StreamsUnit,   &BlendUnit,      &BitmapUnit, &DirManagerUnit,
                  &AfterInitializationUnit, &PackagerUnit, &FileAccessUnit, &Bitmap32CacheUnit,
                  &FileFormatListUnit,    &PictureDecodersUnit, &BitmapFXUnit};
};

}  // namespace qb::test
