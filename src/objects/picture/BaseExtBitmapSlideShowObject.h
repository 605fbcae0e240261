#pragma once
// TBaseExtBitmapSlideShowObject: the picture-bearing base with a camera pan/zoom track, an entry
// transition of its own, an animated transparency and the effects part (two effect chains). It
// is the base of the collage, the particle object, the picture-file object with effects and the
// video object.
#include "effects/BitmapFXData.h"
#include "objects/picture/BaseBitmapSlideShowObject.h"
#include "player/transitions/TransitionPlugin.h"

namespace qb {

class TBaseExtBitmapSlideShowObject
    : public Implements<TBaseBitmapSlideShowObject, IHasTransition, ITransparencyTrack, ITransparency, IMoveable> {
  QB_CLASS(TBaseExtBitmapSlideShowObject, TBaseBitmapSlideShowObject)
 public:
  // The pan track shows the whole picture, the transition is a random one, effects enabled.
  TBaseExtBitmapSlideShowObject();
  ~TBaseExtBitmapSlideShowObject() override;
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
  IKeyFrameTrack* GetCameraTrack() override { return &FMovePanningView; }
  void ClearPanning() { FMovePanning->Clear(); }
  // Clears the pan track and adds one key frame at 0 showing the whole picture.
  void SetPanningToDefault();

  // ---- effects
  TBitmapFXData* BitmapFXData() const noexcept { return FBitmapFXData.get(); }

  // Fewer than two movement and pan key frames and no rotation on the movement track.
  bool IsFixedBitmap() override;

 protected:
  Owned<TTransparencyTrack> FTransparency;
  TKeyFrameTrackOf<TTransparencyTrack> FTransparencyView;
  Owned<TPictureMoveTrack> FMovePanning;
  TKeyFrameTrackOf<TPictureMoveTrack> FMovePanningView;
  Owned<TTransitionPlugin> FTransition;
  Owned<TBitmapFXData> FBitmapFXData;
  Owned<TBitmap32> FTransitionBuffer;
  Owned<TBitmap32> FTransferMap;
  Ref<IProperty> FTransparencyProperty;
};

}  // namespace qb
