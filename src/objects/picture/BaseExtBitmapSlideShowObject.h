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

  // Fewer than two movement and pan key frames and no rotation on the movement track.
  bool IsFixedBitmap() override;

 protected:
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
};

}  // namespace qb
