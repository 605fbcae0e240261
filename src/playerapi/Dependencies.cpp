/*
 * Walks dependency lists depth first, reporting an entry before the entries below it.
 * DependencyTarget reduces entries to identity pointers; one set of these per walk stops cycles,
 * and CollectDependencies compares them to remove duplicates.
 */
#include "playerapi/Dependencies.h"

#include <unordered_set>

#include "core/ObjectModel.h"

namespace qb {

IInterface* DependencyTarget(IInterface* Dependency) {
  if (!Dependency) return nullptr;
  if (Ref<ISlideShowObjectDependency> D = Query<ISlideShowObjectDependency>(Dependency)) {
    TObject* Obj = D->GetSlideShowObject();
    // An entry whose object or identity is null falls through and stands for itself.
    if (IInterface* Target = Obj ? Obj->ObjectIdentity() : nullptr) return Target;
  }
  return Query<IInterface>(Dependency).get();
}

namespace {

void Walk(IHasDependencies* Object, bool Recursive, const TDependencyCallback& Callback, bool Reverse,
          void* UserData, std::unordered_set<IInterface*>& Met) {
  Ref<IInterfaceList<>> List = Reverse ? Object->GetReverseDependencies() : Object->GetDependencies();
  if (!List) return;
  // A copy, so that a callback that changes the list does not upset the walk.
  std::vector<Ref<IInterface>> Entries;
  for (int32_t i = 0; i < List->GetCount(); ++i) Entries.push_back(List->Get(i));
  for (const Ref<IInterface>& Entry : Entries) {
    Ref<IDependency> Dependency = Query<IDependency>(Entry);
    if (!Dependency) continue;
    if (Callback) Callback(Dependency.get(), UserData);
    if (!Recursive) continue;
    Ref<IHasDependencies> Sub = Query<IHasDependencies>(Entry);
    if (!Sub) continue;
    // Only the descent is limited, not the callback: if A lists B and C, and C lists B, then B is
    // reported twice but entered once.
    if (!Met.insert(DependencyTarget(Entry.get())).second) continue;
    Walk(Sub.get(), Recursive, Callback, Reverse, UserData, Met);
  }
}

}  // namespace

void WalkDependencies(IHasDependencies* Object, bool Recursive, const TDependencyCallback& Callback, bool Reverse,
                      void* UserData) {
  if (!Object) return;
  std::unordered_set<IInterface*> Met;
  // Entering the start object first means a cycle back to it is reported but not walked again.
  Met.insert(Query<IInterface>(Object).get());
  Walk(Object, Recursive, Callback, Reverse, UserData, Met);
}

Ref<IInterfaceList<>> CollectDependencies(IHasDependencies* Object, bool Recursive, bool Reverse) {
  Ref<IInterfaceList<>> Result = NewPlainInterfaceList();
  WalkDependencies(
      Object, Recursive,
      [&](IDependency* Dependency, void*) {
        IInterface* Target = DependencyTarget(Dependency);
        // Counting down keeps the remaining indexes valid after a deletion. Meeting B, C, B leaves
        // B, C: the second B removes the first and goes to the front.
        for (int32_t i = Result->GetCount() - 1; i >= 0; --i)
          if (DependencyTarget(Result->Get(i).get()) == Target) Result->Delete(i);
        Result->Insert(0, Dependency);
      },
      Reverse);
  return Result;
}

}  // namespace qb
