#pragma once
// What the tree code needs of the slideshow document model: the tree path (the address of a
// node as 0-based child indices from the top level down), lists of paths, and the change call
// of slideshow objects. The document model itself builds on these.
#include <cstdint>

#include "core/ChangeNotificationAggregator.h"
#include "core/InterfaceLists.h"
#include "streams/chunked/KVFStream.h"
#include "streams/tree/IntegerListImp.h"

namespace qb {

// A tree path: an integer list whose items are the child indices from the top level down.
struct IPath : IIntegerList {
  QB_INTERFACE(IPath, IIntegerList, "{8E4FF6B9-D279-4A81-8883-47437440B8C2}")
  // A new path with the same indices.
  virtual Ref<IPath> ClonePath() = 0;
  // Stream form: the count, then every index (Int32 each), top level first.
  virtual bool SaveToStream(IKVFStream* Stream) = 0;
  // Clears the path and reads it; false when reading failed (the indices read so far stay).
  virtual bool LoadFromStream(IKVFStream* Stream) = 0;
};

class TPath : public Implements<TIntegerList, IPath, IKVFStreamable> {
  QB_CLASS(TPath, TIntegerList)
 public:
  TPath() = default;

  Ref<IPath> ClonePath() override;
  bool SaveToStream(IKVFStream* Stream) override;
  bool LoadFromStream(IKVFStream* Stream) override;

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

// 0 when A and B are the same object or hold the same indices; else, at the first differing
// index, 1 when A's is greater and -1 when it is smaller; a path that begins the other is the
// smaller one.
int32_t ComparePaths(IPath* A, IPath* B);
// Whether Other starts with the first min(Count, Path's count) indices of Path (Count < 1: all
// of Path). False for a nil Path; true for a nil Other.
bool IsPathPrefix(IPath* Path, IPath* Other, int32_t Count);
// Whether Other lies strictly below the place named by Path's first n indices (n as above).
bool IsPathBelow(IPath* Path, IPath* Other, int32_t Count);
// The indices plus 1 joined by "." ("1.2.3"); empty for nil or an empty path.
std::string PathToString(IPath* Path);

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
enum TUpdateItemMore : uint8_t {
  uimFullUpdate,
  uimDurationChanged,
  uimOffsetChanged,
  uimContentChanged,
  uimEnabledChanged,
  uimThumbnailChanged,
  uimMoveableChanged,
  uimTransparencyChanged,
  uimRotateableChanged,
  uimChildCountChanged,
  uimSizeChanged,
  uimPositionChanged,
  uimTextChanged,
  uimDontStartThumbnailThread,
  uimInvalidationRequired,
  uimUndo,
  uimNodeExpanded,
  uimClearSelection
};
using TUpdateItemMoreInfo = uint32_t;
constexpr TUpdateItemMoreInfo UpdateItemMoreSet(TUpdateItemMore Element) noexcept {
  return TUpdateItemMoreInfo{1} << Element;
}

constexpr TUpdateItemMoreInfo UpdateItemMoreSet(std::initializer_list<TUpdateItemMore> Elements) noexcept {
  TUpdateItemMoreInfo r = 0;
  for (TUpdateItemMore e : Elements) r |= UpdateItemMoreSet(e);
  return r;
}

struct IBitmap32;  // the picture interface (streams/pictures, above this library)
class TSlideShowObject;
class TSlideShowObjectList;
class TSlideShow;
class TDurationScalingInfo;

// The interface of every slideshow object (implemented by the document model). The owner list
// is reached as GetOwnerList/SetOwnerList: the name GetOwner belongs to IHasOwner, whose owner
// is an interface.
struct ISlideShowObject : IInterface {
  QB_INTERFACE(ISlideShowObject, IInterface, "{CD3CB564-24E2-4CAE-816E-C4B3FAD54919}")
  virtual TSlideShowObject* SlideShowObject() = 0;
  virtual TSlideShow* FindOwnerSlideShow() = 0;
  virtual std::string ObjectCaption() = 0;
  virtual std::string ObjectDescription() = 0;
  virtual Ref<IBitmap32> ObjectGlyphSmall32() = 0;
  virtual Ref<IBitmap32> ObjectGlyph32() = 0;
  virtual int32_t GetDuration() = 0;
  virtual TDurationScalingInfo* GetDurationScalingInfo() = 0;
  virtual void SetDuration(int32_t Value) = 0;
  virtual void SetDurationScalingInfo(TDurationScalingInfo* Value) = 0;
  virtual void SetEnabled(bool Value) = 0;
  virtual bool GetEnabled() = 0;
  virtual void SetOwnerList(TSlideShowObjectList* Value) = 0;
  virtual TSlideShowObjectList* GetOwnerList() = 0;
  virtual Ref<IPath> Path() = 0;
  virtual int32_t LastTrack() = 0;
  virtual int32_t GetItemIndex() = 0;
  virtual std::string PathString() = 0;
  virtual int32_t GetTrack() = 0;
  virtual void SetTrack(int32_t Value) = 0;
  // Tells the object's document that the object changed, so that the views update.
  virtual void Change(TUpdateItemMoreInfo More, TObject* Sender) = 0;
};

}  // namespace qb
