/*
 * Joins an owner and an implementor behind one wrapper and looks up the implementor's interfaces
 * afresh for each forwarded call. S and T turn a null implementor or an unsupported interface into
 * an exception, so the forwarding methods can use the result unchecked.
 */
#include "pictureobjects/PropertyWrappers.h"

namespace qb {

TSlideShowObjectPropertyWrapper::TSlideShowObjectPropertyWrapper(TSlideShowObject* Owner, TSlideShowObject* Implementor)
    : FOwner(Owner),
      FImplementor(Implementor),
      FCtrlImp(New<TControlledImplementedInterfaceImp>(Owner ? Owner->AsIInterface() : nullptr,
                                                       Implementor ? Implementor->AsIInterface() : nullptr)) {}

// The look-up object is held by a raw pointer and freed by hand.
TSlideShowObjectPropertyWrapper::~TSlideShowObjectPropertyWrapper() {
  try {
    FCtrlImp->Free();
  } catch (...) {
    // Destruction goes on whatever releasing raised.
  }
}

HResult TSlideShowObjectPropertyWrapper::QueryInterface(const Guid& iid, void** out) noexcept {
  const HResult own = Implements::QueryInterface(iid, out);
  // A null out ends here, so the second look-up is not asked to fill one.
  if (own == S_OK || !out) return own;
  return FCtrlImp->QueryInterface(iid, out);
}

Ref<IBaseBitmapSlideShowObjectProperties> TBaseBitmapSlideShowObjectPropertyWrapper::S() {
  Ref<IBaseBitmapSlideShowObjectProperties> s =
      Implementor() ? Query<IBaseBitmapSlideShowObjectProperties>(Implementor()->AsIInterface()) : nullptr;
  if (!s) throw Exception("the wrapped object has no placement settings");
  return s;
}

Ref<IHasTransition> TBaseBitmapExtSlideShowObjectPropertyWrapper::T() {
  Ref<IHasTransition> t = Implementor() ? Query<IHasTransition>(Implementor()->AsIInterface()) : nullptr;
  if (!t) throw Exception("the wrapped object has no transition");
  return t;
}

}  // namespace qb
