#pragma once
// The text object: a text of the document shown as vector text. TBaseSimpleTextSlideShowObject
// holds the text (variables unexpanded), its format and position, expands the text variables,
// prepares the engine for a destination size and draws it; TTextSlideShowObject adds a blend-in
// and blend-out effect set, a movement path along which the text or its characters travel, a
// rotation and an animated transparency.
//
// Texts are designed for a screen of 1024 x 768 pixels at 96 dots per inch; every destination
// scales them (ScaleForSize). The screen's pixels per inch are injected (96 unless set).
#include <string>
#include <vector>

#include "animation/TimeToValue.h"
#include "core/TextHelpers.h"
#include "designbase/PreviewEditorObject.h"
#include "document/DocumentIntf.h"
#include "document/ParallelSlideShowObject.h"
#include "document/Variables.h"
#include "objects/TextIntf.h"
#include "pictureobjects/PictureIntf.h"
#include "vectortext/VectorTextEffects.h"
#include "streams/chunked/DoubleRect.h"

namespace qb {

enum TTextRotationCenter : uint8_t { trcText, trcBoundsRect };

// Where a picture's caption sits until the user places it: a band near the bottom, in fractions of
// the frame.
inline constexpr TDoubleRect kDefaultCaptionPlacement{0.1, 0.85, 0.9, 0.95};
// Whether a placement is that band (up to the rounding of a stored key frame's centre and size).
bool IsDefaultCaptionPlacement(const TDoubleRect& Placement);

class TBaseSimpleTextSlideShowObject
    : public Implements<TPreviewEditorSlideShowObject, IText, ITextCaption, ISlideShowTextAlignment, ITextFormat,
                        ITextObject, IPlacement, ITextOptionSetsA, ITextOptionSetsB, ITaskInfo> {
  QB_CLASS(TBaseSimpleTextSlideShowObject, TPreviewEditorSlideShowObject)
 public:
  TBaseSimpleTextSlideShowObject();
  void BeforeDestruction() override;
  static std::string Caption();

  // The text, or the class caption while the text is empty.
  std::string ObjectCaption() override;
  // "Text: " and the text.
  std::string ObjectDescription() override;
  // Modifiers: bit $10 while the text is not empty.
  TSlideShowObjectInfoResult QueryInformation(TSlideShowObjectInfo InfoType, void* Res, int32_t ResSize,
                                              int32_t* BufferSizeNeeded) override;
  // Text, font, colours, font effect, alignment, antialiasing, position and placement.
  void DoAssign(TSlideShowObject* Source) override;
  // The inherited tasks and the two text tasks.
  Ref<IGUIDList> QueryTasks() override;
  bool SupportsTask(const Guid& Task) override;
  // The default task (entering the text) for a record of a GUID.
  bool QueryTaskInfo(const Guid& Task, TTaskInformation InfoID, TTaskInfoBuffer* Info) override;

  // The screen's pixels per inch that ScaleForSize divides by (96 when never set).
  static void SetScreenPixelsPerInch(int32_t Value);
  static int32_t ScreenPixelsPerInch();

  // IText: the text as entered; setting assigns only a different text.
  std::string GetText() override { return FText; }
  void SetText(const std::string& Value) override;
  // ITextCaption: the caption of the text field ("Text").
  std::string GetTextCaption() override { return Caption(); }

  TVectorTextExt* VectorText() const noexcept { return FVectorText.get(); }
  TTextPosition Position() const noexcept { return FPosition; }

  // ISlideShowTextAlignment and ITextFormat
  void SetPosition(TTextPosition Value) override { FPosition = Value; }
  TTextPosition GetPosition() override { return FPosition; }
  void SetAlignment(TAlignment Value) override;
  TAlignment GetAlignment() override { return FVectorText->Alignment(); }
  void SetBorderColor(TColor32 Value) override { FVectorText->BorderColor = Value; }
  void SetFontColor(TColor32 Value) override { FVectorText->FontColor = Value; }
  void SetFontEffect(TFontEffect Value) override { FVectorText->SetFontEffect(Value); }
  void SetFontStyle(TFontStyles Value) override;
  void SetFontSize(int32_t Value) override;
  int32_t GetFontSize() override { return FVectorText->Font().Size; }
  TFontStyles GetFontStyle() override { return FVectorText->Font().Style; }
  TColor32 GetBorderColor() override { return FVectorText->BorderColor; }
  TColor32 GetFontColor() override { return FVectorText->FontColor; }
  TFontEffect GetFontEffect() override { return FVectorText->FontEffect(); }
  void SetFontName(const std::string& Value) override;
  std::string GetFontName() override { return FVectorText->Font().Name; }
  void ForceMeasure() override { FVectorText->ForceMeasure(); }
  // ITextObject: a text that is not empty draws with the font.
  bool HasFont() override { return !FText.empty(); }
  TFont GetFont() override { return FVectorText->Font(); }
  // The option sets the picture object asks its text part for: fixed, setting does nothing.
  uint32_t GetOptionSet1() override { return 15; }
  void SetOptionSet1(uint32_t) override {}
  uint32_t GetOptionSet2() override { return 7; }
  void SetOptionSet2(uint32_t) override {}
  uint32_t GetOptionSet3() override { return 3; }
  void SetOptionSet3(uint32_t) override {}
  uint32_t GetOptionSet4() override { return 15; }
  void SetOptionSet4(uint32_t) override {}
  const TFloatRect& TextRect() const noexcept { return FTextRect; }
  Ref<IProperty> TextProperty() const { return FTextProperty; }

  // IPlacement
  void SetPlacement(const TDoubleRect& Value) override { (void)Value; }
  TDoubleRect GetPlacement() override { return {}; }
  // The placement as stored (may be empty).
  virtual TDoubleRect GetPlacement_() { return {}; }
  // Where the text goes in R (see the positions); Measured is the text's bounds (zero: not
  // prepared).
  virtual TRect CalcTextRect(const TRect& R, const TFloatRect& Measured);
  virtual int32_t ScaledFontHeight(int32_t Width, int32_t Height);
  // max(Height / 768, Width / 1024) x 96 / the screen's pixels per inch.
  virtual float ScaleForSize(int32_t Width, int32_t Height);
  // The context variables are expanded in: the object and its slideshow.
  virtual Ref<IVariableInfo> GetVariableContext();
  virtual void InitializeVectorTextExt() {}

  // Prepares the engine for a destination bitmap; false for an empty text.
  bool PrepareVectorText(TBitmap32* Bitmap);
  // Lays the text out anew for Target (its width is the line width) and keeps its bounds.
  void MeasureText(const TRect& Target, TBitmap32* Dst);

  // Stage 1 ("itxt", level 1) prepares the engine for the destination.
  void AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) override;
  int32_t MaxInitializationLevel() override { return 1; }
  bool Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) override;
  // Draws the text into the player's paint buffer (and, on the last frame of a draw-persistent
  // object, into the persistence buffer).
  int32_t Play(IBaseSlideShowPlayer* Player, bool Last) override;

  bool BackgroundVisible(int32_t, int32_t) override { return true; }
  void DeInit() override;
  bool InitializePreview(TBitmap32* PreviewBitmap) override;
  void DeInitPreview() override;
  void PreviewZoomChanged(TBitmap32*) override;
  void TextChanged(TBitmap32*) override;
  bool PreviewInitialized() override { return FPreviewInitialized; }

  bool SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  bool DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  // The older record: the text (a wide string from file format 778 on, a byte string before),
  // then the fields of the newer record's first sub-chunk, without a sub-chunk around them.
  bool DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) override;

 protected:
  // The format fields after the text (font to placement); false when a value is out of range.
  bool ReadTextFields(TKVFStreamWinTypes& KVF, const std::string& Text);

  // The picture rectangle the text goes below (tpBelow); false when the object depends on no
  // picture (then the target stays as it was).
  virtual bool BelowPictureRect(const TRect& R, TRect& P);

  std::string FText;
  TTextPosition FPosition = tpDesigned;
  Owned<TVectorTextExt> FVectorText;
  TFloatRect FTextRect;
  Ref<IProperty> FTextProperty;
  d3d::TWPool* WPool = nullptr;
  bool FPreviewInitialized = false;
  // The width of the target the text was last laid out for (-1: not laid out by MeasureText).
  int32_t FLayoutWidth = -1;
  // Where the first line's letters end below the text's top (descenders included), as laid out
  // by MeasureText: a caption of several lines at its default place ends no lower than one line.
  float FFirstLineBottom = 0;
  // The characters whose lines a caption kept on its picture left out, as they did not fit on it
  // (drawn again before the next placement; a new layout draws every line).
  std::vector<int32_t> FLeftOutChars;
  // Characters drawn from pictures whatever the document's settings say (software frames drawn as
  // the card draws them).
  bool FPrerenderCharacters = false;
};

