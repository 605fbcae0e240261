#pragma once
// Records of object classes that older versions wrote (documents of format 0x501 below file
// format version 0x400), written field by field as those versions did, for the converter tests
// and the seeds of the old-record fuzz target.
#include <cstdint>
#include <string>

#include "document/MetaData.h"
#include "streams/chunked/DoubleRect.h"
#include "document/SlideShow.h"
#include "document/SlideShowObjectEvents.h"
#include "streams/chunked/KVFStreamWinTypes.h"

namespace qb::test {

// The head every retired class shares: metadata (above 0x307), identity (above 0x308), enabled
// flag, duration, start, internal offset, keywords and an empty event list.
inline void WriteOldHead(TKVFStreamWinTypes& W, int32_t Duration, const std::string& Keywords) {
  const int32_t version = W.GetFileFormatVersion();
  if (version > 0x307) {
    Owned<TMetaData> meta(New<TMetaData>());
    meta->SaveToStream(&W, false);
  }
  if (version > 0x308) {
    W.BeginSubChunk(0);
    for (int i = 0; i < 16; ++i) W.WriteByte(static_cast<uint8_t>(i + 1));
    W.EndSubChunk();
  }
  W.WriteByte(1);
  W.WriteInteger(Duration);
  W.WriteInteger(1500);  // start
  W.WriteInteger(250);   // internal offset
  W.WriteString(Keywords);
  Owned<TSlideShowObjectEventList> events(New<TSlideShowObjectEventList>(true));
  events->SaveToKVFStream(W);
}

// The draw-persistent sub-chunk (from 0x306 on).
inline void WriteOldDrawPersistent(TKVFStreamWinTypes& W, bool Value) {
  if (W.GetFileFormatVersion() < 0x306) return;
  W.BeginSubChunk(0);
  W.WriteByte(Value ? 1 : 0);
  W.EndSubChunk();
}

// Keep ratio, placement mode, placement, the unused stretch byte, fill byte, fill colour, blend.
inline void WriteOldPlacement(TKVFStreamWinTypes& W, const TDoubleRect& P, uint8_t Fill, uint32_t Color,
                              uint8_t Blend) {
  W.WriteByte(1);
  W.WriteByte(2);  // placement mode
  for (double v : {P.Left, P.Top, P.Right, P.Bottom}) W.WriteDouble(v);
  W.WriteByte(0);
  W.WriteByte(Fill);
  W.WriteCardinal(Color);
  W.WriteByte(Blend);
}

struct OldVideo {
  std::string File = "Filme\\urlaub.avi";
  float Volume = 0.5f;
  uint8_t Fill = 1;
  TDoubleRect Placement{0.1, 0.2, 0.7, 0.8};
};

inline void WriteOldVideo(TKVFStreamWinTypes& W, const OldVideo& V) {
  WriteOldHead(W, 9000, "video");
  WriteOldDrawPersistent(W, false);
  WriteOldPlacement(W, V.Placement, V.Fill, 0xFF102030, 1);
  W.BeginSubChunk(0);
  W.WriteString(V.File);
  W.WriteSingle(V.Volume);
  W.EndSubChunk();
}

// A list stream (the object-list chunks) of an older document whose objects are written by
// Write (each call writes one object chunk: class name and record).
struct OldListStream {
  TMemoryStream mem;
  Owned<TKVFStreamWinTypes> kvf{New<TKVFStreamWinTypes>(&mem, ssSimpleStream)};
  OldListStream(int32_t Format, int32_t Version, int32_t Count) {
    kvf->SetFormat(Format);
    kvf->SetFileFormatVersion(Version);
    kvf->BeginChunk(KFD_CHUNK_LIST);
    kvf->WriteInteger(Count);
    kvf->EndChunk();
  }
  template <class F>
  void Object(const std::string& ClassName, F&& Record) {
    kvf->BeginChunk(KFD_CHUNK_OBJECT);
    kvf->WriteString(ClassName);
    Record(*kvf);
    kvf->EndChunk();
  }
  int32_t Load(TSlideShowObjectList& Into, TKFDLoadStatus& Status) {
    kvf->Seek(0);
    int32_t skip = 0;
    Status = 0;
    return Into.LoadFromStream(*kvf, 0, -1, false, false, false, skip, Status, -1);
  }
};

}  // namespace qb::test
