#pragma once
// The query interfaces of the slideshow tree's views, through which a view controller reads
// what its view shows: the selection, the focused node and the expanded state.
#include <cstdint>

#include "document/SlideShowTools.h"
#include "editor/EditorIntf.h"

namespace qb {

struct ISlideShowObject;
struct IKVFStream;

struct IFocusedNodeProvider : IInterface {
  QB_INTERFACE(IFocusedNodeProvider, IInterface, "{EBA977D0-E23F-4A69-B97D-7FE19E12A4F2}")
  virtual Ref<ISlideShowObject> FocusedNode() = 0;
};

struct ISlideShowTreeControlSelection : IInterface {
  QB_INTERFACE(ISlideShowTreeControlSelection, IInterface, "{0DF35370-4B44-49C8-AD27-2730B4FB1082}")
  virtual Ref<ISlideShowObject> GetFirstSelected() = 0;
  virtual Ref<ISlideShowObject> GetLastSelected() = 0;
  virtual Ref<ISlideShowObject> GetNextSelected(ISlideShowObject* Object) = 0;
  virtual Ref<ISimpleSlideShowObjectList> GetSortedSelection() = 0;
  virtual Ref<ISimpleSlideShowObjectList> GetSortedSelectionWithoutChildren() = 0;
  virtual bool IsSlideShowObjectSelected(ISlideShowObject* Object) = 0;
  virtual int32_t SelectedCount() = 0;
};
static_assert(ISlideShowTreeControlSelection::IID == IID_ISlideShowTreeControlSelection);

struct IExpandedQuery : IInterface {
  QB_INTERFACE(IExpandedQuery, IInterface, "{C687ACC6-8DF3-4548-AC92-5422BE8C72F3}")
  virtual bool GetExpanded(ISlideShowObject* Object) = 0;
};

// The state of a tree view (scroll offsets) inside the layout stream of its frame.
struct ITreeViewState : IInterface {
  QB_INTERFACE(ITreeViewState, IInterface, "{1064B0F4-77A9-4EEC-B3AC-081E525D98E5}")
  virtual bool SaveState(IKVFStream* Stream) = 0;
  virtual bool LoadState(IKVFStream* Stream) = 0;
};

}  // namespace qb
