#pragma once
// TPicTextSoundCompositeSlideShowObject: the older composite of a picture, a caption and a sound.
// It is a plain picture-file object that carries its caption text (drawn with a vector-text
// engine of its own and burnt into the prepared picture), a sound file with its play settings and
// a transition of its own. Documents name it by class; it is not offered as a new object kind.
//
// In play the object draws itself: the caption is part of the prepared bitmap, the transition is
// its own, and the sound plays as a child sound object (CreateChildren) that the object prepares
// and plays along with its own stages and frames.
//
// Record, after the picture-file object's part, three sub-chunks of version 0:
//   transition: its class name (empty without one) and, after a name, its own stream form;
//   caption: the text (wide string), font, font and border colour, font effect, alignment,
//     anti-aliasing, position, the designed placement (four doubles), the show flag;
//   sound: the file name, its length, use-length, music fade, volume, sound end, fade-out.
// The older form (version 5) starts the transition sub-chunk with an Int32 that is 0 when no
// transition follows, holds the caption as a byte string up to file format 777, and has the
// fade-out duration only from file format 770 on.
#include <cstdint>
#include <string>

#include "core/TextHelpers.h"
#include "core/Units.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SoundIntf.h"
#include "document/SoundSlideShowObject.h"
#include "objects/TextIntf.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "vectortext/VectorText.h"
#include "transitions/TransitionPlugin.h"
#include "streams/chunked/DoubleRect.h"

