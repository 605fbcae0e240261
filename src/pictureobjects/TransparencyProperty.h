#pragma once
// The transparency property: the face through which the editor's property sheets reach the
// animated transparency of a visible object. The track itself belongs to the object (its
// controller, which offers IVisible and ITransparencyTrack); the property adds an identity and
// an equality test on the shape of the animation.
#include "document/Dependencies.h"
#include "pictureobjects/PictureIntf.h"

namespace qb {

class TSlideShowObjectTransparencyProperty : public Implements<TContainedProperty, IPropertyEquals> {
  QB_CLASS(TSlideShowObjectTransparencyProperty, TContainedProperty)
 public:
  static constexpr Guid PropertyGUID = "{CFCA61E2-5E20-44EE-9DBF-9EAA9BB68C1C}"_guid;

  TSlideShowObjectTransparencyProperty(IInterface* AController, IInterface* AImplementor)
      : Implements(AController, AImplementor) {}
  TSlideShowObjectTransparencyProperty(IInterface* AController, IInterface* AImplementor, const Guid& APropSheet)
      : Implements(AController, AImplementor), FPropSheet(APropSheet) {}

  Guid GetGUID() override { return PropertyGUID; }
  // The base sheets, then the sheet given at construction (when it is not the null GUID).
  Ref<IGUIDList> GetPropertySheets() override;
  // True when Obj has the same draw-persistent flag and a transparency track with key frames at
  // the same times and of the same value types (the values are not compared). A missing track
  // counts as one without key frames.
  bool Equals(IInterface* Obj) override;

 private:
  Guid FPropSheet;
};

}  // namespace qb
