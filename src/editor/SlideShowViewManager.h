#pragma once
// The docking view managers of the editor windows: each binds a slideshow view to the document
// and the document controller of its main application when the view is added (handing it the
// current selection and focus), takes it out of the controller when it is removed, and creates
// views only from the registered view plug-ins. The player catalog window's manager makes its
// catalog view read-only.
#include "editor/DevExpressViewManager.h"

namespace qb {

// A view that can be switched to read-only (the catalog views answer it).
struct IReadOnlyView : IInterface {
  QB_INTERFACE(IReadOnlyView, IInterface, "{3F8D2B61-7C4E-4A95-B0D3-1E6A9C58F27D}")
  virtual void SetReadOnly(bool Value) = 0;
};

class TsvcSlideShowViewManager : public TsvcDevExpressViewManager {
  QB_CLASS(TsvcSlideShowViewManager, TsvcDevExpressViewManager)
 public:
  using TsvcDevExpressViewManager::TsvcDevExpressViewManager;

  void DoViewAdded(IViewItem* Item) override;
  // The first registered view plug-in whose view class carries ClassGUID makes the view; false
  // (and no view) when none does.
  bool CreateViewForGUID(const Guid& ClassGUID, Ref<IfraView>& View) override;
  bool BeforeRemoveView(IViewItem* Item) override;
};

class TsvcSlideShowPlayerCatalogViewManager : public TsvcSlideShowViewManager {
  QB_CLASS(TsvcSlideShowPlayerCatalogViewManager, TsvcSlideShowViewManager)
 public:
  using TsvcSlideShowViewManager::TsvcSlideShowViewManager;
  void DoViewAdded(IViewItem* Item) override;
};

}  // namespace qb
