#pragma once
// The property records of picture-bearing objects: the placement settings (blend mode, fill
// colour, placement mode, proportions) and the same plus the entry transition. A record holds
// no settings of its own; it reads and writes them through its implementor's interfaces, so that
// the editor can compare, copy and store the settings of one or several objects.
//
// Stream form, after the property header:
//   sub-chunk 0 (version 0): effective blend mode (byte), fill colour (cardinal), placement mode
//                            (byte), proportion mode (byte)
//   sub-chunk 1 (version 0, extended record only): empty without a transition; otherwise the
//                            transition's class name and the transition's own stream form.
// The fill background mode, the orientation adjustment and the tangential flag are not stored.
#include "document/Dependencies.h"
#include "pictureobjects/PictureIntf.h"

namespace qb {

class TBaseBitmapSlideShowObjectBasicProperties : public Implements<TContainedProperty, IPropertyEquals> {
  QB_CLASS(TBaseBitmapSlideShowObjectBasicProperties, TContainedProperty)
 public:
  static constexpr Guid PropertyGUID = "{741B9B78-C0FC-4699-BE30-6D867E9833E5}"_guid;

  // AController answers queries for the record; AImplementor's settings are edited.
  TBaseBitmapSlideShowObjectBasicProperties(IInterface* AController, IInterface* AImplementor)
      : Implements(AController, AImplementor), FImplementor(AImplementor) {}

  Guid GetGUID() override { return PropertyGUID; }
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  // True when Other offers the placement settings and blend mode, fill colour, fill background
  // mode, placement mode and proportion mode all equal the implementor's.
  bool Equals(IInterface* Other) override;

 protected:
  Ref<IBaseBitmapSlideShowObjectProperties> Settings() const;
  IInterface* Implementor() const noexcept { return FImplementor; }

 private:
  IInterface* FImplementor;  // not counted: it owns this record (or outlives it)
};

class TBaseBitmapExtSlideShowObjectProperties : public TBaseBitmapSlideShowObjectBasicProperties {
  QB_CLASS(TBaseBitmapExtSlideShowObjectProperties, TBaseBitmapSlideShowObjectBasicProperties)
 public:
  static constexpr Guid PropertyGUID = "{13C02C32-A986-490F-81A8-F07D76F5FBFA}"_guid;

  using TBaseBitmapSlideShowObjectBasicProperties::TBaseBitmapSlideShowObjectBasicProperties;

  Guid GetGUID() override { return PropertyGUID; }
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;
  // A transition whose class is not registered leaves the implementor's transition as it was;
  // a read transition replaces (and frees) the implementor's previous one.
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  // Additionally both implementors have transitions of the same class (false when either has
  // none).
  bool Equals(IInterface* Other) override;
};

}  // namespace qb
