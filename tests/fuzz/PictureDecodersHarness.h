#pragma once
// Drives the picture decoders (PNG, TIFF, GIF, WebP, Photoshop, Targa, Windows bitmap) over
// untrusted bytes: the first byte picks the decoder, the rest is the picture. Decoding may fail
// only with EInvalidGraphic, and then leaves the graphic's previous picture; anything else (a
// crash, a hang, another exception) is a fault. Pictures above kMaxPixels count as damaged, so
// the fuzzer's memory limit measures the decoders, not the sizes a header may ask for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/formats/PictureDecoders.h"

namespace qb::fuzz {

inline constexpr int64_t kMaxPicturePixels = int64_t{1} << 22;

inline void RunPictureDecoders(const uint8_t* data, size_t size) {
  if (size < 1) return;
  SetMaxPicturePixels(kMaxPicturePixels);
  Owned<TDecodedGraphic> g;
  switch (data[0] % 7) {
    case 0: g = NewOwned<TPNGGraphic>(); break;
    case 1: g = NewOwned<TTIFFGraphic>(); break;
    case 2: g = NewOwned<TGIFGraphic>(); break;
    case 3: g = NewOwned<TWebPGraphic>(); break;
    case 4: g = NewOwned<TPSDGraphic>(); break;
    case 5: g = NewOwned<TTGAGraphic>(); break;
    default: g = NewOwned<TBMPGraphic>(); break;
  }
  try {
    g->LoadFromMemory(data + 1, size - 1);
  } catch (const EInvalidGraphic&) {
    if (g->GetWidth() != 0 || !g->Pixels().empty()) std::abort();
    return;
  }
  if (static_cast<int64_t>(g->Pixels().size()) != int64_t{g->GetWidth()} * g->GetHeight()) std::abort();
}

}  // namespace qb::fuzz
