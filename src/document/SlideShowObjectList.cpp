/*
 * Holds the objects of one level of a slide show tree and carries out the work on them: numbering,
 * moving and inserting with undo records, walking, timing, saving and loading. An object entering
 * an owning list goes through SetupObject, which links it to the list and sends its changes to the
 * document; Numerize then keeps the stored indexes, and in a collage the tracks, equal to the
 * positions. SaveToStream and LoadFromStream mirror each other, recursing into child lists. While
 * a load runs, thread-local variables hold the nesting depth and the list being read with its
 * document, so owner lookups need not climb the tree.
 */
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <memory>
#include <unistd.h>

#include "core/InterfaceFactory.h"
#include "core/ScopeGuard.h"
#include "document/SlideShow.h"
#include "document/PlayableSlideShowObject.h"
#include "document/SlideShowUndo.h"
#include "document/detail/GuidSet.h"
#include "document/detail/ObjectClassLookup.h"
#include "document/SlideShowTools.h"
#include "platform/FilePaths.h"
#include "streams/services/FileFailureReason.h"
#include "streams/services/LoadReport.h"

namespace qb {

namespace {

// The interface factory is asked first; the built-in TGUIDList serves when there is no factory or
// when what it makes does not answer IGUIDList.
Ref<IGUIDList> NewGUIDListForList() {
  if (Ref<IInterfaceFactory> f = GetInterfaceFactory())
    if (Ref<IGUIDList> l = Query<IGUIDList>(f->TryCreateInterface(IGUIDList::IID, 0))) return l;
  return Ref<IGUIDList>(static_cast<IGUIDList*>(New<TGUIDList>()));
}

// Why an object list cannot be read.
QB_RESOURCESTRING(SObjectListDamagedChunk, "Beschädigter Chunk in der Objektliste")
QB_RESOURCESTRING(SObjectListTooDeep, "Zu tief verschachtelte Objektliste")
QB_RESOURCESTRING(SObjectListIncomplete, "Objektliste unvollständig")

// A chunk header whose length cannot be right (shorter than its header or reaching beyond the
// stream) ends reading: the data is damaged.
// StreamSize: the size of KVF's stream (a read does not change it).
void CheckChunk(int64_t StreamSize, int64_t Start, const TKVFChunkHeader& H) {
  // The lower bound also stops negative lengths and a length of 0, with which the reading loops
  // would seek back to the same header for ever. Start is 64 bits wide, so the sum does not
  // overflow. With a stream of 100 bytes, a chunk at 90 with length 20 ends at 110 and is refused.
  if (H.Length < KVF_CHUNK_HEADER_SIZE || Start + H.Length > StreamSize) throw EReadError(SObjectListDamagedChunk);
}

// Asks the stream for its size on each call; the main reading loop uses the other overload with a
// size it asked for once.
void CheckChunk(TKVFStreamWinTypes& KVF, int64_t Start, const TKVFChunkHeader& H) {
  CheckChunk(KVF.GetSize(), Start, H);
}

// Nesting of child lists being read on this thread; a deeper tree than this is damaged input
// (the readers recurse once per level).
thread_local int gListDepth = 0;
constexpr int kMaxListDepth = 256;

// Takes one nesting level for its lifetime. LoadFromStream and SkipChildListChunks both use it, so
// levels read and levels passed over count against the same limit.
struct DepthGuard {
  DepthGuard() {
    if (++gListDepth > kMaxListDepth) {
      // The destructor does not run for an object whose constructor throws, so the level is given
      // back here; otherwise the thread's count would stay one too high for later loads.
      --gListDepth;
      throw EReadError(SObjectListTooDeep);
    }
  }
  ~DepthGuard() { --gListDepth; }
};

// An object without the offset interface counts as having offset 0, so timing code need not tell
// the two apart.
int32_t InternalOffsetOf(TSlideShowObject* Obj) {
  Ref<IInternalOffsetTime> o = Query<IInternalOffsetTime>(Obj->AsIInterface());
  return o ? o->GetInternalOffsetTime() : 0;
}

// Passes over the object and child-list chunks that belong to a child list whose header has
// been read (the stream stands after the header): its count, then its objects with their
// own child lists. Every chunk passed over is counted in SkipChunks.
void SkipChildListChunks(TKVFStreamWinTypes& KVF, int64_t ListEnd, int32_t& SkipChunks) {
  // n is the number of objects still to pass. For a count of 2 followed by A, list, B, list, X,
  // the loop passes A, recurses into its list, passes B, then takes the last list as B's and
  // returns with the stream before X.
  DepthGuard depth;
  int32_t n = KVF.ReadInteger();
  KVF.Seek(ListEnd);
  bool afterObject = false;
  while (n >= 0 && !KVF.Eof()) {
    const int64_t start = KVF.GetStreamPosition();
    TKVFChunkHeader h;
    KVF.ReadChunkHeader(h);
    // With all objects passed, one more header is read only to see whether the last object has a
    // child list. Anything else belongs to the caller, so the stream goes back to the start of
    // that chunk.
    if (n == 0 && !(h.Type_ == KFD_CHUNK_LIST && afterObject)) {
      KVF.Seek(start);
      return;
    }
    CheckChunk(KVF, start, h);
    ++SkipChunks;
    if (h.Type_ == KFD_CHUNK_LIST) {
      SkipChildListChunks(KVF, start + h.Length, SkipChunks);
      afterObject = false;
      // The child list of the last object has just been passed, which ends this level too.
      if (n == 0) return;
      continue;
    }
    // Chunks of other types are passed without lowering the count, because the count announces
    // objects only. They also clear afterObject, so a list after them is not taken as the last
    // object's.
    if (h.Type_ == KFD_CHUNK_OBJECT) --n;
    afterObject = h.Type_ == KFD_CHUNK_OBJECT;
    KVF.Seek(start + h.Length);
  }
}

// The list whose records this thread is reading and the document it is in: asked once per list
// read instead of twice per object placed (setting the object up and recording it for the
// GUID check each walked up the tree). A nested list's read puts its parent's back at its end.
thread_local TSlideShowObjectList* tReadingList = nullptr;
// Null while the list being read belongs to no document; FindOwnerSlideShow hands out that null as
// the answer instead of climbing.
thread_local TSlideShow* tReadingListShow = nullptr;

}  // namespace

// Writes through a file beside Filename that replaces it only when Write succeeded.
bool SaveFileBeside(const std::string& Filename, const std::function<bool(TStream&)>& Write) {
  // The reason of a failure of this save, for the user (FileFailureReason.h): the system's
  // error number where the first step failed.
  ClearFileFailureReason();
  // Stays empty until the file beside the target exists, which tells the outer handler whether
  // there is something to remove.
  std::string temp;
  // errno keeps its value when calls succeed, so it is cleared before each step; otherwise a
  // number left by earlier work could be reported as the reason.
  errno = 0;
  try {
    temp = platform::CreateFileBeside(Filename);
    TFileStream* f = New<TFileStream>(temp, fmCreate);
    bool ok = false;
    errno = 0;
    // An exception from writing or flushing is turned into a plain failure, because the stream
    // must still be freed and the temporary file removed below.
    try {
      ok = Write(*f);
      if (ok) f->Flush();
    } catch (const Exception&) {
      ok = false;
    }
    if (!ok) NoteSystemFailure(errno);
    // The second descriptor outlives the stream. Freeing the stream first brings out its errors
    // before the target is touched, while ReplaceFileWith still has a descriptor of the written
    // file to work with. It is -1 after a failed write or a failed dup.
    const int handle = ok ? ::dup(f->Handle()) : -1;
    try {
      f->Free();
    } catch (const Exception&) {
      NoteSystemFailure(errno);
      ok = false;
    }
    bool replaced = false;
    errno = 0;
    // The target is replaced only after writing, flushing and freeing have all succeeded; a
    // failure in one of them removes the temporary file and leaves the target alone.
    if (ok) replaced = platform::ReplaceFileWith(temp, handle, Filename);
    else ::unlink(temp.c_str());
    if (ok && !replaced) NoteSystemFailure(errno);
    if (handle >= 0) ::close(handle);
    return replaced;
  } catch (const Exception&) {
    NoteSystemFailure(errno);
    if (!temp.empty()) ::unlink(temp.c_str());
    return false;
  }
}

// ---- construction ----

TSlideShowObjectList::TSlideShowObjectList(TObject* AOwner) : Implements(true) { SetOwnerFields(AOwner); }

// Works out the owner's kind once, so that the frequent owner lookups need no casts. The kinds are
// tried in the order object, document, list, and at most one of the three typed fields is set; an
// owner of another kind remains in FOwner only.
void TSlideShowObjectList::SetOwnerFields(TObject* AOwner) {
  FOwner = AOwner;
  FOwnerObject = dynamic_cast<TSlideShowObject*>(AOwner);
  FOwnerShow = FOwnerObject ? nullptr : dynamic_cast<TSlideShow*>(AOwner);
  FOwnerList = FOwnerObject || FOwnerShow ? nullptr : dynamic_cast<TSlideShowObjectList*>(AOwner);
  // -1 means not asked yet. It has to be reset with every change of owner, since OwnerIsCollage
  // keeps its answer.
  FOwnerIsCollage = -1;
}

TSlideShowObjectList::TSlideShowObjectList(TObject* AOwner, bool AOwnsObjects) : TSlideShowObjectList(AOwner) {
  FOwnsObjects = AOwnsObjects;
}

// The events are cleared first so that no handler is called for a list being destroyed. Each entry
// leaves the vector before its object is released, so the list never holds a pointer to an object
// already let go. A list that does not own its objects only forgets them.
TSlideShowObjectList::~TSlideShowObjectList() {
  ClearAllEvents();
  while (!FList.empty()) {
    TSlideShowObject* obj = FList.back();
    FList.pop_back();
    if (obj && FOwnsObjects) ReleaseObject(obj);
  }
}

HResult TSlideShowObjectList::QueryInterface(const Guid& iid, void** out) noexcept {
  return Implements::QueryInterface(iid, out);
}

// Lets go of an object without necessarily destroying it. The links back to this list and the
// document are cut first, because the object may live on through references held elsewhere. It is
// then switched to interface mode under a local reference, and dropping that reference comes last.
void TSlideShowObjectList::ReleaseObject(TSlideShowObject* Obj) {
  Obj->SetOwnerList(nullptr);
  Obj->FOnChange = nullptr;
  Ref<IInterface> hold(Obj->AsIInterface());
  Obj->SetActAsInterface(true);
  hold.Reset();
}

// Only a removal from an owning list releases the object. Delete with FreeObject false makes use
// of this by switching FOwnsObjects off for the call.
void TSlideShowObjectList::Notify(TSlideShowObject* Ptr, TCollectionNotification Action) {
  if (Ptr && FOwnsObjects && Action == TCollectionNotification::cnRemoved) ReleaseObject(Ptr);
}

// ---- owner ----

TSlideShowObject* TSlideShowObjectList::OwnerObject() { return FOwnerObject; }

// Tries the cheap answers first: the document as direct owner, then the one noted for a running
// load, and only then the climb through the owning object or list. The result is null for a tree
// outside a document.
TSlideShow* TSlideShowObjectList::FindOwnerSlideShow() {
  if (FOwnerShow) return FOwnerShow;
  // Holds only as long as the list keeps its owner during the read, since the noted document is
  // not looked up again until the load ends.
  if (this == tReadingList) return tReadingListShow;
  if (FOwnerObject) return FOwnerObject->FindOwnerSlideShow();
  if (FOwnerList) return FOwnerList->FindOwnerSlideShow();
  return nullptr;
}

// The change handlers hold a pointer to the document, so a new owner means setting up every object
// again; SetupObject carries this down into the child lists. A list that does not own its objects
// must not touch them, as they are linked to their own lists.
void TSlideShowObjectList::SetOwnerObject(TObject* Value) {
  SetOwnerFields(Value);
  if (!FOwnsObjects) return;
  SetupObjects();
  Numerize(0);
}

// Gives the track of the last object in the owner's child list, or 0 when the list has no owner
// object. Add bases the track of a new object on it.
int32_t TSlideShowObjectList::LastTrackOfOwner() {
  TSlideShowObject* o = FOwnerObject;
  if (!o) return 0;
  // The owner's child list is almost always this list: its last object answers at once.
  return o->GetChildren() == this ? (FList.empty() ? 0 : FList.back()->GetTrack()) : o->LastTrack();
}

// Asks the owner once and keeps the answer as 0 or 1, because Add and Numerize need it again and
// again; SetOwnerFields resets it.
bool TSlideShowObjectList::OwnerIsCollage() {
  if (FOwnerIsCollage < 0) FOwnerIsCollage = FOwnerObject && Query<ICollage>(FOwnerObject->AsIInterface()) ? 1 : 0;
  return FOwnerIsCollage == 1;
}

// The owner link is set first. The handler and the child lists follow only when a document is
// found: in a list outside a document the objects wait until SetOwnerObject brings the list into
// one.
void TSlideShowObjectList::SetupObject(TSlideShowObject* Obj) {
  Obj->SetOwnerList(this);
  if (TSlideShow* show = FindOwnerSlideShow()) {
    auto handler = [show](TSlideShowObject* Sender, TUpdateItemMoreInfo More, TObject* ChangeSender) {
      show->ObjectChanged(Sender, More, ChangeSender);
    };
    if (!Obj->FOnChange) {
      // An object new to the document (every object of a load) has no handler yet: it is made
      // in place (a handler of one pointer is kept inside the function object, so making it
      // cannot fail). Assigning would swap it in through the empty one's storage, whose reading
      // waits for the constructors' writes to the object's fresh memory.
      std::destroy_at(&Obj->FOnChange);
      std::construct_at(&Obj->FOnChange, handler);
    } else {
      // An object that was set up before may still report to another document, so its handler is
      // replaced.
      Obj->FOnChange = handler;
    }
    if (TSlideShowObjectList* children = Obj->GetChildren()) children->SetupObjects();
  }
}

void TSlideShowObjectList::SetupObjects() {
  for (TSlideShowObject* o : FList)
    if (o) SetupObject(o);
}

// ---- entries ----

TSlideShowObject* TSlideShowObjectList::GetSlideShowObject(int32_t Index) {
  return ValidIndex(Index) ? FList[static_cast<std::size_t>(Index)] : nullptr;
}

// An index out of range changes nothing. In an owning list the new object is put into object mode
// before it is stored and then set up like an added one, but its track is left as it is.
void TSlideShowObjectList::SetSlideShowObject(int32_t Index, TSlideShowObject* Obj) {
  if (!ValidIndex(Index)) return;
  if (FOwnsObjects && Obj && Obj->GetActAsInterface()) Obj->SetActAsInterface(false);
  TObjectListEvent::SetItem(Index, Obj);
  if (FOwnsObjects && Obj) {
    SetupObject(Obj);
    if (FSetItemIndex) Obj->FItemIndex = Index;
  }
}

// The last track is read before the object goes in, because afterwards the object itself would be
// the last one and answer with its own track.
int32_t TSlideShowObjectList::Add(TSlideShowObject* SlideShowObject) {
  const int32_t lastTrack = LastTrackOfOwner();
  // In a collage each object has a track of its own: the first gets 0, and one added after an
  // object on track 2 gets 3.
  if (OwnerIsCollage()) SlideShowObject->SetTrack(Count() == 0 ? 0 : lastTrack + 1);
  // An owning list holds its objects in object mode.
  if (FOwnsObjects && SlideShowObject->GetActAsInterface()) SlideShowObject->SetActAsInterface(false);
  const int32_t i = TObjectListEvent::Add(SlideShowObject);
  if (FOwnsObjects) {
    SetupObject(SlideShowObject);
    if (FSetItemIndex) SlideShowObject->FItemIndex = i;
    // Track 0 counts as not chosen, so the object joins the track of the object that was last.
    // With the last object on track 2, an arrival on 0 goes to 2 while one on 1 stays there.
    if (SlideShowObject->GetTrack() == 0) SlideShowObject->SetTrack(lastTrack);
  }
  return i;
}

// In an owning list, an object on track 0 takes the track of the object now before it. Numerize
// runs last because everything from Index on has moved up by one, and in a collage it then
// overrides the tracks with the positions.
void TSlideShowObjectList::Insert(int32_t Index, TSlideShowObject* SlideShowObject) {
  if (FOwnsObjects && SlideShowObject->GetActAsInterface()) SlideShowObject->SetActAsInterface(false);
  TObjectListEvent::Insert(Index, SlideShowObject);
  if (!FOwnsObjects) return;
  if (SlideShowObject->GetTrack() == 0 && Index > 0) SlideShowObject->SetTrack(FList[Index - 1]->GetTrack());
  SetupObject(SlideShowObject);
  Numerize(Index);
}

// Indexes are rewritten from Start on, but collage tracks from the beginning, so that track and
// position agree for the whole list. A list that does not own its objects leaves them alone,
// because their index and track describe their place in another list.
void TSlideShowObjectList::Numerize(int32_t Start) {
  if (!FOwnsObjects) return;
  if (FSetItemIndex)
    for (int32_t i = std::max(Start, 0); i < Count(); ++i) FList[static_cast<std::size_t>(i)]->FItemIndex = i;
  if (OwnerIsCollage())
    for (int32_t i = 0; i < Count(); ++i) FList[static_cast<std::size_t>(i)]->SetTrack(i);
}

TSlideShowObject* TSlideShowObjectList::First() { return FList.empty() ? nullptr : FList.front(); }
TSlideShowObject* TSlideShowObjectList::Last() { return FList.empty() ? nullptr : FList.back(); }

// Follows the last child down to an object without children, which is the end of the tree in
// depth-first order.
TSlideShowObject* TSlideShowObjectList::LastRecursive() {
  TSlideShowObject* p = Last();
  while (p) {
    TSlideShowObjectList* c = p->GetChildren();
    if (!c || c->Count() == 0) break;
    p = c->Last();
  }
  return p;
}

// The objects after Index have moved down by one, so numbering restarts there.
void TSlideShowObjectList::Delete(int32_t Index) {
  TObjectListEvent::Delete(Index);
  Numerize(Index);
}

// With FreeObject false the object leaves the list alive. ReleaseObject does not run for it, so
// its owner link and handler are not cut here; the list that takes it next replaces them in
// SetupObject.
void TSlideShowObjectList::Delete(int32_t Index, bool FreeObject) {
  if (FreeObject) {
    Delete(Index);
    return;
  }
  const bool owns = FOwnsObjects;
  FOwnsObjects = false;
  {
    // The flag comes back even when the removal throws. It must also be back before Numerize,
    // which does nothing in a list that does not own its objects.
    auto restoreOwns = Finally([&] { FOwnsObjects = owns; });
    TObjectListEvent::Delete(Index);
  }
  Numerize(Index);
}

// In an owning list the object is released as well, so the caller needs a reference of its own to
// go on using it. The result is the index it had, or -1 when it is not in this list.
int32_t TSlideShowObjectList::Remove(TSlideShowObject* SlideShowObject) {
  const int32_t i = IndexOf(SlideShowObject);
  if (i < 0) return -1;
  Delete(i);
  return i;
}

// Takes the object out through TObjectList directly instead of through Delete. The index is looked
// up beforehand, because it is both the result and the place where numbering restarts.
int32_t TSlideShowObjectList::Extract(TSlideShowObject* SlideShowObject) {
  const int32_t i = IndexOf(SlideShowObject);
  if (i < 0) return -1;
  TObjectList::Extract(SlideShowObject);
  Numerize(i);
  return i;
}

// Only the entries between the two positions shift, so numbering from the smaller one is enough: a
// move from 5 to 2 changes indexes 2 to 5.
void TSlideShowObjectList::Move(int32_t CurIndex, int32_t NewIndex) {
  TObjectListEvent::Move(CurIndex, NewIndex);
  Numerize(std::min(CurIndex, NewIndex));
}

// Puts Dst in the place of Src, which leaves the list; this is no swap. Src must be an object of
// this list with a current index, since the stored index is used without a search.
void TSlideShowObjectList::ExchangeObjects(TSlideShowObject* Src, TSlideShowObject* Dst) {
  SetSlideShowObject(Src->GetItemIndex(), Dst);
}

// Clear runs before the ownership flag changes, so the old entries are let go under the old rule;
// Source must therefore be another list. An owning list gets deep copies made through each
// object's class, any other shares the pointers. Null entries are left out, so positions may
// differ from Source.
void TSlideShowObjectList::Assign(TSlideShowObjectList* Source) {
  Clear();
  FOwnsObjects = Source->FOwnsObjects;
  for (TSlideShowObject* o : Source->FList) {
    if (!o) continue;
    if (FOwnsObjects) {
      auto* copy = static_cast<TSlideShowObject*>(o->ClassType().Create());
      copy->Assign(o);
      copy->SetOwnerList(nullptr);
      Add(copy);
    } else {
      Add(o);
    }
  }
}

// The copy has no owner, so its objects report to no document. The caller owns the returned list.
TSlideShowObjectList* TSlideShowObjectList::Clone() {
  auto* copy = New<TSlideShowObjectList>(nullptr, FOwnsObjects);
  copy->Assign(this);
  return copy;
}

// Appends the objects themselves, not copies, each before its children: A with the children B and
// C, followed by D, gives A, B, C, D. An owning list would relink every object to itself, because
// Add sets up what it takes in.
void TSlideShowObjectList::AddObjectsFlat(TSlideShowObjectList* Source) {
  for (int32_t i = 0; i < Source->Count(); ++i) {
    TSlideShowObject* o = Source->GetSlideShowObject(i);
    Add(o);
    if (TSlideShowObjectList* c = o->GetChildren()) AddObjectsFlat(c);
  }
}

// ---- collecting ----

bool TSlideShowObjectList::HasObjectWithGUID(const Guid& Value) {
  Ref<IGUIDList> l;
  CollectAllObjectGUIDs(l);
  return l->IndexOf(Value) >= 0;
}

// Looks through the whole document or tree that this list is in, while HasObjectWithGUID looks
// only at this list and what is below it.
bool TSlideShowObjectList::HasObjectWithGUIDInOwner(const Guid& Value) {
  Ref<IGUIDList> l;
  CollectAllObjectGUIDsInOwner(l);
  return l->IndexOf(Value) >= 0;
}

// An empty reference gets a new list. The same list is handed down through the objects, so one
// call collects the whole subtree.
void TSlideShowObjectList::CollectAllObjectGUIDs(Ref<IGUIDList>& AIGUIDList) {
  if (!AIGUIDList) AIGUIDList = NewGUIDListForList();
  for (TSlideShowObject* o : FList)
    if (o) o->CollectAllObjectGUIDs(AIGUIDList);
}

// Climbs through the owner object when there is one, else asks the document; a list with neither
// collects only its own subtree.
void TSlideShowObjectList::CollectAllObjectGUIDsInOwner(Ref<IGUIDList>& AIGUIDList) {
  if (TSlideShowObject* o = OwnerObject()) o->CollectAllObjectGUIDsInOwner(AIGUIDList);
  else if (auto* show = dynamic_cast<TSlideShow*>(FOwner)) show->CollectAllObjectGUIDs(AIGUIDList);
  else CollectAllObjectGUIDs(AIGUIDList);
}

// Adds each object ahead of its descendants, so the result is in tree order.
void TSlideShowObjectList::CollectAllObjects(Ref<IInterfaceList<>>& AIInterfaceList) {
  if (!AIInterfaceList) AIInterfaceList = NewPlainInterfaceList();
  for (TSlideShowObject* o : FList) {
    if (!o) continue;
    AIInterfaceList->Add(o->AsIInterface());
    o->CollectAllObjects(AIInterfaceList);
  }
}

// Works on the whole document, not just on this list. Sorting by GUID brings equal ones together,
// so comparing neighbours finds every duplicate.
void TSlideShowObjectList::InitGUIDs() {
  TSlideShow* show = FindOwnerSlideShow();
  if (!show) return;
  std::vector<TSlideShowObject*> all;
  for (TSlideShowObject* o = show->GetNextSlideShowObject(nullptr); o; o = show->GetNextSlideShowObject(o))
    all.push_back(o);
  std::stable_sort(all.begin(), all.end(),
                   [](TSlideShowObject* a, TSlideShowObject* b) { return a->GetGUID() < b->GetGUID(); });
  // Every object of an equal run but the last gets a new GUID: of three objects with the same one,
  // the first two change and the third keeps it. The sort is stable, so the keeper is the last in
  // tree order. Changing an entry after its comparison does not affect the next pair.
  for (std::size_t i = 0; i + 1 < all.size(); ++i)
    if (all[i]->GetGUID() == all[i + 1]->GetGUID()) all[i]->SetGUID(CreateGUID());
}

// Flat, without children. With ObjectsAsInterfaces each object is switched to interface mode only
// after the result holds a reference to it.
Ref<IInterfaceList<ISlideShowObject>> TSlideShowObjectList::AsSimpleSlideShowObjectList(bool ObjectsAsInterfaces) {
  Ref<IInterfaceList<ISlideShowObject>> l = NewInterfaceList<ISlideShowObject>();
  for (TSlideShowObject* o : FList) {
    if (!o) continue;
    l->Add(Ref<ISlideShowObject>(static_cast<ISlideShowObject*>(o)));
    if (ObjectsAsInterfaces) o->SetActAsInterface(true);
  }
  return l;
}

// Counts the objects of this list and of all child lists below it.
int32_t TSlideShowObjectList::GetRecursiveCount() {
  int32_t n = Count();
  for (TSlideShowObject* o : FList)
    if (TSlideShowObjectList* c = o ? o->GetChildren() : nullptr) n += c->GetRecursiveCount();
  return n;
}

// ---- paths ----

TSlideShowObject* TSlideShowObjectList::FindSlideShowObject(IPath* Path) {
  // Each path item is a zero-based index one level deeper: 2.0 is the first child of the third
  // object. An index out of range, or a step below an object without a child list, gives null.
  if (!Path || Path->Count() == 0) return nullptr;
  TSlideShowObjectList* list = this;
  TSlideShowObject* obj = nullptr;
  for (int32_t i = 0; i < Path->Count(); ++i) {
    if (!list) return nullptr;
    obj = list->GetSlideShowObject(Path->GetItem(i));
    if (!obj) return nullptr;
    list = obj->GetChildren();
  }
  return obj;
}

// Walks down a copy of the path, dropping one item per level, so the caller's path stays
// unchanged. The last item is a position, the ones before it must name existing container objects.
// On false the object has not been inserted and is still the caller's.
bool TSlideShowObjectList::InsertAtPath(TSlideShowObject* SlideShowObject, IPath* Path) {
  if (!Path) return false;
  Ref<IPath> rest = Path->ClonePath();
  TSlideShowObjectList* list = this;
  while (true) {
    if (rest->Count() == 0) return false;
    const int32_t i = rest->GetItem(0);
    if (rest->Count() == 1) {
      // A position outside the list, such as the one just past the end, appends the object.
      if (i >= 0 && i < list->Count()) list->Insert(i, SlideShowObject);
      else list->Add(SlideShowObject);
      return true;
    }
    TSlideShowObject* obj = list->GetSlideShowObject(i);
    Ref<ICollection> c = obj ? Query<ICollection>(obj->AsIInterface()) : nullptr;
    if (!c) return false;
    list = c->CreateCollection();
    rest->Delete(0);
  }
}

// ---- moving object lists ----

namespace {
// The path string of the object's parent ("" at the top level).
std::string ParentPathString(TSlideShowObject* Obj) {
  const std::string p = Obj->PathString();
  // Cuts the last item off: "2.0.1" gives "2.0", and "2" gives an empty string.
  const auto dot = p.rfind('.');
  return dot == std::string::npos ? std::string() : p.substr(0, dot);
}
bool IsTopLevel(TSlideShowObject* Obj) { return Obj->Path()->Count() == 1; }
}  // namespace

// Moves the objects of pSourceList into this list before MoveIndex, or to the end for -1.
// MoveIndex counts positions as they are before the move, and objects leaving from in front of it
// shift it along the way. pTargetSlideShowObject only influences the order of the walk.
bool TSlideShowObjectList::MoveListTo(TSlideShowObject* pTargetSlideShowObject, TSlideShowObjectList* pSourceList,
                                      int32_t MoveIndex, bool UpdateOwnerSlideShow, bool CreateUndo,
                                      bool CallBeginUndo, int32_t& DstTrackIndex, int32_t& ResultTrackIndex) {
  ResultTrackIndex = DstTrackIndex;
  if (!pSourceList || pSourceList->Count() == 0) {
    if (ResultTrackIndex < 0) ResultTrackIndex = 0;
    return true;
  }
  TSlideShow* show = FindOwnerSlideShow();
  // Asked before anything moves, because an object's document changes with its list.
  const bool sameDocument = pSourceList->FindOwnerSlideShow() == show;
  // The source list may change while objects move: walk a copy of it.
  std::vector<TSlideShowObject*> work;
  for (int32_t i = 0; i < pSourceList->Count(); ++i) work.push_back(pSourceList->GetSlideShowObject(i));
  // Never into itself: the owners above this list leave the work list.
  for (TSlideShowObject* o = OwnerObject(); o; o = o->GetParent()) std::erase(work, o);

  TSlideShowUndoList* undo = (CreateUndo && show) ? show->Undo() : nullptr;
  const bool bracket = undo && CallBeginUndo;
  TUndoLinkType moveLink = ultStandalone;
  if (bracket && OwnerObject() && Query<ICollage>(OwnerObject()->AsIInterface())) {
    // Objects moved into a collage take its duration, which a move record does not hold: their
    // settings are recorded first, at their old places, in a step the move links to.
    std::vector<TSlideShowObject*> arriving;
    for (TSlideShowObject* o : work)
      if (o->GetOwnerList() != this && o->FindOwnerSlideShow() == show) arriving.push_back(o);
    if (!arriving.empty()) {
      undo->CreateUndo(arriving, LoadResString(SUndoMoveCaption), utModified, ultStandalone);
      moveLink = ultLinkToPrevious;
    }
  }
  if (bracket) undo->BeginUndo("", utMoved, moveLink);

  // Appending, or no given track, means the track of the last object, or 0 in an empty list. A
  // DstTrackIndex of -1 is filled in for the caller too.
  if (MoveIndex == -1 || ResultTrackIndex == -1) {
    ResultTrackIndex = Count() > 0 ? Last()->GetTrack() : 0;
    if (DstTrackIndex == -1) DstTrackIndex = ResultTrackIndex;
  }

  // The count before the move. Appended arrivals are all inserted at this index, and it does not
  // grow with them.
  const int32_t n = Count();
  // Objects from other lists all go in at one index, so the one handled last ends up first.
  // Walking A, B, C backwards inserts C, B, A and leaves A, B, C. The direction can only change
  // below for a source in another document.
  bool backwards = true;
  if (!sameDocument && !work.empty()) {
    if (MoveIndex == -1) {
      if (pTargetSlideShowObject && Query<ICollection>(pTargetSlideShowObject->AsIInterface())) backwards = true;
      else backwards = !std::all_of(work.begin(), work.end(), IsTopLevel);
    } else if (MoveIndex < -1) {
      backwards = true;
    } else if (MoveIndex >= n - 1) {
      // Index 0 in this branch means that the list has at most one object, so there is no object
      // before the index whose parent could be compared.
      if (MoveIndex == 0) {
        backwards = false;
      } else {
        const std::string p = ParentPathString(GetSlideShowObject(MoveIndex - 1));
        const bool same = std::all_of(work.begin(), work.end(),
                                      [&](TSlideShowObject* o) { return ParentPathString(o) == p; });
        backwards = same ? false : !p.empty();
      }
    } else {
      TSlideShowObject* at = GetSlideShowObject(MoveIndex);
      const std::string p = ParentPathString(at);
      if (std::any_of(work.begin(), work.end(), [&](TSlideShowObject* o) { return ParentPathString(o) != p; }))
        backwards = true;
      else
        backwards = ComparePaths(work.front()->Path().get(), at->Path().get()) == 0;
    }
  }
  if (backwards) std::reverse(work.begin(), work.end());

  const bool collage = OwnerObject() && Query<ICollage>(OwnerObject()->AsIInterface());
  // Objects of another document (or of none) have no old place here that a move record could
  // take them back to: this document's undo takes them out again, as it does with inserted ones.
  std::vector<TSlideShowObject*> arrivals;
  if (undo)
    for (TSlideShowObject* o : work)
      if (o->FindOwnerSlideShow() != show) arrivals.push_back(o);
  const auto arrived = [&](TSlideShowObject* o) {
    return std::find(arrivals.begin(), arrivals.end(), o) != arrivals.end();
  };
  // Kept to tell later whether MoveIndex has shifted because objects in front of it were moved.
  const int32_t passedIndex = MoveIndex;
  int32_t vacated = 0;
  std::vector<TSlideShowObject*> handled;
  // Every moved object stays referenced for the whole run.
  std::vector<Ref<ISlideShowObject>> keep;
  // Taking an object out of its list must not end its life before it is inserted again, and the
  // undo and update records made along the way use it as well.
  for (TSlideShowObject* o : work) keep.emplace_back(static_cast<ISlideShowObject*>(o));
  {
    auto endBracket = Finally([&] {
      if (bracket) undo->EndUndo();
    });
    for (TSlideShowObject* o : work) {
      // Asked before the move, while the object still stands among its old siblings.
      const bool alone = o->GetParent() && !o->HasSameTrackSiblings(&handled);
      handled.push_back(o);
      int32_t deletedItem = -1;
      // The deletion is noted while the object is at its old place. Updates may take the entry
      // into one it already has, so only when their count grew is the index kept for taking the
      // entry back.
      if (show && UpdateOwnerSlideShow) {
        const int32_t before = show->Updates().Count();
        const int32_t i = show->Updates().Add(nullptr, o, utDeleted, UpdateItemMoreSet(uimFullUpdate));
        if (show->Updates().Count() > before) deletedItem = i;
      }
      const bool recorded = undo && !arrived(o);
      // Source and destination of an undo record must enclose the move: the old path is lost once
      // the object has moved, and the new one is not known before.
      if (recorded) undo->AddUndoMoveSource(o);
      bool moved = false, reordered = false;
      if (o->GetOwnerList() == this) {
        const int32_t cur = IndexOf(o);
        if (MoveIndex == -1 || MoveIndex >= Count()) {
          reordered = true;
          // An only object is already at the end, so there is nothing to move.
          if (Count() > 1) {
            Move(cur, n - 1);
            moved = true;
          }
        } else {
          // Taking out an object in front of the target moves the target down by one. In A, B, C,
          // D, moving B before index 3 becomes a move from 1 to 2 and gives A, C, B, D.
          if (cur < MoveIndex) {
            reordered = true;
            --MoveIndex;
          }
          // The object already stands where it should go. It counts as reordered only when the
          // index has shifted, as for an object at 2 with target 3.
          if (cur == MoveIndex) {
            reordered = MoveIndex != passedIndex;
          } else {
            Move(cur, MoveIndex);
            moved = true;
            if (!backwards) ++MoveIndex;
          }
        }
        // An object that was alone on its track and moves towards the end leaves that track empty,
        // so the resulting track index is lowered by one for each of these after the loop.
        if (moved && reordered && alone) ++vacated;
      } else {
        // Taken out without being released, since it is about to enter this list. Its old list
        // renumbers itself.
        if (TSlideShowObjectList* from = o->GetOwnerList()) from->Delete(from->IndexOf(o), false);
        // Clamped because the index comes from the caller and may lie past the end.
        Insert(MoveIndex == -1 ? std::min(n, Count()) : std::min(MoveIndex, Count()), o);
        moved = true;
      }
      // In a collage an object starts with the collage and lasts as long as it does, so its own
      // offset and duration give way.
      if (collage) {
        if (Ref<IInternalOffsetTime> t = Query<IInternalOffsetTime>(o->AsIInterface())) t->SetInternalOffsetTime(0);
        if (Ref<IPlayable> p = Query<IPlayable>(o->AsIInterface())) p->InvalidateOffSetTime();
        o->SetDuration(OwnerObject()->GetDuration());
      }
      if (recorded) {
        if (moved) {
          undo->AddUndoMoveDest(o);
          if (Ref<IPlayable> p = Query<IPlayable>(o->AsIInterface())) p->InvalidateOffSetTime();
        } else {
          // Without a move there is no destination, and the source record made above must not stay
          // behind alone.
          undo->CancelAddUndoMoveSource();
        }
      }
      if (show && UpdateOwnerSlideShow) {
        // Matches the deletion noted above. For an object that stayed where it was, that entry is
        // withdrawn again if it was a new one.
        if (moved || (reordered && work.size() > 1))
          show->Updates().Add(nullptr, o, utInserted, UpdateItemMoreSet(uimFullUpdate));
        else if (deletedItem >= 0)
          show->Updates().Delete(deletedItem);
      }
    }
    ResultTrackIndex -= vacated;
  }
  if (!arrivals.empty()) {
    // Undone first, together with the move step before it; recorded in tree order, so that
    // taking them out from the last record backwards finds each at its recorded path.
    std::sort(arrivals.begin(), arrivals.end(), [](TSlideShowObject* A, TSlideShowObject* B) {
      return ComparePaths(A->Path().get(), B->Path().get()) < 0;
    });
    for (TSlideShowObject* o : arrivals)
      if (Ref<IPlayable> p = Query<IPlayable>(o->AsIInterface())) p->InvalidateOffSetTime();
    // The bracket has been closed by now, so this is a separate step linked to the move before it.
    // undo is set here, because arrivals fill up only when it is.
    undo->CreateUndo(arrivals, LoadResString(SUndoMoveCaption), utInserted, ultLinkToPrevious);
  }
  if (ResultTrackIndex < 0) ResultTrackIndex = 0;
  return true;
}

// Inserts the objects of Source, or copies of them with Clone, at InsertIndex or at the end for
// -1. Without Clone the very same objects go in, and nothing here takes them out of Source.
bool TSlideShowObjectList::InsertObjects(TSlideShowObjectList* Source, int32_t InsertIndex, bool Clone,
                                         bool UpdateOwnerSlideShow, bool CreateUndo, bool CallBeginUndo,
                                         TSlideShowObjectList* SourceNewObjects) {
  TSlideShow* show = FindOwnerSlideShow();
  TSlideShowUndoList* undo = CreateUndo && show ? show->Undo() : nullptr;
  const bool bracket = undo && CallBeginUndo;
  if (bracket) undo->BeginUndo("", utInserted, ultStandalone);
  {
    auto endBracket = Finally([&] {
      if (bracket) undo->EndUndo();
    });
    // The source may be this list or change while objects arrive: walk a copy of it.
    std::vector<TSlideShowObject*> objs;
    if (Source)
      for (int32_t i = 0; i < Source->Count(); ++i) objs.push_back(Source->GetSlideShowObject(i));
    const bool collage = OwnerIsCollage();
    for (TSlideShowObject* src : objs) {
      TSlideShowObject* o = src;
      if (Clone) {
        o = src->Clone();
        // The copy belongs to no list until it is added below.
        o->SetOwnerList(nullptr);
      }
      // Comes before the insertion here, so that if both lists own their objects, the owner link
      // that remains is the one to this list.
      if (SourceNewObjects) SourceNewObjects->Add(o);
      if (InsertIndex == -1) {
        Add(o);
      } else {
        // The index advances with each object to keep the source order: with index 2, A goes to 2
        // and B to 3. It is clamped when it lies past the end.
        Insert(std::min(InsertIndex, Count()), o);
        ++InsertIndex;
      }
      if (collage) {
        if (Ref<IInternalOffsetTime> t = Query<IInternalOffsetTime>(o->AsIInterface())) t->SetInternalOffsetTime(0);
        if (Ref<IPlayable> p = Query<IPlayable>(o->AsIInterface())) p->InvalidateOffSetTime();
        o->SetDuration(OwnerObject()->GetDuration());
      }
      if (show && UpdateOwnerSlideShow) show->Updates().Add(nullptr, o, utInserted, UpdateItemMoreSet(uimFullUpdate));
      // Recorded after the insertion, when the object has its final place and settings.
      if (undo) undo->AddUndo(o, false);
    }
  }
  return true;
}

// ---- walks ----

TSlideShowObject* TSlideShowObjectList::GetNextSlideShowObject(TSlideShowObject* Obj, bool ConsiderUpperLevel) {
  // Depth-first order: the first child, else the next sibling, else the next sibling of the
  // nearest ancestor that has one. Passing null starts the walk. The climb follows the parents to
  // the top of the tree, so it can leave this list's subtree; ConsiderUpperLevel false prevents
  // that.
  if (Count() == 0) return nullptr;
  if (!Obj) return First();
  if (TSlideShowObjectList* c = Obj->GetChildren(); c && c->Count() > 0) return c->First();
  if (TSlideShowObject* next = Obj->GetNextSibling()) return next;
  if (!ConsiderUpperLevel) return nullptr;
  for (TSlideShowObject* cur = Obj->GetParent(); cur; cur = cur->GetParent())
    if (TSlideShowObject* next = cur->GetNextSibling()) return next;
  return nullptr;
}

// The reverse of the forward walk: before an object comes the deepest last descendant of its
// previous sibling. Null starts at the very end of the tree.
TSlideShowObject* TSlideShowObjectList::GetPrevSlideShowObject(TSlideShowObject* Obj) {
  if (!Obj) return LastRecursive();
  // The first child follows its parent directly, so going back from it leads to the parent, or to
  // null at the top.
  if (Obj->GetItemIndex() == 0 || !Obj->GetOwnerList()) return Obj->GetParent();
  TSlideShowObject* p = Obj->GetPreviousSibling();
  while (p) {
    TSlideShowObjectList* c = p->GetChildren();
    if (!c || c->Count() == 0) break;
    p = c->Last();
  }
  return p;
}

// The object must be in this list. Behind the last one GetSlideShowObject rejects the index and
// gives null.
TSlideShowObject* TSlideShowObjectList::GetNextSibling(TSlideShowObject* Obj) {
  const int32_t i = IndexOf(Obj);
  return i < 0 ? nullptr : GetSlideShowObject(i + 1);
}

// ---- tracks and timing ----

void TSlideShowObjectList::DeleteEmptyTracks(const std::vector<TSlideShowObject*>* IgnoreLst, bool CreateUndo) {
  auto ignored = [&](TSlideShowObject* o) {
    return IgnoreLst && std::find(IgnoreLst->begin(), IgnoreLst->end(), o) != IgnoreLst->end();
  };
  // Stays at -1 for an empty list, so the loop below does not run.
  int32_t tmax = -1;
  for (TSlideShowObject* o : FList) tmax = std::max(tmax, o->GetTrack());
  // Going from the top down means that closing a gap moves only tracks already examined. With
  // objects on 0, 2 and 3, track 1 is found empty and the others become 1 and 2.
  for (int32_t t = tmax; t >= 0; --t) {
    bool used = false;
    for (TSlideShowObject* o : FList)
      if (!ignored(o) && o->GetTrack() == t) {
        used = true;
        break;
      }
    if (used) continue;
    // Ignored objects do not keep a track in use, but those above the gap move down with the rest;
    // one on the empty track itself keeps its number.
    for (TSlideShowObject* o : FList)
      if (o->GetTrack() > t) {
        if (CreateUndo) o->SetTrackWithUndo(o->GetTrack() - 1, false);
        else o->SetTrack(o->GetTrack() - 1);
      }
  }
}

void TSlideShowObjectList::DeleteEmptyTracks(TSlideShowObject* Ignore, bool CreateUndo) {
  if (!Ignore) {
    // The cast picks the overload for a vector; a bare nullptr would fit both.
    DeleteEmptyTracks(static_cast<const std::vector<TSlideShowObject*>*>(nullptr), CreateUndo);
    return;
  }
  const std::vector<TSlideShowObject*> ignore{Ignore};
  DeleteEmptyTracks(&ignore, CreateUndo);
}

// An object's start is reckoned from the end of the one before it on its track. When the base
// object leaves, its offset would be lost to those after it, so the next on the track takes it
// over: 500 added to its own 200 gives 700. It must run while the base object is still in the
// list.
void TSlideShowObjectList::BequeathOffSet(TSlideShowObject* SlideShowObjectBase) {
  if (!SlideShowObjectBase || !FindOwnerSlideShow()) return;
  const int32_t own = InternalOffsetOf(SlideShowObjectBase);
  if (own == 0) return;
  const int32_t from = IndexOf(SlideShowObjectBase);
  if (from < 0) return;
  for (int32_t i = from + 1; i < Count(); ++i) {
    TSlideShowObject* sib = FList[static_cast<std::size_t>(i)];
    if (sib->GetTrack() != SlideShowObjectBase->GetTrack()) continue;
    if (Ref<IInternalOffsetTime> o = Query<IInternalOffsetTime>(sib->AsIInterface())) {
      // Recorded in the open step, so undoing the leave gives the sibling its offset back.
      FindOwnerSlideShow()->Undo()->AddUndo(sib, true);
      o->SetInternalOffsetTime(o->GetInternalOffsetTime() + own);
    }
    // Only the nearest later object on the track is considered; the ones after it follow from its
    // end.
    return;
  }
}

// With SetTracks the ordering is left to SortObjects, given the first and last index; otherwise a
// stable sort keeps equal objects in their old order. The document hears of it only when there was
// more than one object, while the numbering is renewed in any case.
void TSlideShowObjectList::Sort(const TSlideShowObjectCompare& Compare, bool SetTracks) {
  if (Count() > 1) {
    if (SetTracks)
      SortObjects(FList, 0, Count() - 1, Compare);
    else
      std::stable_sort(FList.begin(), FList.end(),
                       [&](TSlideShowObject* a, TSlideShowObject* b) { return Compare(a, b) < 0; });
    if (TSlideShow* show = FindOwnerSlideShow()) {
      show->Updates().Add(nullptr, First(), utSorted, 0);
      show->CallOnModified();
    }
  }
  Numerize(0);
}

// Sorts this list first, then each child list within itself; objects do not change their level.
void TSlideShowObjectList::Sort(const TSlideShowObjectCompare& Compare, bool Recursive, bool SetTracks) {
  Sort(Compare, SetTracks);
  if (!Recursive) return;
  for (TSlideShowObject* o : FList)
    if (TSlideShowObjectList* c = o->GetChildren()) c->Sort(Compare, true, SetTracks);
}

int32_t TSlideShowObjectList::GetListDuration() {
  TSlideShowObject* owner = OwnerObject();
  if (owner && Query<IChapter>(owner->AsIInterface())) {
    // Tracks play side by side: each object starts after the end of the nearest enabled object
    // before it on its track (or with the chapter), plus its internal offset.
    std::map<int32_t, int64_t> trackEnd;
    // With A (1000) and B (offset 200, duration 500) on track 0 and C (1500) on track 1, the
    // tracks end at 1700 and 1500, so the chapter lasts 1700. Ends are summed in 64 bits and
    // clamped on return.
    int64_t result = 0;
    for (TSlideShowObject* o : FList) {
      // A disabled object takes no time and does not delay the next one on its track.
      if (!o->GetEnabled()) continue;
      auto it = trackEnd.find(o->GetTrack());
      const int64_t start = (it == trackEnd.end() ? 0 : it->second) + InternalOffsetOf(o);
      const int64_t end = start + o->GetDuration();
      trackEnd[o->GetTrack()] = end;
      result = std::max(result, end);
    }
    return static_cast<int32_t>(std::clamp<int64_t>(result, INT32_MIN, INT32_MAX));
  }
  // In any other list the objects play one after the other, so the enabled durations add up;
  // offsets do not count.
  int64_t sum = 0;
  for (TSlideShowObject* o : FList)
    if (o->GetEnabled()) sum += o->GetDuration();
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// Approaches the wanted length by repeated passes: scale the objects, measure, correct the factor.
// The length may be measured on another list than the one scaled. The result is the length
// reached, which can differ from RequiredDuration.
int32_t TSlideShowObjectList::ScaleDuration(int32_t RequiredDuration, TSlideShowObjectList* GetTotalLengthFrom,
                                            int32_t MaxLoopCount, int32_t MaxTimeDiff, double MaxPropDiff) {
  TSlideShowObjectList* measure = GetTotalLengthFrom ? GetTotalLengthFrom : this;
  int32_t total = measure->GetListDuration();
  // Nothing to scale, and the length is a divisor in the next steps.
  if (total <= 0) return total;
  // Each later pass starts again from these copies, so the factor applies to the original
  // durations and rounding does not build up. In an owning list Assign puts new copies in place,
  // so pointers to its objects from before the call may no longer hold.
  Owned<TSlideShowObjectList> backup(Clone());
  double factor = RequiredDuration < 1 ? 1.0 : static_cast<double>(RequiredDuration) / total;
  for (int32_t i = 0;; ) {
    if (i > 0) Assign(backup.get());
    const int32_t prev = total;
    for (int32_t k = 0; k < Count(); ++k) FList[static_cast<std::size_t>(k)]->ScaleDuration(factor);
    total = measure->GetListDuration();
    if (RequiredDuration > 0) {
      // Corrects by the relative error: with 1000 wanted and 800 reached the factor grows by 1.2.
      // With 2500 reached the multiplier would be -0.5, which the clamp then catches.
      factor *= (static_cast<double>(RequiredDuration) - total) / RequiredDuration + 1.0;
      // A pass at twice the length or more would give a factor of 0 or less.
      factor = std::clamp(factor, 0.001, 1000.0);
    }
    ++i;
    // Ends without a wanted length, on an exact hit, at the pass limit, or when a pass hardly
    // changed the total. The differences compare with the previous pass, not with the wanted
    // length. A MaxLoopCount of 3 allows four passes, because i is raised before the test.
    if (RequiredDuration < 1 || total == RequiredDuration || i > MaxLoopCount ||
        std::abs(static_cast<double>(total) - prev) < MaxTimeDiff + 1 ||
        (prev != 0 && MaxPropDiff > std::abs(static_cast<double>(total) - prev) / prev))
      break;
  }
  return total;
}

// ---- the list stream ----

bool TSlideShowObjectList::SaveToStream(TKVFStreamWinTypes& KVFStream) {
  try {
    // The list chunk holds only the count and is closed before the objects, which follow it at the
    // same level. A with the child B, followed by C, becomes list 2, A, list 1, B, C when only A
    // has a child list.
    KVFStream.BeginChunk(KFD_CHUNK_LIST);
    KVFStream.WriteInteger(Count());
    KVFStream.EndChunk();
    for (TSlideShowObject* o : FList) {
      // The first failure ends the save with part of the data already written; for a file,
      // SaveFileBeside then drops what was written.
      if (!o->SaveObjectChunk(KVFStream)) return false;
      if (Ref<ICollection> c = Query<ICollection>(o->AsIInterface()))
        if (TSlideShowObjectList* children = c->Collection())
          if (!children->SaveToStream(KVFStream)) return false;
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TSlideShowObjectList::SaveToStream(TStream& Stream) {
  try {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&Stream, ssSimpleStream));
    kvf->SetFormat(KFD_FORMAT);
    kvf->SetFileFormatVersion(KFD_VERSION);
    const bool ok = SaveToStream(*kvf);
    // Closed explicitly inside the try, so that an error in finishing the stream is reported as
    // false.
    kvf->Close();
    return ok;
  } catch (const Exception&) {
    return false;
  }
}

bool TSlideShowObjectList::SaveToFile(const std::string& Filename) {
  return SaveFileBeside(Filename, [this](TStream& Stream) {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&Stream, ssStreamCreate));
    kvf->SetFormat(KFD_FORMAT);
    kvf->SetFileFormatVersion(KFD_VERSION);
    const bool ok = SaveToStream(*kvf);
    kvf->Close();
    return ok;
  });
}

// Makes the object at the stream's position and puts it into this list. Null has three causes: no
// object could be made, a chapter met a collage (lsChapterInMerge is set), or the limit was used
// up (Dropped is set). A refused object is in no list yet and is freed here.
TSlideShowObject* TSlideShowObjectList::CreateAndPlace(TKVFStreamWinTypes& KVF, int32_t& InsertIndex,
                                                       TKFDLoadStatus& LoadStatus, int32_t& MaxObjects,
                                                       bool& Dropped) {
  Dropped = false;
  TSlideShowObject* obj = CreateObjectFromStream(KVF);
  if (!obj) return nullptr;
  if (OwnerIsCollage() && Query<IChapter>(obj->AsIInterface())) {
    LoadStatus |= KFDStatus(lsChapterInMerge);
    obj->Free();
    return nullptr;
  }
  // -1 means no limit. The chapter test comes first, so a refused chapter does not use up the
  // allowance.
  if (MaxObjects != -1) {
    if (MaxObjects <= 0) {
      obj->Free();
      Dropped = true;
      return nullptr;
    }
    --MaxObjects;
  }
  if (InsertIndex == -1) Add(obj);
  else Insert(std::min(InsertIndex, Count()), obj);
  detail::TLoadGUIDCheckScope::Placed(this, obj);
  return obj;
}

// Returns a positive count when objects were read, 0 when there was no list or an empty one, and a
// negative number on failure. Length is the size of the list chunk without its header, or 0 when
// the header is still to be read. SkipChunks grows by each chunk consumed after the list's own,
// nested ones included.
int32_t TSlideShowObjectList::LoadFromStream(TKVFStreamWinTypes& KVF, int32_t Length, int32_t InsertIndex,
                                             bool UpdateOwnerSlideShow, bool CreateUndo, bool CallBeginUndo,
                                             int32_t& SkipChunks, TKFDLoadStatus& LoadStatus, int32_t MaxObjects) {
  LoadStatus = 0;
  int32_t result = 0;
  // Every object made here is recorded in the document's open insert step; with CallBeginUndo
  // the reader opens that step itself and closes it when something was read, else drops it.
  TSlideShow* undoShow = CreateUndo ? FindOwnerSlideShow() : nullptr;
  TSlideShowUndoList* undo = undoShow ? undoShow->Undo() : nullptr;
  struct Bracket {
    TSlideShowUndoList* List;
    // A reference, so the destructor sees the final value. After a failure it is negative and the
    // step is still ended normally, so objects placed before the error can be undone.
    const int32_t& Result;
    ~Bracket() {
      if (!List) return;
      if (Result != 0) List->EndUndo();
      else List->CancelUndo();
    }
  } bracket{undo && CallBeginUndo ? undo : nullptr, result};
  if (bracket.List) bracket.List->BeginUndo("", utInserted, ultStandalone);
  TObjectClassLookupScope classLookups;
  struct TReadingListScope {
    TSlideShowObjectList* OuterList = tReadingList;
    TSlideShow* OuterShow = tReadingListShow;
    explicit TReadingListScope(TSlideShowObjectList* List) {
      // Looked up before tReadingList points to this list; afterwards FindOwnerSlideShow would
      // answer with the outer load's document.
      TSlideShow* show = List->FindOwnerSlideShow();
      tReadingList = List;
      tReadingListShow = show;
    }
    ~TReadingListScope() {
      tReadingList = OuterList;
      tReadingListShow = OuterShow;
    }
  } reading(this);
  try {
    DepthGuard depth;
    int64_t pos = KVF.GetStreamPosition();
    if (Length == 0) {
      TKVFChunkHeader h;
      KVF.ReadChunkHeader(h);
      if (h.Type_ != KFD_CHUNK_LIST) {
        // Not a list: the stream goes back so that the caller can read this chunk itself.
        KVF.Seek(pos);
        return 0;
      }
      CheckChunk(KVF, pos, h);
      pos = KVF.GetStreamPosition();
      Length = h.Length - KVF_CHUNK_HEADER_SIZE;
    }
    // The list's own part holds its count; a length that cannot hold it, or that reaches before
    // the list or beyond the stream (a damaged chunk length: 0xB000000C is negative), is damage.
    if (Length < 4 || Length > KVF.GetSize() - pos) throw EReadError(SObjectListDamagedChunk);
    int32_t n = KVF.ReadInteger();
    // Goes to the end of the list chunk, passing whatever it holds after the count; the objects
    // start there.
    KVF.Seek(pos + Length);
    if (n <= 0) return 0;
    // Room for the announced objects at once, bounded by what the rest of the stream can hold
    // (each object is a chunk of at least a header): a damaged count must not reserve more than
    // the records could fill.
    // A list read again and again (one pasted object at a time) still grows geometrically.
    const int64_t fits = (KVF.GetSize() - (pos + Length)) / KVF_CHUNK_HEADER_SIZE;
    const std::size_t want = FList.size() + static_cast<std::size_t>(std::min<int64_t>(n, std::max<int64_t>(fits, 0)));
    // At least doubling keeps repeated small loads cheap: with 10 entries in a capacity of 10, one
    // more object reserves 20 places instead of 11.
    if (want > FList.capacity()) FList.reserve(std::max(want, FList.capacity() * 2));
    TSlideShowObject* last = nullptr;
    bool afterObject = false;
    TSlideShow* show = UpdateOwnerSlideShow ? FindOwnerSlideShow() : nullptr;
    const int64_t streamSize = KVF.GetSize();  // asked once: reading does not change it
    while (n >= 0) {
      const int64_t start = KVF.GetStreamPosition();
      if (start < 0 || start >= streamSize) break;  // the end of the stream (or no stream)
      TKVFChunkHeader h;
      KVF.ReadChunkHeader(h);
      // After the last announced object the loop looks at one more chunk, because that object's
      // child list may follow. Other chunks are given back to the caller.
      if (n == 0 && !(h.Type_ == KFD_CHUNK_LIST && afterObject)) {
        KVF.Seek(start);
        break;
      }
      CheckChunk(streamSize, start, h);
      if (h.Type_ == KFD_CHUNK_OBJECT) {
        ++SkipChunks;
        bool dropped = false;
        TSlideShowObject* obj = CreateAndPlace(KVF, InsertIndex, LoadStatus, MaxObjects, dropped);
        last = obj;
        if (LoadStatus & KFDStatus(lsChapterInMerge)) {
          // A chapter cannot stand inside a collage, so only the chapter itself is dropped. Making
          // the owner the last object sends the child list that follows to the collage, which
          // takes in the chapter's contents.
          last = OwnerObject();
        } else if (obj) {
          if (InsertIndex != -1) ++InsertIndex;
          if (undo) undo->AddUndo(obj, false);
          if (show) show->Updates().Add(nullptr, obj, utInserted, UpdateItemMoreSet(uimFullUpdate));
        } else {
          LoadStatus |= KFDStatus(lsObjectsNotSupported);
        }
        // The flag only passes word from CreateAndPlace to this loop. Left set, it would make the
        // next object look like a refused chapter.
        LoadStatus &= static_cast<TKFDLoadStatus>(~KFDStatus(lsChapterInMerge));
        --n;
        // Positions by the chunk length, no matter how much of the chunk the object's own reader
        // used.
        KVF.Seek(start + h.Length);
        ++result;
        afterObject = true;
      } else if (h.Type_ == KFD_CHUNK_LIST) {
        ++SkipChunks;
        afterObject = false;
        Ref<ICollection> coll = last ? Query<ICollection>(last->AsIInterface()) : nullptr;
        if (coll) {
          TSlideShowObjectList* children = coll->Collection();
          if (!children) {
            children = coll->CreateCollection();
            if (show && last != OwnerObject())
              show->Updates().Add(nullptr, last, utModified, UpdateItemMoreSet(uimChildCountChanged));
          }
          TKFDLoadStatus childStatus = 0;
          // The children join the step already open, so no new one is begun. They are appended,
          // and MaxObjects does not apply to them.
          const int32_t r = children->LoadFromStream(KVF, h.Length - KVF_CHUNK_HEADER_SIZE, -1, UpdateOwnerSlideShow,
                                                     CreateUndo, false, SkipChunks, childStatus, -1);
          LoadStatus |= childStatus;
          // A failure below makes the whole load fail; the handler at the end turns it into a
          // negative result here too.
          if (r < 0) throw EReadError(SObjectListIncomplete);
          result += r;
          // A chapter without children is disabled, and in a document given the standard duration,
          // but only for data of KFD_V6_VERSION or when its marker calls it a converted container.
          // The owner, taking the place of a refused chapter, is left alone.
          if (last != OwnerObject() && children->Count() == 0 && Query<IChapter>(last->AsIInterface())) {
            Ref<IChapterMarker> marker = Query<IChapterMarker>(last->AsIInterface());
            if (KVF.GetFileFormatVersion() == KFD_V6_VERSION || (marker && marker->GetIsConvertedContainerObject())) {
              if (TSlideShow* doc = FindOwnerSlideShow()) last->SetDuration(doc->GetStandardDuration());
              last->SetEnabled(false);
            }
          }
        } else {
          // The child list of an object that was not made: its whole subtree is passed over,
          // so that its children do not land in this list.
          SkipChildListChunks(KVF, start + h.Length, SkipChunks);
        }
        // That was the child list of the last announced object, so this list is complete.
        if (n == 0) break;
        ++result;
      } else {
        // Not part of an object sequence: passed over (and counted, since the caller skips
        // every chunk this reader consumed), and reported.
        ReportChunkPassedOver(h.Type_);
        ++SkipChunks;
        afterObject = false;
        KVF.Seek(start + h.Length);
      }
    }
  } catch (const Exception&) {
    // Keeps failure apart from an empty read: after 5 the result is -5, after 0 it is -1. Objects
    // already placed stay in the list.
    result = -std::max(result, 1);
    return result;
  }
  return result;
}

int32_t TSlideShowObjectList::LoadFromStream(TStream& Stream, int32_t Length, int32_t InsertIndex,
                                             bool UpdateOwnerSlideShow, bool CreateUndo, bool CallBeginUndo,
                                             int32_t& SkipChunks, TKFDLoadStatus& LoadStatus, int32_t MaxObjects) {
  try {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&Stream, ssSimpleStream));
    // A plain stream is read with the same format and version that SaveToStream sets for one.
    kvf->SetFormat(KFD_FORMAT);
    kvf->SetFileFormatVersion(KFD_VERSION);
    return LoadFromStream(*kvf, Length, InsertIndex, UpdateOwnerSlideShow, CreateUndo, CallBeginUndo, SkipChunks,
                          LoadStatus, MaxObjects);
  } catch (const Exception&) {
    return -1;
  }
}

