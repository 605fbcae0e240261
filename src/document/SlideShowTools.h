#pragma once
// One loop over slideshow objects in any container shape (the slideshow as a tree, a child
// list, a plain or typed interface list, a single object), flat or with every descendant in
// pre-order; and the small tree tools that editing, undo, views and sorting share.
#include <cstdint>
#include <string>

#include "core/InterfaceLists.h"
#include "document/SlideShow.h"

namespace qb {

// The non-owning list of slideshow objects handed around by editor code.
using ISimpleSlideShowObjectList = IInterfaceList<ISlideShowObject>;
inline Ref<ISimpleSlideShowObjectList> NewSimpleSlideShowObjectList() { return NewInterfaceList<ISlideShowObject>(); }

enum TSlideShowEnumeratorMode : uint8_t {
  ssemFlat,          // only the items themselves
  ssemWithChildren,  // each item followed by everything below it, in pre-order
};

using ISlideShowObjectEnumerator = IListEnumerator<ISlideShowObject>;

struct ISlideShowEnumerable : IInterface {
  QB_INTERFACE(ISlideShowEnumerable, IInterface, "{6C0D61A4-7F13-4F0B-9A3E-2B8E5D7C41A9}")
  // Chosen by what the container answers; nil for anything that holds no slideshow objects.
  virtual Ref<ISlideShowObjectEnumerator> GetEnumerator() = 0;
};

// The enumerable over List (a typed slideshow-object list, a tree-item list, a tree, a plain
// interface list or one slideshow object).
Ref<ISlideShowEnumerable> CreateSlideShowEnumerator(IInterface* List, TSlideShowEnumeratorMode Mode);

// ---- neighbours, containment, chapters ----

// The nearest enabled object after (before) Object in its list on the same track; nil for nil,
// an object in no list, or when there is none.
TSlideShowObject* GetNextSameTrackObject(TSlideShowObject* Object);
TSlideShowObject* GetPriorSameTrackObject(TSlideShowObject* Object);
// True for the same object; else true when both are in the same slideshow tree and Object lies
// anywhere below Container.
bool IsSameOrInside(ISlideShowObject* Object, ISlideShowObject* Container);
bool IsChildOfAnyIn(ISlideShowObject* Object, ISimpleSlideShowObjectList* List);
// The object is a chapter or holds one at any depth.
bool ContainsChapter(ISlideShowObject* Object);
bool AnyContainsChapter(ISimpleSlideShowObjectList* List);
// Takes the chapters out of List (and every collection out of the child lists below the other
// entries), last to first, appending them to Removed when given. True when a chapter was taken
// out of List itself.
bool ExtractChapters(ISimpleSlideShowObjectList* List, ISimpleSlideShowObjectList* Removed = nullptr);

// ---- composites ----

Ref<ISlideShowObject> GetCompositeOwner(ISlideShowObject* Object);
Ref<ISlideShowObject> GetCompositeOwnerOrSelf(ISlideShowObject* Object);
Ref<ISlideShowObject> GetCommonCompositeOwner(ISlideShowObject* A, ISlideShowObject* B);
Ref<ISimpleSlideShowObjectList> GetComponentList(ISlideShowObject* Object);
Ref<ISimpleSlideShowObjectList> GetCompositeComponentsOrSelf(ISlideShowObject* Object);

// The collage that Object lies in at any depth, or nil.
Ref<ICollage> GetOwningCollage(ISlideShowObject* Object);

// The object at Path below List: the first index selects the entry of List (nil when outside
// the list), the rest is looked up below it. Nil for a nil or empty path.
Ref<ISlideShowObject> GetSlideShowObjectByPath(ISimpleSlideShowObjectList* List, IPath* Path);

// Quicksort of Items[L..R]. Objects that change places exchange tracks and internal offsets,
// so each position keeps the track and offset it had.
void SortObjects(std::vector<TSlideShowObject*>& Items, int32_t L, int32_t R, const TSlideShowObjectCompare& Comparer);

// The quoted captions of the registered object kinds that support IID (and not ExcludedIID
// unless it is the null GUID), joined by Separator, in the registry's order.
std::string GetSupportingClassCaptions(const Guid& IID, const std::string& Separator, const std::string& Quote);
std::string GetSupportingClassCaptionsEx(const Guid& IID, const Guid& ExcludedIID, const std::string& Separator,
                                         const std::string& Quote);

}  // namespace qb
