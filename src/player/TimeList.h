#pragma once
// TTimeList: the playable objects of a slideshow with their begin and end times (ms, slideshow
// time; end = begin + duration). The player builds one after preparing a show and asks it which
// objects to initialise and activate, where the neighbouring objects begin for navigation, and
// drops objects that failed. Items are kept sorted by begin time unless a caller sorts otherwise.
#include <cstdint>

#include "core/EventLists.h"
#include "core/Interfaces.h"
#include "document/SlideShow.h"

namespace qb {

class TTimeListItem : public TObject {
  QB_CLASS(TTimeListItem, TObject)
 public:
  TTimeListItem() = default;
  TTimeListItem(ISlideShowObject* AObject, int32_t ABeginTime, int32_t AEndTime)
      : SlideShowObject(AObject), BeginTime(ABeginTime), EndTime(AEndTime) {}
  // A new item with the same object, begin and end.
  TTimeListItem* Clone() const { return New<TTimeListItem>(SlideShowObject.get(), BeginTime, EndTime); }

  Ref<ISlideShowObject> SlideShowObject;
  int32_t BeginTime = 0;
  int32_t EndTime = 0;
};

// Orders two time-list items: <0 when Left comes first.
struct ITimeListItemComparer : IInterface {
  QB_INTERFACE(ITimeListItemComparer, IInterface, "{3D4A6F0E-91B2-4C57-8E1D-6A2F0B9C7E31}")
  virtual int32_t Compare(TTimeListItem* Left, TTimeListItem* Right) = 0;
};

class TSortTimeListItemsBeginTimeUp : public Implements<TInterfacedObject, ITimeListItemComparer> {
  QB_CLASS(TSortTimeListItemsBeginTimeUp, TInterfacedObject)
 public:
  int32_t Compare(TTimeListItem* Left, TTimeListItem* Right) override {
    return Left->BeginTime < Right->BeginTime ? -1 : (Left->BeginTime > Right->BeginTime ? 1 : 0);
  }
};

class TSortTimeListItemsEndTimeUp : public Implements<TInterfacedObject, ITimeListItemComparer> {
  QB_CLASS(TSortTimeListItemsEndTimeUp, TInterfacedObject)
 public:
  int32_t Compare(TTimeListItem* Left, TTimeListItem* Right) override {
    return Left->EndTime < Right->EndTime ? -1 : (Left->EndTime > Right->EndTime ? 1 : 0);
  }
};

// By begin time, then by the depth of the object's tree path (shallower first), then by the
// path's last index.
class TSortTimeListItemsBeginTimeUpTrackUp : public Implements<TInterfacedObject, ITimeListItemComparer> {
  QB_CLASS(TSortTimeListItemsBeginTimeUpTrackUp, TInterfacedObject)
 public:
  int32_t Compare(TTimeListItem* Left, TTimeListItem* Right) override;
};

class TTimeList : public TObject {
  QB_CLASS(TTimeList, TObject)
 public:
  TTimeList();
  ~TTimeList() override;

  // Whether an object enters the list: it and every object above it are enabled, and it is
  // neither a composite picture object, nor a chapter, nor inside a collage.
  virtual bool AcceptObject(TSlideShowObject* Object);
  // The begin time of a playable object (its start time); -1 for other objects.
  virtual int32_t ObjectValue(TSlideShowObject* Object);

  // Clears the list and adds every accepted playable object of the show in tree order, then
  // sorts by begin time (stable: equal begins keep tree order).
  void BuildList(TSlideShow* SlideShow);
  // The same, sorted with Comparer when one is given.
  void BuildList(TSlideShow* SlideShow, ITimeListItemComparer* Comparer);
  // Stable sort of the items.
  void Sort(ITimeListItemComparer* Comparer);

  int32_t Count() const noexcept { return FItems->Count(); }
  TTimeListItem* Item(int32_t Index) const { return FItems->GetItem(Index); }
  TTimeListItem* operator[](int32_t Index) const { return Item(Index); }
  // Appends an item (the list owns it from now on).
  int32_t Add(TTimeListItem* AItem) { return FItems->Add(AItem); }
  void Clear() { FItems->Clear(); }

  // By identity of the object.
  int32_t IndexOf(ISlideShowObject* SlideShowObject) const;
  TTimeListItem* Find(ISlideShowObject* SlideShowObject) const;
  void RemoveObject(ISlideShowObject* SlideShowObject);

  // New non-owning object lists (the caller frees them), in list order: the objects with
  // begin <= Time < end; the objects whose item overlaps [FromTime, ToTime), with AllowLookAhead
  // also the first item beginning after ToTime when nothing was taken before it.
  TSlideShowObjectList* FindAll(int32_t Time) const;
  TSlideShowObjectList* FindAll(int32_t FromTime, int32_t ToTime, bool AllowLookAhead) const;
  // The same selections as new time lists of cloned items (the caller frees them).
  TTimeList* GetSubList(int32_t Time) const;
  TTimeList* GetSubList(int32_t FromTime, int32_t ToTime, bool AllowLookAhead) const;

  // The earliest begin after Time (at Time too with AllowEqualTime) and, among the items that
  // begin then, the smallest end. Needs the list sorted by begin time.
  bool FindFirstAfter(int32_t Time, bool AllowEqualTime, int32_t& BeginTime, int32_t& EndTime) const;
  // The latest begin before Time (at Time too with AllowEqualTime); on equal begins the later
  // item wins.
  bool FindFirstBefore(int32_t Time, bool AllowEqualTime, int32_t& BeginTime, int32_t& EndTime) const;
  // The step back from Time: the begin of the last item (in begin order, before the first one
  // beginning at or after Time) that ended before Time, else the first item's begin; then the
  // item ending first after that begin.
  bool FindFirstBefore(int32_t Time, int32_t& BeginTime, int32_t& EndTime) const;
  // The item with the smallest end after Time (ties: the first in list order). The list keeps
  // its order.
  bool FindFirstEnding(int32_t Time, int32_t& BeginTime, int32_t& EndTime) const;

 private:
  bool Overlaps(const TTimeListItem* I, int32_t FromTime, int32_t ToTime) const;
  // Indexes of the items that FindAll (range) selects.
  std::vector<int32_t> Select(int32_t FromTime, int32_t ToTime, bool AllowLookAhead) const;

  TObjectList<TTimeListItem>* FItems;  // owned, owns its items
};

}  // namespace qb