namespace qb {

QB_RESOURCESTRING(SPicTextSoundCaption, "Bild, Text, Sound")
QB_RESOURCESTRING(SPicTextSoundDescription, "Objekt das ein Bild, einen Text und einen Sound vereint")
QB_RESOURCESTRING(SPicTextSoundTextCaption, "Bildbeschriftung")

// The frame size captions are designed for (1024 x 768 at 96 pixels per inch).
inline constexpr int32_t kCaptionReferenceWidth = 1024;
inline constexpr int32_t kCaptionReferenceHeight = 768;

class TPicTextSoundCompositeSlideShowObject
    : public Implements<TPicSlideShowObject, IText, ITextCaption, ITextObject, ISound> {
  QB_CLASS(TPicTextSoundCompositeSlideShowObject, TPicSlideShowObject)
 public:
  TPicTextSoundCompositeSlideShowObject();
  ~TPicTextSoundCompositeSlideShowObject() override;

  static std::string Caption() { return LoadResString(SPicTextSoundCaption); }
  static std::string Description() { return LoadResString(SPicTextSoundDescription); }

  void DoAssign(TSlideShowObject* Source) override;
  std::string GetPropertyFrameClassName() override { return "TPicTextSoundCompositeSlideShowObjectPropertyFrame"; }

  // ---- duration: the stored one, or the sound's length while the object follows it (known
  // length only); twice the music fade is added while the object fades the music for a sound.
  int32_t GetDuration() override;

  // ---- caption (IText, ITextCaption, ITextObject)
  std::string GetText() override { return FText; }
  // Stores and announces a text change when the text differs.
  void SetText(const std::string& Value) override;
  std::string GetTextCaption() override { return LoadResString(SPicTextSoundTextCaption); }
  bool HasFont() override { return !FText.empty(); }
  TFont GetFont() override { return FVectorText->Font(); }
  // The setters announce a content change (anti-aliasing none, the position only when it
  // changes); setting the placement measures the caption again and announces a text change.
  void SetFont(const TFont& Value);
  void SetFontColor(TColor32 Value);
  TColor32 GetFontColor() const { return FVectorText->FontColor; }
  void SetBorderColor(TColor32 Value);
  TColor32 GetBorderColor() const { return FVectorText->BorderColor; }
  void SetFontEffect(TFontEffect Value);
  TFontEffect GetFontEffect() const { return FVectorText->FontEffect(); }
  void SetAlignment(TAlignment Value);
  TAlignment GetAlignment() const { return FVectorText->Alignment(); }
  void SetAntiAliasing(bool Value) { FVectorText->AntiAliasing = Value; }
  bool GetAntiAliasing() const { return FVectorText->AntiAliasing; }
  void SetTextPosition(TTextPosition Value);
  TTextPosition GetTextPosition() const noexcept { return FTextPosition; }
  void SetTextPlacement(const TDoubleRect& Value);
  const TDoubleRect& GetTextPlacement() const noexcept { return FTextPlacement; }
  void SetShowText(bool Value) { FShowText = Value; }
  bool GetShowText() const noexcept { return FShowText; }
  const TFloatRect& TextRect() const noexcept { return FTextRect; }
  TVectorText* VectorText() const noexcept { return FVectorText.get(); }
  // Measures the caption again before the placement changes.
  void SetPlacement(const TDoubleRect& P) override;

  // ---- transition: owned; replacing frees the one it replaces.
  TTransitionPlugin* GetTransition() const noexcept { return FTransition.get(); }
  void SetTransition(TTransitionPlugin* Value);
  virtual void FreeTransition();

  // ---- sound (ISound) and its settings
  // The sound of the first child that has one (nil without children).
  TSlideShowSound* GetSound() override;
  // A new sound opened on the stored name (not resolved) through the shared sound system; the
  // caller owns it; nil when it cannot be opened.
  TSlideShowSound* GetSoundCopy() override;
  // Fades the sound of the first child that answers ISound; nothing without children.
  void FadeTo(IBaseSlideShowPlayer* Player, uint8_t TargetVolume, int32_t Duration) override;
  bool HasSound() override { return !FSoundFilename.empty(); }
  // The stored name resolved against the document (the stored name when it resolves nowhere).
  std::string GetSoundFilename() override;
  // A different name is stored and measured through a temporary sound of the shared sound
  // system (the length stays when the file cannot be opened); a content change is announced.
  void SetSoundFilename(const std::string& Value) override;
  std::string GetSoundFileNameRaw() override { return FSoundFilename; }
  int32_t GetSoundDuration() const noexcept { return FSoundDuration; }
  bool GetUseSoundLength() const noexcept { return FUseSoundLength; }
  void SetUseSoundLength(bool Value) { FUseSoundLength = Value; }
  bool GetFadeOutBackgroundMusic() const noexcept { return FFadeOutBackgroundMusic; }
  void SetFadeOutBackgroundMusic(bool Value) { FFadeOutBackgroundMusic = Value; }
  int32_t GetVolume() const noexcept { return FVolume; }
  void SetVolume(int32_t Value) { FVolume = Value; }
  TSoundEnd GetSoundEnd() const noexcept { return FSoundEnd; }
  void SetSoundEnd(TSoundEnd Value) { FSoundEnd = Value; }
  int32_t GetSoundFadeoutDuration() const noexcept { return FSoundFadeOutDuration; }
  void SetSoundFadeoutDuration(int32_t Value) { FSoundFadeOutDuration = Value; }

  // ---- file names
  // A first picture name with a ".wav" file of the same name beside it also sets that sound.
  void SetFilename(const std::string& Value) override;
  // The picture's entry, then the sound's: resolved, else as stored (empty without sound).
  Ref<IStringList> GetAllFilenames() override;
  Ref<IStringList> GetAllRawFilenames() override;
  // The picture's rename, then the sound's when OldFilename is its stored or resolved name.
  void ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) override;

