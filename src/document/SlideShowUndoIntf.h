#pragma once
// ISlideShowUndo: the undo recording of the slideshow an object belongs to, reached through the
// object itself, so that code holding only an object (the layout designer, property pages) can
// record undo steps.
//
// Recording: BeginUndo, any number of AddUndo (or, for a move, AddUndoMoveSource before the
// object moves and AddUndoMoveDest after it, or CancelAddUndoMoveSource), then EndUndo, or
// CancelUndo to throw the step away. CreateUndo records a whole step in one call.
#include <cstdint>
#include <string>
#include <vector>

#include "core/EventLists.h"
#include "core/Interfaces.h"
#include "core/ObjectModel.h"
#include "document/UpdateList.h"

namespace qb {

// How a step is linked to its neighbours; linked steps are undone together.
enum TUndoLinkType : uint8_t { ultStandalone, ultLinkToPrevious, ultLinkToNext, ultLinkedToBoth };

struct ISlideShowUndo : IInterface {
  QB_INTERFACE(ISlideShowUndo, IInterface, "{A36390A8-A747-4FBA-8FEF-43C16A1AD499}")
  virtual TNotifyEvent GetOnChange() = 0;
  virtual void SetOnChange(TNotifyEvent Value) = 0;
  virtual bool UndoAvailable() = 0;
  virtual bool ExecuteUndoStep() = 0;
  virtual std::string UndoStepCaption() = 0;
  virtual bool CreateUndo(const std::vector<TObject*>& UndoObjects, const std::string& ACaption, TUpdateType UndoMode,
                          TUndoLinkType Link) = 0;
  virtual bool CreateUndo(TObject* UndoObject, const std::string& ACaption, TUpdateType UndoMode,
                          TUndoLinkType Link) = 0;
  virtual void BeginUndo(const std::string& Caption, TUpdateType UndoMode, TUndoLinkType Link) = 0;
  virtual void AddUndo(TObject* UndoObject, bool Recursive) = 0;
  virtual void AddUndoMoveSource(TObject* UndoObject) = 0;
  virtual void CancelAddUndoMoveSource() = 0;
  virtual void AddUndoMoveDest(TObject* UndoObject) = 0;
  virtual void CancelUndo() = 0;
  virtual void EndUndo() = 0;
};

}  // namespace qb
