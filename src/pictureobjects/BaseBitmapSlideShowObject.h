#pragma once
// TBaseBitmapSlideShowObject: the base of every slideshow object that shows a picture. It adds to
// the visible object a prepared picture (Bitmap), the placement of that picture in the frame
// (placement mode, stretch, proportions), the background fill, the blend mode, the user's extra
// turn on top of the EXIF orientation, and a movement track whose first key frame is the
// placement. The placement settings are offered through IBaseBitmapSlideShowObjectProperties
// and edited through the object's property record.
#include <vector>

#include "animation/MovementPaths.h"
#include "designbase/PreviewEditorObject.h"
#include "document/ParallelSlideShowObject.h"
#include "document/DocumentIntf.h"
#include "pictureobjects/BitmapPlayHelper.h"
#include "pictureobjects/PictureIntf.h"
#include "playerapi/Benchmark.h"
#include "streams/chunked/DoubleRect.h"

namespace qb {

namespace d3d {
class TWPool;
}
class TPicture;
class TSlideShowProperties;

// The track of the picture's rectangle over the object's time: centre X, centre Y, rotation
// (degrees), width and height in fractions of the frame.
using TPictureMoveTrack = TMovementPathTrack;

// Where a picture of PictureWidth x PictureHeight goes in Frame for the relative placement P:
// P mapped onto Frame (rounded, halves to even), the picture's rectangle inside it (its own size
// without Stretch; the area itself with Stretch and a mode other than smKeepRatio; the largest
// rectangle of the picture's ratio with smKeepRatio), aligned in the area by PlacementMode. An
// empty picture size gives the whole area. smCrop fills the area: the cut happens when the
// picture is scaled.
TRect CalcPlacementRect(int32_t PictureWidth, int32_t PictureHeight, const TDoubleRect& P,
                        TBitmapStretchMode Proportions, bool Stretch, TPlacementMode PlacementMode, const TRect& Frame);
// Moves R (keeping its size) inside Area as PlacementMode says.
TRect AlignPlacedRect(const TRect& R, const TRect& Area, TPlacementMode PlacementMode);

// The orientation an EXIF "Orientation" text stands for: "Normal" 0, "Clockwise 90" 1,
// "Rotated 180" 2, "CounterClockwise 90" 3, any other text 0.
int32_t ExifOrientationFromText(const std::string& Text);
// Turns Bitmap in place so that a picture of final orientation Orientation stands upright:
// 1 with Rotate270, 2 with Rotate180, 3 with Rotate90; 0 (and a nil bitmap) leaves it.
void ApplyOrientation(TBitmap32* Bitmap, int32_t Orientation);

QB_RESOURCESTRING(SBaseBitmapCaption, "Bild")
QB_RESOURCESTRING(SBaseBitmapDescription, "Eine beliebige Grafikdatei")

// The editor task of the placement settings.
inline constexpr Guid PlacementTask = "{D2B83161-F4D3-4182-993C-8FC6A23B8146}"_guid;
// The editor's task that shows every property sheet of the selected objects.
inline constexpr Guid AllPropertiesTask = "{9ABF9E5C-A6CE-4B21-A451-D12F54C4C89D}"_guid;

class TBaseBitmapSlideShowObject
    : public Implements<TPreviewEditorSlideShowObject, IBaseBitmapSlideShowObjectProperties, IBitmapObject,
                        IOrientationUpdate, IOrientation, IFillBorder, ITaskInfo, IPreparedMemory> {
  QB_CLASS(TBaseBitmapSlideShowObject, TPreviewEditorSlideShowObject)
 public:
  TBaseBitmapSlideShowObject();
  ~TBaseBitmapSlideShowObject() override;
  // Drops the property record before the object goes.
  void BeforeDestruction() override;

  // ---- IPreparedMemory: the prepared picture's pixels.
  int64_t PreparedBytes() override;

  // ---- IBaseBitmapSlideShowObjectProperties: setters store only a different value.
  TBitmapStretchMode GetKeepProportions() override { return FKeepProportions; }
  void SetKeepProportions(TBitmapStretchMode Value) override { FKeepProportions = Value; }
  TPlacementMode GetPlacementMode() override { return FPlacementMode; }
  void SetPlacementMode(TPlacementMode Value) override { FPlacementMode = Value; }
  TFillbackgroundMode GetFillBackgroundMode() override { return FFillBackgroundMode; }
  void SetFillBackgroundMode(TFillbackgroundMode Value) override { FFillBackgroundMode = Value; }
  TColor32 GetFillColor() override { return FFillColor; }
  void SetFillColor(TColor32 Value) override { FFillColor = Value; }
  // The effective blend mode: transparent for files with an alpha channel, else the stored one.
  TBlendMode GetBlendMode() override;
  void SetBlendMode(TBlendMode Value) override { FBlendMode = Value; }
  bool CanFillBorder() override { return true; }
  void SetMoveTangential(bool Value) override { FMoveBounds->SetTangential(Value); }
  bool GetMoveTangential() override { return FMoveBounds->Tangential(); }
  // fbOn yes, fbOff no, fbAuto as the fill query answers in its first byte.
  bool GetFillBorder() override;
  // IFillBorder
  void DisableFillBackground() override { FFillBackgroundMode = fbOff; }
  TImageOrientation GetOrientationAdjust() override { return FOrientationAdjust; }
  void SetOrientationAdjust(TImageOrientation Value) override { FOrientationAdjust = Value; }

  bool GetStretch() const noexcept { return FStretch; }
  void SetStretch(bool Value) { FStretch = Value; }

  // ---- IBitmapObject (the document's view of the movement track)
  IKeyFrameTrack* GetMovementTrack() override { return &FMoveBoundsView; }

  // ---- placement and movement
  TPictureMoveTrack* GetMoveable() const noexcept { return FMoveBounds.get(); }
  TPictureMoveTrack* GetMoveable() noexcept override { return FMoveBounds.get(); }
  // Clears the movement track and adds one key frame at 0: centre (0.5, 0.5), size 1 x 1.
  void SetMoveableToDefault() override;
  // Removes every movement key frame; callers refill key frame 0 (SetPlacement or a track read).
  void ClearMoveable() { FMoveBounds->Clear(); }
  // The bounds of movement key frame 0, in fractions of the frame. An emptied track is first
  // given its default key frame, so that the answer is always defined.
  TDoubleRect GetPlacement();
  // Key frame 0 takes P (made when the track is empty); nothing changes for the same bounds.
  virtual void SetPlacement(const TDoubleRect& P);
  // True when the picture does not move: fewer than two movement key frames.
  virtual bool IsFixedBitmap();
  // True when the object's file has an extension of a format with alpha (".png", ".tif",
  // ".tiff", ".psd", ".gif", any case; the original extension of a packed file counts).
  virtual bool HasAlphaFormat();
  // With a filled background: opaque when the fill colour is opaque, else transparent;
  // otherwise the effective blend mode.
  virtual TBlendMode GetDrawBlendMode();

  // ---- orientation
  // The orientation of the loaded metadata's EXIF tag (0 without loaded metadata).
  virtual int32_t ReadExifOrientation();
  // (EXIF orientation + the user's adjustment) mod 4: the turn the picture is shown with.
  int32_t GetOrientationFinally() override;
  // Reloads the metadata and takes the EXIF orientation over as the adjustment, so that the
  // final orientation becomes 0.
  void UpdateOrientation() override;

  // ---- record: after the inherited parts, one sub-chunk with proportions, placement mode, the
  // placement (four doubles), fill mode, fill colour, blend mode and orientation adjustment.
  int32_t PropertyVersion() override { return 2; }
  using TPreviewEditorSlideShowObject::SaveToKVFStream;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  // Header version 1 or less stored the fill mode as a flag and no orientation. A part that
  // stops early leaves a working movement track (the default key frame when none was read).
  bool DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  // The older form: keep-ratio flag, placement mode, placement, an unused byte, fill flag,
  // fill colour and blend mode, without a sub-chunk of their own.
  bool DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) override;
  // Those fields of the older form: the movement track is cleared and key frame 0 takes the
  // placement, stretch is on. A non-zero fill byte means fill on when NonZeroFillMeansOn, else
  // fill off (older videos stored it the other way round). Raises the stream's errors.
  void ReadOldPlacement(TKVFStreamWinTypes& KVF, bool NonZeroFillMeansOn);

