#pragma once
// Drives the picture decoders (PNG, TIFF, GIF, WebP, Photoshop, Targa, Windows bitmap) over
// untrusted bytes: the first byte picks the decoder, the rest is the picture. Decoding may fail
// only with EInvalidGraphic, and then leaves the graphic's previous picture; anything else (a
// crash, a hang, another exception) is a fault. Pictures above MaxPixels count as damaged: the
// default kMaxPicturePixels lets the fuzzer's memory limit measure the decoders, not the sizes
// a header may ask for; kProgramPicturePixels, the program's own limit, checks that a small file
// claiming a huge picture is refused, or decoded with memory that grows only with the rows the
// file really holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/formats/PictureDecoders.h"

namespace qb::fuzz {

inline constexpr int64_t kMaxPicturePixels = int64_t{1} << 22;
// The limit the program decodes with (GetMaxPicturePixels before anyone changes it).
inline constexpr int64_t kProgramPicturePixels = int64_t{1} << 28;

inline void RunPictureDecodersWithLimit(const uint8_t* data, size_t size, int64_t MaxPixels) {
  if (size < 1) return;
  SetMaxPicturePixels(MaxPixels);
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

inline void RunPictureDecoders(const uint8_t* data, size_t size) {
  RunPictureDecodersWithLimit(data, size, kMaxPicturePixels);
}

// The same at the program's own limit.
inline void RunPictureDecodersAtProgramLimit(const uint8_t* data, size_t size) {
  RunPictureDecodersWithLimit(data, size, kProgramPicturePixels);
}

}  // namespace qb::fuzz
