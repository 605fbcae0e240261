#pragma once
// Property wrappers: let a property record edit the settings of a component of a composite
// object (the picture inside a picture object with text and sound) while the composite answers
// for the record as a whole. Each wrapper forwards every operation and adds nothing: the object
// operations go to the owner (the composite), the placement settings and the transition to the
// implementor (the component). Any other interface is looked up in the implementor, then in the
// owner's chain.
#include "document/SlideShow.h"
#include "pictureobjects/PictureIntf.h"

namespace qb {

// The object operations of a slideshow object, as a wrapper answers them for its owner.
struct ISlideShowObjectEx : ISlideShowObject {
  QB_INTERFACE(ISlideShowObjectEx, ISlideShowObject, "{EA9DC27E-AB3E-4AB6-963F-E25BE687ED5A}")
};

class TSlideShowObjectPropertyWrapper : public Implements<TInterfacedObject, ISlideShowObjectEx> {
  QB_CLASS(TSlideShowObjectPropertyWrapper, TInterfacedObject)
 public:
  // Owner answers the object operations and is the controller of the look-up; Implementor is
  // the object whose settings are edited. Neither is counted.
  TSlideShowObjectPropertyWrapper(TSlideShowObject* Owner, TSlideShowObject* Implementor);
  ~TSlideShowObjectPropertyWrapper() override;

  HResult QueryInterface(const Guid& iid, void** out) noexcept override;

  TSlideShowObject* SlideShowObject() override { return FOwner->SlideShowObject(); }
  TSlideShow* FindOwnerSlideShow() override { return FOwner->FindOwnerSlideShow(); }
  std::string ObjectCaption() override { return FOwner->ObjectCaption(); }
  std::string ObjectDescription() override { return FOwner->ObjectDescription(); }
  Ref<IBitmap32> ObjectGlyphSmall32() override { return FOwner->ObjectGlyphSmall32(); }
  Ref<IBitmap32> ObjectGlyph32() override { return FOwner->ObjectGlyph32(); }
  int32_t GetDuration() override { return FOwner->GetDuration(); }
  TDurationScalingInfo* GetDurationScalingInfo() override { return FOwner->GetDurationScalingInfo(); }
  void SetDuration(int32_t Value) override { FOwner->SetDuration(Value); }
  void SetDurationScalingInfo(TDurationScalingInfo* Value) override { FOwner->SetDurationScalingInfo(Value); }
  void SetEnabled(bool Value) override { FOwner->SetEnabled(Value); }
  bool GetEnabled() override { return FOwner->GetEnabled(); }
  void SetOwnerList(TSlideShowObjectList* Value) override { FOwner->SetOwnerList(Value); }
  TSlideShowObjectList* GetOwnerList() override { return FOwner->GetOwnerList(); }
  Ref<IPath> Path() override { return FOwner->Path(); }
  int32_t LastTrack() override { return FOwner->LastTrack(); }
  int32_t GetItemIndex() override { return FOwner->GetItemIndex(); }
  std::string PathString() override { return FOwner->PathString(); }
  int32_t GetTrack() override { return FOwner->GetTrack(); }
  void SetTrack(int32_t Value) override { FOwner->SetTrack(Value); }
  void Change(TUpdateItemMoreInfo More, TObject* Sender) override { FOwner->Change(More, Sender); }

  TSlideShowObject* Owner() const noexcept { return FOwner; }
  TSlideShowObject* Implementor() const noexcept { return FImplementor; }

 private:
  TSlideShowObject* FOwner;
  TSlideShowObject* FImplementor;
  TControlledImplementedInterfaceImp* FCtrlImp;  // owned
};

// Adds the placement settings of the implementor (CanFillBorder answers true itself).
class TBaseBitmapSlideShowObjectPropertyWrapper
    : public Implements<TSlideShowObjectPropertyWrapper, IBaseBitmapSlideShowObjectProperties> {
  QB_CLASS(TBaseBitmapSlideShowObjectPropertyWrapper, TSlideShowObjectPropertyWrapper)
 public:
  using Implements::Implements;

  TBitmapStretchMode GetKeepProportions() override { return S()->GetKeepProportions(); }
  void SetKeepProportions(TBitmapStretchMode Value) override { S()->SetKeepProportions(Value); }
  TPlacementMode GetPlacementMode() override { return S()->GetPlacementMode(); }
  void SetPlacementMode(TPlacementMode Value) override { S()->SetPlacementMode(Value); }
  TFillbackgroundMode GetFillBackgroundMode() override { return S()->GetFillBackgroundMode(); }
  void SetFillBackgroundMode(TFillbackgroundMode Value) override { S()->SetFillBackgroundMode(Value); }
  TColor32 GetFillColor() override { return S()->GetFillColor(); }
  void SetFillColor(TColor32 Value) override { S()->SetFillColor(Value); }
  TBlendMode GetBlendMode() override { return S()->GetBlendMode(); }
  void SetBlendMode(TBlendMode Value) override { S()->SetBlendMode(Value); }
  bool CanFillBorder() override { return true; }
  void SetMoveTangential(bool Value) override { S()->SetMoveTangential(Value); }
  bool GetMoveTangential() override { return S()->GetMoveTangential(); }
  bool GetFillBorder() override { return S()->GetFillBorder(); }
  TImageOrientation GetOrientationAdjust() override { return S()->GetOrientationAdjust(); }
  void SetOrientationAdjust(TImageOrientation Value) override { S()->SetOrientationAdjust(Value); }

 private:
  // The implementor's settings; raises when it has none.
  Ref<IBaseBitmapSlideShowObjectProperties> S();
};

// Adds the implementor's transition.
class TBaseBitmapExtSlideShowObjectPropertyWrapper
    : public Implements<TBaseBitmapSlideShowObjectPropertyWrapper, IHasTransition> {
  QB_CLASS(TBaseBitmapExtSlideShowObjectPropertyWrapper, TBaseBitmapSlideShowObjectPropertyWrapper)
 public:
  using Implements::Implements;

  TTransitionPlugin* GetTransition() override { return T()->GetTransition(); }
  void SetTransition(TTransitionPlugin* Value) override { T()->SetTransition(Value); }
  bool GetTransitionEnabled() override { return T()->GetTransitionEnabled(); }

 private:
  Ref<IHasTransition> T();
};

}  // namespace qb
