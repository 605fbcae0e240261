/*
 * Builds, copies, stores and runs the events of a show object together with their actions. Events
 * and actions each own optional settings, made from the class that PropertiesClass names, and
 * share one stored form for them. Lists are written as counted sub-chunks and rebuilt through the
 * class registry, so a kind must be registered before records naming it can be read. At playback
 * CheckEventAndExecute picks the events of one class, and each runs its actions in order. Inner
 * reads and writes raise on stream errors; the lists' own save and load methods turn these into
 * false.
 */
#include "document/SlideShowObjectEvents.h"

#include "core/Plugins.h"
#include "core/ScopeGuard.h"
#include "document/PlayableSlideShowObject.h"
#include "playerapi/SlideShowPlayerIntf.h"
#include "streams/services/LoadReport.h"

namespace qb {

namespace {

// Makes a new owned settings object of Class (nil for nil or a class that is no settings
// class).
TProperties* NewProperties(const MetaClass* Class) {
  // The abstract check comes before Create, so a PropertiesClass that names only a base leaves the
  // owner without settings.
  if (!Class || !Class->InheritsFrom(TProperties::StaticClass()) || Class->IsAbstract()) return nullptr;
  return dynamic_cast<TProperties*>(Class->Create());
}

void FreeProperties(TProperties*& P) {
  if (P) P->Free();
  P = nullptr;
}

// The settings flag and settings shared by events and actions. False for a non-zero flag when
// the kind has no settings class (the record cannot be read meaningfully).
void WriteSettings(TKVFStreamWinTypes& KVF, TProperties* P) {
  KVF.WriteInteger(P ? 1 : 0);
  // A refused save becomes an exception, because the flag 1 is already in the stream and promises
  // settings after it.
  if (P && !P->SaveToKVFStream(KVF)) RaiseKVFError(KVF_ERR_WRITE);
}

// New settings are loaded into a separate object first, so an exception leaves P as it was. When
// the load merely returns false, the new object still replaces P and false is passed on.
bool ReadSettings(TKVFStreamWinTypes& KVF, TProperties*& P, const MetaClass* Class) {
  const int32_t flag = KVF.ReadInteger();
  if (flag == 0) {
    FreeProperties(P);
    return true;
  }
  TProperties* made = NewProperties(Class);
  // With flag 1 and no usable class, P stays untouched and the settings bytes stay unread; for
  // list entries, the enclosing sub-chunk skip passes over them.
  if (!made) return false;
  bool ok = false;
  {
    auto freeMade = OnFailure([&] { made->Free(); });
    ok = made->LoadFromKVFStream(KVF);
  }
  FreeProperties(P);
  P = made;
  return ok;
}

// Makes an object of the class stored by name when it is registered and derives from Base.
template <class T>
T* CreateByName(const std::string& Name) {
  const MetaClass* cls = ClassRegistry::GetClass(Name);
  if (!cls || !cls->InheritsFrom(T::StaticClass()) || cls->IsAbstract()) return nullptr;
  return dynamic_cast<T*>(cls->Create());
}

// A copy of Source made by its class's virtual constructor, then Assign.
template <class T>
T* CopyOf(T* Source) {
  // Creating from the runtime class keeps the derived kind: a timer held as a plain event pointer
  // is copied as a timer.
  T* copy = dynamic_cast<T*>(Source->ClassType().Create());
  if (!copy) return nullptr;
  auto freeCopy = OnFailure([&] { copy->Free(); });
  copy->Assign(Source);
  return copy;
}

// Writes the list: Int32 count, then per entry a sub-chunk with the class name and its form.
template <class List>
void WriteList(TKVFStreamWinTypes& KVF, List& L) {
  KVF.WriteInteger(L.Count());
  for (auto* item : L) {
    KVF.BeginSubChunk(0);
    // Closes the sub-chunk even when the entry's save raises.
    auto endEntry = Finally([&] { KVF.EndSubChunk(); });
    KVF.WriteString(item->ClassName());
    if (!item->SaveToKVFStream(KVF)) RaiseKVFError(KVF_ERR_WRITE);
  }
}

// Reads entries into L (cleared first). An entry whose class is unknown, of the wrong kind or
// whose form is rejected is skipped; every sub-chunk is skipped to its end.
template <class T, class List>
void ReadList(TKVFStreamWinTypes& KVF, List& L) {
  // Entries added before a stream error stay in L, so a failed read can leave a partly filled
  // list.
  L.Clear();
  const int32_t count = KVF.ReadInteger();
  for (int32_t i = 0; i < count; ++i) {
    KVF.BeginReadSubChunk();
    // Runs at the end of each pass, whatever the entry consumed. With a count of 3 and an unknown
    // second class, the third entry is still read from its own start and L ends with 2 items.
    auto skipEntry = Finally([&] { KVF.SkipSubChunk(); });
    const std::string name = KVF.ReadString();
    if (T* item = CreateByName<T>(name)) {
      bool ok = false;
      {
        auto freeItem = OnFailure([&] { item->Free(); });
        ok = item->LoadFromKVFStream(KVF);
      }
      if (ok) {
        L.Add(item);
      } else {
        // The guard above covers exceptions only, so a rejected item has to be freed here.
        item->Free();
        ReportIncompleteRecord(name);
      }
    } else {
      ReportUnknownClass(name);
    }
  }
}

}  // namespace

// ---- TSlideShowObjectEventAction ----

TSlideShowObjectEventAction::~TSlideShowObjectEventAction() { FreeProperties(FProperties); }

void TSlideShowObjectEventAction::AfterConstruction() {
  // PropertiesClass is virtual and would resolve to the base version in a constructor, so the
  // settings are made here.
  FProperties = NewProperties(PropertiesClass());
  TInterfacedPlugin::AfterConstruction();
}

void TSlideShowObjectEventAction::Execute(IBaseSlideShowPlayer*, TSlideShowObject*, TSlideShowObjectEvent*) {}

bool TSlideShowObjectEventAction::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  WriteSettings(KVF, FProperties);
  return true;
}

