#pragma once
// The full view of a slideshow object as an editor service: registered for the class key of
// every object class under the full-view GUID, so that the double-click plug-in "Originalansicht"
// and the player's catalog window find it for the focused object. The service hands its model
// (the object) to a handler that a higher library installs (the catalog's file preview); without
// a handler it does nothing.
#include <cstdint>
#include <functional>
#include <string>

#include "editor/DoubleClickPlugins.h"
#include "editor/EditorServiceRegistration.h"

namespace qb {

using TObjectFullViewHandler = std::function<void(IInterface* Object, int32_t Mode)>;
// Installs the handler (an empty one removes it).
void SetObjectFullViewHandler(TObjectFullViewHandler Handler);
// The installed handler (empty when none is).
TObjectFullViewHandler GetObjectFullViewHandler();

class TsvcObjectFullView : public Implements<TsvcAbstractModel<IInterface>, IsvcObjectFullView> {
  QB_CLASS(TsvcObjectFullView, TsvcAbstractModel<IInterface>)
 public:
  TsvcObjectFullView() = default;
  void ShowFullView(int32_t Mode) override;
};

// The class key of the slideshow object class of that name; for a class that is not registered
// a key no object has ("\" + the name), so that the registration stays harmless.
std::string ObjectClassKeyOfName(const std::string& ClassName);

}  // namespace qb
