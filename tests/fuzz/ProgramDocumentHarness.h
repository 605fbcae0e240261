#pragma once
// Loads untrusted bytes as a slideshow document with the program's own object classes (picture,
// collage, sound with its fader and waveform thumbnail, video, chapter, placeholder, text,
// particle, composite), its settings sheets (music with its song list, thumbnails, ...) and
// its thumbnail chunk. Loading never raises and never crashes; a document that loaded
// completely saves again, and its copy loads completely with the same objects. A save writes
// an object's metadata as its file gives it at that moment (a container stored as not yet
// loaded is loaded from the file then; containers none of which holds data are written behind
// a flag that tells the reader to drop them), so the first way back may settle the metadata;
// from then on a copy saves to the same bytes as the document it was read from (nothing the
// reader took in is lost on the way back). Anything else is a fault.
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

// Loads bytes a save wrote: that must load completely.
inline void LoadSavedDocument(const std::vector<uint8_t>& Bytes, TSlideShow& Show) {
  TMemoryStream in;
  in.WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  in.SetPosition(0);
  if (!(Show.LoadFromStream(in) & LoadResult(sslrOk))) std::abort();
}

inline void RunProgramDocument(const uint8_t* data, std::size_t size) {
  TMemoryStream in;
  if (size > 0) in.WriteBuffer(data, static_cast<int32_t>(size));
  in.SetPosition(0);
  TSlideShow show;
  const TSlideShowLoadResult r = show.LoadFromStream(in);
  if (!(r & LoadResult(sslrOk))) return;
  const std::vector<uint8_t> first = SavedDocumentBytes(show);
  TSlideShow again;
  LoadSavedDocument(first, again);
  if (again.GetObjectCount() != show.GetObjectCount()) std::abort();
  const std::vector<uint8_t> second = SavedDocumentBytes(again);
  if (second == first) return;
  TSlideShow third;
  LoadSavedDocument(second, third);
  if (third.GetObjectCount() != show.GetObjectCount() || SavedDocumentBytes(third) != second) std::abort();
}

}  // namespace qb::fuzz