// Appends to what the list already holds, with neither undo records nor document updates. A file
// of another format or older than KFD_OLDEST_VERSION is refused before anything is read.
bool TSlideShowObjectList::LoadFromFile(const std::string& Filename) {
  try {
    Owned<TKVFFileWinTypes> kvf(New<TKVFFileWinTypes>(Filename, ssStreamOpenRead));
    if (kvf->GetFormat() != KFD_FORMAT || kvf->GetFileFormatVersion() < KFD_OLDEST_VERSION) return false;
    const int32_t chunks = kvf->NumChunks();
    int32_t skip = 0;
    kvf->GotoFirstChunk();
    for (int32_t i = 0; i < chunks && !kvf->Eof(); ++i) {
      const int64_t start = kvf->GetStreamPosition();
      TKVFChunkHeader h;
      kvf->ReadChunkHeader(h);
      // The load has already consumed these chunks, but the loop goes back to the end of the list
      // chunk and walks over them. For a list chunk followed by A and B, consumed is 2 and the
      // next two headers are passed.
      if (skip > 0) {
        --skip;
      } else if (h.Type_ == KFD_CHUNK_LIST) {
        TKFDLoadStatus status = 0;
        int32_t consumed = 0;
        if (LoadFromStream(*kvf, h.Length - KVF_CHUNK_HEADER_SIZE, -1, false, false, false, consumed, status, -1) < 0)
          return false;
        skip = consumed;
      }
      kvf->Seek(start + h.Length);
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// ---- ITreeItemList ----

Ref<IInterface> TSlideShowObjectList::GetOwner() {
  if (!FOwner) return nullptr;
  return Ref<IInterface>(FOwner->ObjectIdentity());
}

// Finds the object behind the interface through ISelf, else through ITree. A value that answers
// neither leaves the list without an owner.
void TSlideShowObjectList::SetOwner(IInterface* Value) {
  TObject* o = nullptr;
  if (Ref<ISelf> s = Query<ISelf>(Value)) o = s->Self();
  else if (Ref<ITree> t = Query<ITree>(Value)) o = t->Self();
  SetOwnerObject(o);
}

Ref<ITreeItem> TSlideShowObjectList::GetItem(int32_t Index) {
  TSlideShowObject* o = GetSlideShowObject(Index);
  return o ? Ref<ITreeItem>(static_cast<ITreeItem*>(o)) : nullptr;
}

// An item that is no slide show object arrives as null, so it sets the entry to null instead of
// being turned away.
void TSlideShowObjectList::SetItem(int32_t Index, ITreeItem* Item) { SetSlideShowObject(Index, SlideShowObjectOf(Item)); }

int32_t TSlideShowObjectList::Add(ITreeItem* Item) {
  // Items that are not slide show objects cannot be held here; they are reported with -1, while
  // Insert passes over them silently.
  TSlideShowObject* o = SlideShowObjectOf(Item);
  return o ? Add(o) : -1;
}

void TSlideShowObjectList::Insert(int32_t Index, ITreeItem* Item) {
  if (TSlideShowObject* o = SlideShowObjectOf(Item)) Insert(Index, o);
}

int32_t TSlideShowObjectList::IndexOf(ITreeItem* Item) { return IndexOf(SlideShowObjectOf(Item)); }

int32_t TSlideShowObjectList::Remove(ITreeItem* Item) {
  TSlideShowObject* o = SlideShowObjectOf(Item);
  return o ? Remove(o) : -1;
}

}  // namespace qb
