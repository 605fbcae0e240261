/*
 * Extends the inherited sheet list by an optional sheet, and compares the controller's
 * transparency animation with another object's, from the interfaces through the flag and the frame
 * count to the single frames.
 */
#include "pictureobjects/TransparencyProperty.h"

namespace qb {

Ref<IGUIDList> TSlideShowObjectTransparencyProperty::GetPropertySheets() {
  Ref<IGUIDList> list = TContainedProperty::GetPropertySheets();
  if (FPropSheet != GUID_NULL) list->Add(FPropSheet);
  return list;
}

bool TSlideShowObjectTransparencyProperty::Equals(IInterface* Obj) {
  Ref<IVisible> otherVisible = Query<IVisible>(Obj);
  Ref<ITransparencyTrack> otherTrack = Query<ITransparencyTrack>(Obj);
  if (!otherVisible || !otherTrack) return false;
  Ref<IVisible> ownVisible = Query<IVisible>(Controller());
  Ref<ITransparencyTrack> ownTrack = Query<ITransparencyTrack>(Controller());
  if (!ownVisible || !ownTrack) return false;
  if (ownVisible->GetDrawPersistent() != otherVisible->GetDrawPersistent()) return false;
  TTransparencyTrack* a = ownTrack->GetTransparency();
  TTransparencyTrack* b = otherTrack->GetTransparency();
  // A null track counts 0 frames and so equals an empty one. Past the count check a count above 0
  // means neither pointer is null, which the loop relies on.
  const int32_t count = a ? a->Count() : 0;
  if (count != (b ? b->Count() : 0)) return false;
  for (int32_t i = 0; i < count; ++i) {
    const TTimeInteger* ka = a->GetItem(i);
    const TTimeInteger* kb = b->GetItem(i);
    if (ka->Time() != kb->Time() || ka->ValueType() != kb->ValueType()) return false;
  }
  return true;
}

}  // namespace qb
