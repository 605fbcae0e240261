#pragma once
// TPreviewEditorSlideShowObject: the base of every visible slideshow object that can be edited on
// the canvas of the layout designer. It creates its design helper on first request, binds itself
// as the helper's target and hands the helper out through IHasPreviewEditor.
//
// The object holds its helper counted. Letting it go (FreePreviewEditor, also when the object is
// freed) detaches the helper: its target is cleared, its OnDestroy fires and the object drops its
// reference. A holder that keeps the helper (the view, the type-in window, the popup form) then
// holds a detached helper whose operations do nothing, never a dangling one; holders subscribe to
// OnDestroy and let go.
#include "designbase/VisualDesignHelper.h"
#include "document/VisibleSlideShowObject.h"

namespace qb {

struct IHasPreviewEditor : IInterface {
  QB_INTERFACE(IHasPreviewEditor, IInterface, "{D91EEA95-F903-4CE5-9E29-02520B90A829}")
  // The object's helper, created and bound on first request; nil when the class makes none.
  virtual Ref<IVisualDesignHelper> GetPreviewEditor() = 0;
  // Lets the helper go; the next GetPreviewEditor makes a new one.
  virtual void ReleasePreviewEditor() = 0;
};

class TPreviewEditorSlideShowObject : public Implements<TVisibleSlideShowObject, IHasPreviewEditor> {
  QB_CLASS(TPreviewEditorSlideShowObject, TVisibleSlideShowObject)
 public:
  TPreviewEditorSlideShowObject() = default;
  ~TPreviewEditorSlideShowObject() override;
  // Lets the helper go (through the virtual FreePreviewEditor), then the inherited part.
  void BeforeDestruction() override;

  // A new helper for this object's class (made with New<>, not yet referenced); the base makes
  // none.
  virtual TVisualDesignHelperBase* CreatePreviewEditor() { return nullptr; }
  // Binds a fresh helper: the base makes this object its target (an uncounted back reference).
  // Overrides call the base first, then point the helper at the object's tracks and subscribe.
  virtual void InitPreviewEditor(TVisualDesignHelperBase* Helper);
  // Detaches the helper and drops the object's reference; PreviewEditor becomes nil.
  virtual void FreePreviewEditor();

  // ---- IHasPreviewEditor
  Ref<IVisualDesignHelper> GetPreviewEditor() override;
  // FreePreviewEditor when a helper exists.
  void ReleasePreviewEditor() override;

  // The inherited de-initialisation, then the helper (when there is one) is marked not
  // initialised, so that it prepares itself again at its next use.
  void DeInit() override;

  // The helper, nil when none is made; valid while the object holds it.
  TVisualDesignHelperBase* PreviewEditor = nullptr;

 private:
  Ref<IVisualDesignHelper> FPreviewEditorHold;
};

}  // namespace qb
