#pragma once
// What the tree code needs of the slideshow document model: the tree path (the address of a
// node as 0-based child indices from the top level down), lists of paths, and the change call
// of slideshow objects. The document model itself builds on these.
#include <cstdint>

#include "core/ChangeNotificationAggregator.h"
#include "core/InterfaceLists.h"
#include "streams/tree/IntegerListImp.h"

namespace qb {

// A tree path: an integer list whose items are the child indices from the top level down.
struct IPath : IIntegerList {
  QB_INTERFACE(IPath, IIntegerList, "{8E4FF6B9-D279-4A81-8883-47437440B8C2}")
  // A new path with the same indices.
  virtual Ref<IPath> ClonePath() = 0;
};

class TPath : public Implements<TIntegerList, IPath> {
  QB_CLASS(TPath, TIntegerList)
 public:
  TPath() = default;

  Ref<IPath> ClonePath() override;

  // The integer-list operations, answered through the path interface as well.
  int32_t Add(int32_t Value) override { return TIntegerList::Add(Value); }
  void Insert(int32_t Index, int32_t Value) override { TIntegerList::Insert(Index, Value); }
  int32_t IndexOf(int32_t Value) override { return TIntegerList::IndexOf(Value); }
  int32_t GetItem(int32_t Index) override { return TIntegerList::GetItem(Index); }
  void SetItem(int32_t Index, int32_t Value) override { TIntegerList::SetItem(Index, Value); }
  void AddValues(int32_t FromValue, int32_t ToValue, int32_t Step) override {
    TIntegerList::AddValues(FromValue, ToValue, Step);
  }
  int32_t Count() override { return TIntegerList::Count(); }
  void Clear() override { TIntegerList::Clear(); }
  void Delete(int32_t Index) override { TIntegerList::Delete(Index); }
  int32_t Remove(int32_t Value) override { return TIntegerList::Remove(Value); }
  Ref<IIntegerList> Clone() override { return TIntegerList::Clone(); }
  void Assign(IIntegerList* Src) override { TIntegerList::Assign(Src); }
  void Sort() override { TIntegerList::Sort(); }
  int32_t Average() override { return TIntegerList::Average(); }
  void SetCapacity(int32_t NewCapacity) override { TIntegerList::SetCapacity(NewCapacity); }
  int32_t GetCapacity() override { return TIntegerList::GetCapacity(); }
};

// A new path holding Indices in order.
Ref<IPath> NewPath(std::initializer_list<int32_t> Indices = {});

// A list of paths; adds no operation of its own.
struct IPathList : IInterfaceList<IPath> {
  QB_INTERFACE(IPathList, IInterfaceList<IPath>, "{61194C85-88B5-40F3-8CBA-F5EF9EC7BF23}")
};

class TPathList : public detail::TListAs<IPath, TInterfaceList<IPath>, IPathList> {
  QB_CLASS(TPathList, TInterfaceList<IPath>)
};

Ref<IPathList> NewPathList();

// ---- the change call of slideshow objects ----

// What changed about an object; a set stored in 32 bits, element n being bit n.
enum TUpdateItemMore : uint8_t { uimFullUpdate = 0 };
using TUpdateItemMoreInfo = uint32_t;
constexpr TUpdateItemMoreInfo UpdateItemMoreSet(TUpdateItemMore Element) noexcept {
  return TUpdateItemMoreInfo{1} << Element;
}

// The interface of every slideshow object (the document model supplies the rest of it).
struct ISlideShowObject : IInterface {
  QB_INTERFACE(ISlideShowObject, IInterface, "{CD3CB564-24E2-4CAE-816E-C4B3FAD54919}")
  // Tells the object's document that the object changed, so that the views update.
  virtual void Change(TUpdateItemMoreInfo More, TObject* Sender) = 0;
};

}  // namespace qb