bool TSlideShowObjectEventAction::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  return ReadSettings(KVF, FProperties, PropertiesClass());
}

void TSlideShowObjectEventAction::Assign(TPersistent* Source) {
  TInterfacedPlugin::Assign(Source);
  auto* src = dynamic_cast<TSlideShowObjectEventAction*>(Source);
  // Settings are copied only when both sides have them; otherwise the target keeps its own.
  if (src && FProperties && src->FProperties) FProperties->Assign(src->FProperties);
}

// ---- TSlideShowObjectEvent ----

TSlideShowObjectEvent::~TSlideShowObjectEvent() {
  FreeActions();
  FreeProperties(FProperties);
}

void TSlideShowObjectEvent::AfterConstruction() {
  FProperties = NewProperties(PropertiesClass());
  TInterfacedPlugin::AfterConstruction();
}

void TSlideShowObjectEvent::FreeActions() {
  if (FActions) FActions->Free();
  FActions = nullptr;
}

TSlideShowObjectEventActionList* TSlideShowObjectEvent::CreateActions() {
  // The list is made as an owning one, so freeing it frees the actions too.
  if (!FActions) FActions = New<TSlideShowObjectEventActionList>(true);
  return FActions;
}

void TSlideShowObjectEvent::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TSlideShowObjectEvent*>(Source);
  if (!src) {
    // Only sources that are no events reach the base assignment; an event source is copied
    // entirely by the steps below.
    TInterfacedPlugin::Assign(Source);
    return;
  }
  if (FActions && !src->FActions) FreeActions();
  if (src->FActions) {
    FreeActions();
    CreateActions()->Assign(src->FActions);
  }
  if (FProperties && src->FProperties) FProperties->Assign(src->FProperties);
  // Lets a kind copy its extra fields without overriding Assign, as the timer does.
  AssignEventData(src);
}

void TSlideShowObjectEvent::Execute(IBaseSlideShowPlayer* Player, TSlideShowObject* Obj) {
  if (!FActions) return;
  for (int32_t i = 0; i < FActions->Count(); ++i) FActions->GetItem(i)->Execute(Player, Obj, this);
}

bool TSlideShowObjectEvent::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  // A list is needed even without actions, so that a count of 0 is written where the reader
  // expects one. The guard then drops the empty list again, keeping nil as the mark for no
  // actions.
  CreateActions();
  auto dropEmpty = Finally([&] {
    if (FActions->Count() == 0) FreeActions();
  });
  // WriteEntries raises on errors, where the list's SaveToKVFStream would hide them behind false.
  FActions->WriteEntries(KVF);
  WriteSettings(KVF, FProperties);
  return true;
}

bool TSlideShowObjectEvent::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  CreateActions();
  auto dropEmpty = Finally([&] {
    if (FActions->Count() == 0) FreeActions();
  });
  // Must read in the order of saving: actions first, then settings.
  FActions->ReadEntries(KVF);
  return ReadSettings(KVF, FProperties, PropertiesClass());
}

// ---- TSlideShowObjectEventTimer ----

void TSlideShowObjectEventTimer::AssignEventData(TSlideShowObjectEvent* Source) {
  if (auto* t = dynamic_cast<TSlideShowObjectEventTimer*>(Source)) {
    StartTime = t->StartTime;
    // A copy of a timer that has already fired counts as fired too.
    Executed = t->Executed;
  }
}

void TSlideShowObjectEventTimer::Execute(IBaseSlideShowPlayer* Player, TSlideShowObject* Obj) {
  if (Executed || !Player || !Obj) return;
  Ref<IPlayable> p = Query<IPlayable>(Obj->AsIInterface());
  // Executed stays false on this and the other early returns, so a later call tries again.
  if (!p) return;
  // Summed in 64 bits to avoid overflow. Object start 5000 and StartTime 2000 give 7000: a show
  // time of 6999 returns, 7000 runs the actions. The default -1 gives 4999, so such a timer is due
  // from the object's start.
  const int64_t due = static_cast<int64_t>(p->GetStartTime()) + StartTime;
  if (Player->GetSlideShowTime() < due) return;
  TSlideShowObjectEvent::Execute(Player, Obj);
  // Set only after the actions return; if one raises, the timer remains due.
  Executed = true;
}

