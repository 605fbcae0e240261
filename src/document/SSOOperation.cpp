/*
 * Moves, copies, pastes and deletes slideshow objects while looking after the time gaps between
 * neighbours. TSSOOperation packs its arguments for TSSOOperationMoveObjects, which moves the list
 * as one block or cuts it into runs of same-track neighbours and gives each run to a
 * TSSOOperationMoveObjects_Sibling. That class measures times and picks a numbered row, inserts
 * clones, deletes the sources, and finally writes the offsets it worked out. The measuring has to
 * come first, because insertion and deletion change the times it reads. An undo link type is
 * handed along so that later steps tie to the first.
 */
#include "document/SSOOperation.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/ScopeGuard.h"
#include "core/TextHelpers.h"
#include "document/PlayableSlideShowObject.h"
#include "document/SlideShowTools.h"
#include "document/SlideShowUndo.h"

namespace qb {

namespace {

// The Ref keeps an object usable while raw pointers to it are still in use, for instance after it
// has left its list. Null gives an empty Ref.
Ref<ISlideShowObject> Hold(TSlideShowObject* Obj) {
  return Obj ? Ref<ISlideShowObject>(static_cast<ISlideShowObject*>(Obj)) : Ref<ISlideShowObject>();
}

// Null answers false, so callers may pass a target or parent without checking it.
template <class I>
bool Is(TSlideShowObject* Obj) {
  return Obj && Query<I>(Obj->AsIInterface());
}
bool IsCollection(TSlideShowObject* Obj) { return Is<ICollection>(Obj); }
bool IsChapter(TSlideShowObject* Obj) { return Is<IChapter>(Obj); }
bool IsCollage(TSlideShowObject* Obj) { return Is<ICollage>(Obj); }

// Null comes back for no object and for an object that is not a collection, and callers must also
// expect it from a collection that has no list yet.
TSlideShowObjectList* ChildListOf(TSlideShowObject* Obj) {
  Ref<ICollection> c = Obj ? Query<ICollection>(Obj->AsIInterface()) : nullptr;
  return c ? c->Collection() : nullptr;
}

int32_t FastIndexInList(TSlideShowObjectList* List, TSlideShowObject* Obj);

int32_t IndexInList(TSlideShowObject* Obj) { return FastIndexInList(Obj ? Obj->GetOwnerList() : nullptr, Obj); }

// Obj lies at or below Container in the same tree.
bool Inside(TSlideShowObject* Obj, TSlideShowObject* Container) {
  for (TSlideShowObject* o = Obj; o; o = o->GetParent())
    if (o == Container) return true;
  return false;
}

// The cached offsets of the object's list and of every list above it are computed afresh.
void InvalidateTimesUpTo(TSlideShowObject* Obj) {
  for (TSlideShowObject* o = Obj; o; o = o->GetParent()) {
    TSlideShowObjectList* l = o->GetOwnerList();
    if (!l) break;
    // The start of an object depends on those before it in its list. For an object at index 2,
    // entries 0, 1 and 2 are invalidated, then the same is done for its parent one level up. Later
    // entries are left alone.
    const int32_t at = FastIndexInList(l, o);
    for (int32_t i = 0; i <= at; ++i)
      if (Ref<IPlayable> p = Query<IPlayable>(l->GetSlideShowObject(i)->AsIInterface())) p->InvalidateOffSetTime();
  }
}

// The objects at and below Obj, each before its children.
void PreOrder(TSlideShowObject* Obj, std::vector<TSlideShowObject*>& Out) {
  Out.push_back(Obj);
  if (TSlideShowObjectList* c = ChildListOf(Obj))
    for (int32_t i = 0; i < c->Count(); ++i) PreOrder(c->GetSlideShowObject(i), Out);
}

// The object's index in its owner list, from its item index when that is right (it is kept
// for every object of an owning list), else by a search.
int32_t FastIndexInList(TSlideShowObjectList* List, TSlideShowObject* Obj) {
  if (!List || !Obj) return -1;
  if (Obj->GetOwnerList() == List) {
    // The item index is believed only after the list confirms it; otherwise the slower search
    // decides.
    const int32_t i = Obj->GetItemIndex();
    if (List->GetSlideShowObject(i) == Obj) return i;
  }
  return List->IndexOf(Obj);
}

constexpr TUpdateItemMoreInfo kDeletedMore = UpdateItemMoreSet({uimFullUpdate, uimDontStartThumbnailThread});

}  // namespace

// The GUIDs of a document while copies arrive in it one after another. After each arrival the
// document's GUIDs are as InitGUIDs of the receiving list leaves them: of objects with equal
// GUIDs, in tree order, every one but the last gets a new GUID. The first arrival runs
// InitGUIDs itself, which leaves every GUID of the document unique, and indexes the result;
// from then on only the arriving subtree can bring a GUID twice, so each arrival costs its own
// subtree instead of a walk and a sort of the whole document. Valid while nothing but
// arrivals changes the document (the insert phase of one group).
class TArrivalGUIDs {
 public:
  // Obj must already be in List, because the owner show, the tree walk and the paths are all read
  // from its place there.
  void Arrived(TSlideShowObjectList* List, TSlideShowObject* Obj) {
    TSlideShow* show = List ? List->FindOwnerSlideShow() : nullptr;
    if (!show) return;
    // The first arrival, or one in another show, takes the full path: clean up the whole document,
    // then index it.
    if (show != FShow) {
      List->InitGUIDs();
      FShow = show;
      FObjects.clear();
      for (TSlideShowObject* o = show->GetNextSlideShowObject(nullptr); o; o = show->GetNextSlideShowObject(o))
        FObjects[o->GetGUID()] = o;
      return;
    }
    std::vector<TSlideShowObject*> arrived;
    PreOrder(Obj, arrived);
    // The arrivals of each GUID in tree order; the GUIDs in ascending order, as InitGUIDs
    // visits them.
    std::vector<std::pair<Guid, std::vector<TSlideShowObject*>>> groups;
    std::unordered_map<Guid, std::size_t, GuidHash> groupOf;
    for (TSlideShowObject* o : arrived) {
      // groupOf gives the place of a GUID in groups. Since the subtree is walked in tree order,
      // the members of a group are in tree order too.
      auto [it, isNew] = groupOf.try_emplace(o->GetGUID(), groups.size());
      if (isNew) groups.emplace_back(o->GetGUID(), std::vector<TSlideShowObject*>());
      groups[it->second].second.push_back(o);
    }
    std::sort(groups.begin(), groups.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
    Ref<IPath> arrivedPath;
    for (auto& [guid, members] : groups) {
      auto known = FObjects.find(guid);
      if (known != FObjects.end()) {
        // The object that had the GUID lies before or after the arrived subtree in tree order.
        if (!arrivedPath) arrivedPath = Obj->Path();
        TSlideShowObject* before = known->second;
        // The position decides who keeps the GUID. If an old object with GUID G lies before the
        // copy, the members are {old, copy}, so the old one gets a new GUID and the copy keeps G.
        // If it lies after the copy, the copy is the one renamed.
        if (ComparePaths(before->Path().get(), arrivedPath.get()) < 0) members.insert(members.begin(), before);
        else members.push_back(before);
      }
      for (std::size_t i = 0; i + 1 < members.size(); ++i) {
        members[i]->SetGUID(CreateGUID());
        // The index must learn the new GUID as well, or a later arrival would be checked against
        // outdated entries.
        FObjects[members[i]->GetGUID()] = members[i];
      }
      FObjects[guid] = members.back();
    }
  }

 private:
  // The show that FObjects describes; null until the first arrival.
  TSlideShow* FShow = nullptr;
  // Plain pointers without ownership. They hold good during the insert phase only, so
  // InsertMoveList creates a new index for each run and drops it before the sources are deleted.
  std::unordered_map<Guid, TSlideShowObject*, GuidHash> FObjects;
};

// ---- time routines ----

int32_t GetInternalOffset(TSlideShowObject* Object) {
  // The answer -1 for null or for something not playable differs from 0, so such an object never
  // passes the tests for "connected", which ask for an offset of exactly 0.
  Ref<IPlayable> p = Object ? Query<IPlayable>(Object->AsIInterface()) : nullptr;
  return p ? p->GetInternalOffsetTime() : -1;
}

// Null, an object in no list and an object that is not playable all give 0. The handlers count on
// this, since they compute with neighbours that may not exist. The caches are dropped on each
// call, so the answer reflects offsets written a moment ago.
int32_t GetRecalculatedStartTime(TSlideShowObject* Object) {
  if (!Object || !Object->GetOwnerList()) return 0;
  Ref<IPlayable> p = Query<IPlayable>(Object->AsIInterface());
  if (!p) return 0;
  InvalidateTimesUpTo(Object);
  return p->CalcStartTime();
}

int32_t GetRecalculatedEndTime(TSlideShowObject* Object) {
  if (!Object || !Object->GetOwnerList()) return 0;
  return Object->GetDuration() + GetRecalculatedStartTime(Object);
}

bool SetInternalOffsetWithUndo(TSlideShow* SlideShow, TSlideShowObject* Object, int32_t Value, TUndoLinkType& Link,
                               bool bUndo, bool bUpdate) {
  if (!Object || !Object->GetOwnerList()) return false;
  Ref<IPlayable> p = Query<IPlayable>(Object->AsIInterface());
  if (!p) return false;
  // The computed gaps can be negative when a block is longer than the space it goes into. With a
  // follower at 5000, a target time of 3000 and a span of 4000, the gap is -2000 and the follower
  // gets 0, which pushes it back.
  if (Value < 0) Value = 0;
  // Compared after the clamping, so an unchanged offset leaves no undo step and no update behind
  // and still counts as success.
  if (Value == p->GetInternalOffsetTime()) return true;
  if (bUpdate && SlideShow)
    SlideShow->Updates().Add(nullptr, Object, utModified,
                             UpdateItemMoreSet({uimOffsetChanged, uimDontStartThumbnailThread}));
  TSlideShowUndoList* undo = bUndo && SlideShow ? SlideShow->Undo() : nullptr;
  if (undo) {
    undo->BeginUndo("", utModified, Link);
    // The object is recorded before its offset changes, as undo needs the old state.
    undo->AddUndo(Object, true);
  }
  auto endUndo = Finally([&] {
    if (!undo) return;
    undo->EndUndo();
    // Link belongs to the caller: once a standalone step has been recorded, the caller's next step
    // ties to it.
    if (Link == ultStandalone) Link = ultLinkToPrevious;
  });
  p->InvalidateOffSetTime();
  p->SetInternalOffsetTime(Value);
  return true;
}

TSlideShowObject* GetFirstInTrack(TSlideShowObject* Object) {
  TSlideShowObject* r = Object;
  while (TSlideShowObject* p = GetPriorSameTrackObject(r)) r = p;
  return r;
}

TSlideShowObject* GetLastInTrack(TSlideShowObject* Object) {
  TSlideShowObject* r = Object;
  while (TSlideShowObject* n = GetNextSameTrackObject(r)) r = n;
  return r;
}

TSlideShowObject* GetParentSlideShowObjectEx(TSlideShowObject* Object) { return Object ? Object->GetParent() : nullptr; }

// Finds what follows X in time. This is the next object on its track or, if X is the child that
// ends last, the next sibling of the closest ancestor that has one. Null means that nothing
// directly depends on the end of X.
TSlideShowObject* GetNextObjectInTime(TSlideShowObject* X, TSlideShowObject* Target, int32_t Track) {
  if (!X || !X->GetOwnerList()) return nullptr;
  if (TSlideShowObject* n = GetNextSameTrackObject(X)) return n;
  TSlideShowObject* parent = X->GetParent();
  if (!parent) return nullptr;
  // Another child that ends as late or later decides when the parent's follower starts.
  const int32_t end = GetRecalculatedEndTime(X);
  TSlideShowObjectList* siblings = X->GetOwnerList();
  for (int32_t i = 0; i < siblings->Count(); ++i) {
    TSlideShowObject* s = siblings->GetSlideShowObject(i);
    // A tie counts as well: if another child ends at the same moment, removing X would not make
    // the parent end earlier.
    if (s != X && GetRecalculatedEndTime(s) >= end) return nullptr;
  }
  TSlideShowObject* result = nullptr;
  // Climbs until an ancestor has a next sibling. A list without an owner object is the top, and
  // there the search ends with null.
  for (TSlideShowObject* cur = parent; cur;) {
    if (TSlideShowObject* next = cur->GetNextSibling()) {
      // An ancestor's sibling on another track does not start after that ancestor, so it is no
      // follower.
      if (next->GetTrack() != cur->GetTrack()) return nullptr;
      result = next;
      break;
    }
    TSlideShowObjectList* l = cur->GetOwnerList();
    if (!l || !l->OwnerObject()) break;
    cur = l->OwnerObject();
  }
  // A follower found higher up that sits directly in Target on the target track is not reported to
  // the caller.
  if (result && Target && result->GetParent() == Target && result->GetTrack() == Track) return nullptr;
  return result;
}

// ---- one group ----

TSSOOperationMoveObjects_Sibling::TSSOOperationMoveObjects_Sibling(const TSSOOperationParams& Params,
                                                                   const std::vector<TSlideShowObject*>& MoveList,
                                                                   TSlideShowObjectList* ResultList, TUndoLinkType Link)
    : eUndoLinkType(Link), P(Params), FMoveList(MoveList), FResults(ResultList) {
  // The sources are held for the lifetime of the operation, because they are still referred to
  // after do_Delete has taken them out of their lists.
  for (TSlideShowObject* o : FMoveList) FHolds.push_back(Hold(o));
  // A target time of 0 is replaced by the start of the target object.
  if (P.iTargetTime == 0 && P.Target()) P.iTargetTime = GetRecalculatedStartTime(P.Target());
}

// C is the position of the bit. StateMoveList first sets a condition and later withdraws it, so
// clearing has to work as well as setting.
void TSSOOperationMoveObjects_Sibling::SetMlc(TMoveListCondition C, bool On) noexcept {
  if (On) moParams.mlConditions = static_cast<TMoveListConditions>(moParams.mlConditions | (1u << C));
  else moParams.mlConditions = static_cast<TMoveListConditions>(moParams.mlConditions & ~(1u << C));
}

TSlideShowObject* TSSOOperationMoveObjects_Sibling::TargetAt(int32_t Index) const {
  return SlideShowObjectListTarget ? SlideShowObjectListTarget->GetSlideShowObject(Index) : nullptr;
}

// A move is carried out as insertion of clones followed by deletion of the sources. True also
// covers the case where there was nothing to move; false comes from a failed insert or delete, and
// then no offsets are written.
bool TSSOOperationMoveObjects_Sibling::Action() {
  do_PrepareFinish(true);
  if (NothingToMove()) return true;
  // Insertion comes first: the target index was given for a list that still contains the sources,
  // and the clones are taken from them.
  if (do_Insert() && do_Delete()) {
    do_PrepareFinish(false);
    return true;
  }
  return false;
}

bool TSSOOperationMoveObjects_Sibling::NothingToMove() {
  // An operation on the base skips all the tests below.
  if (P.bBaseOperation) return false;
  // With offsets forced to 0, dropping a run directly before or after itself on its own track
  // changes nothing.
  if (P.Mode(ssoMode_Force_Offset0) && Moc(mocMoveInSameCollection) && Moc(mocMoveOnSameTrack) &&
      (Moc(mocMoveBeforeSelf) || Moc(mocMoveAfterSelf)))
    return true;
  TSlideShowObject* target = Target();
  // An object cannot be moved into itself or into something below it, since deleting the source
  // would take the new clone along. Copies, deletions and toolbox insertions do not have this
  // problem.
  if (!P.Mode(ssoMode_InsertFromToolBox) && !Mm(mmCopy) && !Mm(mmDelete) && target) {
    for (TSlideShowObject* o : FMoveList) {
      if (!o->GetOwnerList()) break;
      if (Inside(target, o)) return true;
    }
  }
  // A chapter is not put into a collage; a single chapter in the list stops the whole run.
  if (IsCollage(target))
    for (TSlideShowObject* o : FMoveList)
      if (IsChapter(o)) return true;
  return false;
}

// ---- preparation ----

void TSSOOperationMoveObjects_Sibling::GetSlideShowObjectListTarget() {
  SlideShowObjectListTarget = nullptr;
  TSlideShowObject* target = Target();
  // Pasting onto a collection places the objects behind it in its own list, not inside it. A
  // collection at index 3 gives the target index 4.
  if (P.Mode(ssoMode_Pasting) && IsCollection(target)) {
    P.iTargetIndex = IndexInList(target) + 1;
    // The children of a collage are numbered one track each (see FinalizeResultList), so the place
    // behind a child is also the next track.
    P.iTargetTrack = IsCollage(target->GetParent()) ? target->GetTrack() + 1 : target->GetTrack();
    SlideShowObjectListTarget = target->GetOwnerList();
  } else if (!P.bBaseOperation && target) {
    if (Ref<ICollection> c = Query<ICollection>(target->AsIInterface())) {
      // A collection without its list yet gets one: the objects go into it.
      SlideShowObjectListTarget = c->CreateCollection();
    } else {
      // A target that holds no children stands for its container. From here on Target() is the
      // parent, and offsets are measured from the parent's start.
      TSlideShowObject* parent = target->GetParent();
      P.TargetObject = Hold(parent);
      SlideShowObjectListTarget = ChildListOf(parent);
    }
  }
}

void TSSOOperationMoveObjects_Sibling::do_Prepare() {
  GetSlideShowObjectListTarget();
  // Read only now, because the call above may have replaced the target by its parent.
  TSlideShowObject* target = Target();
  moParams = TMoveObjectParams();
  moParams.iCollectionOffset = GetRecalculatedStartTime(target);
  // The target time counted from the container's start: with a target time of 12000 and a
  // container starting at 10000 it is 2000.
  moParams.iRelTargetTime = P.iTargetTime - moParams.iCollectionOffset;
  // This has to run before the other State methods, because it may clear the target list and they
  // read that list.
  StateConditions();
  StateMoveList();
  StateTarget();
  StateMouse();
  StateNeighbourhood();
}

void TSSOOperationMoveObjects_Sibling::StateConditions() {
  TSlideShowObjectList* tl = SlideShowObjectListTarget;
  TSlideShowObject* target = Target();
  // The target index is the place in front of which the run goes, counted while the sources are
  // still in the list.
  const int32_t ti = P.iTargetIndex, tt = P.iTargetTrack;
  if (P.bInsertRow) SetMoc(mocMoveBetween);
  if (tl && std::all_of(FMoveList.begin(), FMoveList.end(), [&](TSlideShowObject* o) { return o->GetOwnerList() == tl; }))
    SetMoc(mocMoveInSameCollection);
  if (!P.bTargetStateExpanded && IsCollection(target)) SetMoc(mocMoveInClosedCollection);
  if (tl && std::all_of(FMoveList.begin(), FMoveList.end(),
                        [&](TSlideShowObject* o) { return o->GetOwnerList() == tl && o->GetTrack() == tt; }))
    SetMoc(mocMoveOnSameTrack);
  // For a run at indexes 2 and 3, target index 2 means before itself and 4 means after itself. The
  // indexes refer to the sources' own list, so these two flags are meaningful only together with
  // mocMoveInSameCollection.
  if (IndexInList(FirstMoved()) == ti) SetMoc(mocMoveBeforeSelf);
  if (IndexInList(LastMoved()) + 1 == ti) SetMoc(mocMoveAfterSelf);
  if (ti == 0) SetMoc(mocMoveBeforeFirst);
  // Without a target list the move also counts as going behind the last object.
  if (!tl || ti >= tl->Count()) SetMoc(mocMoveAfterLast);
  // An object of another list never matches, even if its index happens to be equal.
  auto liesAt = [&](TSlideShowObject* o, int32_t index) {
    return tl && o && o->GetOwnerList() == tl && tl->IndexOf(o) == index && o->GetTrack() == tt;
  };
  if (liesAt(GetFirstInTrack(FirstMoved()), ti)) SetMoc(mocMoveBeforeTrackFirst);
  if (liesAt(GetLastInTrack(LastMoved()), ti - 1)) SetMoc(mocMoveAfterTrackLast);
  // FOT() and LOT() answer null without a target list, so tl can be used once they have found
  // something.
  if (TSlideShowObject* f = FOT(); f && tl->IndexOf(f) == ti) SetMoc(mocMoveBeforeTargetTrackFirst);
  if (TSlideShowObject* l = LOT(); l && tl->IndexOf(l) == ti - 1) SetMoc(mocMoveAfterTargetTrackLast);
  // The run ends before the target time, which means that it moves later.
  if (GetRecalculatedEndTime(LastMoved()) < P.iTargetTime) SetMoc(mocMoveToFuture);
  if (!target || (P.bBaseOperation && !P.Mode(ssoMode_InsertFromToolBox))) {
    SetMoc(mocMoveToBase);
    // With no target list, InsertObject falls back to the show's top list.
    SlideShowObjectListTarget = nullptr;
  }
  // Toolbox objects are left out, as they do not come from a place in the show.
  if (!P.Mode(ssoMode_InsertFromToolBox) && P.SlideShow && FirstMoved() &&
      FirstMoved()->GetOwnerList() == P.SlideShow->Objects())
    SetMoc(mocMoveFromBase);
}

void TSSOOperationMoveObjects_Sibling::StateMoveList() {
  moParams.UseMlConditions = true;
  TSlideShowObject* first = FirstMoved();
  TSlideShowObject* last = LastMoved();
  TSlideShowObject* n = NIT(last);
  TSlideShowObject* p = GetPriorSameTrackObject(first);
  // "Connected" means that the later object of a pair has offset 0 and so starts exactly where the
  // earlier one ends.
  SetMlc(mlcConnectedToNext, n && GetInternalOffset(n) == 0);
  SetMlc(mlcConnectedToPrevious, p && GetInternalOffset(first) == 0);
  TSlideShowObjectList* tl = SlideShowObjectListTarget;
  TSlideShowObject* at = TargetAt(P.iTargetIndex);
  TSlideShowObject* t = GetPriorSameTrackObject(at);
  // Without a list or a predecessor at the target, the conditions about the target stay cleared.
  if (!tl || !t) return;
  // This stands when the target lies on another track or in another list; the two branches below
  // work it out properly for the same track.
  SetMlc(mlcConnectedWithTarget, true);
  TSlideShowObjectList* tList = t->GetOwnerList();
  const bool allInT = std::all_of(FMoveList.begin(), FMoveList.end(),
                                  [&](TSlideShowObject* o) { return o->GetOwnerList() == tList; });
  const int32_t tIndex = IndexInList(t);
  const int32_t firstIndex = IndexInList(first), lastIndex = IndexInList(last);
  if (allInT && tIndex >= lastIndex && t->GetTrack() == last->GetTrack()) {
    // The target lies later on the same track.
    SetMlc(mlcConnectedWithTargetFuture, true);
    // The run counts as connected with the target if the objects after it, up to and including t,
    // follow each other without a gap on this track and t reaches the target time.
    bool connected = GetRecalculatedEndTime(t) >= P.iTargetTime;
    for (int32_t i = lastIndex + 1; connected && i <= tIndex && i < tl->Count(); ++i) {
      TSlideShowObject* o = tl->GetSlideShowObject(i);
      if (o->GetTrack() != t->GetTrack() || GetInternalOffset(o) != 0) connected = false;
    }
    SetMlc(mlcConnectedWithTarget, connected);
  } else if (allInT && tIndex < firstIndex && t->GetTrack() == last->GetTrack()) {
    // The mirrored case, with the target earlier: now the objects between u and the first moved
    // one must follow without gaps. u may lie on either side of the first moved object, hence the
    // min and max.
    TSlideShowObject* u = GetNextSameTrackObject(at);
    bool connected = u != nullptr;
    if (u) {
      const int32_t from = std::min(firstIndex, IndexInList(u)), to = std::max(firstIndex, IndexInList(u));
      for (int32_t i = from; connected && i <= to && i < tl->Count(); ++i) {
        TSlideShowObject* o = tl->GetSlideShowObject(i);
        if (o->GetTrack() != u->GetTrack() || GetInternalOffset(o) != 0) connected = false;
      }
      // If the object at the target starts later than the target time, there is a gap at the drop
      // point and the chain is broken.
      if (GetRecalculatedStartTime(at) > P.iTargetTime) connected = false;
    }
    SetMlc(mlcConnectedWithTarget, connected);
  }
}

// Notes whether the object at the target index touches its follower and its predecessor.
// do_Prepare has reset moParams, so a condition that fails simply stays cleared.
void TSSOOperationMoveObjects_Sibling::StateTarget() {
  moParams.UseMtConditions = true;
  TSlideShowObject* t = TargetAt(P.iTargetIndex);
  if (!t) return;
  TSlideShowObject* next = NIT(t);
  if (next && GetInternalOffset(next) == 0)
    moParams.mtConditions = static_cast<TTargetConditions>(moParams.mtConditions | (1u << mtConnectedToNext));
  if (GetPriorSameTrackObject(t) && GetInternalOffset(t) == 0)
    moParams.mtConditions = static_cast<TTargetConditions>(moParams.mtConditions | (1u << mtConnectedToPrevious));
}

void TSSOOperationMoveObjects_Sibling::StateMouse() {
  moParams.UseMmConditions = true;
  TMouseMoveModes m = 0;
  if (P.Mode(ssoMode_ssAlt)) m |= 1u << mmKeepNextSiblingPosition;
  // All three cases leave the sources where they are: mmCopy makes do_Delete return early and
  // PPNFinish leave the old follower alone.
  if (P.Mode(ssoMode_ssCtrl) || P.Mode(ssoMode_NotDeleteObject) || P.Mode(ssoMode_InsertFromToolBox))
    m |= 1u << mmCopy;
  // mmDelete makes do_Insert return without creating clones.
  if (P.Mode(ssoMode_OnlyDeleteObject)) m |= 1u << mmDelete;
  moParams.mmConditions = m;
}

// The time from the start of the first moved object to the end of the last. The offset before the
// first is not part of it. Offsets 500, 0 and 200 with durations 3000, 4000 and 1000 add up to
// 8700, less 500 gives 8200.
int32_t TSSOOperationMoveObjects_Sibling::CalcMoveListSpan() {
  if (FMoveList.empty()) return 0;
  int64_t sum = 0;
  for (TSlideShowObject* o : FMoveList) {
    int32_t duration = o->GetDuration();
    // An object that is in no list yet counts with the show's standard duration.
    if (!o->GetOwnerList()) duration = P.SlideShow ? P.SlideShow->GetStandardDuration() : 0;
    sum += static_cast<int64_t>(GetInternalOffset(o)) + duration;
  }
  sum -= GetInternalOffset(FirstMoved());
  // The sum is kept in 64 bits and limited here, so a very long list cannot overflow the result.
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// Records the old surroundings of the run before anything changes. The "pre" values describe the
// place it leaves, the "post" values the place it goes to; the latter start empty here and are
// filled in by PrepareHandler.
void TSSOOperationMoveObjects_Sibling::StateNeighbourhood() {
  TSlideShowObject* first = FirstMoved();
  TSlideShowObject* last = LastMoved();
  moParams.PreParentObject = Hold(GetParentSlideShowObjectEx(first));
  moParams.PrePrevSiblingObject = Hold(GetPriorSameTrackObject(first));
  SetMlc(mlHasNextSiblingOnSameTrack, GetNextSameTrackObject(last) != nullptr);
  moParams.PreNextSiblingObject = Hold(NIT(last));
  moParams.TimeMoveListStartToEnd = CalcMoveListSpan();
  moParams.preTimeToPrev = GetInternalOffset(first);
  moParams.prePrevFirstToPrev = 0;
  moParams.postPrevToNext = 0;

  TSlideShowObject* preNext = O(moParams.PreNextSiblingObject);
  const int32_t nextStart = GetRecalculatedStartTime(preNext);
  if (Mlc(mlHasNextSiblingOnSameTrack)) {
    // The room between the old neighbours once the run is gone. Without a predecessor its end
    // counts as 0, so the value is then the follower's start time.
    moParams.preTimeFromPrevToNext = nextStart - GetRecalculatedEndTime(O(moParams.PrePrevSiblingObject));
  } else if (preNext && first && preNext->GetOwnerList() != first->GetOwnerList() && Target() &&
             first->GetParent() == Target()) {
    const int32_t firstStart = GetRecalculatedStartTime(first);
    // f is where the run ends after a move within the same container. With the run at 10000 to
    // 14000 and a target time of 7000 it ends at 11000; a follower at 16000 is then 5000 away.
    // When the run moves later, its end is simply target time plus span.
    const int32_t f = P.iTargetTime < firstStart ? GetRecalculatedEndTime(last) + (P.iTargetTime - firstStart)
                                                 : P.iTargetTime + moParams.TimeMoveListStartToEnd;
    moParams.preTimeFromPrevToNext = nextStart - f;
  } else {
    // The follower lies outside the container. After the run has left, the container ends with the
    // latest of its remaining children, so the distance is measured from there. Moved objects are
    // skipped, and in the top list latest stays 0.
    int32_t latest = 0;
    if (TSlideShowObjectList* l = last ? last->GetOwnerList() : nullptr; l && l->OwnerObject()) {
      const std::unordered_set<TSlideShowObject*> moved(FMoveList.begin(), FMoveList.end());
      for (int32_t i = 0; i < l->Count(); ++i) {
        TSlideShowObject* o = l->GetSlideShowObject(i);
        if (!moved.count(o)) latest = std::max(latest, GetRecalculatedEndTime(o));
      }
    }
    moParams.preTimeFromPrevToNext = nextStart - latest;
  }
  moParams.PostPrevSiblingObject = nullptr;
  moParams.PostNextSiblingObject = nullptr;
  moParams.postTimeToNext = 0;
  moParams.postTimeToPrev = 0;
}

// ---- terms ----

int32_t TSSOOperationMoveObjects_Sibling::TP(TSlideShowObject* X) {
  if (P.Mode(ssoMode_Force_Offset0)) return 0;
  // The offset an object needs behind X to start at the target time: for a target time of 12000
  // and X ending at 10000 it is 2000. Without X the object is first on its track and counts from
  // the container's start.
  return X ? P.iTargetTime - GetRecalculatedEndTime(X) : moParams.iRelTargetTime;
}

// Like TP() without a predecessor: the target time counted from the start of the target object.
int32_t TSSOOperationMoveObjects_Sibling::TPT() {
  if (P.Mode(ssoMode_Force_Offset0)) return 0;
  return P.iTargetTime - GetRecalculatedStartTime(Target());
}

// The offset X needs to keep its start time when the run is put in front of it. With X at 20000, a
// target time of 12000 and a span of 5000 the result is 3000. A null X gives a meaningless number,
// which does no harm because SetOffSet ignores a null object.
int32_t TSSOOperationMoveObjects_Sibling::GAP(TSlideShowObject* X) {
  return GetRecalculatedStartTime(X) - P.iTargetTime - moParams.TimeMoveListStartToEnd;
}

// The predecessor at the place of insertion, on the track of the object now at the target index.
// Index -1 means appending and has none.
TSlideShowObject* TSSOOperationMoveObjects_Sibling::TPS() {
  if (P.iTargetIndex == -1) return nullptr;
  return GetPriorSameTrackObject(TargetAt(P.iTargetIndex));
}

// The target and its track are passed along so that a follower directly on the target track is
// held back by GetNextObjectInTime.
TSlideShowObject* TSSOOperationMoveObjects_Sibling::NIT(TSlideShowObject* X) {
  return GetNextObjectInTime(X, Target(), P.iTargetTrack);
}

TSlideShowObject* TSSOOperationMoveObjects_Sibling::FOT() {
  if (!SlideShowObjectListTarget) return nullptr;
  for (int32_t i = 0; i < SlideShowObjectListTarget->Count(); ++i)
    if (SlideShowObjectListTarget->GetSlideShowObject(i)->GetTrack() == P.iTargetTrack)
      return SlideShowObjectListTarget->GetSlideShowObject(i);
  return nullptr;
}

TSlideShowObject* TSSOOperationMoveObjects_Sibling::LOT() {
  if (!SlideShowObjectListTarget) return nullptr;
  for (int32_t i = SlideShowObjectListTarget->Count() - 1; i >= 0; --i)
    if (SlideShowObjectListTarget->GetSlideShowObject(i)->GetTrack() == P.iTargetTrack)
      return SlideShowObjectListTarget->GetSlideShowObject(i);
  return nullptr;
}

TSlideShowObject* TSSOOperationMoveObjects_Sibling::TPrev() {
  TSlideShowObject* at = TargetAt(P.iTargetIndex);
  return at ? at->GetPreviousSibling() : nullptr;
}

// Works out postPrevToNext, the offset the old follower needs once the run has left. A non-null X
// tells that there is a predecessor to count from, so the container's start is then not
// subtracted.
void TSSOOperationMoveObjects_Sibling::PPN(bool SubtractCollectionOffset, TSlideShowObject* X) {
  TMoveObjectParams& m = moParams;
  if (!Mlc(mlHasNextSiblingOnSameTrack)) {
    // A follower that is not on the run's own track uses the distance StateNeighbourhood has
    // measured.
    m.postPrevToNext = m.preTimeFromPrevToNext;
  } else {
    const int32_t nextStart = GetRecalculatedStartTime(O(m.PreNextSiblingObject));
    m.postPrevToNext = O(m.PrePrevSiblingObject) ? nextStart - GetRecalculatedEndTime(O(m.PrePrevSiblingObject))
                                                 : nextStart - GetRecalculatedStartTime(O(m.PreParentObject));
  }
  if (SubtractCollectionOffset && !X) m.postPrevToNext -= m.iCollectionOffset;
  // A follower that touched the run closes up by its span. With a predecessor ending at 4000 and
  // the run at 4000 to 9000, the follower at 9000 would need 5000 to stay; less the span of 5000
  // it gets 0 and moves up to 4000. mmKeepNextSiblingPosition leaves it at 9000.
  if (Mlc(mlcConnectedToNext) && !Mm(mmKeepNextSiblingPosition)) m.postPrevToNext -= m.TimeMoveListStartToEnd;
}

void TSSOOperationMoveObjects_Sibling::PPNFinish() {
  // After a copy the sources are still in front of their follower, so its offset remains right.
  if (!Mm(mmCopy)) SetOffSet(O(moParams.PreNextSiblingObject), moParams.postPrevToNext);
}

void TSSOOperationMoveObjects_Sibling::StdFinish() {
  SetOffSet(O(moParams.PostNextSiblingObject), moParams.postTimeToNext);
  SetOffSet(O(FirstResultSSO), moParams.postTimeToPrev);
  // This comes last on purpose: if the old and the new follower are the same object, the value
  // written here is the one that stays.
  PPNFinish();
}

void TSSOOperationMoveObjects_Sibling::Zeroed() {
  moParams.PostPrevSiblingObject = nullptr;
  moParams.PostNextSiblingObject = nullptr;
  moParams.postTimeToPrev = 0;
  moParams.postTimeToNext = 0;
}

// Writes one offset with the undo and update settings of this operation. Null objects and objects
// in no list are ignored, so the handlers can pass their neighbours unchecked.
bool TSSOOperationMoveObjects_Sibling::SetOffSet(TSlideShowObject* Object, int32_t Value) {
  if (!Object || !Object->GetOwnerList()) return false;
  const bool r = SetInternalOffsetWithUndo(Object->FindOwnerSlideShow(), Object, Value, eUndoLinkType,
                                           P.bBeginEndUndo, P.bUpdateList);
  // Whatever this operation records next belongs to the same action.
  eUndoLinkType = ultLinkToPrevious;
  return r;
}

// ---- the handler chain ----

int32_t TSSOOperationMoveObjects_Sibling::SelectHandler() {
  // The first match wins, so the order of the tests is part of the rules. Rows 4 to 10 serve
  // objects from the top list, 11 to 17 objects from another collection, and those from 18 on
  // moves within one collection. The number links PrepareHandler, which calculates, with
  // FinishHandler, which writes.
  const bool same = Moc(mocMoveInSameCollection);
  const bool fromBase = Moc(mocMoveFromBase);
  // DeleteObjects passes no target object, which StateConditions turns into mocMoveToBase, so
  // deletions arrive here.
  if (Mm(mmDelete) && Moc(mocMoveToBase)) return 1;
  if (P.Mode(ssoMode_CopyAndPaste)) return 2;
  if (Moc(mocMoveToBase)) return 3;
  if (fromBase) {
    if (Moc(mocMoveInClosedCollection)) return 4;
    if (Moc(mocMoveBetween)) return 5;
    if (Moc(mocMoveBeforeTargetTrackFirst)) return 6;
    if (Moc(mocMoveAfterTargetTrackLast)) return 7;
    if (Moc(mocMoveAfterLast)) return 8;
    if (Moc(mocMoveAfterTrackLast)) return 9;
    return 10;
  }
  if (!same) {
    // A closed collection that directly follows the run is left to the later rows, because it is
    // the target and the old follower at once.
    if (Moc(mocMoveInClosedCollection) && Target() != O(moParams.PreNextSiblingObject)) return 11;
    if (Moc(mocMoveBetween)) return 12;
    if (Moc(mocMoveBeforeTargetTrackFirst)) return 13;
    if (Moc(mocMoveAfterTargetTrackLast)) return 14;
    if (Moc(mocMoveAfterLast)) return 15;
    if (Moc(mocMoveAfterTrackLast)) return 16;
    return 17;
  }
  if (Moc(mocMoveBetween)) return 18;
  // From here the track decides: rows 19 to 24 stay on the track, those after them change it.
  if (Moc(mocMoveOnSameTrack)) {
    if (Moc(mocMoveBeforeSelf)) return 19;
    if (Moc(mocMoveAfterSelf)) return 20;
    if (Moc(mocMoveBeforeFirst)) return 21;
    if (Moc(mocMoveAfterLast)) return 22;
    if (Moc(mocMoveAfterTrackLast)) return 23;
    return 24;
  }
  if (Moc(mocMoveBetween)) return 25;
  if (Moc(mocMoveBeforeTargetTrackFirst)) return 26;
  if (Moc(mocMoveAfterTargetTrackLast)) return 27;
  if (Moc(mocMoveBeforeFirst)) return 28;
  if (Moc(mocMoveAfterLast)) return 29;
  return 30;
}

// The remaining moves within one track, where leaving the old place and entering the new one can
// affect the same chain of objects.
void TSSOOperationMoveObjects_Sibling::PrepareWithinChapterRest() {
  TMoveObjectParams& m = moParams;
  TSlideShowObject* postPrev = TPS();
  m.PostPrevSiblingObject = Hold(postPrev);
  const bool future = Moc(mocMoveToFuture);
  // The run stood free on both sides and does not move later, so the gaps at the old and the new
  // place can be calculated separately.
  if (!future && !Mlc(mlcConnectedToPrevious) && !Mlc(mlcConnectedToNext)) {
    m.PostNextSiblingObject = Hold(postPrev ? NIT(postPrev) : FOT());
    m.postTimeToPrev = TP(postPrev);
    m.postTimeToNext = GAP(O(m.PostNextSiblingObject));
    PPN(true, O(m.PrePrevSiblingObject));
    return;
  }
  // The standard form.
  if (postPrev) m.PostNextSiblingObject = Hold(NIT(postPrev));
  else if (Moc(mocMoveBeforeTrackFirst)) m.PostNextSiblingObject = Hold(GetFirstInTrack(FirstMoved()));
  else m.PostNextSiblingObject = nullptr;
  // For a run without special connections these three values are final; the two branches below
  // correct them where a chain closes up.
  m.postTimeToPrev = TP(postPrev);
  m.postTimeToNext = GAP(O(m.PostNextSiblingObject));
  PPN(true, postPrev);
  if (future && Mlc(mlcConnectedToNext) && Mlc(mlcConnectedWithTarget) && Mlc(mlcConnectedWithTargetFuture) &&
      !Mlc(mlcConnectedToPrevious)) {
    // Objects A at 1000 to 3000, B at 3000 to 5000 and C at 8000, with A moved behind B: B moves
    // up to 1000 and A takes 3000 to 5000. C therefore needs the full 8000 - 5000 = 3000. GAP()
    // would subtract A's span once more and pull C forward to 6000.
    m.postTimeToNext = GetRecalculatedStartTime(O(m.PostNextSiblingObject)) - GetRecalculatedEndTime(postPrev);
  } else if (!future && Mlc(mlcConnectedToPrevious) && Mlc(mlcConnectedWithTarget) &&
             !Mlc(mlcConnectedWithTargetFuture)) {
    // The opposite direction: A, B and C touch, each 2000 long from 0, D starts at 9000, and C
    // moves before B. B stays attached with offset 0.
    m.postTimeToNext = 0;
    // In the same example D is measured from the old end of C, 9000 - 6000 = 3000, because the
    // chain as a whole keeps its length and its end.
    m.postPrevToNext = GetRecalculatedStartTime(O(m.PreNextSiblingObject)) - GetRecalculatedEndTime(LastMoved());
    if (!postPrev) m.postPrevToNext -= m.iCollectionOffset;
    if (Mlc(mlcConnectedToNext) && !Mm(mmKeepNextSiblingPosition)) m.postPrevToNext -= m.TimeMoveListStartToEnd;
  }
}

// Calculates the neighbours and offsets for the chosen row. The document is not changed here;
// FinishHandler writes the values after insertion and deletion, when the old times can no longer
// be read.
void TSSOOperationMoveObjects_Sibling::PrepareHandler(int32_t Row) {
  TMoveObjectParams& m = moParams;
  TSlideShowObject* prePrev = O(m.PrePrevSiblingObject);
  TSlideShowObject* preNext = O(m.PreNextSiblingObject);
  auto set = [](Ref<ISlideShowObject>& R, TSlideShowObject* Obj) { R = Hold(Obj); };
  switch (Row) {
    case 1: {
      TSlideShowObject* first = FirstMoved();
      TSlideShowObject* postNext = GetNextSameTrackObject(LastMoved());
      set(m.PostPrevSiblingObject, GetPriorSameTrackObject(first));
      set(m.PostNextSiblingObject, postNext);
      m.postTimeToPrev = m.postTimeToNext = 0;
      // A follower that touched the deleted run takes over the run's offset and so starts where
      // the run started. A follower with a gap stays in place: if the run had offset 1000 and
      // started at 5000, a follower at 9500 gets 1000 + 4500 = 5500.
      if (!postNext)
        m.postPrevToNext = 0;
      else if (GetInternalOffset(postNext) < 1 && !(Mlc(mlcConnectedToNext) && Mm(mmKeepNextSiblingPosition)))
        m.postPrevToNext = GetInternalOffset(first);
      else
        m.postPrevToNext =
            GetInternalOffset(first) + GetRecalculatedStartTime(postNext) - GetRecalculatedStartTime(first);
      break;
    }
    case 2: {
      TSlideShowObject* postPrev = TPS();
      set(m.PostPrevSiblingObject, postPrev);
      set(m.PostNextSiblingObject, NIT(postPrev));
      // Without a predecessor or a follower the pasted run simply gets offset 0 on that side.
      m.postTimeToPrev = postPrev ? TP(postPrev) : 0;
      m.postTimeToNext = O(m.PostNextSiblingObject) ? GAP(O(m.PostNextSiblingObject)) : 0;
      break;
    }
    case 3: {
      TSlideShowObject* postPrev = GetPriorSameTrackObject(FirstMoved());
      set(m.PostPrevSiblingObject, postPrev);
      set(m.PostNextSiblingObject, NIT(LastMoved()));
      m.postTimeToPrev = m.postTimeToNext = 0;
      PPN(true, postPrev);
      break;
    }
    case 4:
      Zeroed();
      break;
    // Placing the run before the first object of the target track: that object becomes the
    // follower, and its gap shrinks by what the run uses.
    case 6:
    case 13:
    case 26: {
      TSlideShowObject* postPrev = TPS();
      TSlideShowObject* postNext = FOT();
      set(m.PostPrevSiblingObject, postPrev);
      set(m.PostNextSiblingObject, postNext);
      m.postTimeToPrev = TP(postPrev);
      m.postTimeToNext = GAP(postNext);
      // A first object that stood without a gap goes on touching the object before it, which is
      // now the run.
      if (Row == 6 && GetInternalOffset(postNext) == 0) m.postTimeToNext = 0;
      if (Row == 6) PPN(true, prePrev);
      else PPN(false, nullptr);
      break;
    }
    // Placing the run behind the last object of the target track: there is no new follower, so the
    // only gap left to work out is the one at the old place.
    case 7:
    case 14:
    case 27: {
      TSlideShowObject* postPrev = LOT();
      set(m.PostPrevSiblingObject, postPrev);
      m.PostNextSiblingObject = nullptr;
      m.postTimeToPrev = TP(postPrev);
      m.postTimeToNext = 0;
      PPN(true, Row == 27 ? postPrev : prePrev);
      break;
    }
    case 8:
      Zeroed();
      m.postTimeToPrev = TPT();
      PPN(false, nullptr);
      break;
    case 9:
    case 16: {
      TSlideShowObject* postPrev = TPrev();
      set(m.PostPrevSiblingObject, postPrev);
      m.PostNextSiblingObject = nullptr;
      m.postTimeToPrev = TP(postPrev);
      m.postTimeToNext = 0;
      if (Row == 16 && Moc(mocMoveToFuture)) {
        m.postPrevToNext = GetRecalculatedStartTime(preNext) - GetRecalculatedStartTime(O(m.PreParentObject));
        if (!prePrev) m.postPrevToNext -= m.iCollectionOffset;
        if (Mlc(mlcConnectedToNext) && Mm(mmKeepNextSiblingPosition))
          m.postPrevToNext = GetRecalculatedEndTime(LastMoved());
        else if (Mlc(mlcConnectedToNext))
          m.postPrevToNext -= m.TimeMoveListStartToEnd;
      } else {
        PPN(true, prePrev);
      }
      break;
    }
    // Placing the run between two objects of the target track, the general case for all three
    // origins.
    case 10:
    case 17:
    case 30: {
      TSlideShowObject* postPrev = TPS();
      TSlideShowObject* postNext = NIT(postPrev);
      set(m.PostPrevSiblingObject, postPrev);
      set(m.PostNextSiblingObject, postNext);
      // Toolbox objects that are appended without an index start without a gap.
      m.postTimeToPrev =
          (Row == 17 && P.iTargetIndex == -1 && P.Mode(ssoMode_InsertFromToolBox)) ? 0 : TP(postPrev);
      m.postTimeToNext = GAP(postNext);
      // A follower without a gap stays attached and is pushed back by the run.
      if (Row != 30 && (!postNext || GetInternalOffset(postNext) == 0)) m.postTimeToNext = 0;
      // If the old and the new follower are the same object, postTimeToNext covers it already.
      // FinishHandler uses the same condition for row 17.
      if (Row == 17 && postNext != preNext) PPN(false, nullptr);
      if (Row == 30) PPN(true, postPrev);
      break;
    }
    case 11:
    case 15:
      Zeroed();
      if (Row == 11) {
        PPN(true, prePrev);
      } else {
        m.postTimeToPrev = TPT();
        PPN(!Moc(mocMoveToFuture), nullptr);
      }
      // The follower must absorb what was in front of it to keep its start: an offset of 500, a
      // span of 3000 and its own offset of 200 give 3700.
      if (Mm(mmKeepNextSiblingPosition))
        m.postPrevToNext = GetInternalOffset(FirstMoved()) + m.TimeMoveListStartToEnd + GetInternalOffset(preNext);
      break;
    // A new row holds nothing but the run, so its offset counts from the container's start.
    case 5:
    case 12:
    case 18:
    case 25:
      Zeroed();
      m.postTimeToPrev = P.iTargetTime - m.iCollectionOffset;
      PPN(false, nullptr);
      break;
    // Dropped directly before itself: for a copy the follower is the source run, which stays; for
    // a move it is the old follower.
    case 19: {
      set(m.PostPrevSiblingObject, prePrev);
      set(m.PostNextSiblingObject, Mm(mmCopy) ? FirstMoved() : preNext);
      m.postTimeToPrev = TP(prePrev);
      m.postTimeToNext = GAP(O(m.PostNextSiblingObject));
      break;
    }
    // Dropped directly behind itself: a copy follows its source, while a move still has the old
    // predecessor in front of it.
    case 20: {
      TSlideShowObject* postPrev = Mm(mmCopy) ? LastMoved() : prePrev;
      set(m.PostPrevSiblingObject, postPrev);
      set(m.PostNextSiblingObject, preNext);
      m.postTimeToPrev = TP(postPrev);
      m.postTimeToNext = GAP(preNext);
      break;
    }
    case 21: {
      m.PostPrevSiblingObject = nullptr;
      TSlideShowObject* postNext = TargetAt(0);
      set(m.PostNextSiblingObject, postNext);
      m.postTimeToPrev = P.iTargetTime - GetRecalculatedStartTime(Target());
      // A drop at or after the start of the first object takes over that object's offset. If it
      // starts at 4000 with offset 4000 and the drop is at 5000, the run starts at 4000.
      if (postNext && P.iTargetTime >= GetRecalculatedStartTime(postNext)) m.postTimeToPrev = GetInternalOffset(postNext);
      m.postTimeToNext = GAP(postNext);
      break;
    }
    case 22:
      Zeroed();
      m.postTimeToPrev = TP(Target());
      PPN(true, nullptr);
      break;
    case 23: {
      TSlideShowObject* postPrev = GetLastInTrack(LastMoved());
      set(m.PostPrevSiblingObject, postPrev);
      m.PostNextSiblingObject = nullptr;
      m.postTimeToPrev = TP(postPrev);
      m.postTimeToNext = 0;
      PPN(true, postPrev);
      break;
    }
    case 24:
      PrepareWithinChapterRest();
      break;
    case 28: {
      m.PostPrevSiblingObject = nullptr;
      TSlideShowObject* postNext = TargetAt(0);
      set(m.PostNextSiblingObject, postNext);
      m.postTimeToPrev = TP(nullptr);
      m.postTimeToNext = GAP(postNext);
      break;
    }
    case 29: {
      TSlideShowObject* postPrev =
          SlideShowObjectListTarget ? SlideShowObjectListTarget->Last() : nullptr;
      set(m.PostPrevSiblingObject, postPrev);
      m.PostNextSiblingObject = nullptr;
      m.postTimeToPrev = P.iTargetTime - m.iCollectionOffset;
      m.postTimeToNext = 0;
      PPN(true, postPrev);
      break;
    }
    default:
      break;
  }
}

// Writes the offsets prepared for the row. The order of the writes matters wherever two references
// can name the same object, because the last value stays. Rows that move a run out of its place
// finish the old follower through PPNFinish, which does nothing for copies.
void TSSOOperationMoveObjects_Sibling::FinishHandler(int32_t Row) {
  TMoveObjectParams& m = moParams;
  TSlideShowObject* postNext = O(m.PostNextSiblingObject);
  TSlideShowObject* preNext = O(m.PreNextSiblingObject);
  TSlideShowObject* first = O(FirstResultSSO);
  const bool copy = Mm(mmCopy);
  switch (Row) {
    case 1:
      SetOffSet(postNext, m.postPrevToNext);
      break;
    case 2:
      SetOffSet(postNext, m.postTimeToNext);
      SetOffSet(first, m.postTimeToPrev);
      break;
    case 3: {
      // In the show's top list all new objects get offset 0, not just the first one.
      std::vector<TSlideShowObject*> results;
      if (FResults)
        for (int32_t i = 0; i < FResults->Count(); ++i) results.push_back(FResults->GetSlideShowObject(i));
      for (TSlideShowObject* o : results) SetOffSet(o, 0);
      PPNFinish();
      break;
    }
    // In a closed collection no exact place was chosen, so the run starts without a gap.
    case 4:
      SetOffSet(first, 0);
      break;
    case 7:
      SetOffSet(preNext, m.preTimeFromPrevToNext);
      StdFinish();
      break;
    case 5:
    case 12:
    case 18:
    case 25:
    case 8:
    case 9:
    case 14:
    case 15:
    case 16:
      SetOffSet(first, m.postTimeToPrev);
      PPNFinish();
      break;
    case 10:
      SetOffSet(postNext, m.postTimeToNext);
      SetOffSet(first, m.postTimeToPrev);
      if (!copy) SetOffSet(preNext, m.preTimeFromPrevToNext);
      break;
    case 11:
      SetOffSet(O(LastResultSSO), m.postTimeToPrev);
      PPNFinish();
      break;
    case 13:
      SetOffSet(postNext, m.postTimeToNext);
      SetOffSet(first, m.postTimeToPrev);
      if (preNext && P.iTargetIndex >= IndexInList(preNext)) PPNFinish();
      break;
    case 17:
      SetOffSet(postNext, m.postTimeToNext);
      SetOffSet(first, m.postTimeToPrev);
      // This has to match the condition under which row 17 prepared postPrevToNext.
      if (postNext != preNext && !IsCollection(postNext)) PPNFinish();
      break;
    case 19:
      SetOffSet(first, m.postTimeToPrev);
      // For a copy the follower is the source itself, which now stands behind its clone.
      SetOffSet(copy ? postNext : preNext, m.postTimeToNext);
      break;
    case 20:
      SetOffSet(first, m.postTimeToPrev);
      SetOffSet(preNext, m.postTimeToNext);
      break;
    case 21:
      SetOffSet(first, m.postTimeToPrev);
      SetOffSet(postNext, m.postTimeToNext);
      break;
    case 27:
      if (!copy) SetOffSet(preNext, m.preTimeFromPrevToNext);
      StdFinish();
      break;
    case 28:
      SetOffSet(postNext, m.postTimeToNext);
      SetOffSet(first, m.postTimeToPrev);
      if (!copy) SetOffSet(preNext, m.preTimeFromPrevToNext);
      break;
    case 6:
    case 22:
    case 23:
    case 24:
    case 26:
    case 29:
    case 30:
      StdFinish();
      break;
    default:
      break;
  }
}

// Called twice by Action: first to measure and choose, then to write. The result references are
// cleared both times, as there are no results before the insertion.
bool TSSOOperationMoveObjects_Sibling::do_PrepareFinish(bool Prepare) {
  FirstResultSSO = nullptr;
  LastResultSSO = nullptr;
  if (Prepare) {
    do_Prepare();
    // The row is remembered because the conditions cannot be worked out again once the lists have
    // changed.
    FHandler = SelectHandler();
    PrepareHandler(FHandler);
    return true;
  }
  // A deletion has no results, so objects that happen to be in the caller's list must not be taken
  // for them.
  if (!Mm(mmDelete) && FResults && FResults->Count() > 0) {
    FirstResultSSO = Hold(FResults->First());
    LastResultSSO = Hold(FResults->Last());
  }
  // Runs after the handler, so in a collage the zero offsets replace whatever the handler wrote.
  auto finalize = Finally([&] { FinalizeResultList(); });
  FinishHandler(FHandler);
  return true;
}

// Restores the rule for collages: all children start together at offset 0, and each has its own
// track equal to its index. Three children end up on tracks 0, 1 and 2.
void TSSOOperationMoveObjects_Sibling::FinalizeResultList() {
  TSlideShowObject* target = Target();
  if (!IsCollage(target)) return;
  TSlideShowObjectList* children = ChildListOf(target);
  if (!children) return;
  for (int32_t i = 0; i < children->Count(); ++i) {
    TSlideShowObject* child = children->GetSlideShowObject(i);
    SetInternalOffsetWithUndo(target->FindOwnerSlideShow(), child, 0, eUndoLinkType, P.bBeginEndUndo, P.bUpdateList);
    child->SetTrack(i);
  }
}

// ---- insert ----

void TSSOOperationMoveObjects_Sibling::BeginStep(TUpdateType Mode, TUndoLinkType Link) {
  // Must be paired with EndStep, which tests the same two conditions; the callers secure this with
  // Finally.
  if (P.bBeginEndUndo && P.SlideShow) P.SlideShow->Undo()->BeginUndo("", Mode, Link);
}

void TSSOOperationMoveObjects_Sibling::EndStep() {
  if (!P.bBeginEndUndo || !P.SlideShow) return;
  P.SlideShow->Undo()->EndUndo();
  // The first step carries the link given by the caller, later ones tie to it.
  eUndoLinkType = ultLinkToPrevious;
}

// Inserts the clones and marks them for the view: selected, and with their collections open or
// closed as in the source.
bool TSSOOperationMoveObjects_Sibling::do_Insert() {
  if (Mm(mmDelete)) return true;
  FExpanded.clear();
  // The view is asked before the insertion, while it still shows the sources in their old places.
  // Each entry of the move list gets one answer per collection, in tree order.
  if (P.FIsExpanded) {
    for (TSlideShowObject* o : FMoveList) {
      std::vector<TSlideShowObject*> nodes;
      PreOrder(o, nodes);
      std::vector<bool> answers;
      for (TSlideShowObject* n : nodes)
        if (IsCollection(n)) answers.push_back(P.FIsExpanded(static_cast<ISlideShowObject*>(n)));
      FExpanded.push_back(std::move(answers));
    }
  }
  InsertMoveList();
  // Closes holes in the track numbers that the insertion or a new row may have left.
  ReNumberTracks(P.bBeginEndUndo, Target());
  if (FResults)
    for (int32_t i = 0; i < FResults->Count(); ++i) {
      TSlideShowObject* r = FResults->GetSlideShowObject(i);
      r->States = static_cast<SSOStates>(r->States | (1u << ssoState_ToSelect));
    }
  if (P.FIsExpanded) {
    // Each copy's collections take the state its source's collections had in the view. The
    // answers are found through an index of the move list (a search of the list per copy made
    // a paste of many objects quadratic); a source listed twice takes its first entry's answers.
    std::unordered_map<TSlideShowObject*, std::size_t> entryOf;
    entryOf.reserve(FMoveList.size());
    for (std::size_t i = 0; i < FMoveList.size(); ++i) entryOf.try_emplace(FMoveList[i], i);
    for (const auto& [source, copy] : FCopies) {
      const auto at = entryOf.find(source);
      if (at == entryOf.end()) continue;
      const std::vector<bool>& answers = FExpanded[at->second];
      std::vector<TSlideShowObject*> nodes;
      PreOrder(copy, nodes);
      // k runs through the answers in the order in which they were collected. Source and clone
      // have the same shape, so the n-th collection of the clone takes the n-th answer; surplus
      // collections are left unmarked.
      std::size_t k = 0;
      for (TSlideShowObject* n : nodes) {
        if (!IsCollection(n) || k >= answers.size()) continue;
        const SSOState s = answers[k++] ? ssoState_ToOpen : ssoState_ToClose;
        n->States = static_cast<SSOStates>(n->States | (1u << s));
      }
    }
  }
  return true;
}

// Makes room for a new track: objects on the target track and on higher ones move up by one. With
// target track 1, the tracks 0, 1 and 2 become 0, 2 and 3, which leaves 1 free for the run.
void TSSOOperationMoveObjects_Sibling::InsertRow() {
  TSlideShowObjectList* tl = SlideShowObjectListTarget;
  if (!P.bInsertRow || !tl) return;
  BeginStep(utModified, eUndoLinkType);
  auto endStep = Finally([&] { EndStep(); });
  for (int32_t i = 0; i < tl->Count(); ++i) {
    TSlideShowObject* o = tl->GetSlideShowObject(i);
    if (o->GetTrack() < P.iTargetTrack) continue;
    // Recorded before the track changes, so that undo can restore the old number.
    if (P.bBeginEndUndo && P.SlideShow) P.SlideShow->Undo()->AddUndo(o, true);
    o->SetTrack(o->GetTrack() + 1);
  }
}

// InsertObject puts each clone at the same index, which pushes the earlier ones back. To get A, B,
// C at index 2 they must be inserted as C, B, A. Appending with index -1 needs the forward order
// instead. The tests run from the most specific mode to the general case.
bool TSSOOperationMoveObjects_Sibling::InsertInReverseOrder() {
  TSlideShowObject* target = Target();
  const int32_t ti = P.iTargetIndex, tt = P.iTargetTrack;
  if (P.Mode(ssoMode_CopyAndPaste) && ti != -1) return true;
  if (P.Mode(ssoMode_ForceInsertForward)) return false;
  if (P.Mode(ssoMode_Force_Offset0)) {
    if (ti == -1 && !target) return false;
    if (!target) return true;
    // The objects are appended to the collection, so the list order is already right.
    if (ti == -1 && IsCollection(target)) return false;
  }
  if (target) {
    if (!IsCollection(target)) return true;
    TSlideShowObjectList* children = ChildListOf(target);
    TSlideShowObject* parent = target->GetParent();
    return children && children->Count() > 0 && (P.bTargetStateExpanded || !parent || !IsChapter(parent));
  }
  if (tt == -1 && ti == -1) return false;
  if (P.bBaseOperation && FirstMoved() && FirstMoved()->GetOwnerList()) return true;
  return tt >= 0 && ti >= 0;
}

void TSSOOperationMoveObjects_Sibling::InsertObject(TSlideShowObject* Copy, TSlideShowObject* Source) {
  TSlideShowObjectList* list = SlideShowObjectListTarget;
  // Base operations have no target list and go to the show's top list.
  if (!list && P.SlideShow) list = P.SlideShow->Objects();
  if (!list) {
    // No list takes the clone over, so it has to be freed here.
    Copy->Free();
    return;
  }
  // An index beyond the end is cut back to the end, which appends.
  if (P.iTargetIndex == -1) list->Add(Copy);
  else list->Insert(std::min(P.iTargetIndex, list->Count()), Copy);
  FHolds.push_back(Hold(Copy));
  FCopies.emplace_back(Source, Copy);
  // With the index of GUIDs in place an arrival costs only its own subtree; without it the list
  // checks the GUIDs itself.
  if (FArrivalGUIDs) FArrivalGUIDs->Arrived(list, Copy);
  else list->InitGUIDs();
  // Without a target track the first clone's own track becomes the target for the clones that
  // follow, so the run stays together.
  if (P.iTargetTrack < 0) P.iTargetTrack = Copy->GetTrack();
  else Copy->SetTrack(P.iTargetTrack);
  if (P.bUpdateList && P.SlideShow)
    P.SlideShow->Updates().Add(nullptr, Copy, utInserted, UpdateItemMoreSet(uimFullUpdate));
  // Recorded after the insertion, because only then does the clone have a place in the document
  // that undo can refer to.
  if (P.bBeginEndUndo && P.SlideShow) P.SlideShow->Undo()->AddUndo(Copy, true);
  FInserted.push_back(Copy);
}

// Hands the new clones to the result list in one go, in document order and in front of what the
// list already held.
void TSSOOperationMoveObjects_Sibling::FlushInserted() {
  std::vector<TSlideShowObject*> inserted;
  // The swap empties FInserted, so a second call adds nothing twice.
  inserted.swap(FInserted);
  if (!FResults || inserted.empty()) return;
  // A list that owns its objects is not cleared and refilled; it takes the clones one by one and
  // keeps what it has.
  if (FResults->OwnsObjects()) {
    for (TSlideShowObject* o : inserted) FResults->Insert(0, o);
    return;
  }
  // The same order as inserting each at the front, without moving the list once per copy.
  std::vector<TSlideShowObject*> before;
  for (int32_t i = 0; i < FResults->Count(); ++i) before.push_back(FResults->GetSlideShowObject(i));
  FResults->Clear();
  // Clones inserted as C, B, A in front of an existing X give A, B, C, X.
  for (auto it = inserted.rbegin(); it != inserted.rend(); ++it) FResults->Add(*it);
  for (TSlideShowObject* o : before) FResults->Add(o);
}

void TSSOOperationMoveObjects_Sibling::InsertMoveList() {
  // Has an undo step of its own, which must be closed before the step for the insertion begins.
  InsertRow();
  BeginStep(utInserted, eUndoLinkType);
  TArrivalGUIDs guids;
  FArrivalGUIDs = &guids;
  FInserted.clear();
  // Also runs when an exception leaves the loop: the pointer to the local GUID index must not
  // survive it, the clones inserted so far reach the result list, and the undo step is closed.
  auto endInsert = Finally([&] {
    FArrivalGUIDs = nullptr;
    FlushInserted();
    EndStep();
  });
  std::vector<TSlideShowObject*> order = FMoveList;
  if (InsertInReverseOrder()) std::reverse(order.begin(), order.end());
  for (TSlideShowObject* source : order) {
    TSlideShowObject* copy = source->Clone();
    // The clone belongs to no list until InsertObject adds it; otherwise index and time lookups
    // could take it for a member of the source's list.
    copy->SetOwnerList(nullptr);
    // Chapters and collages get their child list at once, even if the source had none, so that
    // later steps can rely on it.
    if (IsChapter(copy) || IsCollage(copy))
      if (Ref<ICollection> c = Query<ICollection>(copy->AsIInterface())) c->CreateCollection();
    if (P.Mode(ssoMode_RenameTextOfNewObject)) {
      if (Ref<IText> t = Query<IText>(copy->AsIInterface()))
        t->SetText("CopyOf" + t->GetText());
      else if (Ref<IWideText> w = Query<IWideText>(copy->AsIInterface()))
        w->SetText(u"CopyOf" + w->GetText());
    }
    InsertObject(copy, source);
  }
}

// ---- delete ----

bool TSSOOperationMoveObjects_Sibling::do_Delete() {
  if (Mm(mmCopy)) return true;
  std::vector<TSlideShowObject*> parents;
  // A parent may itself be in the move list and be deleted in this loop, yet it is still visited
  // for the renumbering afterwards.
  std::vector<Ref<ISlideShowObject>> parentHolds;
  BeginStep(utDeleted, eUndoLinkType);
  {
    auto endStep = Finally([&] { EndStep(); });
    for (TSlideShowObject* o : FMoveList) {
      // The parent must be read before the deletion, which cuts the connection.
      TSlideShowObject* parent = o->GetParent();
      if (parent && std::find(parents.begin(), parents.end(), parent) == parents.end()) {
        parents.push_back(parent);
        parentHolds.push_back(Hold(parent));
      }
      DeleteObject(o);
    }
  }
  // Follows once all sources are gone and the deletion step is closed, since ReNumberTracks opens
  // a step of its own. Each parent is renumbered once, however many children it lost.
  for (TSlideShowObject* parent : parents) ReNumberTracks(P.bBeginEndUndo, parent);
  return true;
}

void TSSOOperationMoveObjects_Sibling::DeleteObject(TSlideShowObject* Object) {
  // Only objects of this document are recorded here: an object whose ancestor was deleted earlier
  // in the same action went with it (its path no longer names a place in the document), and an
  // object of another document has no place in this one's undo list.
  TSlideShow* show = Object->FindOwnerSlideShow() == P.SlideShow ? P.SlideShow : nullptr;
  if (P.bUpdateList && show) {
    std::vector<TSlideShowObject*> nodes;
    PreOrder(Object, nodes);
    // The whole subtree is reported, not just its top, and it is done before the deletion, while
    // the objects still have their places.
    for (TSlideShowObject* n : nodes) {
      TUpdateItemMoreInfo more = kDeletedMore;
      if (P.FIsExpanded && P.FIsExpanded(static_cast<ISlideShowObject*>(n))) more |= UpdateItemMoreSet(uimNodeExpanded);
      show->Updates().Add(nullptr, n, utDeleted, more);
    }
  }
  if (P.bBeginEndUndo && show) show->Undo()->AddUndo(Object, true);
  // A neighbour noted during preparation may be deleted itself. Clearing the reference makes the
  // later SetOffSet skip it.
  for (Ref<ISlideShowObject>* r : {&moParams.PreParentObject, &moParams.PrePrevSiblingObject,
                                   &moParams.PreNextSiblingObject, &moParams.PostPrevSiblingObject,
                                   &moParams.PostNextSiblingObject})
    if (O(*r) == Object) *r = nullptr;
  if (TSlideShowObjectList* owner = Object->GetOwnerList()) owner->Delete(FastIndexInList(owner, Object));
}

// Makes the tracks of a chapter gapless, starting at 0. Target may be the chapter or one of its
// direct children; for anything else nothing happens.
void TSSOOperationMoveObjects_Sibling::ReNumberTracks(bool bUndo, TSlideShowObject* Target) {
  if (!Target || !Target->GetOwnerList()) return;
  TSlideShowObject* chapter = Target;
  if (!IsChapter(chapter)) {
    chapter = Target->GetParent();
    if (!chapter || !IsChapter(chapter)) return;
  }
  TSlideShowObjectList* children = ChildListOf(chapter);
  if (!children) return;
  // The distinct track numbers in order of first appearance, not sorted. A child's new track is
  // the position of its old one here: 2, 2, 5, 0 gives the list 2, 5, 0 and the new tracks 0, 0,
  // 1, 2.
  std::vector<int32_t> tracks;
  for (int32_t i = 0; i < children->Count(); ++i) {
    const int32_t t = children->GetSlideShowObject(i)->GetTrack();
    if (std::find(tracks.begin(), tracks.end(), t) == tracks.end()) tracks.push_back(t);
  }
  TSlideShow* show = chapter->FindOwnerSlideShow();
  TSlideShowUndoList* undo = bUndo && show ? show->Undo() : nullptr;
  // This never opens an action by itself; it is a consequence of the insertion or deletion
  // recorded before it.
  if (undo) undo->BeginUndo("", utModified, ultLinkToPrevious);
  auto endUndo = Finally([&] {
    if (undo) undo->EndUndo();
  });
  for (int32_t i = 0; i < children->Count(); ++i) {
    TSlideShowObject* child = children->GetSlideShowObject(i);
    if (undo) undo->AddUndo(child, false);
    const auto at = std::find(tracks.begin(), tracks.end(), child->GetTrack()) - tracks.begin();
    child->SetTrack(static_cast<int32_t>(at));
  }
}

// ---- the grouped operation ----

TSSOOperationMoveObjects::TSSOOperationMoveObjects(const TSSOOperationParams& Params, TSlideShowObjectList* MoveList)
    : P(Params) {
  // Works on a copy of the list, so changes the caller's list undergoes later have no effect on
  // the operation.
  if (MoveList)
    for (int32_t i = 0; i < MoveList->Count(); ++i) {
      TSlideShowObject* o = MoveList->GetSlideShowObject(i);
      FMoveList.push_back(o);
      FHolds.push_back(Hold(o));
    }
  if (P.iTargetTime == 0 && P.Target()) P.iTargetTime = GetRecalculatedStartTime(P.Target());
}

// Decides whether the objects stay together as one run even if they are not neighbours on one
// track.
bool TSSOOperationMoveObjects::MoveAsOneBlock() {
  TSlideShowObject* target = P.Target();
  if (FMoveList.empty()) return false;
  if (IsCollage(target) && FMoveList.front()->GetTrack() >= P.iTargetTrack) return true;
  // Objects from several tracks or lists dropped on a new row are lined up there together, unless
  // the target lies inside one of them.
  if (target && P.bInsertRow) {
    TSlideShowObjectList* l = FMoveList.front()->GetOwnerList();
    const int32_t t = FMoveList.front()->GetTrack();
    const bool oneRun = std::all_of(FMoveList.begin(), FMoveList.end(), [&](TSlideShowObject* o) {
      return o->GetOwnerList() == l && o->GetTrack() == t;
    });
    const bool targetInside =
        std::any_of(FMoveList.begin(), FMoveList.end(), [&](TSlideShowObject* o) { return Inside(target, o); });
    if (!oneRun && !targetInside) return true;
  }
  // Toolbox objects have no old neighbours whose gaps would need separate treatment.
  if (P.Mode(ssoMode_InsertFromToolBox)) return true;
  TSlideShowObjectList* top = P.SlideShow ? P.SlideShow->Objects() : nullptr;
  // The same holds when all objects come from the show's top list.
  return std::all_of(FMoveList.begin(), FMoveList.end(), [&](TSlideShowObject* o) { return o->GetOwnerList() == top; });
}

// Cuts the list into runs, since each run has its own old neighbours. On a track A, B, C, D, the
// list A, B, D gives {A, B} and {D}, while C, B, A stays one run.
void TSSOOperationMoveObjects::do_Prepare() {
  List.clear();
  // Whether the current group is a forward chain (each object the next same-track sibling of
  // the one before it) and whether it is a backward chain; one object is both. An object that
  // continues neither opens the next group.
  bool forward = true, backward = true;
  for (TSlideShowObject* o : FMoveList) {
    if (!List.empty()) {
      TSlideShowObject* last = List.back().back();
      const bool f = forward && GetNextSameTrackObject(last) == o;
      const bool b = backward && GetPriorSameTrackObject(last) == o;
      if (f || b) {
        List.back().push_back(o);
        // From the second object on only one direction is left, so A, B, A does not count as one
        // chain.
        forward = f;
        backward = b;
        continue;
      }
    }
    List.push_back({o});
    forward = backward = true;
  }
}

bool TSSOOperationMoveObjects::do_MoveObjects(const std::vector<TSlideShowObject*>& Group,
                                              TSlideShowObjectList* Results, TUndoLinkType& Link) {
  TSlideShowObject* target = P.Target();
  // A run that contains its own target has nowhere to go; this counts as success. A single object
  // is left to NothingToMove.
  if (Group.size() > 1 && !P.bBaseOperation && target &&
      std::find(Group.begin(), Group.end(), target) != Group.end())
    return true;
  TSlideShowUndoList* undo = P.SlideShow ? P.SlideShow->Undo() : nullptr;
  // The number of undo steps before the run shows afterwards whether it recorded anything.
  const int32_t stepsBefore = undo ? undo->StepCount() : 0;
  Owned<TSSOOperationMoveObjects_Sibling> sibling(New<TSSOOperationMoveObjects_Sibling>(P, Group, Results, Link));
  const bool result = sibling->Action();
  // The next group links to this one only when this one recorded something: a group that did
  // nothing must not tie the next one to an earlier, unrelated action.
  if (undo && undo->StepCount() > stepsBefore) Link = ultLinkToPrevious;
  return result;
}

// Moves the runs one after another with a shared undo link, so that undo treats them as one
// action. The first run that fails ends the loop; what earlier runs did stays, and their results
// have already been passed on.
bool TSSOOperationMoveObjects::do_MoveObjects_Grouped() {
  TUndoLinkType link = ultStandalone;
  bool result = true;
  // A helper list that does not own its objects, emptied before each run so that the results of
  // one do not mix with those of the next.
  Owned<TSlideShowObjectList> siblings(New<TSlideShowObjectList>(nullptr, false));
  for (const std::vector<TSlideShowObject*>& group : List) {
    siblings->Clear();
    result = do_MoveObjects(group, siblings.get(), link);
    if (!result) break;
    if (P.ResultList)
      for (int32_t i = 0; i < siblings->Count(); ++i) P.ResultList->Add(siblings->GetSlideShowObject(i));
  }
  return result;
}

bool TSSOOperationMoveObjects::Action() {
  bool result = false;
  TSlideShowObject* target = P.Target();
  if (MoveAsOneBlock()) {
    TUndoLinkType link = ultStandalone;
    result = do_MoveObjects(FMoveList, P.ResultList, link);
  } else if (!FMoveList.empty() &&
             (!IsCollage(target) || std::find(FMoveList.begin(), FMoveList.end(), target) == FMoveList.end())) {
    do_Prepare();
    result = do_MoveObjects_Grouped();
    List.clear();
  } else {
    // An empty list, or a collage target that is itself among the objects, counts as done and
    // leaves the modified flag as it is.
    return true;
  }
  if (result && P.SlideShow) P.SlideShow->SetModified(true);
  return result;
}

// ---- entry points ----

bool TSSOOperation::ExecuteMoveObjects(TSSOOperationParams& Params, TSlideShowObjectList* MoveList) {
  // An empty request is a failure here and does not notify the show.
  if (!MoveList || MoveList->Count() == 0) return false;
  Params.FIsExpanded = FIsExpanded;
  // Declared before the operation, so the operation is gone when the show hears of the change.
  auto notify = Finally([&] {
    if (Params.SlideShow) Params.SlideShow->CallOnModified();
  });
  Owned<TSSOOperationMoveObjects> op(New<TSSOOperationMoveObjects>(Params, MoveList));
  return op->Action();
}

namespace {
TSSOOperationParams MakeParams(TSlideShow* SlideShow, int32_t iTargetTime, TSlideShowObject* TargetObject,
                               bool bTargetStateExpanded, bool bBaseOperation, bool bInsertRow, int32_t iTargetTrack,
                               int32_t iTargetIndex, TSlideShowObjectList* ResultList,
                               TSetSlideShowOperationModeProperties eModeProperties, bool bUpdateList,
                               bool bBeginEndUndo) {
  TSSOOperationParams p;
  p.SlideShow = SlideShow;
  p.iTargetTime = iTargetTime;
  p.TargetObject = Hold(TargetObject);
  p.bTargetStateExpanded = bTargetStateExpanded;
  p.bBaseOperation = bBaseOperation;
  p.bInsertRow = bInsertRow;
  p.iTargetTrack = iTargetTrack;
  p.iTargetIndex = iTargetIndex;
  p.ResultList = ResultList;
  p.eModeProperties = eModeProperties;
  p.bUpdateList = bUpdateList;
  p.bBeginEndUndo = bBeginEndUndo;
  return p;
}
}  // namespace

bool TSSOOperation::AddObjects(TSlideShow* SlideShow, int32_t iTargetTime, TSlideShowObject* TargetObject,
                               bool bTargetStateExpanded, bool bBaseOperation, bool bInsertRow, int32_t iTargetTrack,
                               int32_t iTargetIndex, TSlideShowObjectList* MoveList, TSlideShowObjectList* ResultList,
                               TSetSlideShowOperationModeProperties eModeProperties, bool bUpdateList,
                               bool bBeginEndUndo) {
  // Adding is a move whose sources stay: this mode sets mmCopy, so do_Delete takes nothing out.
  eModeProperties = static_cast<TSetSlideShowOperationModeProperties>(eModeProperties |
                                                                      SSOModes({ssoMode_NotDeleteObject}));
  // An empty collage inside another object: the objects go beside it, into that object.
  if (!(eModeProperties & SSOModes({ssoMode_Pasting})) && IsCollage(TargetObject) && iTargetIndex > 0) {
    TSlideShowObjectList* children = ChildListOf(TargetObject);
    TSlideShowObjectList* own = TargetObject->GetOwnerList();
    if (children && children->Count() == 0 && own && own->OwnerObject()) TargetObject = own->OwnerObject();
  }
  TSSOOperationParams p = MakeParams(SlideShow, iTargetTime, TargetObject, bTargetStateExpanded, bBaseOperation,
                                     bInsertRow, iTargetTrack, iTargetIndex, ResultList, eModeProperties, bUpdateList,
                                     bBeginEndUndo);
  return ExecuteMoveObjects(p, MoveList);
}

// Passes the mode on unchanged: the sources are deleted after cloning unless the caller's mode
// asks for a copy.
bool TSSOOperation::MoveObjects(TSlideShow* SlideShow, int32_t iTargetTime, TSlideShowObject* TargetObject,
                                bool bTargetStateExpanded, bool bBaseOperation, bool bInsertRow, int32_t iTargetTrack,
                                int32_t iTargetIndex, TSlideShowObjectList* MoveList, TSlideShowObjectList* ResultList,
                                TSetSlideShowOperationModeProperties eModeProperties, bool bUpdateList,
                                bool bBeginEndUndo) {
  TSSOOperationParams p = MakeParams(SlideShow, iTargetTime, TargetObject, bTargetStateExpanded, bBaseOperation,
                                     bInsertRow, iTargetTrack, iTargetIndex, ResultList, eModeProperties, bUpdateList,
                                     bBeginEndUndo);
  return ExecuteMoveObjects(p, MoveList);
}

// Runs through the same path as a move, but without a target. The caller's MoveList may become
// shorter in the process.
bool TSSOOperation::DeleteObjects(TSlideShow* SlideShow, TSlideShowObjectList* MoveList,
                                  TSlideShowObjectList* ResultList,
                                  TSetSlideShowOperationModeProperties eModeProperties, bool bUpdateList,
                                  bool bBeginEndUndo) {
  if (MoveList) {
    // An entry below another entry goes with that one: its parent, or a parent of that, is an
    // entry too (the topmost such entry always stays, so the entries taken out before do not
    // change the answer).
    std::unordered_set<TSlideShowObject*> entries;
    for (int32_t i = 0; i < MoveList->Count(); ++i) entries.insert(MoveList->GetSlideShowObject(i));
    // Goes backwards, so that removing an entry does not shift those still to be checked.
    for (int32_t i = MoveList->Count() - 1; i >= 0; --i) {
      TSlideShowObject* o = MoveList->GetSlideShowObject(i);
      for (TSlideShowObject* p = o ? o->GetParent() : nullptr; p; p = p->GetParent())
        if (p != o && entries.count(p)) {
          MoveList->Delete(i);
          break;
        }
    }
  }
  eModeProperties = static_cast<TSetSlideShowOperationModeProperties>(eModeProperties |
                                                                      SSOModes({ssoMode_OnlyDeleteObject}));
  // The null target and the indexes of -1 say that there is no destination; SelectHandler then
  // picks the row that only closes the gap.
  TSSOOperationParams p = MakeParams(SlideShow, 0, nullptr, false, false, false, -1, -1, ResultList, eModeProperties,
                                     bUpdateList, bBeginEndUndo);
  return ExecuteMoveObjects(p, MoveList);
}

bool DeleteSingleObject(TSlideShow* SlideShow, TSlideShowObject* Object, bool bEnabling) {
  if (!Object) return false;
  Owned<TSlideShowObjectList> moves(New<TSlideShowObjectList>(nullptr, false));
  Owned<TSlideShowObjectList> results(New<TSlideShowObjectList>(nullptr, false));
  moves->Add(Object);
  TSetSlideShowOperationModeProperties mode = SSOModes({ssoMode_NotDeleteObject});
  if (bEnabling) mode = static_cast<TSetSlideShowOperationModeProperties>(mode | SSOModes({ssoMode_EnablingObject}));
  TSSOOperation op;
  return op.DeleteObjects(SlideShow, moves.get(), results.get(), mode, true, true);
}

}  // namespace qb
