#include "designbase/PreviewEditorObject.h"

#include <utility>

#include "core/ScopeGuard.h"

namespace qb {

TPreviewEditorSlideShowObject::~TPreviewEditorSlideShowObject() {
  // Normally gone in BeforeDestruction; the base behaviour here in case the object is destroyed
  // without it.
  if (PreviewEditor) {
    try {
      TPreviewEditorSlideShowObject::FreePreviewEditor();
    } catch (...) {
      // A destructor must not throw: the editor is left to its remaining holders.
    }
  }
}

void TPreviewEditorSlideShowObject::BeforeDestruction() {
  if (PreviewEditor) FreePreviewEditor();
  inherited::BeforeDestruction();
}

void TPreviewEditorSlideShowObject::InitPreviewEditor(TVisualDesignHelperBase* Helper) {
  if (Helper) Helper->SetTargetObject(this);
}

void TPreviewEditorSlideShowObject::FreePreviewEditor() {
  TVisualDesignHelperBase* helper = std::exchange(PreviewEditor, nullptr);
  Ref<IVisualDesignHelper> hold = std::move(FPreviewEditorHold);
  if (helper) helper->DetachTarget();
  // hold goes here: the helper is freed unless somebody else still holds it.
}

Ref<IVisualDesignHelper> TPreviewEditorSlideShowObject::GetPreviewEditor() {
  if (!PreviewEditor) {
    TVisualDesignHelperBase* helper = CreatePreviewEditor();
    if (!helper) return nullptr;
    FPreviewEditorHold = Ref<IVisualDesignHelper>(helper->AsHelper());
    PreviewEditor = helper;
    auto freeEditor = OnFailure([&] { FreePreviewEditor(); });
    InitPreviewEditor(helper);
  }
  return FPreviewEditorHold;
}

void TPreviewEditorSlideShowObject::ReleasePreviewEditor() {
  if (PreviewEditor) FreePreviewEditor();
}

void TPreviewEditorSlideShowObject::DeInit() {
  inherited::DeInit();
  if (PreviewEditor) PreviewEditor->SetInitialized(false);
}

}  // namespace qb