  // ---- what the editor shows
  std::string ObjectCaption() override { return LoadResString(SBaseBitmapCaption); }
  std::string ObjectDescription() override { return LoadResString(SBaseBitmapDescription); }
  std::string GetPropertyFrameClassName() override { return "TBaseBitmapSlideShowObjectPropertyFrame"; }
  // The inherited tasks and the placement.
  Ref<IGUIDList> QueryTasks() override;
  // tiDefaultTask: the placement task into a buffer of at least 20 bytes; nothing else.
  bool QueryTaskInfo(const Guid& Task, TTaskInformation InfoID, TTaskInfoBuffer* Info) override;
  // The base's entries, then the placement record for the placement task and for the
  // all-properties task.
  int32_t QueryTaskProperties(const Guid& ATask, Ref<IBaseMultiPropEditorSrcList>& SrcList) override;

  // ---- copying and changes
  // The placement settings and the movement track of another picture-bearing object.
  void DoAssign(TSlideShowObject* Source) override;
  // A change with bit 0 set drops the prepared picture: the next preparation loads it again.
  void DoChange(TUpdateItemMoreInfo More, TObject* Sender) override;

  // ---- information: 2 feature flags, 3 background fill, 4 media kind
  TSlideShowObjectInfoResult QueryInformation(TSlideShowObjectInfo InfoType, void* Res, int32_t ResSize,
                                              int32_t* BufferSizeNeeded) override;

