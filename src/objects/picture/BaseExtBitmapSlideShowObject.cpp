/*
 * Sets up and maintains what this class adds to the picture base: a camera pan track, an entry
 * transition, an optional transparency track and an effects part. The object owns the tracks,
 * while the key frame views merely point at them, so whoever creates or frees a track must update
 * its view too. The number of pan key frames also feeds the decision whether the picture counts as
 * fixed.
 */
#include "objects/picture/BaseExtBitmapSlideShowObject.h"

#include "objects/picture/PlacementProperties.h"
#include "objects/picture/TransparencyProperty.h"
#include "player/transitions/RandomTransition.h"

namespace qb {

TBaseExtBitmapSlideShowObject::TBaseExtBitmapSlideShowObject()
    : FTransparencyView(nullptr),
      FMovePanning(NewOwned<TPictureMoveTrack>()),
      FMovePanningView(nullptr),
      FTransition(New<TRandomTransitionPlugin>()),
      FBitmapFXData(New<TBitmapFXData>(AsIInterface())) {
  FMovePanningView.SetTrack(FMovePanning.get());
  SetPanningToDefault();
  FTransparencyProperty =
      Ref<IProperty>(New<TSlideShowObjectTransparencyProperty>(AsIInterface(), AsIInterface()));
  FProperties = Ref<IProperty>(New<TBaseBitmapExtSlideShowObjectProperties>(AsIInterface(), AsIInterface()));
  if (!Query<IHasTransition>(FProperties)) throw Exception("");
}

TBaseExtBitmapSlideShowObject::~TBaseExtBitmapSlideShowObject() {
  // The effects part points back at this object: it goes first.
  FBitmapFXData.Reset();
}

void TBaseExtBitmapSlideShowObject::BeforeDestruction() {
  FTransparencyProperty = nullptr;
  TBaseBitmapSlideShowObject::BeforeDestruction();
}

HResult TBaseExtBitmapSlideShowObject::QueryInterface(const Guid& iid, void** out) noexcept {
  // The effects part is a separate object owned by this one, so the reference is counted here, on
  // the owner.
  if (iid == IBitmapFXData::IID && FBitmapFXData && out) {
    *out = static_cast<IBitmapFXData*>(FBitmapFXData.get());
    _AddRef();
    return S_OK;
  }
  return Implements::QueryInterface(iid, out);
}

void TBaseExtBitmapSlideShowObject::SetTransition(TTransitionPlugin* Value) {
  // Without this test, setting the current plug-in again would make the owner take the same
  // pointer twice.
  if (Value == FTransition.get()) return;
  FTransition = Owned<TTransitionPlugin>(Value);
}

TTransparencyTrack* TBaseExtBitmapSlideShowObject::CreateTransparency() {
  if (!FTransparency) {
    FTransparency = NewOwned<TTransparencyTrack>();
    FTransparencyView.SetTrack(FTransparency.get());
  }
  return FTransparency.get();
}

void TBaseExtBitmapSlideShowObject::FreeTransparency() {
  // The view lets go first, so that it does not point at a freed track.
  FTransparencyView.SetTrack(nullptr);
  FTransparency.Free();
}

void TBaseExtBitmapSlideShowObject::SetPanningToDefault() {
  FMovePanning->Clear();
  TTimeRect* k = FMovePanning->Add();
  k->SetTime(0);
  k->SetBounds(TDoubleRect{0, 0, 1, 1});
}

bool TBaseExtBitmapSlideShowObject::IsFixedBitmap() {
  // The default pan track has one key frame and passes; a second one, even with equal bounds,
  // fails.
  return TBaseBitmapSlideShowObject::IsFixedBitmap() && FMovePanning->Count() < 2 && !FMoveBounds->RotationUsed();
}

}  // namespace qb
