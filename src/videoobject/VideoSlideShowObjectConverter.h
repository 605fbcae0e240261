#pragma once
// The video object of older versions becomes a video object of today. Its record: the shared
// old head of every object (metadata, identity, enabled flag, timing, keywords, events), the
// draw-persistent flag in a sub-chunk (from file format 0x306 on), the placement fields (where a
// stored fill byte of 1 meant "no fill"), and a sub-chunk with the file name and the volume. The
// older video had no start position and always played to its own duration.
#include "document/KVFDeserializer.h"

namespace qb {

class TVideoSlideShowObjectConverter : public TRetiredClassConverter {
  QB_CLASS(TVideoSlideShowObjectConverter, TRetiredClassConverter)
 public:
  TObject* DoDeserialize(TKVFStreamWinTypes& Stream, TObject* Context) override;

 protected:
  const char* RetiredClassName() const override { return "TSIMPLEVIDEOSLIDESHOWOBJECT"; }
};

// Registers the converter once per run (later calls do nothing).
void RegisterVideoSlideShowObjectConverter();

}  // namespace qb
