/*
 * Decodes pictures embedded in the program into bitmaps, and copies bitmaps into images for the
 * screen. The two functions share no state, and the caller keeps the bitmap in both.
 */
#include "controls/detail/PaintedPictures.h"

#include <span>

#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"
#include "core/Module.h"
#include "platform/ResourceStore.h"
#include "streams/chunked/StreamBase.h"

namespace qb::controls::detail {

bool LoadResourcePicture(TBitmap32* Bitmap, TModuleHandle Instance, const std::string& Name, const std::string& FileExt) {
  std::span<const unsigned char> data;
  if (!Bitmap || !platform::ResourceStore::Instance().Find(Instance, platform::RT_RCDATA, Name, data)) return false;
  Owned<TMemoryStream> stream(New<TMemoryStream>());
  stream->Write(data.data(), static_cast<int32_t>(data.size()));
  // Writing left the position at the end; decoding has to begin at the first byte.
  stream->SetPosition(0);
  return LoadBitmap32FromStream(Bitmap, *stream, FileExt.starts_with('.') ? FileExt : "." + FileExt);
}

QImage OpaqueScreenImage(TBitmap32* Bitmap) {
  if (!Bitmap || Bitmap->Empty()) return {};
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    const TColor32* src = Bitmap->GetScanLine(y);
    auto* dst = reinterpret_cast<uint32_t*>(image.scanLine(y));
    // Only the top byte changes: 0x40102030 becomes 0xFF102030, with the colours not rescaled by
    // the old alpha.
    for (int x = 0; x < w; ++x) dst[x] = src[x] | 0xFF000000u;
  }
  return image;
}

}  // namespace qb::controls::detail
