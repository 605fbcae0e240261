#pragma once
// Loads untrusted bytes as a slideshow document with the program's own object classes (picture,
// collage, sound with its fader and waveform thumbnail, video, chapter, placeholder, text,
// particle, composite), its settings sheets (music with its song list, thumbnails, ...) and
// its thumbnail chunk. Loading never raises and never crashes; a document that loaded
// completely saves again, and its copy loads completely with the same objects and saves to the
// same bytes (nothing the reader took in is lost on the way back). Anything else is a fault.
// The caller has the program's units running (ProgramDocumentUnits).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/ProgramUnits.h"
#include "core/Units.h"
#include "document/SlideShow.h"
#include "effects/BitmapFX.h"
#include "objects/ParticleSlideShowObject.h"
#include "objects/PicTextSoundCompositeSlideShowObject.h"
#include "objects/PictureSlideShowObject.h"
#include "objects/TextSlideShowObject.h"
#include "vectortext/PathTextEffects.h"
#include "vectortext/VectorTextEffects.h"
#include "streams/chunked/StreamBase.h"

namespace qb::fuzz {

// The program's unit table and the units the saver program starts after it for its objects
// (effects, text effects, text, picture, particle, the older composite); the players and their
// windows are left out.
inline std::vector<Unit*> ProgramDocumentUnits() {
  std::vector<Unit*> units = ProgramUnits();
  for (Unit* u : {&BitmapFXUnit, &PathTextEffectsUnit, &VectorTextEffectsUnit, &TextSlideShowObjectUnit,
                  &PictureSlideShowObjectUnit, &ParticleSlideShowObjectUnit, &PicTextSoundCompositeSlideShowObjectUnit})
    units.push_back(u);
  return units;
}

inline std::vector<uint8_t> SavedDocumentBytes(TSlideShow& Show) {
  TMemoryStream out;
  if (!Show.SaveToStream(out)) std::abort();
  const auto* p = static_cast<const uint8_t*>(out.Memory());
  return std::vector<uint8_t>(p, p + out.GetSize());
}

inline void RunProgramDocument(const uint8_t* data, std::size_t size) {
  TMemoryStream in;
  if (size > 0) in.WriteBuffer(data, static_cast<int32_t>(size));
  in.SetPosition(0);
  TSlideShow show;
  const TSlideShowLoadResult r = show.LoadFromStream(in);
  if (!(r & LoadResult(sslrOk))) return;
  const std::vector<uint8_t> first = SavedDocumentBytes(show);
  TMemoryStream copy;
  copy.WriteBuffer(first.data(), static_cast<int32_t>(first.size()));
  copy.SetPosition(0);
  TSlideShow again;
  if (!(again.LoadFromStream(copy) & LoadResult(sslrOk))) std::abort();
  if (again.GetObjectCount() != show.GetObjectCount()) std::abort();
  if (SavedDocumentBytes(again) != first) std::abort();
}

}  // namespace qb::fuzz
