#include "objects/PictureSlideShowObjectConverters.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "animation/TimeToVector.h"
#include "objects/PictureSlideShowObject.h"
#include "transitions/TransitionPlugin.h"
#include "core/TextCodec.h"
#include "streams/chunked/KVFStreamWinTypes.h"

namespace qb {

namespace {

// A sub-chunk being read: Done skips to its end; when a read raises before, the sub-chunk is
// skipped on the way out, so that the stream's nesting stays whole.
class TReadSubChunk {
 public:
  explicit TReadSubChunk(TKVFStreamWinTypes& KVF) : FKVF(KVF) { FKVF.BeginReadSubChunk(); }
  ~TReadSubChunk() {
    if (FOpen) try {
        FKVF.SkipSubChunk();
      } catch (const Exception&) {
        // A destructor: the read has failed already and must not raise a second error.
      }
  }
  void Done() {
    FOpen = false;
    FKVF.SkipSubChunk();
  }
  TReadSubChunk(const TReadSubChunk&) = delete;
  TReadSubChunk& operator=(const TReadSubChunk&) = delete;

 private:
  TKVFStreamWinTypes& FKVF;
  bool FOpen = true;
};

// Runs Step while Result is true; a stream error inside makes Result false.
template <class F>
void Guarded(bool& Result, F&& Step) {
  if (!Result) return;
  try {
    Step();
  } catch (const Exception&) {
    Result = false;
  }
}

// The shared old head (timing, keywords and events only after a whole first part), the
// keywords also given to the picture, then the draw-persistent sub-chunk.
void ReadPictureHead(TPictureSlideShowObject& Obj, TKVFStreamWinTypes& KVF, bool& Result) {
  Obj.ReadRetiredHead(KVF, Result);
  if (Result) {
    Obj.ReadRetiredTiming(KVF, Result);
    Obj.PictureComponent()->SetKeywords(Obj.GetKeywords());
  }
  Guarded(Result, [&] {
    if (KVF.GetFileFormatVersion() < 0x306) return;
    TReadSubChunk sub(KVF);
    Obj.SetDrawPersistent(KVF.ReadByte() != 0);
    sub.Done();
  });
}

// A stored transition (class name, then the transition's own form) for the picture. A name of
// no class, or of a class that is no transition, changes nothing.
void ReadTransition(TExtPicSlideShowObjectComponent& Picture, TKVFStreamWinTypes& KVF) {
  const MetaClass* cls = ReadTransitionClass(&KVF);
  if (!cls || !TransitionClass(*cls)) return;
  Picture.FreeTransition();
  Picture.SetTransition(CreateTransition(*cls));
  if (TTransitionPlugin* t = Picture.GetTransition()) (void)t->LoadFromStream(&KVF);
}

// An old movement path: its points become movement key frames keeping the picture's ratio (the
// first with the placement's size, the later ones with the size of the one before), and the pan
// track shows the whole picture.
void ReadOldPath(TExtPicSlideShowObjectComponent& Picture, TKVFStreamWinTypes& KVF) {
  if (KVF.ReadInteger() == 0) return;
  const TDoubleRect placement = Picture.GetPlacement();
  Picture.ClearMoveable();
  Owned<TTimeToVector<TTimeVector2Df>> path = NewOwned<TTimeToVector<TTimeVector2Df>>();
  (void)path->LoadFromStream(&KVF);
  for (int32_t i = 0; i < path->Count(); ++i) {
    const TTimeVector2Df* point = path->GetItem(i);
    TTimeRect* k = New<TTimeRect>();
    k->SetX(point->X());
    k->SetY(point->Y());
    k->SetTime(point->Time());
    k->SetValueType(point->ValueType());
    k->SetStretchmode(smStretchRatio);
    k->SetWidth(i == 0 ? placement.Right - placement.Left : -1);
    k->SetHeight(i == 0 ? placement.Bottom - placement.Top : -1);
    Picture.GetMoveable()->Add(k);
  }
  Picture.ClearPanning();
  TTimeRect* pan = Picture.GetPanning()->Add();
  pan->SetTime(0);
  pan->SetBounds(TDoubleRect{0, 0, 1, 1});
  pan->SetStretchmode(smStretchRatio);
}

// Tracks that a damaged record left without key frames get their default one: an object
// always has a place and a view.
void RestoreEmptyTracks(TExtPicSlideShowObjectComponent& Picture) {
  if (Picture.GetMoveable()->Count() == 0) Picture.SetMoveableToDefault();
  if (Picture.GetPanning()->Count() == 0) Picture.SetPanningToDefault();
}

// The file-name part with the old EXIF block; the caption starts empty.
void ReadPictureFile(TPictureSlideShowObject& Obj, TKVFStreamWinTypes& KVF, bool& Result) {
  if (!Result) return;
  Obj.TextComponent()->SetText(std::string());
  Result = Obj.PictureComponent()->LoadOldFilenamePart(KVF);
}

}  // namespace

TObject* TExtPicSlideShowObjectConverter::DoDeserialize(TKVFStreamWinTypes& Stream, TObject*) {
  return ConvertInto<TPictureSlideShowObject>([&Stream](TPictureSlideShowObject& Obj) {
    TExtPicSlideShowObjectComponent& picture = *Obj.PictureComponent();
    Obj.SetBlendInWithPicture(false);
    bool result = true;
    ReadPictureHead(Obj, Stream, result);
    Guarded(result, [&] { picture.ReadOldPlacement(Stream, true); });
    Guarded(result, [&] {
      {
        TReadSubChunk sub(Stream);
        picture.FreeTransparency();
        if (Stream.ReadInteger() != 0) (void)picture.CreateTransparency()->LoadFromStream(&Stream);
        sub.Done();
      }
      {
        TReadSubChunk sub(Stream);
        (void)Stream.ReadInteger();
        if (!Stream.SubChunkEnd()) {
          picture.ClearPanning();
          (void)picture.GetPanning()->LoadFromStream(&Stream);
        }
        sub.Done();
      }
      {
        TReadSubChunk sub(Stream);
        (void)Stream.ReadInteger();
        if (!Stream.SubChunkEnd()) {
          picture.ClearMoveable();
          (void)picture.GetMoveable()->LoadFromStream(&Stream);
        }
        sub.Done();
      }
      {
        TReadSubChunk sub(Stream);
        if (!Stream.SubChunkEnd()) ReadOldPath(picture, Stream);
        sub.Done();
      }
      {
        TReadSubChunk sub(Stream);
        if (Stream.ReadInteger() != 0)
          ReadTransition(picture, Stream);
        else
          picture.FreeTransition();
        sub.Done();
      }
    });
    RestoreEmptyTracks(picture);
    ReadPictureFile(Obj, Stream, result);
    // A picture that pans, changes its size or turns shows no entry transition.
    if (picture.GetPanning()->Count() > 1 || picture.GetMoveable()->SizeChanging() ||
        picture.GetMoveable()->RotationUsed())
      picture.FreeTransition();
    return result;
  });
}

TObject* TPicTextSoundCompositeSlideShowObjectConverter::DoDeserialize(TKVFStreamWinTypes& Stream, TObject*) {
  return ConvertInto<TPictureSlideShowObject>([&Stream](TPictureSlideShowObject& Obj) {
    TExtPicSlideShowObjectComponent& picture = *Obj.PictureComponent();
    TTextSlideShowObjectComponent& text = *Obj.TextComponent();
    TSoundSlideShowObjectComponent& sound = *Obj.SoundComponent();
    Obj.SetBlendInWithPicture(false);
    picture.FreeTransition();
    bool result = true;
    ReadPictureHead(Obj, Stream, result);
    Guarded(result, [&] {
      picture.ClearMoveable();
      picture.FreeTransparency();
      text.FreeTransparency();
      picture.ReadOldPlacement(Stream, true);
    });
    ReadPictureFile(Obj, Stream, result);
    Guarded(result, [&] {
      const int32_t version = Stream.GetFileFormatVersion();
      {
        TReadSubChunk sub(Stream);
        if (Stream.ReadInteger() != 0) ReadTransition(picture, Stream);
        sub.Done();
      }
      {
        TReadSubChunk sub(Stream);
        text.SetText(version > 0x309 ? Utf16ToUtf8(Stream.ReadWidestring()) : Stream.ReadString());
        std::optional<TFont> font;
        Stream.ReadFont(font);
        if (font) text.VectorText()->SetFont(*font);
        text.SetFontColor(Stream.ReadCardinal());
        text.SetBorderColor(Stream.ReadCardinal());
        const uint8_t effect = Stream.ReadByte(), alignment = Stream.ReadByte();
        if (effect <= feShadow) text.SetFontEffect(static_cast<TFontEffect>(effect));
        if (alignment <= taCenter) text.SetAlignment(static_cast<TAlignment>(alignment));
        text.VectorText()->AntiAliasing = Stream.ReadByte() != 0;
        const uint8_t position = Stream.ReadByte();
        if (position <= tpBelow) text.SetPosition(static_cast<TTextPosition>(position));
        TDoubleRect placement = Stream.ReadDoubleRect();
        if (placement == TDoubleRect{}) placement = TDoubleRect{0, 0, 1, 1};
        Owned<TTimeRect> k = NewOwned<TTimeRect>();
        TPictureSlideShowObject::PlacementToTimeRect(placement, k.get());
        text.ClearMoveable();
        text.MoveBounds()->Add(k.Release());
        text.SetEnabled(Stream.ReadByte() != 0);
        sub.Done();
      }
      {
        TReadSubChunk sub(Stream);
        sound.SetSoundFilename(Stream.ReadString());
        sound.SetSoundDuration(Stream.ReadInteger());
        sound.SetUseSoundLength(Stream.ReadByte() != 0);
        sound.SetFadeOutBackgroundMusic(Stream.ReadByte() != 0);
        sound.SetVolume(std::clamp(Stream.ReadInteger(), 0, 255));
        const uint8_t end = Stream.ReadByte();
        if (end <= seContinuePlaying) sound.SetSoundEnd(static_cast<TSoundEnd>(end));
        if (version > 0x301) sound.SetSoundFadeoutDuration(Stream.ReadInteger());
        sub.Done();
      }
    });
    RestoreEmptyTracks(picture);
    return result;
  });
}

void RegisterExtPicSlideShowObjectConverter() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterDeserializer(TExtPicSlideShowObjectConverter::StaticClass()); });
}

void RegisterPicTextSoundCompositeSlideShowObjectConverter() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterDeserializer(TPicTextSoundCompositeSlideShowObjectConverter::StaticClass()); });
}

}  // namespace qb
