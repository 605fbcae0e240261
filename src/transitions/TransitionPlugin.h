#pragma once
// TTransitionPlugin: the base of every transition. A transition draws the incoming picture (the
// target bitmap) over what the frame already holds (the paint box), more complete with every
// frame, either in software through the bitmap core or through the GPU device of the player's
// resource pool (WPool set). It is a plug-in class of the program's registry, stores its
// settings in the chunked stream and is driven by the picture objects:
//   Init -> [InitInIdle] -> per frame UpdateBitmap, Ready, InitDrawTransition, DrawTransition
//   -> DeInit.
#include <cstdint>
#include <memory>
#include <string>

#include "animation/FloatRect.h"
#include "bitmap/Bitmap32.h"
#include "bitmap/Rasterizers.h"
#include "bitmap/Transformations.h"
#include "core/Plugin.h"
#include "core/StringLists.h"
#include "direct3d/D3DTools.h"
#include "streams/chunked/KVFStream.h"

namespace qb::d3d {
class TWPool;
class TWTexture;
}  // namespace qb::d3d

namespace qb {

enum TTransitionQuality : uint8_t { tqRealtime = 0, tqNonRealtime = 1 };

// The 4 x 4 path matrix of the GPU path (row vectors; its upper-left 3 x 3 part is the plane's
// homogeneous transformation with the translation in the third row).
using TPathMatrix = d3d::D3DMATRIX;

class TTransitionPlugin;

// Class-level operations of the transition classes (reached through the meta-class).
class TTransitionPluginClass {
 public:
  virtual ~TTransitionPluginClass() = default;
  // The name of the class's own settings page; empty: the default page.
  virtual std::string PropertyEditorClassName() const = 0;
  // Whether new slideshows let the random transition pick the class.
  virtual bool IsDefaultRandomTransition() const = 0;
  // The class of the default settings page: "TTransitionPropertyFrame" as the user interface
  // registers it in the class registry (null until then).
  virtual const MetaClass* DefaultPropertyFrameClass() const;
  // The class named by PropertyEditorClassName (null when not registered), else the default.
  const MetaClass* GetPropertyFrameClass() const;
};

template <class T>
class TTransitionMeta : public TypedMeta<T>, public TTransitionPluginClass {
 public:
  using TypedMeta<T>::TypedMeta;
  std::string PropertyEditorClassName() const override { return T::PropertyEditorClassName(); }
  bool IsDefaultRandomTransition() const override { return T::IsDefaultRandomTransition(); }
};

// The class-level operations of a class of the transition family; null for other classes.
const TTransitionPluginClass* TransitionClass(const MetaClass& Class) noexcept;
// A new instance of a transition class (its virtual constructor); null for other classes.
TTransitionPlugin* CreateTransition(const MetaClass& Class);

// The whole progress of a transition at Time: Time / Duration limited to [0, 1]. A duration of
// 0 or less (possible in a stored record) counts as complete instead of dividing by zero.
double TransitionProgress(int32_t Time, int32_t Duration) noexcept;
// Nearest integer, halves to even.
int32_t Nearest(double Value) noexcept;

class TTransitionPlugin : public TPlugin {
  QB_CLASS(TTransitionPlugin, TPlugin)
 public:
  template <class T>
  using MetaOf = TTransitionMeta<T>;

  TTransitionPlugin() = default;
  // Frees the affine transformation and runs DeInit.
  ~TTransitionPlugin() override;

  // From another transition: Duration and MasterAlpha only (families copy their own settings).
  void Assign(TPersistent* Source) override;

  static std::string Copyright();
  static TPluginVersion Version() { return {"1.0", ""}; }
  static std::string PropertyEditorClassName() { return {}; }
  static bool IsDefaultRandomTransition() { return true; }