class TTextSlideShowObject
    : public Implements<TBaseSimpleTextSlideShowObject, ITransparencyTrack, ITransparency, IBitmapObject> {
  QB_CLASS(TTextSlideShowObject, TBaseSimpleTextSlideShowObject)
 public:
  TTextSlideShowObject();
  // Drops the transparency property before the object goes.
  void BeforeDestruction() override;
  static std::string Description();
  static int32_t SortOrder() { return 9; }

  TSlideShowObjectProperties GetProperties() override;
  TSlideShowObjectMediaType GetMediaType() override { return somText; }
  std::string GetPropertyFrameClassName() override { return "TTextSlideShowObjectPropertyFrame"; }
  // A path of at most one key frame cannot carry single characters: the text moves as a block.
  void Expand() override;
  // Modifiers: also bit $08 with an effect set and bit $200 while the path moves.
  TSlideShowObjectInfoResult QueryInformation(TSlideShowObjectInfo InfoType, void* Res, int32_t ResSize,
                                              int32_t* BufferSizeNeeded) override;
  // Also the effect set, the transparency, the path, the rotation centre and the path rotation.
  void DoAssign(TSlideShowObject* Source) override;
  // Also the two transparency tasks.
  Ref<IGUIDList> QueryTasks() override;
  // The canvas editor of the movement path (a TTextPreviewEditor).
  TVisualDesignHelperBase* CreatePreviewEditor() override;
  void InitPreviewEditor(TVisualDesignHelperBase* Helper) override;

  // The movement path: one key frame at time 0, centre (0.5, 0.5), size (0.5, 0.5).
  TMovementPathTrack* MoveBounds() const noexcept { return FMoveBounds.get(); }
  void ClearMoveable() { FMoveBounds->Clear(); }
  void SetMoveableToDefault() override;
  TMovementPathTrack* GetMoveable() override { return FMoveBounds.get(); }
  bool FixedPositionPossible() const { return FMoveBounds->Count() < 2; }

  // ITransparencyTrack: the animated opacity (0..255), made on demand.
  TTransparencyTrack* GetTransparency() override { return FTransparency.get(); }
  TTransparencyTrack* CreateTransparency() override;
  void FreeTransparency() override;
  Ref<IProperty> TransparencyProperty() const { return FTransparencyProperty; }
  // ITransparency and IBitmapObject: the document's views of the transparency and the path.
  IKeyFrameTrack* GetTransparencyTrack() override { return FTransparency ? &FTransparencyView : nullptr; }
  IKeyFrameTrack* GetMovementTrack() override { return &FMoveBoundsView; }

  TComplexVectorTextEffect* GetComplexVectorTextEffect() const noexcept { return FAnimation.get(); }
  // Nil frees the set; otherwise the object's set (made when absent) takes a copy.
  void SetComplexVectorTextEffect(TComplexVectorTextEffect* Value);
  // A set "Alphablending" whose blend-in is a zoom effect without zoom, movement or order.
  void CreateDefaultEffect();
  TTextPathRotation TextPathRotation() const noexcept { return FTextPathRotation; }
  void SetTextPathRotation(TTextPathRotation Value);
  TTextRotationCenter FTextRotationCenter = trcBoundsRect;

  void SetPlacement(const TDoubleRect& Value) override;
  TDoubleRect GetPlacement() override;
  TDoubleRect GetPlacement_() override;
  void InitializeVectorTextExt() override;

  void AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) override;
  int32_t MaxInitializationLevel() override { return 2; }
  bool Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) override;
  void DeInit() override;
  // One frame into the player's paint buffer; milliseconds until the picture changes next, -1
  // while it changes continuously.
  int32_t Play(IBaseSlideShowPlayer* Player, bool Last) override;
  bool Draw(TBitmap32* Dst, bool Preview, bool ExactAlpha) override;

  // Draws the text into Rect of Dst, turned by Angle (degrees), for a destination Width x Height.
  // A designed text is drawn at the size its Designed rectangle (by default Rect) has against its
  // placement; a caption kept on its picture is drawn into a Rect narrower than that.
  Owned<TRectList> DrawTextInRect(TBitmap32* Dst, const TRect& Rect, bool RoundPosition, float Angle,
                                  int32_t Width, int32_t Height, const TRect* Designed = nullptr);
  void UpdateTextTransformation(const TRect& Rect, int32_t Width, float Angle, int32_t Height,
                                const TRect* Designed = nullptr);
  // Whether a text that runs past the destination's bottom from where it is placed moves up
  // instead (a caption of several lines in its place near the picture's bottom); no for a text
  // object of its own, which may well be placed or moved out of view.
  virtual bool KeepsTextInView() const { return false; }
  // Whether the text keeps to the rectangle of the picture it depends on rather than to the
  // destination's bounds (a picture's caption at its default place); no for a text object.
  virtual bool KeepsTextOnPicture() { return false; }
  // Where the text is kept within the destination's Bounds: the picture's rectangle inside them
  // while KeepsTextOnPicture holds and the picture is known, else Bounds.
  TRect TextBounds(const TRect& Bounds);
  // Where a text kept on its picture keeps its letters within Bounds: TextBounds less the margin
  // the default band keeps to the frame's edges (a tenth of the width at either side, a twentieth
  // of the height above and below); Bounds for any other text.
  TRect TextRoom(const TRect& Bounds);
  // A designed Rect narrowed to the room on the picture (TextRoom) while the text keeps to it.
  TRect NarrowedToPicture(const TRect& Rect, const TRect& Bounds);
  // Rect moved up, when KeepsTextInView holds, so that the measured text ends in view while its
  // top stays in view: at the bottom of the text's bounds (TextBounds); a text kept on its picture
  // ends within its room (TextRoom) and no lower than its first line would end alone, so that a
  // caption of any number of lines keeps the margin of a single line. A text that keeps to its
  // picture is first laid out again when Rect is not the width it was laid out for (the picture
  // became known after the text was prepared).
  TRect TextRectInView(const TRect& Rect, const TRect& Bounds, TBitmap32* Dst);
  // Leaves out the lines of a text placed at Rect that end below Room's bottom (a caption longer
  // than its picture shows the lines that fit, each whole), and draws again those left out before.
  void KeepLinesInRoom(const TRect& Rect, const TRect& Room);
  // Where the text is drawn in Bounds (a destination or the editor's frame) at rest: the place its
  // position gives, kept in view; Designed, when given, receives the place before it was kept.
  TRect PlacedTextRect(const TRect& Bounds, TBitmap32* Dst, TRect* Designed = nullptr);
  // The designed position maps onto the frame; a caption at its default place keeps to its picture.
  TRect CalcTextRect(const TRect& R, const TFloatRect& Measured) override;

  bool SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  bool DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  // The older record: the base part, then sub-chunks for the transparency, the path with the
  // rotation centre, one unused, an old movement path (converted key by key) and the effect set.
  bool DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) override;

 private:
  Owned<TTransparencyTrack> FTransparency;
  TKeyFrameTrackOf<TTransparencyTrack> FTransparencyView;
  TKeyFrameTrackOf<TMovementPathTrack> FMoveBoundsView;
  Ref<IProperty> FTransparencyProperty;
  Owned<TMovementPathTrack> FMoveBounds;
  Owned<TComplexVectorTextEffect> FAnimation;
  TTextPathRotation FTextPathRotation = tprBlock;
};

