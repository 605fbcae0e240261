#include "core/AfterInitialization.h"

namespace qb {

TAfterInitialization::TAfterInitialization() : FOnAfterRun(static_cast<IChangeNotifierIntf*>(New<TChangeNotifier>())) {}

TAfterInitialization::~TAfterInitialization() {
  try {
    Clear();
  } catch (...) {
    // A destructor must not throw: an item that fails to go is dropped with the list.
  }
}

void TAfterInitialization::Clear() {
  std::unique_ptr<std::vector<std::unique_ptr<TListItemBase>>> gone;
  std::lock_guard lock(FLock);
  gone = std::move(List);
}

void TAfterInitialization::Ensure() {
  std::lock_guard lock(FLock);
  if (!List) List = std::make_unique<std::vector<std::unique_ptr<TListItemBase>>>();
}

void TAfterInitialization::Append(std::unique_ptr<TListItemBase> item) {
  std::lock_guard lock(FLock);
  Ensure();
  List->push_back(std::move(item));
}

void TAfterInitialization::AddProcedure(TProcPointer Proc) { Append(std::make_unique<TProcListItem>(Proc)); }

void TAfterInitialization::AddAnonymousProcedure(TProcRefPointer Proc) {
  Append(std::make_unique<TProcRefListItem>(std::move(Proc)));
}

void TAfterInitialization::AddAnonymousProcedure(TConditionFunc Condition, TProcRefPointer Proc) {
  Append(std::make_unique<TProcRefListItem>(std::move(Proc), std::move(Condition)));
}

void TAfterInitialization::AddMethod(TMethodPointer Method) { Append(std::make_unique<TMethodListItem>(Method)); }

int32_t TAfterInitialization::Count() {
  std::lock_guard lock(FLock);
  return List ? static_cast<int32_t>(List->size()) : 0;
}

void TAfterInitialization::RunList(bool FreeList) {
  {
    std::lock_guard lock(FLock);
    if (!List) return;
  }
  // Passes until one runs nothing or leaves nothing waiting. The count is read afresh at every
  // step, so procedures queued by a running one are taken up in the same pass.
  for (;;) {
    bool ran = false, waits = false;
    std::size_t i = 0;
    for (;;) {
      TListItemBase* item;
      {
        std::lock_guard lock(FLock);
        if (!List || i >= List->size()) break;
        item = (*List)[i].get();
      }
      // An exception from the condition or the procedure leaves the run here: the item stays
      // queued, the notifier is not announced, the list is not freed.
      if (item->CanFire()) {
        item->Execute();
        std::unique_ptr<TListItemBase> done;
        {
          std::lock_guard lock(FLock);
          if (List && i < List->size() && (*List)[i].get() == item) {
            done = std::move((*List)[i]);
            List->erase(List->begin() + static_cast<std::ptrdiff_t>(i));
          }
        }
        ran = true;
      } else {
        ++i;
        waits = true;
      }
    }
    if (!(ran && waits)) break;
  }
  FOnAfterRun->Notify(static_cast<void*>(nullptr), nullptr);
  if (FreeList) Clear();
}

// ---- process-wide queues ------------------------------------------------------------------

namespace {
struct Queues {
  std::mutex Lock;
  Ref<IAfterInitialization> AfterInitialization;
  Ref<IAfterInitialization> AfterRun;
};
Queues& Q() {
  static Queues* q = new Queues;  // lives to the end of the process, after every unit
  return *q;
}
Ref<IAfterInitialization> GetOrMake(Ref<IAfterInitialization>& slot) {
  std::lock_guard lock(Q().Lock);
  if (!slot) slot = Ref<IAfterInitialization>(New<TAfterInitialization>());
  return slot;
}
}  // namespace

Ref<IAfterInitialization> GetAfterInitialization() { return GetOrMake(Q().AfterInitialization); }

Ref<IAfterInitialization> GetAfterRun() { return GetOrMake(Q().AfterRun); }

Unit AfterInitializationUnit{"AfterInitialization", nullptr, [] {
                               Ref<IAfterInitialization> a, b;
                               {
                                 std::lock_guard lock(Q().Lock);
                                 a = std::move(Q().AfterInitialization);
                                 b = std::move(Q().AfterRun);
                               }
                             }};

}  // namespace qb