  virtual TRect GetDestinationRect();
  virtual void SetDestinationRect(const TRect& Value);
  virtual int32_t GetMasterAlpha();
  virtual TRect GetSourceRect();
  virtual void SetMasterAlpha(int32_t Value);
  virtual void SetSourceRect(const TRect& Value);
  virtual TPathMatrix GetPathTransformation();
  // Copies the matrix and switches the path transformation on (nothing here switches it off).
  virtual void SetPathTransformation(const TPathMatrix& Value);
  // Switches the camera rectangle on only when it shows less than the whole target bitmap.
  virtual void SetCameraRect(const TFloatRect& Value);
  // A new instance of this class, assigned from this one.
  virtual TTransitionPlugin* Clone();
  // Stores the rectangle, the picture (not owned) and the quality; answers true.
  virtual bool Init(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality);
  virtual bool InitInIdle();
  virtual void DeInit();
  // The part of the paint box the next DrawTransition touches. A paint box without texture or
  // surface switches this transition to software drawing for the rest of its run.
  virtual void InitDrawTransition(int32_t Time, TBitmap32* APaintBox, TRect& Rect);
  // Draws the state at Time; answers whether anything was drawn.
  virtual bool DrawTransition(int32_t Time, TBitmap32* APaintBox);
  // True only after the duration (Time > Duration).
  virtual bool Ready(int32_t Time);
  // Random settings of the family (the random transition calls it).
  virtual void RandomProperties();
  // The media files the transition depends on (none for the built-in families).
  virtual Owned<TStringList> UsedFilenames();
  // The record: a reserved byte 0, Int32 duration, then the family's fields. A stream error
  // answers false and raises nothing.
  virtual bool SaveToStream(IKVFStream* Stream);
  virtual bool LoadFromStream(IKVFStream* Stream);
  virtual void UpdateBitmap(TBitmap32* Bitmap);
  virtual bool NeedsContentInTransitionBuffer();
  virtual bool AllowPixelExact();
  virtual void OptimizeForPreview();

  TFloatRect GetCameraRect() const noexcept { return FCameraRect; }
  TAffineTransformation& GetAffineTransformation();
  TAffineTransformation* AffineTrans() { return &GetAffineTransformation(); }
  bool SupportsGlobalTransformation() const noexcept { return WPool != nullptr; }

  int32_t GetDuration() const noexcept { return FDuration; }
  void SetDuration(int32_t Value) noexcept { FDuration = Value; }
  TTransitionQuality GetQuality() const noexcept { return FQuality; }
  void SetQuality(TTransitionQuality Value) noexcept { FQuality = Value; }
  TRect DestRect() const noexcept { return FDestRect; }
  bool UsePathTransformation() const noexcept { return FUsePathTransformation; }
  bool UseCameraRect() const noexcept { return FUseCameraRect; }
  int32_t DrawTime() const noexcept { return FDrawTime; }

  // The player's resource pool; null: software drawing.
  d3d::TWPool* WPool = nullptr;
  // The incoming picture (not owned).
  TBitmap32* TargetBitmap = nullptr;

 protected:
  // GPU path only: remembers the paint box, makes it the render target, empties the quad batch
  // and switches alpha blending by the target's draw mode and master alpha.
  void BeginDirect3DDraw(TBitmap32* APaintBox);
  // GPU path only: draws the queued quads with the target's texture, restores the render target
  // and switches alpha blending on.
  void EndDirect3DDraw();
  // SrcRect of Bitmap into DstRect: a quad on the GPU path, the bitmap's DrawTo in software.
  void DrawBitmapRect(TBitmap32* Bitmap, TBitmap32* Dest, const TRect& SrcRect, const TRect& DstRect);
  // Float rectangles, optionally through an affine matrix (which then places SrcRect itself).
  void DrawBitmapFloatRect(TBitmap32* Bitmap, TBitmap32* Dest, TAffineTransformation* Matrix, const TFloatRect& DstRect,
                           const TFloatRect& SrcRect);
  void FreeAffineTransformation();
  // The target's master alpha times MasterAlpha div 255.
  void ApplyMasterAlpha();
  // The target bitmap's texture on the GPU path (null without).
  d3d::TWTexture* TargetTexture() const;

  int32_t FDuration = 2000;
  int32_t FDrawTime = 0;
  TRect FDestRect;
  TRect FSourceRect;
  int32_t FMasterAlpha = 255;
  TTransitionQuality FQuality = tqRealtime;
  float FAngle = 0;
  // Made on first use; FreeAffineTransformation drops it.
  Ref<ITransformation> FAffineTransRef;
  TAffineTransformation* FAffineTrans = nullptr;
  TBitmap32* PaintBox = nullptr;
  bool FUsePathTransformation = false;
  TPathMatrix FPathTransformation = d3d::IdentityMatrix();
  TFloatRect FCameraRect;
  bool FUseCameraRect = false;

 private:
  // The software path's transformed drawing, made once and kept (no allocation per box).
  Ref<IRasterizer> FRasterizer;
  Owned<TTransformer> FTransformer;
};

// The class name of a transition class as stored (WriteClass), and the class found by a stored
// name (ReadClass: null for the empty or an unregistered name).
void WriteTransitionClass(IKVFStream* Stream, const MetaClass* Class);
const MetaClass* ReadTransitionClass(IKVFStream* Stream);

}  // namespace qb
