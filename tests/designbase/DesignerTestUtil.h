#pragma once
// Test support of the layout designer: an undo recorder standing for the document's undo list,
// canvases and mouse events.
#include <string>
#include <vector>

#include "bitmap/Bitmap32.h"
#include "designbase/VisualDesignHelperIntf.h"
#include "document/SlideShowUndoIntf.h"

namespace qb::test {

struct TUndoRecord {
  TObject* Object = nullptr;
  std::string Caption;
  TUpdateType Mode = utModified;
  TUndoLinkType Link = ultStandalone;
};

// Records the steps made with CreateUndo; every other operation does nothing.
class TRecordingUndo : public Implements<TInterfacedObject, ISlideShowUndo> {
  QB_CLASS(TRecordingUndo, TInterfacedObject)
 public:
  TNotifyEvent GetOnChange() override { return {}; }
  void SetOnChange(TNotifyEvent) override {}
  bool UndoAvailable() override { return !Steps.empty(); }
  bool ExecuteUndoStep() override { return false; }
  std::string UndoStepCaption() override { return Steps.empty() ? std::string() : Steps.back().Caption; }
  bool CreateUndo(const std::vector<TObject*>&, const std::string&, TUpdateType, TUndoLinkType) override { return false; }
  bool CreateUndo(TObject* UndoObject, const std::string& ACaption, TUpdateType UndoMode, TUndoLinkType Link) override {
    Steps.push_back(TUndoRecord{UndoObject, ACaption, UndoMode, Link});
    return true;
  }
  void BeginUndo(const std::string&, TUpdateType, TUndoLinkType) override {}
  void AddUndo(TObject*, bool) override {}
  void AddUndoMoveSource(TObject*) override {}
  void CancelAddUndoMoveSource() override {}
  void AddUndoMoveDest(TObject*) override {}
  void CancelUndo() override {}
  void EndUndo() override {}

  std::vector<TUndoRecord> Steps;
};

inline Ref<IBitmap32> NewCanvas(int32_t w, int32_t h, TColor32 c = 0xFF000000u) {
  Ref<IBitmap32> b(New<TBitmap32Imp>(true));
  b->SetSize(w, h);
  b->Clear(c);
  return b;
}

// A mouse event at (X, Y) of the output area (placed at the canvas's origin).
inline TVisualDesignHelperInfo MouseAt(int32_t X, int32_t Y, TShiftState Shift) {
  TVisualDesignHelperInfo i;
  i.TargetObjectX = X;
  i.TargetObjectY = Y;
  i.BackgroundX = X;
  i.BackgroundY = Y;
  i.Shift = Shift;
  return i;
}

}  // namespace qb::test
