#pragma once
// TBaseExtBitmapSlideShowObject: the picture-bearing base with a camera pan/zoom track, an entry
// transition of its own, an animated transparency and the effects part (two effect chains). It
// is the base of the collage, the particle object, the picture-file object with effects and the
// video object.
#include "effects/BitmapFXData.h"
#include "pictureobjects/BaseBitmapSlideShowObject.h"
#include "transitions/TransitionPlugin.h"

namespace qb {

// The editor tasks of the effects (offered while they are enabled) and of the transparency.
inline constexpr Guid EffectsTask = "{711E3216-C43B-48FA-8CBB-2D74FF03E4C6}"_guid;
inline constexpr Guid TransparencyTask = "{ADAE18FF-8116-4375-BD98-34DEA2F30706}"_guid;

class TBaseExtBitmapSlideShowObject
    : public Implements<TBaseBitmapSlideShowObject, IHasTransition, ITransparencyTrack, ITransparency, IMoveable> {
  QB_CLASS(TBaseExtBitmapSlideShowObject, TBaseBitmapSlideShowObject)
 public:
  // The pan track shows the whole picture, the transition is a random one, effects enabled.
  TBaseExtBitmapSlideShowObject();
  ~TBaseExtBitmapSlideShowObject() override;

  // The picture and the transition's buffer.
  int64_t PreparedBytes() override;
  // Drops the transparency property, then the inherited part.
  void BeforeDestruction() override;
  // The effects part answers IBitmapFXData.
  HResult QueryInterface(const Guid& iid, void** out) noexcept override;

  // ---- IHasTransition: the object owns its transition and frees the one it replaces.
  TTransitionPlugin* GetTransition() override { return FTransition.get(); }
  void SetTransition(TTransitionPlugin* Value) override;
  bool GetTransitionEnabled() override { return true; }
  void FreeTransition() { FTransition.Free(); }

  // ---- transparency
  TTransparencyTrack* GetTransparency() override { return FTransparency.get(); }
  TTransparencyTrack* CreateTransparency() override;
  void FreeTransparency() override;
  IKeyFrameTrack* GetTransparencyTrack() override { return FTransparency ? &FTransparencyView : nullptr; }
  Ref<IProperty> TransparencyProperty() const { return FTransparencyProperty; }

  // ---- camera pan and zoom, in fractions of the picture
  TPictureMoveTrack* GetPanning() const noexcept { return FMovePanning.get(); }
  TPictureMoveTrack* GetPanning() noexcept override { return FMovePanning.get(); }
  IKeyFrameTrack* GetCameraTrack() override { return &FMovePanningView; }
  void ClearPanning() { FMovePanning->Clear(); }
  // Clears the pan track and adds one key frame at 0 showing the whole picture.
  void SetPanningToDefault() override;

  // ---- effects
  TBitmapFXData* BitmapFXData() const noexcept { return FBitmapFXData.get(); }

  // ---- record: after the inherited parts, sub-chunks with the pan and movement tracks and the
  // tangential flag, the transition (class name and its own form; empty without), the
  // transparency track (empty without) and the effects part with its enabled flag.
  using TBaseBitmapSlideShowObject::SaveToKVFStream;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  // Tracks, transition, transparency and effects are reset first, whatever the inherited part
  // answers. A read that stops early, or a track that reads back without key frames, leaves
  // the default movement and pan key frames. An unregistered transition class leaves none.
  bool DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  // The older form: transparency, pan and movement tracks, an old movement path (converted to
  // key frames of the movement track with the pan track showing the whole picture) and the
  // transition. A picture that pans, changes size or rotates is then not filled and has no
  // transition.
  bool DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) override;

  // The editor of the movement and the camera pan track, starting with the movement.
  TVisualDesignHelperBase* CreatePreviewEditor() override;
  void InitPreviewEditor(TVisualDesignHelperBase* Helper) override;

  std::string GetPropertyFrameClassName() override { return "TBaseExtBitmapSlideShowObjectPropertyFrame"; }
  // The base's tasks, then the effects (while enabled), three of the editor's own and the
  // transparency.
  Ref<IGUIDList> QueryTasks() override;
  // The base's sheets, then, while the effects are enabled, the effects for the effects task, and
  // the transparency for the transparency task (each also for the all-properties task).
  int32_t QueryTaskProperties(const Guid& ATask, Ref<IBaseMultiPropEditorSrcList>& SrcList) override;

  // Besides the base's settings: the transparency track, the pan track, a copy of the
  // transition and of the effects; the prepared state is dropped, whatever the source.
  void DoAssign(TSlideShowObject* Source) override;
  // Feature flags besides the base's: transparency 0x0040, pan 0x0400, transition 0x0004,
  // enabled effects in the first chain 0x0080 and in the second 0x0100.
  TSlideShowObjectInfoResult QueryInformation(TSlideShowObjectInfo InfoType, void* Res, int32_t ResSize,
                                              int32_t* BufferSizeNeeded) override;

