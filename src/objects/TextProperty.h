#pragma once
// The text property: lets the property framework edit, compare, store and undo the text of any
// object that offers IText. The text is not kept in the property; it is read and written through
// the implementor's IText (the controller and the implementor are the text's object). The
// slideshow form reports a change as uimTextChanged of its object.
//
// Stream form, after the property base's part: one sub-chunk of version 0 with the text as the
// chunked stream's wide string.
#include "core/TextHelpers.h"
#include "streams/settings/PropertyObjects.h"

namespace qb {

class TTextProperty : public TContainedProperty {
  QB_CLASS(TTextProperty, TContainedProperty)
 public:
  explicit TTextProperty(IInterface* AController = nullptr, IInterface* AImplementor = nullptr)
      : TContainedProperty(AController, AImplementor) {}

  static constexpr Guid PropertyGUID = "{521E03D0-47D7-4176-AB6B-9DD0FE5BC075}"_guid;
  static constexpr Guid TextSheetGUID = "{7E72EB16-D061-45C7-9147-5DE7F34E37A6}"_guid;

  Ref<IGUIDList> GetPropertySheets() override;
  Guid GetGUID() override { return PropertyGUID; }
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  // True when Obj offers IText with exactly the implementor's text.
  virtual bool Equals(IInterface* Obj);

 protected:
  // The text of the controller (nil when it offers no IText).
  Ref<IText> TextOf() const;
};

class TSlideShowTextProperty : public TTextProperty {
  QB_CLASS(TSlideShowTextProperty, TTextProperty)
 public:
  using TTextProperty::TTextProperty;
  using TCustomProperty::Changed;
  // The object reports uimTextChanged.
  void Changed(void* EventData, IInterface* Sender) override;
};

}  // namespace qb
