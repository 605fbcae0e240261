#pragma once
// The picture object with effects and the picture/text/sound composite of older versions both
// become picture objects of today (TPictureSlideShowObject): their picture settings go to its
// picture component, the composite's caption and sound to its caption and sound components.
//
// Both records start with the shared old head (metadata, identity, enabled flag, timing,
// keywords, events), the draw-persistent flag in a sub-chunk (from 0x306 on) and the placement
// fields (a stored fill byte of 1 meant "fill"). The picture object follows with five
// sub-chunks (transparency, panning, movement, an old movement path, the transition) and the
// file-name part with the old EXIF block; the composite with the file-name part and three
// sub-chunks (transition, caption, sound).
//
// A stored transition name that names no transition class leaves the picture's transition as
// it is. The EXIF, IPTC and comment strings of the old EXIF block are always read in order and
// handed on only to the setters the picture has, so a missing setter never shifts the others.
#include "document/KVFDeserializer.h"

namespace qb {

class TExtPicSlideShowObjectConverter : public TRetiredClassConverter {
  QB_CLASS(TExtPicSlideShowObjectConverter, TRetiredClassConverter)
 public:
  TObject* DoDeserialize(TKVFStreamWinTypes& Stream, TObject* Context) override;

 protected:
  const char* RetiredClassName() const override { return "TEXTPICSLIDESHOWOBJECT"; }
};

class TPicTextSoundCompositeSlideShowObjectConverter : public TRetiredClassConverter {
  QB_CLASS(TPicTextSoundCompositeSlideShowObjectConverter, TRetiredClassConverter)
 public:
  TObject* DoDeserialize(TKVFStreamWinTypes& Stream, TObject* Context) override;

 protected:
  const char* RetiredClassName() const override { return "TPICTEXTSOUNDCOMPOSITESLIDESHOWOBJECT"; }
};

// Register each converter once per run (later calls do nothing).
void RegisterExtPicSlideShowObjectConverter();
void RegisterPicTextSoundCompositeSlideShowObjectConverter();

}  // namespace qb