// The text part of a composite picture object: its duration is the composite's, and its text
// variables are expanded with the composite and the composite's slideshow.
class TTextSlideShowObjectComponent
    : public Implements<TTextSlideShowObject, ICompositeComponent, ITextComponent, ITextComponentDesigned,
                        ITextComponentEditCheck> {
  QB_CLASS(TTextSlideShowObjectComponent, TTextSlideShowObject)
 public:
  TTextSlideShowObjectComponent() = default;
  explicit TTextSlideShowObjectComponent(TSlideShowObject* AComposite) : FComposite(AComposite) {}

  TSlideShowObject* Composite() const noexcept { return FComposite; }
  void SetComposite(TSlideShowObject* Value) noexcept { FComposite = Value; }
  Ref<ISlideShowObject> GetComposite() override;
  // The composite's duration; setting makes the composite at least that long (nothing when equal).
  int32_t GetDuration() override;
  void SetDuration(int32_t Value) override;
  void DoAssign(TSlideShowObject* Source) override;
  Ref<IVariableInfo> GetVariableContext() override;
  bool IsDesigned() override { return FPosition == tpDesigned; }
  void CheckDesigned(bool& Designed) override;
  // A caption in a fixed place keeps all its lines in view.
  bool KeepsTextInView() const override { return FPosition == tpDesigned && FixedPositionPossible(); }
  // A caption at its default place keeps all its lines on its picture; one the user placed keeps
  // that place.
  bool KeepsTextOnPicture() override;

 private:
  TSlideShowObject* FComposite = nullptr;  // not owned
};

// The copy of a composite's text part that the player plays: its variables also see where the
// part's parent stands in the show.
class TTextSlideShowObjectPlayerComponent : public TTextSlideShowObjectComponent {
  QB_CLASS(TTextSlideShowObjectPlayerComponent, TTextSlideShowObjectComponent)
 public:
  TTextSlideShowObjectPlayerComponent() = default;
  explicit TTextSlideShowObjectPlayerComponent(TSlideShowObject* AComposite)
      : TTextSlideShowObjectComponent(AComposite) {}
  Ref<IVariableInfo> GetVariableContext() override;
};

// Hands the position variables of a player component the tree item of the component's parent.
class TTextObjectPlayerComponentPositionProvider : public Implements<TInterfacedObject, IComponentPositionProvider> {
 public:
  explicit TTextObjectPlayerComponentPositionProvider(TSlideShowObject* AProvider) : FProvider(AProvider) {}
  Ref<ITreeItem> GetPositionItem() override;

 private:
  TSlideShowObject* FProvider;
};

// Registers TTextSlideShowObject (plug-in registry and class registry) and the text part of
// composites (class registry).
extern Unit TextSlideShowObjectUnit;

}  // namespace qb
