#pragma once
// Records of object classes that older versions wrote (documents of format 0x501 below file
// format version 0x400), written field by field as those versions did, for the converter tests
// and the seeds of the old-record fuzz target.
#include <cstdint>
#include <optional>
#include <string>

#include "document/MetaData.h"
#include "streams/chunked/DoubleRect.h"
#include "document/SlideShow.h"
#include "document/SlideShowObjectEvents.h"
#include "animation/MovementPaths.h"
#include "animation/TimeToVector.h"
#include "core/TextCodec.h"
#include "transitions/TransitionPlugin.h"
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

// The file-name part of the old picture records: the name and, up to 0x307, the EXIF status and
// (for status 1) the EXIF block with its three strings.
inline void WriteOldPictureFile(TKVFStreamWinTypes& W, const std::string& File, uint8_t ExifStatus = 1,
                                const char* Exif = "EXIF", const char* Iptc = "IPTC", const char* Comment = "KOMMENTAR") {
  W.WriteString(File);
  if (W.GetFileFormatVersion() > 0x307) return;
  W.WriteByte(ExifStatus);
  if (ExifStatus != 1) return;
  W.BeginSubChunk(0);
  W.BeginSubChunk(0);
  if (W.GetFileFormatVersion() > 0x300)
    for (const char* s : {Exif, Iptc, Comment}) W.WriteString(s);
  else
    W.WriteInteger(0x1234);
  W.EndSubChunk();
  W.EndSubChunk();
}

// A stored transition: flag, class name, the transition's own form.
inline void WriteOldTransition(TKVFStreamWinTypes& W, TTransitionPlugin* Transition, const char* ClassName = nullptr) {
  if (!Transition && !ClassName) {
    W.WriteInteger(0);
    return;
  }
  W.WriteInteger(1);
  W.WriteString(ClassName ? std::string(ClassName) : std::string(Transition->ClassName()));
  if (Transition) Transition->SaveToStream(&W);
}

struct OldPicture {
  std::string File = "Bilder\\alt.jpg";
  uint8_t Fill = 1;
  TDoubleRect Placement{0.2, 0.2, 0.6, 0.8};
  TMovementPathTrack* Panning = nullptr;        // not stored when nil
  TTimeToVector<TTimeVector2Df>* Path = nullptr;  // no old path when nil
  TTransitionPlugin* Transition = nullptr;
  const char* TransitionClass = nullptr;  // a stored name of its own (with no data after it)
  uint8_t ExifStatus = 1;
};

// The picture object with effects of older versions.
inline void WriteOldExtPic(TKVFStreamWinTypes& W, const OldPicture& P) {
  WriteOldHead(W, 5000, "bild");
  WriteOldDrawPersistent(W, true);
  WriteOldPlacement(W, P.Placement, P.Fill, 0xFF405060, 0);
  W.BeginSubChunk(0);  // transparency
  W.WriteInteger(0);
  W.EndSubChunk();
  W.BeginSubChunk(0);  // panning
  W.WriteInteger(0);
  if (P.Panning) P.Panning->SaveToStream(&W);
  W.EndSubChunk();
  W.BeginSubChunk(0);  // movement
  W.WriteInteger(0);
  W.EndSubChunk();
  W.BeginSubChunk(0);  // old movement path
  if (P.Path) {
    W.WriteInteger(1);
    P.Path->SaveToStream(&W);
  }
  W.EndSubChunk();
  W.BeginSubChunk(0);
  WriteOldTransition(W, P.Transition, P.TransitionClass);
  W.EndSubChunk();
  WriteOldPictureFile(W, P.File, P.ExifStatus);
}

struct OldComposite {
  std::string File = "Bilder\\alt.jpg";
  std::string Text = "Gr\xC3\xBC\xC3\x9F";
  TDoubleRect TextPlacement{};
  std::string Sound = "T\xC3\xB6ne\\a.wav";
  int32_t FadeOut = 777;  // written from 0x302 on; earlier it stands as a newer field would
  TTransitionPlugin* Transition = nullptr;
  const char* TransitionClass = nullptr;
};

// The picture/text/sound composite of older versions.
inline void WriteOldComposite(TKVFStreamWinTypes& W, const OldComposite& C) {
  const int32_t version = W.GetFileFormatVersion();
  WriteOldHead(W, 6000, "komposit");
  WriteOldDrawPersistent(W, true);
  WriteOldPlacement(W, TDoubleRect{0, 0, 1, 1}, 1, 0xFF000000, 0);
  WriteOldPictureFile(W, C.File);
  W.BeginSubChunk(0);
  WriteOldTransition(W, C.Transition, C.TransitionClass);
  W.EndSubChunk();
  W.BeginSubChunk(0);
  if (version > 0x309) {
    W.WriteWidestring(Utf8ToUtf16(C.Text));
  } else {
    W.WriteString(C.Text);
  }
  W.WriteFont(std::nullopt);
  W.WriteCardinal(0xFFFF0000);  // font colour
  W.WriteCardinal(0xFF00FF00);  // border colour
  W.WriteByte(1);               // font effect
  W.WriteByte(0);               // alignment
  W.WriteByte(1);               // anti-aliasing
  W.WriteByte(2);               // position
  for (double v : {C.TextPlacement.Left, C.TextPlacement.Top, C.TextPlacement.Right, C.TextPlacement.Bottom})
    W.WriteDouble(v);
  W.WriteByte(1);  // text enabled
  W.EndSubChunk();
  W.BeginSubChunk(0);
  W.WriteString(C.Sound);
  W.WriteInteger(4321);
  W.WriteByte(0);  // use sound length
  W.WriteByte(1);  // fade the background music
  W.WriteInteger(200);
  W.WriteByte(0);  // sound end
  W.WriteInteger(C.FadeOut);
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
