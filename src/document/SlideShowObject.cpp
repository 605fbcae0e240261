/*
 * Implements the shared behaviour of the objects in a slide show tree: identity, place in the
 * tree, dependencies on other objects, tracks, duration scaling, metadata, and the record written
 * to and read from KVF streams. Rarely needed parts sit in a side block made on first use, and the
 * metadata object is made on demand too, so a plain object stays small. Loading starts in
 * CreateObjectFromStream, which reads a class name, offers it to converters of retired classes,
 * finds the class, creates the object and lets it read its own record. Look-ups made during a load
 * share a per-thread store while a TObjectClassLookupScope is open.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "animation/MathTools.h"
#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "core/Plugins.h"
#include "core/ScopeGuard.h"
#include "document/SlideShow.h"
#include "document/detail/GuidSet.h"
#include "document/KVFDeserializer.h"
#include "document/detail/ObjectClassLookup.h"
#include "document/MultiPropEditorSrcList.h"
#include "document/SlideShowUndo.h"
#include "streams/pictures/ImageList.h"
#include "streams/settings/PropertyObjects.h"
#include "streams/services/LoadReport.h"

namespace qb {

namespace {

// Counts the objects constructed in this process. The first one gets 1, and being atomic it gives
// different threads different numbers. The number is not part of the record; the GUID is what
// identifies an object across files.
std::atomic<int32_t> gUniqueIdentifier{0};
// Set by CreateObjectFromStream while it makes an object for a record: the object's record
// carries its GUID, so its constructor makes none (a random one costs a share of every load).
thread_local bool tGUIDFromRecord = false;
// Both hooks are empty until something sets them, so QueryTasks and ClassKey test them before
// calling.
TAddPluginTasksHook gAddPluginTasks;
TObjectClassKeyHook gObjectClassKey;

// Gives a GUID list in every case: the factory's implementation when there is one, otherwise the
// built-in TGUIDList. That is why callers use the result without a null check.
Ref<IGUIDList> NewGUIDList() {
  if (Ref<IInterfaceFactory> f = GetInterfaceFactory())
    if (Ref<IGUIDList> l = Query<IGUIDList>(f->TryCreateInterface(IGUIDList::IID, 0))) return l;
  return Ref<IGUIDList>(static_cast<IGUIDList*>(New<TGUIDList>()));
}

// The object behind an interface, found through ISelf.
TObject* SelfOf(IInterface* Intf) {
  if (Ref<ISelf> s = Query<ISelf>(Intf)) return s->Self();
  // Second try, for objects that answer ITreeItemList but not ISelf. SetOwner needs it to get from
  // an owner interface to the list object behind it.
  if (Ref<ITreeItemList> l = Query<ITreeItemList>(Intf)) return l->Self();
  return nullptr;
}

// End of a track in the whole units that durations use. A missing track counts as 0, so it cannot
// win the maximum taken in PropertiesChanged.
int32_t TrackEnd(IKeyFrameTrack* Track) { return Track ? RoundSaturated(Track->LastTime()) : 0; }

}  // namespace

void SetAddDefaultEditPluginTasksHook(TAddPluginTasksHook Hook) { gAddPluginTasks = std::move(Hook); }
void SetObjectClassKeyHook(TObjectClassKeyHook Hook) { gObjectClassKey = std::move(Hook); }

TSlideShowObject* SlideShowObjectOf(IInterface* Intf) {
  Ref<ISlideShowObject> s = Query<ISlideShowObject>(Intf);
  return s ? s->SlideShowObject() : nullptr;
}

// ---- TDurationScalingInfo ----

void TDurationScalingInfo::Assign(const TDurationScalingInfo& Source) {
  // FOwner is left out on purpose of the copied fields: the rules belong to one object, and
  // copying their values must not hand them to another.
  FMinDuration = Source.FMinDuration;
  FMaxDuration = Source.FMaxDuration;
  FScaleTransparency = Source.FScaleTransparency;
  FScaleMovementPath = Source.FScaleMovementPath;
  FScalePanningPath = Source.FScalePanningPath;
  FUsePrevDuration = Source.FUsePrevDuration;
}

// The copy starts with the source's FOwner. A caller that gives it to another object has to set
// FOwner afterwards, as DoAssign does.
TDurationScalingInfo* TDurationScalingInfo::Clone() const {
  TDurationScalingInfo* c = New<TDurationScalingInfo>(FOwner);
  c->Assign(*this);
  return c;
}

// ---- construction ----

TSlideShowObject::TSlideShowObject() {
  FUniqueIdentifier = ++gUniqueIdentifier;
  // The first object constructed under the flag is the record's own (base constructors run
  // first); objects its constructors make for their parts get GUIDs of their own as always.
  if (tGUIDFromRecord) {
    // Cleared at once, so that only this one object skips CreateGUID. FGUIDPending notes that
    // FGUID is not filled yet; the record or the GetGUID call at the end of CreateObjectFromStream
    // settles it.
    tGUIDFromRecord = false;
    FGUIDPending = true;
  } else {
    FGUID = CreateGUID();
  }
}

void TSlideShowObject::ReadGUIDFromRecord(TKVFStreamWinTypes& KVF) {
  // The 16 stored bytes, read as ReadGUID reads them (through the stream's own reader, not its
  // interface: one per record of a load).
  uint8_t bytes[16];
  KVF.ReadData(bytes, 16);
  SetGUID(Guid::FromBytes(bytes));
}

// Makes the side block on first use without a lock. Two threads may both build one, but the
// exchange succeeds for one of them only; the loser deletes its own block and returns the
// winner's, which the failed exchange has put into s.
TSlideShowObject::TSideParts& TSlideShowObject::MakeSide() {
  TSideParts* s = FSide.load(std::memory_order_acquire);
  if (s) return *s;
  auto* made = new TSideParts;
  if (FSide.compare_exchange_strong(s, made, std::memory_order_acq_rel)) return *made;
  delete made;  // another thread made them first
  return *s;
}

// Deps, RevDeps and Refs make their list when it is first asked for, and the side block keeps
// owning it. Code that only reads uses the IfAny forms instead, so that looking at an object does
// not give it empty lists.
IInterfaceList<>* TSlideShowObject::Deps() {
  TSideParts& s = MakeSide();
  if (!s.Dependencies) s.Dependencies = NewPlainInterfaceList();
  return s.Dependencies.get();
}

IInterfaceList<>* TSlideShowObject::RevDeps() {
  TSideParts& s = MakeSide();
  if (!s.ReverseDependencies) s.ReverseDependencies = NewPlainInterfaceList();
  return s.ReverseDependencies.get();
}

IInterfaceList<>* TSlideShowObject::Refs() {
  TSideParts& s = MakeSide();
  if (!s.References) s.References = NewPlainInterfaceList();
  return s.References.get();
}

Ref<IExtraData> TSlideShowObject::ExtraData() {
  TSideParts& s = MakeSide();
  if (!s.ExtraData) s.ExtraData = Ref<IExtraData>(New<ExtraDataImp::TExtraData>());
  return s.ExtraData;
}

// The property is made once and then shared by later callers. It is built on this object's own
// interface, which is why BeforeDestruction lets go of it before the object is torn down.
Ref<IProperty> TSlideShowObject::EnabledProperty() {
  TSideParts& s = MakeSide();
  if (!s.EnabledProperty)
    s.EnabledProperty = Ref<IProperty>(New<TBaseSlideShowObjectProperty>(AsIInterface(), AsIInterface()));
  return s.EnabledProperty;
}

TSlideShowObject::~TSlideShowObject() {
  TSideParts* side = FSide.load(std::memory_order_acquire);
  if (side) {
    if (side->UndoImplementor) {
      side->UndoImplementor->Free();
      side->UndoImplementor = nullptr;
    }
    // The undo implementor and the scaling rules are raw pointers that this object owns, so they
    // must be freed by hand before the side block that holds them is deleted.
    FreeAndNil(side->DurationScalingInfo);
  }
  if (TMetaData* m = FMetaData.exchange(nullptr, std::memory_order_acq_rel)) {
    try {
      m->Free();
    } catch (...) {
      // Destruction goes on whatever releasing raised.
    }
  }
  delete side;  // the property sheet, the extra data and the lists go last, in this order
}

void TSlideShowObject::AfterConstruction() { TInterfacedPlugin::AfterConstruction(); }

TMetaData* TSlideShowObject::MetaData() {
  TMetaData* m = FMetaData.load(std::memory_order_acquire);
  if (m) return m;
  // Another thread (the thumbnail thread looking up a container) may ask at the same time: the
  // first one made is kept.
  TMetaData* made = CreateMetaData();
  made->SetOwner(AsIInterface());
  if (FMetaData.compare_exchange_strong(m, made, std::memory_order_acq_rel)) return made;
  // This thread lost the race, so its metadata object is detached from the owner before it is
  // freed. m now holds the object that the other thread stored.
  made->SetOwner(nullptr);
  made->Free();
  return m;
}

bool TSlideShowObject::LoadMetaDataRecord(TKVFStreamWinTypes& KVF) {
  // A record whose metadata flag is 0 (most records) leaves an object without a metadata object
  // as it is: a new metadata object of any kind would read nothing from it. Anything else is
  // read by the metadata object itself.
  if (!FMetaData.load(std::memory_order_acquire)) {
    const int64_t at = KVF.GetStreamPosition();
    bool none = false;
    try {
      KVF.BeginReadSubChunk();
      try {
        none = !KVF.ReadBool();
      } catch (const Exception&) {
        none = false;
      }
      KVF.SkipSubChunk();
    } catch (const Exception&) {
      none = false;
    }
    if (none) return true;
    // Back to the start of the sub-chunk, because the metadata object reads it whole, flag
    // included. A look ahead that failed also ends here, and the real read then decides what to
    // report.
    KVF.Seek(at);
  }
  return MetaData()->LoadFromStream(&KVF);
}

void TSlideShowObject::BeforeDestruction() {
  TInterfacedPlugin::BeforeDestruction();  // raises while references are out: nothing changes then
  TSideParts* side = Side();
  // The rules and the metadata object still exist until the destructor runs, so their pointers
  // back to this object are cleared here, before it goes away.
  if (side && side->DurationScalingInfo) side->DurationScalingInfo->FOwner = nullptr;
  if (TMetaData* m = FMetaData.load(std::memory_order_acquire)) m->SetOwner(nullptr);
  if (!side) return;
  side->EnabledProperty = nullptr;
  // Entries of other objects that point here would dangle: they go on both sides.
  if (IInterfaceList<>* deps = side->Dependencies.get()) {
    for (int32_t i = 0; i < deps->GetCount(); ++i)
      if (TSlideShowObject* t = DependencyObject(deps->Get(i).get())) RemoveEntriesTo(t->RevDepsIfAny(), this);
    deps->Clear();
  }
  if (IInterfaceList<>* rev = side->ReverseDependencies.get()) {
    for (int32_t i = 0; i < rev->GetCount(); ++i)
      if (TSlideShowObject* t = DependencyObject(rev->Get(i).get())) RemoveEntriesTo(t->DepsIfAny(), this);
    rev->Clear();
  }
}

// ---- dependencies ----

void TSlideShowObject::RemoveEntriesTo(IInterfaceList<>* List, TSlideShowObject* Obj) {
  if (!List) return;
  // Runs from the end, because deleting an entry moves the later ones down; going forward would
  // step over the entry after each deleted one. It removes duplicates as well, not just the first
  // match.
  for (int32_t i = List->GetCount() - 1; i >= 0; --i)
    if (DependencyObject(List->Get(i).get()) == Obj) List->Delete(i);
}

// Records the link on both sides: the entry goes into this object's list, and an entry pointing
// back here goes into the target's reverse list. BeforeDestruction relies on that pair to find the
// lists that mention a dying object. Duplicates are not checked, so adding the same target twice
// gives two entries on each side, and a single RemoveDependency takes them all out.
void TSlideShowObject::AddDependency(IDependency* ADependency) {
  if (!ADependency) return;
  Deps()->Add(ADependency);
  if (TSlideShowObject* target = DependencyObject(ADependency)) {
    Ref<IDependency> back(New<TSlideShowObjectDependency>(this));
    target->RevDeps()->Add(back.get());
  }
}

void TSlideShowObject::AddDependency(TSlideShowObject* Obj) {
  Ref<IDependency> entry(New<TSlideShowObjectDependency>(Obj));
  AddDependency(entry.get());
}

// Undoes both halves of AddDependency. Removing one side alone would leave an entry in the other
// object's list that nothing cleans up when this object is destroyed.
void TSlideShowObject::RemoveDependency(TSlideShowObject* Obj) {
  RemoveEntriesTo(DepsIfAny(), Obj);
  if (Obj) RemoveEntriesTo(Obj->RevDepsIfAny(), this);
}

Ref<IDependency> TSlideShowObject::GetDependency(TSlideShowObject* Obj) {
  IInterfaceList<>* deps = DepsIfAny();
  if (!deps) return nullptr;
  for (int32_t i = 0; i < deps->GetCount(); ++i)
    if (DependencyObject(deps->Get(i).get()) == Obj) return Query<IDependency>(deps->Get(i));
  return nullptr;
}

Ref<IDependency> TSlideShowObject::GetReverseDependency(TSlideShowObject* Obj) {
  IInterfaceList<>* rev = RevDepsIfAny();
  if (!rev) return nullptr;
  for (int32_t i = 0; i < rev->GetCount(); ++i)
    if (DependencyObject(rev->Get(i).get()) == Obj) return Query<IDependency>(rev->Get(i));
  return nullptr;
}

// Filters by the interface that the dependency entry itself answers, while the overload taking a
// MetaClass filters by the class of the object it points to. The result is a new list, empty
// rather than null when nothing fits, so a caller may change dependencies while walking it.
Ref<IInterfaceList<>> TSlideShowObject::GetDependencies(const Guid& ADependencyType) {
  Ref<IInterfaceList<>> r = NewPlainInterfaceList();
  IInterfaceList<>* deps = DepsIfAny();
  if (!deps) return r;
  for (int32_t i = 0; i < deps->GetCount(); ++i) {
    Ref<IInterface> e = deps->Get(i);
    void* out = nullptr;
    if (e && e->QueryInterface(ADependencyType, &out) == S_OK && out) {
      // QueryInterface was only a test, but it handed out a counted reference. It is given back
      // here, otherwise each match would keep its entry alive for good.
      static_cast<IInterface*>(out)->_Release();
      r->Add(e.get());
    }
  }
  return r;
}

Ref<IInterfaceList<>> TSlideShowObject::GetDependencies(const MetaClass& RefClass) {
  Ref<IInterfaceList<>> r = NewPlainInterfaceList();
  IInterfaceList<>* deps = DepsIfAny();
  if (!deps) return r;
  for (int32_t i = 0; i < deps->GetCount(); ++i) {
    Ref<IInterface> e = deps->Get(i);
    if (TSlideShowObject* t = DependencyObject(e.get()); t && t->InheritsFrom(RefClass)) r->Add(e.get());
  }
  return r;
}

// Returns a raw list that the caller has to free; nothing here keeps hold of it. It lists the
// target objects themselves, not the dependency entries.
TSlideShowObjectList* TSlideShowObject::GetDependenciesAsSlideShowObjectList(const MetaClass& RefClass) {
  auto* list = New<TSlideShowObjectList>(nullptr, false);
  Ref<IInterfaceList<>> deps = GetDependencies(RefClass);
  for (int32_t i = 0; i < deps->GetCount(); ++i) list->Add(DependencyObject(deps->Get(i).get()));
  return list;
}

TSlideShowObject* TSlideShowObject::GetFirstDependency(const MetaClass& RefClass) {
  Ref<IInterfaceList<>> deps = GetDependencies(RefClass);
  return deps->GetCount() > 0 ? DependencyObject(deps->Get(0).get()) : nullptr;
}

bool TSlideShowObject::DependsOn(TSlideShowObject* RefObj) { return static_cast<bool>(GetDependency(RefObj)); }

bool TSlideShowObject::DependsOn(const MetaClass& RefClass) { return GetDependencies(RefClass)->GetCount() > 0; }

HResult TSlideShowObject::QueryInterface(const Guid& iid, void** out) noexcept {
  if (out && iid == IExtraData::IID) {
    try {
      // The extra data store is an object of its own, reached through this one and made on first
      // request. Detach passes the reference held by store to the caller. An exception must not
      // leave this noexcept method, so a failure to make the store is answered as an interface
      // that is not supported.
      Ref<IExtraData> store = ExtraData();
      *out = store.Detach();
      return S_OK;
    } catch (...) {
      LogSwallowedException("TSlideShowObject.QueryInterface: the extra data store is not made");
      *out = nullptr;
      return E_NOINTERFACE;
    }
  }
  if (out && iid == ISlideShowUndo::IID) {
    // The undo recording of the object's slideshow, made on first request and owned here.
    TSideParts& side = MakeSide();
    if (!side.UndoImplementor) side.UndoImplementor = New<TISlideShowUndo>(this);
    auto* undo = static_cast<ISlideShowUndo*>(side.UndoImplementor);
    undo->_AddRef();
    *out = undo;
    return S_OK;
  }
  return Implements::QueryInterface(iid, out);
}

// ---- assignment ----

void TSlideShowObject::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TSlideShowObject*>(Source);
  // A source of another kind goes to the inherited Assign. Otherwise the fields are copied first
  // and the metadata second, as two separate steps.
  if (!src) {
    TInterfacedPlugin::Assign(Source);
    return;
  }
  DoAssign(src);
  MetaDataAssign(src);
}

void TSlideShowObject::DoAssign(TSlideShowObject* Source) {
  // The copy is put under the source's owner list too. FGUID is not copied, so the copy keeps an
  // identity of its own.
  SetOwnerList(Source->GetOwnerList());
  FEnabled = Source->FEnabled;
  FTrack = Source->FTrack;
  // The old rules go first, so that a source without rules leaves this object without them as
  // well. A clone of the source's rules is then pointed at this object.
  FreeDurationScalingInfo();
  if (TDurationScalingInfo* rules = Source->RulesIfAny()) {
    TSideParts& side = MakeSide();
    side.DurationScalingInfo = rules->Clone();
    side.DurationScalingInfo->FOwner = this;
  }
  // The existing store is emptied before the copy, otherwise entries that the source lacks would
  // stay. The content travels through the KVF stream form, and ExtraData() makes a store here only
  // when the source has one.
  if (IExtraData* mine = ExtraDataIfAny()) mine->Clear(false);
  if (IExtraData* theirs = Source->ExtraDataIfAny()) {
    Ref<IKVFStreamable> from = Query<IKVFStreamable>(theirs);
    Ref<IKVFStreamable> to = Query<IKVFStreamable>(ExtraData());
    if (from && to) (void)CopyStreamable(from.get(), to.get());
  }
}

void TSlideShowObject::MetaDataAssign(TSlideShowObject* Source) {
  // The slide show of the source, not of the copy, decides between full and clone mode. A source
  // that belongs to no slide show gets a full copy.
  TSlideShow* show = Source->FindOwnerSlideShow();
  const bool full = show ? show->GetFullMetaDataCloning() : true;
  // A source without a metadata object has empty metadata, and so has the copy in clone mode
  // (made when asked for); a full copy reads the source's metadata first, as always.
  TMetaData* copy = nullptr;
  if (full || Source->FMetaData.load(std::memory_order_acquire)) copy = Source->MetaData()->Clone(AsIInterface(), full);
  if (copy) copy->SetOwner(AsIInterface());
  // The new metadata is put in place before the old is released, and the old one is detached from
  // this object before it is freed. A null copy is fine here: MetaData() makes a fresh object when
  // somebody asks.
  if (TMetaData* old = FMetaData.exchange(copy, std::memory_order_acq_rel)) {
    old->SetOwner(nullptr);
    old->Free();
  }
}

// Children are copied only when both sides answer ICollection. If the source has no child list,
// existing children here are cleared, so that the result matches the source and does not mix the
// two.
void TSlideShowObject::AssignWithChildren(TSlideShowObject* Source) {
  Assign(Source);
  Ref<ICollection> mine = Query<ICollection>(AsIInterface());
  Ref<ICollection> theirs = Query<ICollection>(Source->AsIInterface());
  if (!mine || !theirs) return;
  if (TSlideShowObjectList* src = theirs->Collection()) {
    mine->CreateCollection()->Assign(src);
  } else if (TSlideShowObjectList* own = mine->Collection()) {
    own->Clear();
  }
}

// ClassType() gives the class of the actual object, so a derived object is cloned as its own class
// and not as this base class. The caller gets a raw pointer to the new object.
TSlideShowObject* TSlideShowObject::Clone() {
  auto* copy = static_cast<TSlideShowObject*>(ClassType().Create());
  copy->Assign(this);
  return copy;
}

TSlideShowObject* TSlideShowObject::CloneWithChildren() {
  auto* copy = static_cast<TSlideShowObject*>(ClassType().Create());
  copy->AssignWithChildren(this);
  return copy;
}

// ---- identity and tree ----

TSlideShow* TSlideShowObject::FindOwnerSlideShow() { return FOwner ? FOwner->FindOwnerSlideShow() : nullptr; }

std::string TSlideShowObject::ObjectCaption() {
  std::string c = ClassType().Caption();
  return c.empty() ? LoadResString(SObjectWithoutName) : c;
}

// Takes ownership of Value and frees the rules it replaces. Setting the same pointer again must
// not free it, hence the comparison. A null value on an object without a side block returns early,
// so that clearing nothing does not allocate one. FOwner of the rules is left as the caller set
// it.
void TSlideShowObject::SetDurationScalingInfo(TDurationScalingInfo* Value) {
  TSideParts* side = Side();
  if (!side) {
    if (!Value) return;
    side = &MakeSide();
  }
  if (side->DurationScalingInfo != Value) FreeAndNil(side->DurationScalingInfo);
  side->DurationScalingInfo = Value;
}

TDurationScalingInfo* TSlideShowObject::CreateDurationScalingInfo() {
  FreeDurationScalingInfo();
  TSideParts& side = MakeSide();
  side.DurationScalingInfo = New<TDurationScalingInfo>(this);
  return side.DurationScalingInfo;
}

void TSlideShowObject::FreeDurationScalingInfo() {
  if (TSideParts* side = Side()) FreeAndNil(side->DurationScalingInfo);
}

// Lists item indexes from the top of the tree down to this object. It climbs upwards, so each
// parent's index is inserted at the front: for item 2 under item 0 under item 5 the path grows as
// 2, then 0 2, then 5 0 2. An object without an owner list has an empty path.
Ref<IPath> TSlideShowObject::Path() {
  Ref<IPath> path = NewPath();
  if (!FOwner) return path;
  path->Add(FItemIndex);
  TSlideShowObjectList* list = FOwner;
  while (TSlideShowObject* parent = list->OwnerObject()) {
    path->Insert(0, parent->FItemIndex);
    list = parent->FOwner;
    if (!list) break;
  }
  return path;
}

int32_t TSlideShowObject::Level() {
  int32_t n = 0;
  for (TSlideShowObject* p = GetParent(); p; p = p->GetParent()) ++n;
  return n;
}

TSlideShowObject* TSlideShowObject::GetParent() { return FOwner ? FOwner->OwnerObject() : nullptr; }

namespace {
// Whether objects of a class answer ICollection, asked of the class once per thread and class:
// ICollection comes from a class's own interface list, never through one of its parts, so an
// object of a class that does not list it need not be asked (most objects of a document).
bool ClassAnswersCollection(const MetaClass& C) {
  struct TEntry {
    const MetaClass* Class;
    bool Answers;
  };
  thread_local TEntry cache[16] = {};
  // Picks one of 16 slots from four bits of the class's address, leaving out the lowest four. An
  // address ending in 0x1A0 gives slot 10. Two classes may fall on the same slot; the stored
  // pointer is compared, so the later one simply replaces the earlier one and no wrong answer
  // comes out. Being per thread, the cache needs no lock.
  TEntry& e = cache[(reinterpret_cast<std::uintptr_t>(&C) >> 4) & 15];
  if (e.Class != &C) e = {&C, C.ImplementsInterface(ICollection::IID)};
  return e.Answers;
}
}  // namespace

// FCollectionKnown has three states: below 0 not asked yet, 0 no collection, 1 collection found.
// The answer is kept for the object's lifetime, so whether an object answers ICollection must not
// change after the first call.
ICollection* TSlideShowObject::CollectionIntf() {
  if (FCollectionKnown < 0) {
    if (!ClassAnswersCollection(ClassType())) {
      FCollectionKnown = 0;
      return nullptr;
    }
    Ref<ICollection> c = Query<ICollection>(AsIInterface());
    FCollectionIntf = c.get();  // an interface of this very object: no count needed
    FCollectionKnown = c ? 1 : 0;
  }
  return FCollectionIntf;
}

bool TSlideShowObject::HasChildren() {
  TSlideShowObjectList* c = GetChildren();
  return c && c->Count() > 0;
}

// The track of the last child, taken as the highest one in use. This holds as long as the children
// are ordered by track. Without children it is 0, the same as for children that all lie on track
// 0.
int32_t TSlideShowObject::LastTrack() {
  TSlideShowObjectList* c = GetChildren();
  return c && c->Count() > 0 ? c->Last()->GetTrack() : 0;
}

bool TSlideShowObject::IsChild(TSlideShowObject* Owner) {
  for (TSlideShowObject* p = GetParent(); p; p = p->GetParent())
    if (p == Owner) return true;
  return false;
}

TSlideShowObject* TSlideShowObject::GetPreviousSibling() {
  if (!FOwner || FItemIndex <= 0) return nullptr;
  return FOwner->GetSlideShowObject(FItemIndex - 1);
}

TSlideShowObject* TSlideShowObject::GetNextSibling() {
  if (!FOwner) return nullptr;
  return FOwner->GetSlideShowObject(FItemIndex + 1);
}

Ref<IInterface> TSlideShowObject::GetOwner() { return FOwner ? Ref<IInterface>(FOwner->AsIInterface()) : nullptr; }

// An interface whose object is not a TSlideShowObjectList ends up as a null list, which takes this
// object out of its owner.
void TSlideShowObject::SetOwner(IInterface* Value) {
  SetOwnerList(dynamic_cast<TSlideShowObjectList*>(SelfOf(Value)));
}

Ref<ITreeItemList> TSlideShowObject::CreateItems() {
  Ref<ICollection> c = Query<ICollection>(AsIInterface());
  if (!c) return nullptr;
  return Ref<ITreeItemList>(static_cast<ITreeItemList*>(c->CreateCollection()));
}

void TSlideShowObject::FreeItems() {
  if (TSlideShowObjectList* c = GetChildren()) c->Clear();
}

Ref<ITreeItemList> TSlideShowObject::GetItems() {
  TSlideShowObjectList* c = GetChildren();
  return c ? Ref<ITreeItemList>(static_cast<ITreeItemList*>(c)) : nullptr;
}

// The object reacts through DoChange first, so that a FOnChange listener finds it already up to
// date.
void TSlideShowObject::Change(TUpdateItemMoreInfo More, TObject* Sender) {
  DoChange(More, Sender);
  if (FOnChange) FOnChange(this, More, Sender);
}

// ---- change codes ----

TUpdateItemMoreInfo TSlideShowObject::PropertiesChanged(const std::vector<int32_t>& Codes) {
  // Indexed by code minus 0x10001, so the order of entries is part of the code numbering: 0x10004
  // gives index 3, uimEnabledChanged. Two neighbouring codes, 0x10006 and 0x10007, share
  // uimMoveableChanged. A new code needs both an entry here and a higher upper bound in the test
  // below; codes outside the range are ignored.
  static constexpr TUpdateItemMore kMap[] = {uimDurationChanged,     uimOffsetChanged,     uimContentChanged,
                                             uimEnabledChanged,      uimThumbnailChanged,  uimMoveableChanged,
                                             uimMoveableChanged,     uimTransparencyChanged, uimRotateableChanged,
                                             uimChildCountChanged,   uimSizeChanged,       uimPositionChanged,
                                             uimTextChanged};
  TUpdateItemMoreInfo r = 0;
  for (int32_t code : Codes) {
    if (code == 0x7FFFFFFF) r |= UpdateItemMoreSet(uimFullUpdate);
    else if (code >= 0x10001 && code <= 0x1000D) r |= UpdateItemMoreSet(kMap[code - 0x10001]);
  }
  // A changed movement or camera track may now end after the object does, so the duration is
  // stretched to the latest end. With tracks ending at 3000 and 4500 and a duration of 4000, m is
  // 4500 and the duration is set to it. Since the present duration takes part in the maximum, this
  // step does not shorten an object.
  if (r & UpdateItemMoreSet(uimMoveableChanged)) {
    r |= UpdateItemMoreSet(uimDurationChanged);
    int32_t a = 0, b = 0;
    if (Ref<IBitmapObject> bo = Query<IBitmapObject>(AsIInterface())) a = TrackEnd(bo->GetMovementTrack());
    if (Ref<IMoveable> mo = Query<IMoveable>(AsIInterface())) b = TrackEnd(mo->GetCameraTrack());
    const int32_t d = GetDuration();
    const int32_t m = std::max({a, b, d});
    if (m != d) SetDuration(m);
  }
  return r;
}

void TSlideShowObject::Notify(TObject* Sender, const std::vector<int32_t>& Codes) {
  Change(PropertiesChanged(Codes), Sender);
}

void TSlideShowObject::Notify(IInterface* Sender, const std::vector<int32_t>& Codes) {
  // Worked out before Change is called, because it may lengthen the duration; listeners then see
  // the final value. A sender that is neither an ISelf nor a slide show object is passed on as
  // null.
  const TUpdateItemMoreInfo more = PropertiesChanged(Codes);
  TObject* sender = nullptr;
  if (Ref<ISelf> s = Query<ISelf>(Sender)) sender = s->Self();
  else sender = SlideShowObjectOf(Sender);
  Change(more, sender);
}

// ---- duration scaling ----

void TSlideShowObject::ScaleDuration(double ScalingFactor) {
  const int32_t duration = GetDuration();
  int32_t value = static_cast<int32_t>(std::nearbyint(duration * ScalingFactor));
  if (TDurationScalingInfo* rules = RulesIfAny()) {
    // With this rule the scaled value is dropped and the duration of the previous sibling is used,
    // or that of the parent for a first child.
    if (rules->FUsePrevDuration && FOwner) {
      TSlideShowObject* ref = GetPreviousSibling();
      if (!ref) ref = GetParent();
      if (ref) value = ref->GetDuration();
    }
    // A duration of 0 or less gives no factor: the factor asked for is kept then.
    auto factorFor = [&](int32_t v) { return duration > 0 ? static_cast<double>(v) / duration : ScalingFactor; };
    // A limit of -1 or below is switched off, while 0 counts as a limit. When a limit applies, the
    // factor is worked out again so that the tracks stretch by what the object really changes:
    // 4000 scaled by 0.5 gives 2000, a minimum of 3000 lifts that to 3000, and the factor becomes
    // 0.75. If both limits would apply, the minimum wins.
    if (rules->FMinDuration > -1 && rules->FMinDuration > value) {
      value = rules->FMinDuration;
      ScalingFactor = factorFor(value);
    } else if (rules->FMaxDuration > -1 && rules->FMaxDuration < value) {
      value = rules->FMaxDuration;
      ScalingFactor = factorFor(value);
    }
    const float f = static_cast<float>(ScalingFactor);
    if (rules->FScaleMovementPath)
      if (Ref<IBitmapObject> bo = Query<IBitmapObject>(AsIInterface()))
        if (IKeyFrameTrack* t = bo->GetMovementTrack()) t->Scale(f);
    if (rules->FScalePanningPath)
      if (Ref<IMoveable> mo = Query<IMoveable>(AsIInterface()))
        if (IKeyFrameTrack* t = mo->GetCameraTrack()) t->Scale(f);
    if (rules->FScaleTransparency)
      if (Ref<ITransparency> tr = Query<ITransparency>(AsIInterface()))
        if (IKeyFrameTrack* t = tr->GetTransparencyTrack()) t->Scale(f);
  }
  TSlideShow* show = FindOwnerSlideShow();
  // An object without a duration of its own is left alone when the result equals the slide show's
  // standard duration. Setting it anyway would store a value that says nothing new.
  if (OwnDuration() || !show || value != show->GetStandardDuration()) SetDuration(value);
}

// ---- tracks ----

namespace {
// Calls f for the parent's children, Self included, so the callers leave themselves out. Without a
// parent or child list f is not called, and the track queries below answer 0 or false.
template <class F>
void ForSiblings(TSlideShowObject* Self, F f) {
  TSlideShowObject* parent = Self->GetParent();
  TSlideShowObjectList* list = parent ? parent->GetChildren() : nullptr;
  if (!list) return;
  for (int32_t i = 0; i < list->Count(); ++i) f(list->GetSlideShowObject(i));
}
}  // namespace

int32_t TSlideShowObject::SameTrackSiblingsCount() {
  int32_t n = 0;
  ForSiblings(this, [&](TSlideShowObject* o) { n += (o != this && o->GetTrack() == FTrack); });
  return n;
}

bool TSlideShowObject::HasSameTrackSiblings(const std::vector<TSlideShowObject*>* IgnoreLst) {
  bool found = false;
  ForSiblings(this, [&](TSlideShowObject* o) {
    if (o == this || o->GetTrack() != FTrack) return;
    if (IgnoreLst && std::find(IgnoreLst->begin(), IgnoreLst->end(), o) != IgnoreLst->end()) return;
    found = true;
  });
  return found;
}

bool TSlideShowObject::HasSameTrackPriorSibling() {
  bool found = false;
  ForSiblings(this, [&](TSlideShowObject* o) {
    found = found || (o != this && o->FItemIndex < FItemIndex && o->GetTrack() == FTrack);
  });
  return found;
}

bool TSlideShowObject::HasSameTrackNextSibling() {
  bool found = false;
  ForSiblings(this, [&](TSlideShowObject* o) {
    found = found || (o != this && o->FItemIndex > FItemIndex && o->GetTrack() == FTrack);
  });
  return found;
}

// The track change is recorded as a move whose source is a stand-in holding the old track (its
// path is empty, so undoing sets the track back in place). A move step already open (an
// operation bracketing several changes) takes the record; bBeginEndUndo opens and closes a step
// of its own only when none is open, so a bracketing step is never replaced by a nested one.
void TSlideShowObject::SetTrackWithUndo(int32_t NewTrack, bool bBeginEndUndo) {
  Ref<ITrack> t = Query<ITrack>(AsIInterface());
  TSlideShow* show = FindOwnerSlideShow();
  TSlideShowUndoList* undo = show ? show->Undo() : nullptr;
  if (!undo) {
    t->SetTrack(NewTrack);
    return;
  }
  const bool open = dynamic_cast<TSlideShowUndoMove*>(undo->CurrentUndoStep()) != nullptr;
  // No step is open and the caller did not ask for one, so the track changes without an undo
  // record.
  if (!open && !bBeginEndUndo) {
    t->SetTrack(NewTrack);
    return;
  }
  const bool own = !open;
  if (own) undo->BeginUndo("", utMoved, ultStandalone);
  Owned<TDummySSO> dummy(New<TDummySSO>());
  // Left in reverse: a failed move is cancelled first, then the own bracket closes.
  auto endOwn = Finally([&] {
    if (own) undo->EndUndo();
  });
  auto cancelMove = OnFailure([&] { undo->CancelAddUndoMoveSource(); });
  dummy->SetTrack(GetTrack());
  undo->AddUndoMoveSource(dummy.get());
  t->SetTrack(NewTrack);
  undo->AddUndoMoveDest(this);
}

void TSlideShowObject::PromoteToNewTrack(bool AloneOnTrack, bool CreateUndo, bool CallBeginUndo) {
  TSlideShowObject* parent = GetParent();
  // Applies only to children of a chapter that also answers ICollection; elsewhere the call does
  // nothing.
  if (!parent || !Query<ICollection>(parent->AsIInterface()) || !Query<IChapter>(parent->AsIInterface())) return;
  TSlideShowObjectList* list = parent->GetChildren();
  if (!list) return;
  TSlideShow* show = CreateUndo ? FindOwnerSlideShow() : nullptr;
  const bool undo = show != nullptr;
  // One step around all the moves below, so that the whole promotion is undone at once.
  // SetTrackWithUndo finds it open and records into it.
  const bool bracket = undo && CallBeginUndo && show->Undo();
  auto move = [&](TSlideShowObject* o) {
    // Passing true lets a move open a step of its own when neither this method nor its caller has
    // one open, so the change is still recorded.
    if (undo) o->SetTrackWithUndo(o->GetTrack() + 1, true);
    else o->SetTrack(o->GetTrack() + 1);
  };
  if (bracket) show->Undo()->BeginUndo("", utMoved, ultStandalone);
  auto endBracket = Finally([&] {
    if (bracket) show->Undo()->EndUndo();
  });
  // Pushes this object and everything after it up by one, which leaves the earlier siblings alone
  // on the old track. Take tracks 0 0 0 1 and item 1 promoted: the result is 0 1 1 2. Moving the
  // later ones along keeps the track order intact.
  if (HasSameTrackPriorSibling())
    for (int32_t i = 0; i < list->Count(); ++i)
      if (TSlideShowObject* o = list->GetSlideShowObject(i); o->FItemIndex >= FItemIndex) move(o);
  // Checked after the first pass, against the object's new track. Going on from 0 1 1 2, item 2
  // still shares track 1 with item 1, so items 2 and 3 move up and the result is 0 1 2 3.
  if (AloneOnTrack && HasSameTrackNextSibling())
    for (int32_t i = 0; i < list->Count(); ++i)
      if (TSlideShowObject* o = list->GetSlideShowObject(i); o->FItemIndex > FItemIndex) move(o);
}

void TSlideShowObject::DemoteFromTrack(bool WithFollowingSiblings) {
  TSlideShowObject* parent = GetParent();
  if (!parent || !Query<IChapter>(parent->AsIInterface())) return;
  TSlideShowObjectList* list = parent->GetChildren();
  if (!list) return;
  if (WithFollowingSiblings) {
    for (int32_t i = 0; i < list->Count(); ++i)
      if (TSlideShowObject* o = list->GetSlideShowObject(i); o->FItemIndex >= FItemIndex) o->SetTrack(o->GetTrack() - 1);
    return;
  }
  // Track 0 is the lowest, so a single object there stays. Otherwise it goes down by one, and the
  // list then closes the gap that may be left where it was its track's only object.
  if (FTrack <= 0) return;
  SetTrack(FTrack - 1);
  list->DeleteEmptyTracks(static_cast<TSlideShowObject*>(nullptr), false);
}

void TSlideShowObject::DeleteEmptyTracks(bool vIgnoreSelf, TSlideShowObject* vParentSlideShowObject) {
  TSlideShowObject* parent = vParentSlideShowObject ? vParentSlideShowObject : GetParent();
  if (!parent) return;
  TSlideShowObjectList* list = parent->GetChildren();
  if (!list) return;
  // Works from the top track down and closes each gap by lowering everything above it. Tracks 0 2
  // 3 show it: 3 and 2 are in use, 1 is not, so 2 and 3 become 1 and 2. Going down means that the
  // tracks still to be checked are not renumbered by a shift. LastTrack gives the starting point,
  // so the children must be ordered by track.
  for (int32_t t = parent->LastTrack(); t >= 0; --t) {
    bool used = false;
    for (int32_t i = 0; i < list->Count() && !used; ++i) {
      TSlideShowObject* o = list->GetSlideShowObject(i);
      if (o == this && !vIgnoreSelf) continue;
      used = o->GetTrack() == t;
    }
    if (used) continue;
    for (int32_t i = 0; i < list->Count(); ++i)
      if (TSlideShowObject* o = list->GetSlideShowObject(i); o->GetTrack() > t) o->SetTrack(o->GetTrack() - 1);
  }
}

// ---- class key and search paths ----

std::string TSlideShowObject::ClassKey() { return gObjectClassKey ? gObjectClassKey(this) : std::string(); }

Ref<IStringList> TSlideShowObject::GetSearchPaths() {
  // The slide show's own search paths win. An object outside a slide show, or in one that provides
  // no paths, falls back to the program directory alone.
  if (TSlideShow* show = FindOwnerSlideShow())
    if (Ref<ISearchPathProvider> p = Query<ISearchPathProvider>(show->AsIInterface())) return p->GetSearchPaths();
  Ref<IStringList> l(New<TInterfacedStringList>());
  l->Add(ProgramDir());
  return l;
}

// ---- glyph ----

Ref<IBitmap32> TSlideShowObject::ObjectGlyph32() {
  Ref<IInterfaceFactory> f = GetInterfaceFactory();
  if (!f) return nullptr;
  Ref<IBaseImageList> list = Query<IBaseImageList>(f->TryCreateInterface(IBaseImageList::IID, 0));
  if (!list) return nullptr;
  Ref<IBitmap32> picture = list->GetImage(ObjectGlyphNameInImageList());
  // A copy: the caller may change it without touching the shared list.
  return picture ? picture->Clone() : nullptr;
}

// ---- GUIDs and collecting ----

bool TSlideShowObject::HasObjectWithGUID(const Guid& Value) {
  // The list is built afresh by walking the whole subtree, components included, and the object's
  // own GUID counts as a match. To test many GUIDs, collect the list once and search that.
  Ref<IGUIDList> l;
  CollectAllObjectGUIDs(l);
  return l->IndexOf(Value) >= 0;
}

bool TSlideShowObject::HasObjectWithGUIDInOwner(const Guid& Value) {
  Ref<IGUIDList> l;
  CollectAllObjectGUIDsInOwner(l);
  return l->IndexOf(Value) >= 0;
}

// A null list is created here and a given one is added to, so one list can gather the GUIDs of
// several subtrees.
void TSlideShowObject::CollectAllObjectGUIDs(Ref<IGUIDList>& AIGUIDList) {
  if (!AIGUIDList) AIGUIDList = NewGUIDList();
  AIGUIDList->Add(GetGUID());
  if (TSlideShowObjectList* c = GetChildren()) c->CollectAllObjectGUIDs(AIGUIDList);
  if (TSlideShowObjectList* c = GetComponents()) c->CollectAllObjectGUIDs(AIGUIDList);
}

void TSlideShowObject::CollectAllObjectGUIDsInOwner(Ref<IGUIDList>& AIGUIDList) {
  // An object with no owner list is the top of its tree, so its own subtree is all there is to
  // collect. Otherwise the request goes to the owner list.
  if (!FOwner) {
    CollectAllObjectGUIDs(AIGUIDList);
    return;
  }
  FOwner->CollectAllObjectGUIDsInOwner(AIGUIDList);
}

// Unlike CollectAllObjectGUIDs, this does not add the object itself, only what its child and
// component lists collect.
void TSlideShowObject::CollectAllObjects(Ref<IInterfaceList<>>& AIInterfaceList) {
  if (!AIInterfaceList) AIInterfaceList = NewPlainInterfaceList();
  if (TSlideShowObjectList* c = GetChildren()) c->CollectAllObjects(AIInterfaceList);
  if (TSlideShowObjectList* c = GetComponents()) c->CollectAllObjects(AIInterfaceList);
}

TSlideShowObjectList* TSlideShowObject::GetComponents() {
  Ref<IComposite> c = Query<IComposite>(AsIInterface());
  return c ? c->GetComponents() : nullptr;
}

// ---- metadata ----

Ref<IInterfaceList<>> TSlideShowObject::MetaDataTagLists() { return MetaData()->MetaDataTagLists(); }
// These calls go through MetaData(), so even a plain question such as HasMetaData makes the
// metadata object. Once it exists, LoadMetaDataRecord no longer takes its short way for records
// without metadata.
void TSlideShowObject::LoadMetaData(bool ForceReload) { MetaData()->LoadMetaData(ForceReload); }
bool TSlideShowObject::HasMetaData() { return MetaData()->HasMetaData(false); }
std::string TSlideShowObject::GetTagValue(const std::string& Category, const std::string& Tag) {
  return MetaData()->GetTagValue(Category, Tag);
}
std::string TSlideShowObject::ResolveTagValue(const std::string& Category, const std::string& Name) {
  return MetaData()->ResolveTagValue(Category, Name);
}
void TSlideShowObject::ClearMetaData() { MetaData()->ClearMetaData(); }
bool TSlideShowObject::GetContainer(const Guid& SupportsInterface, Ref<IInterface>& Obj) {
  return MetaData()->GetContainer(SupportsInterface, Obj);
}

Ref<IMetaDataContainerLock> TSlideShowObject::GetContainerThreadSafe(const Guid& SupportsInterface,
                                                                     Ref<IInterface>& Obj) {
  // The container that answers SupportsInterface (an object holds several: JPEG sections, file
  // information, ...), under its own lock.
  Ref<IInterface> c;
  // Cleared first, and filled only once the lock has been made. A null result therefore comes with
  // a null Obj, and no caller gets a container without its lock. The returned lock has to be kept
  // for as long as Obj is in use.
  Obj = nullptr;
  if (!MetaData()->GetContainer(SupportsInterface, c)) return nullptr;
  Ref<IThreadSafeMetaDataContainer> ts = Query<IThreadSafeMetaDataContainer>(c);
  if (!ts) return nullptr;
  Ref<IMetaDataContainerLock> lock(New<TMetaDataContainerLock>(ts.get()));
  Obj = c;
  return lock;
}

// ---- tasks ----

Ref<IGUIDList> TSlideShowObject::QueryTasks() {
  Ref<IGUIDList> l = NewGUIDList();
  for (const Guid& g : {"{833FA5AF-DA89-4B40-BDA8-0D155E877839}"_guid, "{9ABF9E5C-A6CE-4B21-A451-D12F54C4C89D}"_guid,
                        "{D2093BF1-0004-412C-9D33-3964A872455A}"_guid, "{497D8788-BD48-49A6-AD0F-6AED6907BC3E}"_guid,
                        "{C70AB8E8-F9C8-4BBC-BBA2-435BDCC0342C}"_guid, "{8EF7C1B7-5697-44F2-B347-20BB80FEE62C}"_guid,
                        "{64BDCFFA-06B4-467B-9D0E-EF94041BC8F3}"_guid})
    l->Add(g);
  // Tasks added by the hook count for SupportsTask too, because that builds the same list again on
  // each call.
  if (gAddPluginTasks) gAddPluginTasks(l.get());
  return l;
}

bool TSlideShowObject::SupportsTask(const Guid& Task) { return QueryTasks()->IndexOf(Task) >= 0; }

int32_t TSlideShowObject::QueryTaskProperties(const Guid& ATask, Ref<IBaseMultiPropEditorSrcList>& SrcList) {
  if (!SrcList) SrcList = NewMultiPropEditorSrcList();
  // Only these two tasks offer a property here, the enabled switch. Other tasks leave the list as
  // it is, though it has been created if the caller passed none.
  if (ATask == "{9ABF9E5C-A6CE-4B21-A451-D12F54C4C89D}"_guid || ATask == "{833FA5AF-DA89-4B40-BDA8-0D155E877839}"_guid)
    AppendTaskProperty(SrcList, EnabledProperty().get());
  return 0;
}

// ---- information ----

TSlideShowObjectInfoResult TSlideShowObject::QueryInformation(TSlideShowObjectInfo InfoType, void* Res,
                                                              int32_t ResSize, int32_t* BufferSizeNeeded) {
  switch (InfoType) {
    case soiModifiers: {
      // The size is reported before Res is checked. A caller can therefore pass a null buffer to
      // learn the size, and gets soirInvalidArg along with it.
      if (BufferSizeNeeded) *BufferSizeNeeded = 2;
      if (!Res) return soirInvalidArg;
      if (ResSize < 2) return soirBufferTooSmall;
      const uint16_t flags = FEnabled ? 1 : 0;
      // Copied as bytes, since the caller's buffer need not be aligned for a 16-bit value. Bit 0
      // is the enabled state.
      std::memcpy(Res, &flags, 2);
      return soirOK;
    }
    case soiObjectType:
      if (BufferSizeNeeded) *BufferSizeNeeded = 1;
      if (!Res) return soirInvalidArg;
      if (ResSize < 1) return soirBufferTooSmall;
      *static_cast<uint8_t*>(Res) = 0;
      return soirOK;
    default:
      if (BufferSizeNeeded) *BufferSizeNeeded = 0;
      return soirNotAvailable;
  }
}

// ---- references ----

Ref<IInterface> TSlideShowObject::CreateReference(IInterface* Value) {
  Refs()->Add(Value);
  return Ref<IInterface>(Value);
}

void TSlideShowObject::ReleaseReference(IInterface* Value) {
  if (TSideParts* side = Side())
    if (side->References) side->References->Remove(Value);
}

// ---- the record ----

bool TSlideShowObject::SaveHeader(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  try {
    KVF.BeginSubChunk(0);
    KVF.WriteInteger(Header.Version);
    KVF.EndSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TSlideShowObject::LoadHeader(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  try {
    KVF.BeginReadSubChunk();
    {
      // Skipping to the end of the sub-chunk, even after a failed read, puts the stream at the
      // record that follows. It also passes over header fields beyond the version.
      auto skipHeader = Finally([&] { KVF.SkipSubChunk(); });
      Header.Version = KVF.ReadInteger();
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TSlideShowObject::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  try {
    TPropertyHeader header;
    InitHeader(header);
    if (!SaveHeader(KVF, header)) return false;
    return SaveToKVFStream(KVF, header);
  } catch (const Exception&) {
    return false;
  }
}

bool TSlideShowObject::SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader&) {
  try {
    // The 1 given here is what DoLoadFromKVFStreamV6 tests as version > 0, which tells it that
    // extra data follows the GUID. Metadata, enabled byte, track, GUID and extra data must be
    // written in just the order in which the loader reads them.
    KVF.BeginSubChunk(1);
    bool result = false;
    {
      auto endRecord = Finally([&] { KVF.EndSubChunk(); });
      // The return value reflects the metadata alone. A false answer from the extra data store is
      // dropped, while an exception from any part makes the whole save fail.
      result = MetaData()->SaveToStream(&KVF, false);
      KVF.WriteByte(FEnabled ? 1 : 0);
      KVF.WriteInteger(FTrack);
      WriteGUID(&KVF, GetGUID());
      if (IExtraData* extra = ExtraDataIfAny()) {
        if (Ref<IKVFStreamable> s = Query<IKVFStreamable>(extra)) (void)s->SaveToStream(&KVF);
      } else {
        // Needed even without a store, because the loader expects a sub-chunk at this place in
        // every record of this version.
        KVF.BeginSubChunk(0);  // the form of an empty store
        KVF.EndSubChunk();
      }
    }
    return result;
  } catch (const Exception&) {
    return false;
  }
}

bool TSlideShowObject::LoadFromKVFStreamV6(TKVFStreamWinTypes& KVF) {
  try {
    TPropertyHeader header;
    if (!LoadHeader(KVF, header)) return false;
    return DoLoadFromKVFStreamV6(KVF, header);
  } catch (const Exception&) {
    return false;
  }
}

bool TSlideShowObject::DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader&) {
  try {
    int32_t version = 0;
    KVF.BeginReadSubChunk(version);
    bool result = false;
    {
      auto skipRecord = Finally([&] { KVF.SkipSubChunk(); });
      result = LoadMetaDataRecord(KVF);
      // The fields are set as they are read, so a record that breaks off keeps what came before
      // the break, and the method returns false. CreateObjectFromStream builds on this when it
      // keeps incomplete objects.
      FEnabled = KVF.ReadByte() != 0;
      FTrack = KVF.ReadInteger();
      ReadGUIDFromRecord(KVF);
      if (version > 0) {
        // An empty store is passed over without making one.
        const int64_t at = KVF.GetStreamPosition();
        const int32_t payload = KVF.BeginReadSubChunk();
        KVF.SkipSubChunk();
        // An object that already has a store reads even an empty sub-chunk, so that the store
        // itself handles the empty record. The seek goes back to the start because the store reads
        // the sub-chunk's opening too.
        if (payload > 0 || ExtraDataIfAny()) {
          KVF.Seek(at);
          if (Ref<IKVFStreamable> s = Query<IKVFStreamable>(ExtraData())) (void)s->LoadFromStream(&KVF);
        }
      }
    }
    return result;
  } catch (const Exception&) {
    return false;
  }
}

bool TSlideShowObject::DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) {
  try {
    bool result = true;
    // The old layout grew by version: 775 holds only the enabled flag, 776 puts metadata before
    // it, and 777 adds a sub-chunk with the GUID between the two. No track is stored, so FTrack
    // keeps the value it had.
    const int32_t v = KVF.GetFileFormatVersion();
    if (v >= 776) result = LoadMetaDataRecord(KVF);
    if (v > 776) {
      KVF.BeginReadSubChunk();
      // Ends with this block, so the GUID's sub-chunk is closed before the enabled flag is read
      // from behind it.
      auto skipGuid = Finally([&] { KVF.SkipSubChunk(); });
      ReadGUIDFromRecord(KVF);
    }
    FEnabled = KVF.ReadBool();
    return result;
  } catch (const Exception&) {
    return false;
  }
}

bool TSlideShowObject::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  const bool result = KVF.GetFileFormatVersion() >= KFD_V6_VERSION ? LoadFromKVFStreamV6(KVF) : LoadFromKVFStreamV5(KVF);
  // Sent after a failed load too, because some fields may have changed before the failure.
  Change(UpdateItemMoreSet(uimFullUpdate), nullptr);
  return result;
}

bool TSlideShowObject::SaveToStream(TStream& Stream) {
  try {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&Stream, ssSimpleStream));
    kvf->SetFormat(KFD_FORMAT);
    kvf->SetFileFormatVersion(KFD_VERSION);
    const bool result = SaveToKVFStream(*kvf);
    // Closed explicitly inside the try, so that an error raised while closing makes the save
    // return false.
    kvf->Close();
    return result;
  } catch (const Exception&) {
    return false;
  }
}

bool TSlideShowObject::SaveWithClassName(TKVFStreamWinTypes& KVF) {
  try {
    // The name comes first because CreateObjectFromStream reads it to choose the class before it
    // touches the rest of the record.
    KVF.WriteString(ClassName());
    return SaveToKVFStream(KVF);
  } catch (const Exception&) {
    return false;
  }
}

bool TSlideShowObject::SaveObjectChunk(TKVFStreamWinTypes& KVF) {
  try {
    KVF.BeginChunk(KFD_CHUNK_OBJECT);
    bool result = false;
    // Caught here so that EndChunk still runs: the chunk is closed and the stream stays well
    // nested for whatever is written next, while the result stays false.
    try {
      result = SaveWithClassName(KVF);
    } catch (const Exception&) {
      LogSwallowedException("TSlideShowObject.SaveObjectChunk: the object is not written, the save fails");
    }
    KVF.EndChunk();
    return result;
  } catch (const Exception&) {
    return false;
  }
}

// ---- creation by class name ----

struct TObjectClassLookupStore {
  // Equal names, compared a word at a time: class names are short, and a library call per
  // record costs more than the comparison.
  static bool SameName(const std::string& A, const std::string& B) noexcept {
    const std::size_t n = A.size();
    if (n != B.size()) return false;
    const char* a = A.data();
    const char* b = B.data();
    std::size_t i = 0;
    // A name of 20 characters takes two rounds of 8 bytes, and the loop below compares the last 4.
    // The memcpy calls read the words without needing aligned text.
    for (; i + 8 <= n; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return false;
    }
    for (; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  // Together with std::equal_to<> this lets find take a string_view directly, without building a
  // std::string key.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view S) const noexcept { return std::hash<std::string_view>{}(S); }
  };
  struct Entry {
    bool ClassKnown = false;
    const MetaClass* Class = nullptr;
    // The stream format and file format version for which no converter of a retired class
    // takes the name (none known while NoConverter is false).
    bool NoConverter = false;
    int32_t Format = 0, Version = 0;
    // Whether the class answers ICollection (-1: not asked yet). Objects of a class that does
    // not are told so as they are made, so that the list placing them need not ask the class
    // again for each one.
    int8_t AnswersCollection = -1;
  };
  Entry& Of(const std::string& Name) {
    // Records of one class mostly follow each other: the last name answers without hashing.
    if (Last && SameName(Last->first, Name)) return Last->second;
    auto it = Names.find(std::string_view(Name));
    if (it == Names.end()) {
      // This invalidates every reference that Of has handed out, and Last as well, which is set
      // again just below. Growing the map does not move its entries, so clearing is the one case
      // to guard against: do not keep an Entry reference across code that may look up other names.
      if (Names.size() >= kMaxNames) Names.clear();
      it = Names.emplace(Name, Entry{}).first;
    }
    Last = &*it;
    return it->second;
  }
  // Names come from files: a store never grows past this many (it starts over).
  static constexpr std::size_t kMaxNames = 4096;
  std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> Names;
  std::pair<const std::string, Entry>* Last = nullptr;  // the entry asked for last
  // The text the records' class names are read into (its room stays from record to record),
  // lent to one record at a time: a record read inside another one, by a converter or a
  // composite, reads into a text of its own.
  std::string NameBuffer;
  bool NameBufferLent = false;
};

namespace {
thread_local TObjectClassLookupStore* tObjectClassLookups = nullptr;

const MetaClass* LookUpObjectClass(const std::string& ClassName) {
  const MetaClass* cls = nullptr;
  // Plugin classes come before registered ones, so a plugin can provide the class for a name that
  // is registered too.
  if (TPlugins* plugins = Plugins()) cls = plugins->FindClass(ClassName);
  if (!cls) cls = ClassRegistry::GetClass(ClassName);
  // Names come from a file and may belong to some other kind of class. Refusing those here is what
  // makes the static_cast after Create valid.
  if (cls && !cls->InheritsFrom(TSlideShowObject::StaticClass())) return nullptr;
  return cls;
}
}  // namespace

TObjectClassLookupScope::TObjectClassLookupScope() {
  // Only the outermost scope on a thread makes the store. An inner one finds it, leaves FOwnStore
  // null and so deletes nothing, which lets nested loads share one store.
  if (!tObjectClassLookups) tObjectClassLookups = FOwnStore = new TObjectClassLookupStore;
}

TObjectClassLookupScope::~TObjectClassLookupScope() {
  if (!FOwnStore) return;
  tObjectClassLookups = nullptr;
  delete FOwnStore;
}

const MetaClass* FindObjectClass(const std::string& ClassName) {
  TObjectClassLookupStore* store = tObjectClassLookups;
  if (!store) return LookUpObjectClass(ClassName);
  TObjectClassLookupStore::Entry& e = store->Of(ClassName);
  // ClassKnown is separate from Class so that a name with no class is remembered as well and not
  // looked up again for each record.
  if (!e.ClassKnown) {
    e.Class = LookUpObjectClass(ClassName);
    e.ClassKnown = true;
  }
  return e.Class;
}

TSlideShowObject* CreateObjectFromStream(TKVFStreamWinTypes& KVF) {
  TObjectClassLookupStore* store = tObjectClassLookups;
  // Under a look-up scope the name is read into the store's buffer.
  std::string ownName;
  // Gives the shared buffer back on every way out, exceptions included. A record read inside this
  // one finds the buffer lent and uses its own string, so name keeps its value up to the report at
  // the end.
  struct TNameLoan {
    TObjectClassLookupStore* Store;
    ~TNameLoan() {
      if (Store) Store->NameBufferLent = false;
    }
  } loan{store && !store->NameBufferLent ? store : nullptr};
  if (loan.Store) loan.Store->NameBufferLent = true;
  std::string& name = loan.Store ? loan.Store->NameBuffer : ownName;
  KVF.ReadString(name);
  // Under a look-up scope, a name no converter took in a stream of this format is not offered
  // to the converters again, and its class is looked up once.
  TObjectClassLookupStore::Entry* known = store ? &store->Of(name) : nullptr;
  const int32_t format = KVF.GetFormat(), version = KVF.GetFileFormatVersion();
  // The remembered refusal holds for one format and version only. A stream with a different one
  // asks the converters again, and the entry is then overwritten with the new pair.
  if (!(known && known->NoConverter && known->Format == format && known->Version == version)) {
    bool converted = false;
    TObject* made = DeserializeRetired(name, KVF, nullptr, converted);
    if (converted) {
      detail::TLoadGUIDCheckScope::MarkIrregular();
      // A converter may return something that is not a slide show object. It is freed here, as the
      // caller could not receive it.
      if (auto* obj = dynamic_cast<TSlideShowObject*>(made)) return obj;
      if (made) made->Free();
      return nullptr;
    }
    // Asked afresh: a converter's reader may have read other names meanwhile.
    if (store) {
      known = &store->Of(name);
      known->NoConverter = true;
      known->Format = format;
      known->Version = version;
    }
  }
  const MetaClass* cls = nullptr;
  if (known) {
    if (!known->ClassKnown) {
      known->Class = LookUpObjectClass(name);
      known->ClassKnown = true;
    }
    cls = known->Class;
  } else {
    cls = LookUpObjectClass(name);
  }
  if (!cls || cls->IsAbstract()) {
    ReportUnknownClass(name);
    return nullptr;
  }
  // (Decided before the object is made: its constructors might read records of their own.)
  bool noCollection = false;
  if (known) {
    if (known->AnswersCollection < 0) known->AnswersCollection = cls->ImplementsInterface(ICollection::IID) ? 1 : 0;
    noCollection = known->AnswersCollection == 0;
  }
  TSlideShowObject* obj = nullptr;
  {
    // The flag is up only around Create, and the destructor lowers it even if a constructor
    // throws. Left up, it would make the next unrelated object go without a GUID.
    struct TFlag {
      TFlag() { tGUIDFromRecord = true; }
      ~TFlag() { tGUIDFromRecord = false; }
    } flag;
    obj = static_cast<TSlideShowObject*>(cls->Create());
  }
  if (noCollection) obj->SetClassAnswersNoCollection();
  bool complete = false;
  {
    // Frees the object only when an exception leaves the block. A load that merely returns false
    // passes through, and the partly filled object is kept.
    auto freeObj = OnFailure([&] { obj->Free(); });
    complete = obj->LoadFromKVFStream(KVF);
  }
  (void)obj->GetGUID();  // a record without a GUID (older versions, damaged) gets a new one
  // The object stays, with what its record gave, but the load says that part of it is missing.
  if (!complete) ReportIncompleteRecord(name);
  return obj;
}

}  // namespace qb