  Ref<IProperty> Properties() const { return FProperties; }

  // ---- the layout designer's editor: the movement track's rectangles
  TVisualDesignHelperBase* CreatePreviewEditor() override;
  // Binds the editor to the movement track and to this object.
  void InitPreviewEditor(TVisualDesignHelperBase* Helper) override;
  // The editor forgets this object before it is let go.
  void FreePreviewEditor() override;
  // Hook of the editor preview when the placement changed: the picture-file objects re-fit
  // their preview bitmap for Target; nothing here.
  virtual void PreparePreviewBitmap(TBitmap32* Target) { (void)Target; }

  // ---- preparation (levelled stages run by the player's workers)
  // Stage 10 scales the picture to its placement, 15 builds mip maps and 16 makes the GPU
  // texture (the last two only for a GPU player); all only while a picture is loaded.
  void AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) override;
  int32_t MaxInitializationLevel() override { return 16; }
  bool Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) override;
  // Stage 16 needs the device: it runs in the player's idle phase on the device's thread.
  bool GetInitStageInfo(int32_t StageID, TInitStageInfo& Info) override;
  // Frees the prepared picture and the play helper; InitError returns to 0.
  void DeInit() override;
  // Scales B to its placement in Frame and, with a filled background, fills the frame around
  // it; the draw mode then follows the blend mode. True when nothing was to do or it worked.
  virtual bool ScaleBitmap(const TRect& Frame, TStretchFilter Filter, bool AllowFill, bool Skip, Owned<TBitmap32>& B);
  // Loads a picture file into Picture under the process-wide picture-loading lock. With
  // Thumbnail a JPEG is decoded at a scale for ThumbWidth x ThumbHeight. A failed load sets
  // InitError (2; 1 when the thumbnail decoder ran but gave nothing) and answers false.
  virtual bool LoadPicture(const std::string& FileName, int32_t ThumbWidth, int32_t ThumbHeight, bool Thumbnail,
                           TSlideShowObject* Owner, Owned<TPicture>& Picture);
  // B becomes a new bitmap assigned from Source; a nil source leaves B and answers true.
  virtual bool AssignBitmap(TPicture* Source, Owned<TBitmap32>& B);
  // As AssignBitmap from a bitmap; with FreeSource the source is freed afterwards.
  virtual bool TakeOverBitmap(Owned<TBitmap32>& Source, bool FreeSource, Owned<TBitmap32>& B);
  // The picture merged over a bitmap of its size cleared to the fill colour.
  virtual void MergeWithFillColor();
  // Records the picture's size before any scaling in the object's metadata (a hook: the
  // picture-file objects keep it in their file-information container).
  virtual void StoreOriginalImageSize(int32_t Width, int32_t Height);
  void CreatePlayHelper();
  void FreePlayHelper() { PlayHelper.Free(); }
  // The play helper's placement while playing, else the placement.
  TDoubleRect GetPlayPlacement();
  // Where the picture is placed in a frame of that size (empty without a picture).
  TRect GetTargetRect(int32_t Width, int32_t Height);
  // Mip levels the texture needs for the frame: the movement track's, 0 without a picture.
  virtual int32_t GetMipMapLevels(TBitmap32* Frame);
  // The document settings the object plays with (defaults outside a document).
  TSlideShowProperties* SlideShowSettings();

  // ---- drawing
  // Copies the prepared picture unscaled to its placement (it was scaled while prepared) and
  // answers the time until the end of the object.
  int32_t Play(IBaseSlideShowPlayer* Player, bool Last) override;
  // At object time 0 into the whole target.
  bool Draw(TBitmap32* Dst, bool Preview, bool ExactAlpha) override;
  // Draws the picture at object time Time into (Left, Top, Width, Height) of Target; the error
  // frame without a picture.
  virtual bool DrawAt(TBitmap32* Target, int32_t Width, int32_t MasterAlpha, bool WholePicture, bool ExactAlpha,
                      bool Preview, int32_t Time, int32_t Top, int32_t Left, int32_t Height);
  // Where the picture is drawn in a frame of that size.
  virtual void GetDrawRect(int32_t FrameWidth, int32_t FrameHeight, TRect& R);
  // The error frame at the play placement of Target.
  virtual void DrawErrorPicture(TBitmap32* Target);
  // Black frame and diagonals under white ones, the white frame on R.
  virtual void DrawErrorFrame(TBitmap32* Target, const TRect& R);
  bool BackgroundVisible(int32_t BackgroundWidth, int32_t BackgroundHeight) override;

  // The prepared picture; nil until loaded and after DeInit.
  Owned<TBitmap32> Bitmap;
  // The state of one playback; made by the first stage, freed by DeInit.
  Owned<TBaseBitmapPlayHelper> PlayHelper;
  // 0 no error; 1 the fast thumbnail load found no picture; 2 loading the picture file failed.
  int32_t InitError = 0;
  // The player's GPU resource pool while prepared for a GPU player; nil for software.
  d3d::TWPool* WPool = nullptr;
  // On the card: the error picture (frame and, by the class, its text) of the last error
  // rectangle, bound to its pool texture "<class name>ErrorPic"; nil until drawn, freed by DeInit.
  Owned<TBitmap32> ErrorPicture;

 protected:
  // The draw mode of B by Mode: opaque, blend, or a per-channel combiner.
  void SetBitmapBlendMode(TBitmap32* B, TBlendMode Mode);
  // Before any stage: the play helper with the document's quality and the player's GPU pool.
  void PreparePlayHelper(IBaseSlideShowPlayer* Player);
  // Stages 15 (mip maps) and 16 (texture).
  bool InitializeBase(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID);
  // The stage's duration by the player's benchmark, else Default.
  static int32_t ExpectedDuration(IBaseSlideShowPlayer* Player, const char* Name, Owned<TBenchmarkValue> Value,
                                  int32_t Default);
  // Records a stage's measured duration under Name.
  static void RecordDuration(IBaseSlideShowPlayer* Player, const char* Name, Owned<TBenchmarkValue> Value,
                             int64_t Milliseconds);

  TBitmapStretchMode FKeepProportions = smKeepRatio;
  TPlacementMode FPlacementMode = pmCenter;
  Owned<TPictureMoveTrack> FMoveBounds;
  TKeyFrameTrackOf<TPictureMoveTrack> FMoveBoundsView;
  bool FStretch = true;
  TFillbackgroundMode FFillBackgroundMode = fbAuto;
  TColor32 FFillColor = 0xFF000000;
  TBlendMode FBlendMode = bmOpaque;
  TImageOrientation FOrientationAdjust = ioNormal;
  Ref<IProperty> FProperties;
};

}  // namespace qb
