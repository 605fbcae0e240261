/*
 * Keeps the stack of main applications behind IMainApplicationAccess and finds, from the top
 * entry, the object that answers a requested interface. FLock guards only the stack: entries are
 * copied out as counted references, and links and searches run after it is released, since they
 * call foreign code. The free functions reach the service through the interface factory, so they
 * depend on the registration the unit at the end queues. The maker sits apart in a process-wide
 * slot with its own lock.
 */
#include "streams/plugins/MainApplication.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/AfterInitialization.h"

namespace qb {

namespace {

// Searches App and what it leads to for the first object answering ID. Every object is searched
// once at most, so links that lead back to an object already searched end the walk instead of
// recursing for ever.
bool SearchMainApplication(IMainApplication* App, const Guid& ID, const Guid& Intf, void** Out,
                           std::vector<Ref<IInterface>>& Searched) {
  // Querying IInterface gives one pointer per object, whichever interface it was reached by, so
  // the comparison below recognises an object met before. The list holds references, so no address
  // can be reused during the walk.
  Ref<IInterface> identity = Query<IInterface>(App);
  if (!identity) return false;
  if (std::any_of(Searched.begin(), Searched.end(), [&](const Ref<IInterface>& s) { return s == identity; }))
    return false;
  Searched.push_back(identity);

  void* probe = nullptr;
  if (App->QueryInterface(ID, &probe) == S_OK && probe) {
    // The probe only tests whether App answers ID; its added reference is given back at once, and
    // the caller gets Intf instead.
    Ref<IInterface>::Adopt(static_cast<IInterface*>(probe)).Reset();
    if (App->QueryInterface(Intf, Out) == S_OK && *Out) return true;
    *Out = nullptr;
    // App's own links are not followed once it has answered ID, though a list that led here still
    // goes on to its next item.
    return false;
  }
  Ref<IMainApplicationLink> link = Query<IMainApplicationLink>(App);
  if (!link) return false;
  // The list is tested first, so a link that answers both interfaces is treated as a list. Items
  // are searched depth first, in list order, and those that are not main applications are skipped.
  if (Ref<IInterfaceList<>> list = Query<IInterfaceList<>>(link)) {
    for (int32_t i = 0; i < list->GetCount(); ++i) {
      Ref<IMainApplication> item = Query<IMainApplication>(list->Get(i));
      if (item && SearchMainApplication(item.get(), ID, Intf, Out, Searched)) return true;
    }
    return false;
  }
  if (Ref<IMainApplication> next = Query<IMainApplication>(link))
    return SearchMainApplication(next.get(), ID, Intf, Out, Searched);
  return false;
}

struct MakerSlot {
  std::mutex Lock;
  TMainApplicationMaker Maker;
};
MakerSlot& Makers() {
  static MakerSlot* slot = new MakerSlot;  // lives to the end of the process, after every unit
  return *slot;
}

}  // namespace

TMainApplicationAccess::TMainApplicationAccess()
    : FMainApplicationStack(NewInterfaceList<IMainApplication>()) {}

int32_t TMainApplicationAccess::Count() {
  std::lock_guard lock(FLock);
  return FMainApplicationStack->GetCount();
}

bool TMainApplicationAccess::BeginMainApplication(IMainApplication* MainApp) {
  if (!MainApp) return false;
  Ref<IMainApplication> entry(MainApp);
  Ref<IMainApplication> previous;
  {
    std::lock_guard lock(FLock);
    // With A on the stack, beginning B gives B, A: B is current at index 0 and A at index 1 is
    // handed to B's link. The first entry has no previous one, so its link is not told.
    FMainApplicationStack->Insert(0, entry);
    if (FMainApplicationStack->GetCount() > 1) previous = FMainApplicationStack->Get(1);
  }
  // The link is told outside the lock: it is code of its own and may use this service.
  if (previous)
    if (Ref<IMainApplicationLink> link = Query<IMainApplicationLink>(entry)) link->LinkPrevious(previous.get());
  return true;
}

bool TMainApplicationAccess::EndMainApplication() {
  Ref<IMainApplication> current;
  {
    std::lock_guard lock(FLock);
    if (FMainApplicationStack->GetCount() == 0) return false;
    // Only read here, not removed: Unlink runs while the entry is still on the stack.
    current = FMainApplicationStack->Get(0);
  }
  if (Ref<IMainApplicationLink> link = Query<IMainApplicationLink>(current)) link->Unlink();
  // The entry itself goes, even when Unlink has changed the stack meanwhile.
  std::lock_guard lock(FLock);
  // If Unlink begins C while B is being ended, the stack is C, B, A; B is found at index 1 and
  // removed, and C stays current. An entry already gone is left at that, and the answer is still
  // true.
  const int32_t index = FMainApplicationStack->IndexOf(current.get());
  if (index >= 0) FMainApplicationStack->Delete(index);
  return true;
}

bool TMainApplicationAccess::GetMainApplication(const Guid& ID, const Guid& Intf, void** MainApplication) {
  if (!MainApplication) return false;
  *MainApplication = nullptr;
  Ref<IMainApplication> current;
  {
    std::lock_guard lock(FLock);
    if (FMainApplicationStack->GetCount() == 0) return false;
    // Only the top entry is searched; lower ones are reached just when it leads to them. The
    // reference keeps it alive if it is ended meanwhile.
    current = FMainApplicationStack->Get(0);
  }
  std::vector<Ref<IInterface>> searched;
  return SearchMainApplication(current.get(), ID, Intf, MainApplication, searched);
}

Ref<IMainApplicationAccess> GetMainApplicationAccess() {
  return TryCreateInterfaceOf<IMainApplicationAccess>(HInstance());
}

bool BeginMainApplication(IMainApplication* MainApp) {
  return CreateInterfaceOf<IMainApplicationAccess>(HInstance())->BeginMainApplication(MainApp);
}

bool EndMainApplication() {
  Ref<IMainApplicationAccess> access = GetMainApplicationAccess();
  return access && access->EndMainApplication();
}

Ref<IMainApplication> GetMainApplicationAs(const Guid& ID) {
  Ref<IMainApplication> out;
  // The result needs no check, because a failed search leaves out nil. On success out takes over
  // the reference the service added.
  if (Ref<IMainApplicationAccess> access = GetMainApplicationAccess())
    access->GetMainApplication(ID, IMainApplication::IID, out.ReleaseAndGetAddressOf());
  return out;
}

Ref<IMainApplication> GetMainApplication() { return GetMainApplicationAs(IMainApplication::IID); }

void SetMainApplicationMaker(TMainApplicationMaker Maker) {
  std::lock_guard lock(Makers().Lock);
  Makers().Maker = std::move(Maker);
}

TMainApplicationMaker GetMainApplicationMaker() {
  std::lock_guard lock(Makers().Lock);
  // Returns a copy made under the lock, so the caller runs the maker without holding it.
  return Makers().Maker;
}

Unit MainApplicationAccessUnit{
    "MainApplicationAccess",
    [] {
      GetAfterInitialization()->AddAnonymousProcedure([] {
        RegisterSingletonByTypeInfo<IMainApplicationAccess>(New<TMainApplicationAccess>()->AsIInterface(),
                                                            HInstance());
      });
      GetAfterRun()->AddAnonymousProcedure([] {
        // Removes only the registration; a holder of a reference, such as the unit that began the
        // editor's main application, can still end it on the service.
        if (InterfaceFactoryAssigned()) GetInterfaceFactory()->UnregisterInterface(IMainApplicationAccess::IID);
      });
    },
    nullptr};

}  // namespace qb