  // ---- record
  using TPicSlideShowObject::SaveToKVFStream;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  bool DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  bool DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) override;

  // ---- caption geometry
  // max(Width / 1024, Height / 768) x 96 / the screen's pixels per inch.
  virtual float CalcFontScale(int32_t Width, int32_t Height);
  // Where the caption goes for the picture rectangle P in the frame F (F starts at (0, 0));
  // Measured is the caption's measured bounds (all zero: not measured).
  virtual void CalcTextRect(const TRect& P, const TRect& F, TRect& T, const TFloatRect& Measured);
  // Lays the caption out for the picture drawn at P in the frame F: scale, text with its
  // variables expanded, bounds measured into TextRect; the character pictures are made when the
  // document plays in real time.
  void LayoutCaption(const TRect& P, const TRect& F);

  // ---- preparation: the picture-file stages, then stage 20 (the transition and the sound
  // child) and, for a GPU player, stage 21 (the transition's part in the idle phase).
  void AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) override;
  int32_t MaxInitializationLevel() override { return 21; }
  bool Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) override;
  bool GetInitStageInfo(int32_t StageID, TInitStageInfo& Info) override;
  // Scales B to its placement in Frame and burns a shown caption into it: with a filled border
  // over the whole frame, else into the union of picture and caption (transparent blending when
  // the caption reaches outside the picture; the play placement becomes that union).
  bool ScaleBitmap(const TRect& Frame, TStretchFilter Filter, bool AllowFill, bool Skip, Owned<TBitmap32>& B) override;
  virtual bool InitTransition(IBaseSlideShowPlayer* Player);
  void DeInit() override;
  void DeInitPlayer() override;

  // ---- play
  // The transition while it runs, else the prepared picture at its play placement; the sound
  // child plays along. Answers the time until the object needs the next call.
  int32_t Play(IBaseSlideShowPlayer* Player, bool Last) override;
  // A jump in the show moves the sound child's sound along.
  void SlideShowTimeChanged(int32_t Time) override;
  // Outside the preview at the play placement; in the preview the caption is drawn over.
  bool Draw(TBitmap32* Dst, bool Preview, bool ExactAlpha) override;
  // The picture-file preview, then the caption laid out for it; the editor learns the result.
  bool InitializePreview(TBitmap32* PreviewBitmap) override;
  bool PreviewInitialized() override;
  void DeInitPreview() override;
  void PreviewZoomChanged(TBitmap32* PreviewBitmap) override;
  void TextChanged(TBitmap32* PreviewBitmap) override;

  // ---- the layout designer's editor (TPicTextSoundPreviewEditor): key 0 the picture's
  // rectangle, key 1 the caption's; its changes come back as placement and caption placement.
  TVisualDesignHelperBase* CreatePreviewEditor() override;
  void InitPreviewEditor(TVisualDesignHelperBase* Helper) override;
  void FreePreviewEditor() override;
  // Takes the editor's rectangles, then re-fits the preview bitmap as the picture object does.
  void PreparePreviewBitmap(TBitmap32* Target) override;

  // ---- children
  // A new owning list (the previous one freed) holding, when there is a sound file, a sound
  // object with this object's file, duration, start time and sound settings.
  virtual TSlideShowObjectList* CreateChildren();
  virtual void FreeChildren();
  TSlideShowObjectList* Children() const noexcept { return CompositeList; }

 protected:
  Owned<TTransitionPlugin> FTransition;
  std::string FText;
  TTextPosition FTextPosition = tpBottom;
  TFloatRect FTextRect{0, 0, 1, 1};
  TDoubleRect FTextPlacement{0.25, 0.25, 0.75, 0.75};
  Owned<TVectorText> FVectorText;
  bool FShowText = true;
  std::string FSoundFilename;
  int32_t FSoundDuration = -1;
  bool FUseSoundLength = true;
  bool FFadeOutBackgroundMusic = true;
  int32_t FVolume = 255;
  TSoundEnd FSoundEnd = seBreak;
  int32_t FSoundFadeOutDuration = 1000;
  TSlideShowObjectList* CompositeList = nullptr;  // owned, with its objects

 private:
  bool ShowsCaption() const { return FShowText && !FText.empty(); }
  bool LoadOwnPart(TKVFStreamWinTypes& KVF, bool V5);
  // Prepares the sound child for this playback (made when missing).
  bool PrepareChildren(TBitmap32* Dst, IBaseSlideShowPlayer* Player);
  void TakeRectsFromPreviewEditor();
  void PreviewEditorChanged(IInterface* Sender, void* EventData, void* UserData);
  bool FPreviewCaptionReady = false;
};

// Registers the composite in the class registry (documents name it; it is no new object kind).
extern Unit PicTextSoundCompositeSlideShowObjectUnit;

}  // namespace qb