bool TSlideShowObjectEventTimer::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  const bool ok = TSlideShowObjectEvent::SaveToKVFStream(KVF);
  // Written last, so that a reader can tell from the end of the sub-chunk that the time is absent.
  // Executed is not stored.
  KVF.WriteInteger(StartTime);
  return ok;
}

bool TSlideShowObjectEventTimer::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  const bool ok = TSlideShowObjectEvent::LoadFromKVFStream(KVF);
  // Records of writers that did not store the time end with the event form.
  StartTime = KVF.SubChunkEnd() ? -1 : KVF.ReadInteger();
  return ok;
}

// ---- TSlideShowObjectEventList ----

void TSlideShowObjectEventList::Assign(TSlideShowObjectEventList* Source) {
  Clear();
  if (!Source) return;
  for (TSlideShowObjectEvent* e : *Source) {
    if (!OwnsObjects()) {
      Add(e);
      continue;
    }
    // An event that cannot be created anew is left out, so the copy may be shorter than the
    // source.
    if (TSlideShowObjectEvent* copy = CopyOf(e)) Add(copy);
  }
}

// List is overwritten without freeing what it pointed to, and the caller must free the result.
bool TSlideShowObjectEventList::CheckEvent(const MetaClass& EventClass, TSlideShowObjectEventList*& List) {
  List = nullptr;
  for (TSlideShowObjectEvent* e : *this) {
    // Compares the exact class name, so events of derived classes do not match.
    if (!e->ClassType().ClassNameIs(EventClass.ClassName())) continue;
    if (!e->Actions() || e->Actions()->Count() == 0) continue;
    if (!List) List = New<TSlideShowObjectEventList>(false);
    List->Add(e);
  }
  return List != nullptr;
}

bool TSlideShowObjectEventList::CheckEventAndExecute(const MetaClass& EventClass, IBaseSlideShowPlayer* Player,
                                                     TSlideShowObject* Obj) {
  TSlideShowObjectEventList* found = nullptr;
  if (!CheckEvent(EventClass, found)) return false;
  // Frees the temporary list but not its events, which still belong to this list.
  Owned<TSlideShowObjectEventList> hold(found);
  for (TSlideShowObjectEvent* e : *found) e->Execute(Player, Obj);
  // True means that a matching event was found, even if a timer among them was not due yet.
  return true;
}

void TSlideShowObjectEventList::WriteEntries(TKVFStreamWinTypes& KVF) { WriteList(KVF, *this); }

void TSlideShowObjectEventList::ReadEntries(TKVFStreamWinTypes& KVF) {
  ReadList<TSlideShowObjectEvent>(KVF, *this);
}

// On false, the part written before the error remains in the stream.
bool TSlideShowObjectEventList::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  try {
    WriteEntries(KVF);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TSlideShowObjectEventList::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  try {
    ReadEntries(KVF);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// ---- TSlideShowObjectEventActionList ----

void TSlideShowObjectEventActionList::Assign(TSlideShowObjectEventActionList* Source) {
  Clear();
  if (!Source) return;
  for (TSlideShowObjectEventAction* a : *Source) {
    if (!OwnsObjects()) {
      Add(a);
      continue;
    }
    // Each action goes through its own Assign, which brings its settings along.
    if (TSlideShowObjectEventAction* copy = CopyOf(a)) Add(copy);
  }
}

void TSlideShowObjectEventActionList::WriteEntries(TKVFStreamWinTypes& KVF) { WriteList(KVF, *this); }

void TSlideShowObjectEventActionList::ReadEntries(TKVFStreamWinTypes& KVF) {
  ReadList<TSlideShowObjectEventAction>(KVF, *this);
}

bool TSlideShowObjectEventActionList::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  try {
    WriteEntries(KVF);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// After false, the list holds the actions read before the error, not its former content.
bool TSlideShowObjectEventActionList::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  try {
    ReadEntries(KVF);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// ---- registration ----

namespace {
void InitEvents() {
  TPlugins* p = Plugins();
  // Without a plug-in registry there is nothing to register with.
  if (!p) return;
  p->RegisterPluginAndClass(TSlideShowObjectEventObjectStarted::StaticClass());
  p->RegisterPluginAndClass(TSlideShowObjectEventObjectFinished::StaticClass());
  p->RegisterPluginAndClass(TSlideShowObjectEventTimer::StaticClass());
}
// Unregisters in reverse order of registration.
void FinalEvents() {
  TPlugins* p = Plugins();
  if (!p) return;
  p->UnregisterPlugin(TSlideShowObjectEventTimer::StaticClass());
  p->UnregisterPlugin(TSlideShowObjectEventObjectFinished::StaticClass());
  p->UnregisterPlugin(TSlideShowObjectEventObjectStarted::StaticClass());
}
}  // namespace

// Ties registration and its undoing to the unit's start and end.
Unit SlideShowObjectEventsUnit{"SlideShowObjectEvents", InitEvents, FinalEvents};

}  // namespace qb
