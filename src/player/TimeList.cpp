/*
 * Flattens a slideshow's object tree into timed items and answers time queries over them.
 * BuildList filters the objects, gives each accepted one its begin and end, and leaves the order
 * to Sort. The range forms of FindAll and GetSubList both go through Select, so they pick the same
 * items. Queries scan linearly in the present order; several of them stop early or take the first
 * match, and so rely on ascending begin times.
 */
#include "player/TimeList.h"

#include <algorithm>

#include "document/PlayableSlideShowObject.h"
#include "document/SlideShowTools.h"
#include "playerapi/PictureObjectIntf.h"

namespace qb {

// A missing object or path counts as depth 0 and so comes first among equal begins. At equal depth
// only the last index counts: paths 2/5 and 3/5 compare as 0, and the stable sort then keeps their
// earlier order.
int32_t TSortTimeListItemsBeginTimeUpTrackUp::Compare(TTimeListItem* Left, TTimeListItem* Right) {
  if (Left->BeginTime != Right->BeginTime) return Left->BeginTime < Right->BeginTime ? -1 : 1;
  Ref<IPath> a = Left->SlideShowObject ? Left->SlideShowObject->Path() : nullptr;
  Ref<IPath> b = Right->SlideShowObject ? Right->SlideShowObject->Path() : nullptr;
  const int32_t depthA = a ? a->Count() : 0;
  const int32_t depthB = b ? b->Count() : 0;
  if (depthA != depthB) return depthA < depthB ? -1 : 1;
  const int32_t lastA = depthA > 0 ? a->GetItem(depthA - 1) : 0;
  const int32_t lastB = depthB > 0 ? b->GetItem(depthB - 1) : 0;
  return lastA < lastB ? -1 : (lastA > lastB ? 1 : 0);
}

TTimeList::TTimeList() : FItems(New<TObjectList<TTimeListItem>>(true)) {}

TTimeList::~TTimeList() { FItems->Free(); }

bool TTimeList::AcceptObject(TSlideShowObject* Object) {
  if (!Object) return false;
  // The walk starts at the object itself, so one disabled ancestor keeps its whole subtree out of
  // the list.
  for (TSlideShowObject* o = Object; o; o = o->GetParent())
    if (!o->GetEnabled()) return false;
  IInterface* intf = Object->AsIInterface();
  if (Query<IPictureObject>(intf) || Query<IChapter>(intf)) return false;
  return !GetOwningCollage(Object);
}

int32_t TTimeList::ObjectValue(TSlideShowObject* Object) {
  if (Ref<IPlayable> p = Query<IPlayable>(Object->AsIInterface())) return p->GetStartTime();
  return -1;
}

void TTimeList::BuildList(TSlideShow* SlideShow) {
  Ref<ITimeListItemComparer> byBegin(New<TSortTimeListItemsBeginTimeUp>());
  BuildList(SlideShow, byBegin.get());
}

void TTimeList::BuildList(TSlideShow* SlideShow, ITimeListItemComparer* Comparer) {
  Clear();
  // The list is already cleared here, so a null show leaves it empty instead of stale.
  if (!SlideShow) return;
  for (TSlideShowObject* o = SlideShow->GetNextSlideShowObject(nullptr); o; o = SlideShow->GetNextSlideShowObject(o)) {
    // Testing for IPlayable here keeps the -1 that ObjectValue gives other objects from entering
    // the list as a begin time.
    if (!AcceptObject(o) || !Query<IPlayable>(o->AsIInterface())) continue;
    const int32_t begin = ObjectValue(o);
    Add(New<TTimeListItem>(static_cast<ISlideShowObject*>(o), begin, begin + o->GetDuration()));
  }
  if (Comparer) Sort(Comparer);
}

// Comparer must not be null and must order consistently, since std::stable_sort needs a strict
// weak ordering.
void TTimeList::Sort(ITimeListItemComparer* Comparer) {
  // Between the Clear and the re-adding below, this copy holds the only pointers to the items.
  std::vector<TTimeListItem*> items(FItems->begin(), FItems->end());
  std::stable_sort(items.begin(), items.end(),
                   [Comparer](TTimeListItem* a, TTimeListItem* b) { return Comparer->Compare(a, b) < 0; });
  // Put the sorted order back without freeing anything (linear: a show may hold many objects).
  FItems->SetOwnsObjects(false);
  FItems->Clear();
  FItems->SetOwnsObjects(true);
  for (TTimeListItem* item : items) FItems->Add(item);
}

int32_t TTimeList::IndexOf(ISlideShowObject* SlideShowObject) const {
  if (!SlideShowObject) return -1;
  for (int32_t i = 0; i < Count(); ++i)
    if (Item(i)->SlideShowObject.get() == SlideShowObject) return i;
  return -1;
}

TTimeListItem* TTimeList::Find(ISlideShowObject* SlideShowObject) const {
  const int32_t i = IndexOf(SlideShowObject);
  return i >= 0 ? Item(i) : nullptr;
}

void TTimeList::RemoveObject(ISlideShowObject* SlideShowObject) {
  const int32_t i = IndexOf(SlideShowObject);
  if (i >= 0) FItems->Delete(i);
}

// The three tests are: begins inside, spans the whole range, ends inside. For the range 1000 to
// 2000, an item 500-1000 and an item 2000-3000 both stay out, while 500-2500 is taken by the
// second test. When FromTime equals ToTime only that second test can hold, and it also accepts an
// item ending exactly then.
bool TTimeList::Overlaps(const TTimeListItem* I, int32_t FromTime, int32_t ToTime) const {
  return (FromTime <= I->BeginTime && I->BeginTime < ToTime) || (I->BeginTime <= FromTime && I->EndTime >= ToTime) ||
         (FromTime < I->EndTime && I->EndTime <= ToTime);
}

// With items 0-1000 and 5000-6000, the range 2000 to 3000 selects nothing, or index 1 with
// AllowLookAhead.
std::vector<int32_t> TTimeList::Select(int32_t FromTime, int32_t ToTime, bool AllowLookAhead) const {
  std::vector<int32_t> taken;
  bool lookedAhead = false;
  for (int32_t i = 0; i < Count(); ++i) {
    const TTimeListItem* it = Item(i);
    if (Overlaps(it, FromTime, ToTime)) {
      taken.push_back(i);
    } else if (AllowLookAhead && !lookedAhead && taken.empty() && it->BeginTime > ToTime) {
      taken.push_back(i);
      lookedAhead = true;
    }
  }
  return taken;
}

namespace {
TSlideShowObjectList* NewObjectList() { return New<TSlideShowObjectList>(nullptr, false); }
}  // namespace

TSlideShowObjectList* TTimeList::FindAll(int32_t Time) const {
  TSlideShowObjectList* l = NewObjectList();
  for (int32_t i = 0; i < Count(); ++i) {
    const TTimeListItem* it = Item(i);
    // The end is exclusive, so of two back-to-back items only the second is found at the moment
    // they meet.
    if (it->BeginTime <= Time && Time < it->EndTime) l->Add(it->SlideShowObject->SlideShowObject());
  }
  return l;
}

TSlideShowObjectList* TTimeList::FindAll(int32_t FromTime, int32_t ToTime, bool AllowLookAhead) const {
  TSlideShowObjectList* l = NewObjectList();
  for (int32_t i : Select(FromTime, ToTime, AllowLookAhead)) l->Add(Item(i)->SlideShowObject->SlideShowObject());
  return l;
}

TTimeList* TTimeList::GetSubList(int32_t Time) const {
  TTimeList* l = New<TTimeList>();
  for (int32_t i = 0; i < Count(); ++i) {
    const TTimeListItem* it = Item(i);
    // The sublist owns its items too, so it needs clones: a shared item would be freed twice.
    if (it->BeginTime <= Time && Time < it->EndTime) l->Add(it->Clone());
  }
  return l;
}

TTimeList* TTimeList::GetSubList(int32_t FromTime, int32_t ToTime, bool AllowLookAhead) const {
  TTimeList* l = New<TTimeList>();
  for (int32_t i : Select(FromTime, ToTime, AllowLookAhead)) l->Add(Item(i)->Clone());
  return l;
}

// With items 1000-4000, 1000-3000 and 2000-2500, Time 500 gives 1000 and 3000; the item at 2000
// ends the scan.
bool TTimeList::FindFirstAfter(int32_t Time, bool AllowEqualTime, int32_t& BeginTime, int32_t& EndTime) const {
  BeginTime = -1;
  EndTime = -1;
  bool found = false;
  for (int32_t i = 0; i < Count(); ++i) {
    const TTimeListItem* it = Item(i);
    if (it->BeginTime < Time || (it->BeginTime == Time && !AllowEqualTime)) continue;
    if (!found) {
      BeginTime = it->BeginTime;
      EndTime = it->EndTime;
      found = true;
    } else if (it->BeginTime == BeginTime) {
      EndTime = std::min(EndTime, it->EndTime);
    } else {
      break;
    }
  }
  return found;
}

bool TTimeList::FindFirstBefore(int32_t Time, bool AllowEqualTime, int32_t& BeginTime, int32_t& EndTime) const {
  BeginTime = -1;
  EndTime = -1;
  bool found = false;
  for (int32_t i = 0; i < Count(); ++i) {
    const TTimeListItem* it = Item(i);
    if (it->BeginTime > Time || (it->BeginTime == Time && !AllowEqualTime)) continue;
    // Comparing begins makes this scan independent of the list's order.
    if (!found || it->BeginTime >= BeginTime) {
      BeginTime = it->BeginTime;
      EndTime = it->EndTime;
      found = true;
    }
  }
  return BeginTime >= 0 && EndTime >= 0;
}

// With items 0-1000, 1000-2000 and 2000-3000, Time 2500 makes 1000 the candidate and yields
// 1000-2000. At Time 2000 the second item has not ended before Time, so the candidate is 0 and the
// result 0-1000.
bool TTimeList::FindFirstBefore(int32_t Time, int32_t& BeginTime, int32_t& EndTime) const {
  BeginTime = -1;
  EndTime = -1;
  if (Count() == 0) return false;
  int32_t candidate = -1;
  bool haveCandidate = false;
  for (int32_t i = 0; i < Count(); ++i) {
    const TTimeListItem* it = Item(i);
    if (it->BeginTime >= Time) break;
    if (it->EndTime < Time) {
      candidate = it->BeginTime;
      haveCandidate = true;
    }
  }
  if (!haveCandidate) candidate = Item(0)->BeginTime;
  return FindFirstEnding(candidate, BeginTime, EndTime);
}

bool TTimeList::FindFirstEnding(int32_t Time, int32_t& BeginTime, int32_t& EndTime) const {
  BeginTime = -1;
  EndTime = -1;
  const TTimeListItem* best = nullptr;
  for (int32_t i = 0; i < Count(); ++i) {
    const TTimeListItem* it = Item(i);
    // Ends need not rise along with begins, so the whole list is scanned.
    if (it->EndTime > Time && (!best || it->EndTime < best->EndTime)) best = it;
  }
  if (!best) return false;
  BeginTime = best->BeginTime;
  EndTime = best->EndTime;
  return true;
}

}  // namespace qb
