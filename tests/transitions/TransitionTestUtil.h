#pragma once
// Shared pieces of the transition tests: records written to and read from memory, the two fixed
// pictures of the golden test (an outgoing gradient, an incoming test card drawn by code) and a
// spy that counts the draws reaching a paint box.
#include <cstdint>
#include <cstring>
#include <vector>

#include "bitmap/Bitmap32.h"
#include "transitions/TransitionPlugin.h"
#include "streams/chunked/KVFStream.h"
#include "streams/chunked/StreamBase.h"

namespace qb::test {

inline std::vector<uint8_t> Saved(TTransitionPlugin& T, int32_t FileFormatVersion = 2000) {
  TMemoryStream mem;
  Owned<TKVFStream> kvf(New<TKVFStream>(&mem, ssSimpleStream));
  kvf->SetFileFormatVersion(FileFormatVersion);
  EXPECT_TRUE(T.SaveToStream(kvf.get()));
  kvf.Free();
  const auto* p = static_cast<const uint8_t*>(mem.Memory());
  return std::vector<uint8_t>(p, p + mem.GetSize());
}

// Reads Bytes into T; answers LoadFromStream's result.
inline bool LoadBytes(TTransitionPlugin& T, const std::vector<uint8_t>& Bytes, int32_t FileFormatVersion = 2000) {
  TMemoryStream mem;
  if (!Bytes.empty()) mem.Write(Bytes.data(), int32_t(Bytes.size()));
  mem.SetPosition(0);
  Owned<TKVFStream> kvf(New<TKVFStream>(&mem, ssSimpleStreamReadOnly));
  kvf->SetFileFormatVersion(FileFormatVersion);
  return T.LoadFromStream(kvf.get());
}

inline Owned<TBitmap32> MakeBitmap(int32_t W, int32_t H, TColor32 Fill) {
  Owned<TBitmap32> b(New<TBitmap32>());
  b->SetSize(W, H);
  b->Clear(Fill);
  return b;
}

// The outgoing picture: a diagonal colour gradient.
inline Owned<TBitmap32> GradientPicture(int32_t W, int32_t H) {
  Owned<TBitmap32> b(New<TBitmap32>());
  b->SetSize(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      b->SetPixel(x, y, Color32(uint8_t(x * 255 / std::max(W - 1, 1)), uint8_t(y * 255 / std::max(H - 1, 1)),
                                uint8_t(255 - (x + y) * 255 / std::max(W + H - 2, 1)), 255));
  return b;
}

// The incoming picture: eight colour bars over the top half, a checkerboard of 8-pixel squares
// below, a white frame and a black cross through the centre, so that every shift, cut and
// stretch shows.
inline Owned<TBitmap32> TestCardPicture(int32_t W, int32_t H) {
  static constexpr TColor32 bars[8] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00,
                                       0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF202020};
  Owned<TBitmap32> b(New<TBitmap32>());
  b->SetSize(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      TColor32 c;
      if (y < H / 2) c = bars[x * 8 / W];
      else c = ((x / 8 + y / 8) & 1) ? 0xFF303030 : 0xFFD0D0D0;
      if (x == 0 || y == 0 || x == W - 1 || y == H - 1) c = 0xFFFFFFFF;
      if (x == W / 2 || y == H / 2) c = 0xFF000000;
      b->SetPixel(x, y, c);
    }
  return b;
}

// Counts the rectangles drawn into a bitmap (every draw reports its area once).
class DrawSpy {
 public:
  explicit DrawSpy(TBitmap32& B) : FB(B) {
    FB.FOnAreaChanged = [this](TObject*, const TRect& R, uint32_t) { Areas.push_back(R); };
  }
  ~DrawSpy() { FB.FOnAreaChanged = nullptr; }
  std::vector<TRect> Areas;

 private:
  TBitmap32& FB;
};

}  // namespace qb::test