  // Fewer than two movement and pan key frames and no rotation on the movement track.
  bool IsFixedBitmap() override;
  // Transparent also when an effect chain has enabled effects.
  TBlendMode GetBlendMode() override;

  // ---- preparation: besides the base's stages, 8 (scale to the needed size before the first
  // effect chain), 9 and 11 (the two effect chains), 12 (scale again), 13 (merge over the fill
  // colour), 19 (transition buffer), 20 (the transition) and 21 (its idle part).
  void AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) override;
  int32_t MaxInitializationLevel() override { return 21; }
  bool Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) override;
  bool GetInitStageInfo(int32_t StageID, TInitStageInfo& Info) override;
  void DeInit() override;
  bool ScaleBitmap(const TRect& Frame, TStretchFilter Filter, bool AllowFill, bool Skip, Owned<TBitmap32>& B) override;
  int32_t GetMipMapLevels(TBitmap32* Frame) override;
  // Runs an effect chain over Picture in place (identity transformation); true.
  virtual bool ApplyEffects(Ref<IBitmap32>& Picture, IInterface* Tree, float Scale);
  // ApplyEffects on Bitmap; the result becomes the new Bitmap.
  virtual void ApplyEffectsToBitmap(IInterface* Tree, float Scale);
  // Changing the effects' switch drops the prepared picture.
  virtual void SetEffectsEnabled(bool Value);
  // Scales B to cover the size CalcTargetSize asks for; unless KeepScale the play helper's
  // scale factor follows the change.
  virtual bool ScaleToTargetSize(const TRect& Frame, TStretchFilter Filter, bool KeepScale, Owned<TBitmap32>& B);
  // How many pixels the prepared picture needs for the frame: the shown part P of a picture of
  // PictureWidth x PictureHeight and the size Width x Height it is to have.
  virtual void CalcTargetSize(const TRect& Frame, int32_t PictureWidth, int32_t PictureHeight, TRect& P,
                              int32_t& Width, int32_t& Height);
  // The size of the whole picture (Pw x Ph as shown, turned) that keeps every pixel the play
  // stages keep of it for Frame: the size ScaleBitmap scales to, or the frame-sized drawing of a
  // filled fixed picture, taken back to the whole picture. False when it cannot be said (effects
  // need the picture's own pixels, or nothing is shown); Width x Height is then Pw x Ph.
  bool PlayedPictureSize(const TRect& Frame, int32_t Pw, int32_t Ph, int32_t& Width, int32_t& Height);
  // Loads a JPEG file at the smallest DCT scale (1/2, 1/4, 1/8) whose decode still has the
  // pixels PlayedPictureSize asks for, turned by Orientation as the picture is shown; the
  // original size goes to StoreOriginalImageSize. False, with Picture untouched, when the file
  // is no JPEG, the size cannot be said or decoding fails: the caller loads it as before.
  bool LoadPictureForFrame(const std::string& FileName, const TRect& Frame, int32_t Orientation,
                           Owned<TPicture>& Picture);
  // The picture neither pans, nor changes size or turns, and the player draws in software.
  virtual bool SimpleTransition();
  // Prepares the transition for this playback; without one, a moving filled picture of a GPU
  // player gets a frame-sized buffer.
  virtual bool InitTransition(IBaseSlideShowPlayer* Player);
  // Whether the transition draws from a buffer of its own rather than from the picture.
  bool NeedsTransitionBuffer();
  bool CreateTransitionBuffer(IBaseSlideShowPlayer* Player);
  // The first effect chain (basic corrections) and the second (the user's effects).
  Ref<IBitmapFXTree> FirstEffectTree();
  Ref<IBitmapFXTree> SecondEffectTree();
  // The effects are on and either chain has an enabled top-level effect.
  bool HasEffects();
  TBitmap32* TransitionBuffer() const noexcept { return FTransitionBuffer.get(); }

  // ---- frame geometry
  // The rectangles of object time T in Frame for a picture of Pw x Ph.
  TPictureDrawRects CalcRects(double T, const TRect& Frame, bool WholePicture, bool Pan, bool PanMoving, int32_t Pw,
                              int32_t Ph);
  // How far the fitted destination moves inside the key-frame rectangle by the placement mode.
  void GetAlignOffset(const TPictureDrawRects& R, double& OffsetX, double& OffsetY);
  // The affine transformation that draws the source part S of B onto D, turned by Angle degrees
  // about the part's centre and moved by the offsets.
  void GenerateGlobalTransformation(TBitmap32* B, TBitmap32* Target, TFloatMatrix& Matrix, double OffsetY,
                                    double OffsetX, float Angle, const TDoubleRect& S, const TDoubleRect& D);

  // ---- drawing
  // Draws one frame: movement, pan, rotation, transparency, the entry transition and the fill;
  // answers the time until the picture next changes, -1 while it changes every frame.
  int32_t Play(IBaseSlideShowPlayer* Player, bool Last) override;
  bool DrawAt(TBitmap32* Target, int32_t Width, int32_t MasterAlpha, bool WholePicture, bool ExactAlpha, bool Preview,
              int32_t Time, int32_t Top, int32_t Left, int32_t Height) override;
  void GetDrawRect(int32_t FrameWidth, int32_t FrameHeight, TRect& R) override;
  // Draws the whole of B so that its part S lands on D (moved by the offsets), clipped to D;
  // answers the target rectangle B was drawn to. Covered (when given) gets the target pixels
  // the software drawing wrote (empty when it drew nothing or drew on the card).
  TRect DrawBitmapRect(TBitmap32* B, TBitmap32* Target, int32_t OffsetY, int32_t OffsetX, const TDoubleRect& S,
                       const TDoubleRect& D, TRect* Covered = nullptr);
  // The same turned by Angle degrees about the part's centre; Affected gets the drawn bounds.
  void DrawBitmapTransformed(TBitmap32* B, TBitmap32* Target, TRect& Affected, double OffsetY, double OffsetX,
                             float Angle, const TDoubleRect& S, const TDoubleRect& D);

 protected:
  // Scales the shown part S of B to W x H (never enlarged unless Exact; within the device's
  // texture limit in the middle quality modes).
  bool ResizeBitmap(Owned<TBitmap32>& B, const TRect& S, bool Exact, int32_t H, int32_t W);
  // One frame's drawing steps.
  void DrawPicture(TBitmap32* B, TBitmap32* Target, TBitmap32* Persistence);
  void DrawFilledPicture(TBitmap32* B, TBitmap32* Target, TBitmap32* Persistence);
  bool DrawTransitionFrame(TBitmap32* B, TBitmap32* Target);
  bool DrawFilledTransitionFrame(TBitmap32* B, TBitmap32* Target);
  // The cross-fade of an opaque picture over its fill colour straight onto Target, in place of
  // composing the frame in the transition buffer first (same pixels, one pass less); false when
  // this frame needs the buffer.
  bool DrawCrossFadeOverFill(TBitmap32* B, TBitmap32* Target);
  // On the card: the frame composed as the filled drawings compose it in memory (the fill
  // colour, the picture at full alpha over it) into the transition buffer bound to a render
  // target of the pool, so that neither the composing nor the drawing of the buffer runs on the
  // processor and nothing is uploaded; answers the buffer, or null when the card cannot compose
  // this frame (no device, a target or picture without its texture, no render target to be had).
  TBitmap32* ComposeFilledOnCard(TBitmap32* B, TBitmap32* Target, TBitmap32* Persistence);
  // The transition buffer for composing in memory: frame-sized and bound to no texture.
  TBitmap32* FilledBufferInMemory(TBitmap32* Target);
  // B drawn into a buffer already cleared to the fill colour: at full alpha, combined by Mode,
  // with the fill colour outside the picture; B's own draw settings are kept.
  void DrawPictureIntoFilledBuffer(TBitmap32* B, TBitmap32* Buffer, TCombineMode Mode);
  // The frame's picture is drawn through the affine transformation rather than stretched.
  bool DrawsTransformed();
  // Renders the whole frame once: the picture at its place over the fill colour.
  bool MergeWithBackground(const TRect& Frame, Owned<TBitmap32>& B);
  // The paint buffer's size, or the size of Fallback.
  static TRect PaintBufferBounds(IBaseSlideShowPlayer* Player, TBitmap32* Fallback);

  // A new, empty effects part with Enabled set, in place of the current one.
  void ResetBitmapFXData();
  // The default key frame for an emptied movement or pan track.
  void RestoreEmptyTracks();

  Owned<TTransparencyTrack> FTransparency;
  TKeyFrameTrackOf<TTransparencyTrack> FTransparencyView;
  Owned<TPictureMoveTrack> FMovePanning;
  TKeyFrameTrackOf<TPictureMoveTrack> FMovePanningView;
  Owned<TTransitionPlugin> FTransition;
  Owned<TBitmapFXData> FBitmapFXData;
  Owned<TBitmap32> FTransitionBuffer;
  Owned<TBitmap32> FTransferMap;
  Ref<IProperty> FTransparencyProperty;

  // The state of the frame being drawn by Play.
  struct TFrameState {
    IBaseSlideShowPlayer* Player = nullptr;
    double Time = 0;
    bool Last = false;
    bool Multisampling = false;
    TPictureDrawRects Rects;
    double OffsetX = 0, OffsetY = 0;
    TRect Affected;
    // The target pixels the last stretched (untransformed) drawing of the picture wrote.
    TRect Covered;
  };
  TFrameState FFrame;
  // The entry transition is still drawing in this frame.
  bool FTransitionRunning = false;
  // The transition buffer when it stands in for the picture in this frame, else nil.
  TBitmap32* FStandIn = nullptr;
};

}  // namespace qb
