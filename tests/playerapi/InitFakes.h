#pragma once
// Scripted objects for the worker and dependency tests: an initialisable object whose runs are
// answered by a script and recorded, dependency entries that point to objects, and a composite
// picture object.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/CountedObjects.h"
#include "core/InterfaceLists.h"
#include "platform/Threads.h"
#include "playerapi/DependencyIntf.h"
#include "playerapi/InitializationIntf.h"
#include "playerapi/PictureObjectIntf.h"

namespace qb::test {

// Runs in the order they happened, with the thread that ran them.
struct TRunLog {
  std::mutex Lock;
  std::vector<std::pair<std::string, std::thread::id>> Runs;
  void Add(const std::string& Name) {
    std::lock_guard<std::mutex> g(Lock);
    Runs.emplace_back(Name, std::this_thread::get_id());
  }
  // The names run on the thread that ran First, in order.
  std::vector<std::string> SameThreadAs(const std::string& First) {
    std::lock_guard<std::mutex> g(Lock);
    std::thread::id t{};
    for (auto& r : Runs)
      if (r.first == First) t = r.second;
    std::vector<std::string> names;
    for (auto& r : Runs)
      if (r.second == t) names.push_back(r.first);
    return names;
  }
};

class TFakeInit : public Implements<TInterfacedObject, IInitializable, IHasDependencies> {
 public:
  explicit TFakeInit(std::string AName = "obj", TRunLog* ALog = nullptr) : Name(std::move(AName)), Log(ALog) {}

  std::string Name;
  TRunLog* Log;
  std::function<TInitResult(const TInitContext&)> Script;  // empty: irOK
  std::atomic<int32_t> State{InitStateNone};
  std::atomic<int32_t> Calls{0};
  std::atomic<bool> LastIdle{false};
  std::atomic<int32_t> Due{0};
  std::atomic<bool> GroupStart{false};
  Event Initialized{true, false};
  Ref<IInterfaceList<>> Deps = NewPlainInterfaceList();
  Ref<IInterfaceList<>> ReverseDeps = NewPlainInterfaceList();

  Event* GetInitializedEvent() override { return &Initialized; }
  TInitResult InitializeThreaded(const TInitContext& Ctx) override {
    ++Calls;
    LastIdle = Ctx.Idle;
    if (Log) Log->Add(Name);
    return Script ? Script(Ctx) : irOK;
  }
  int32_t GetInitState() override { return State.load(); }
  void SetInitState(int32_t Value) override { State = Value; }
  void WaitFor() override { Initialized.WaitFor(); }
  void SetIsDependencyGroupStart(bool Value) override { GroupStart = Value; }
  bool GetIsDependencyGroupStart() override { return GroupStart.load(); }
  int32_t GetDueTime() override { return Due.load(); }
  std::string GetObjectCaption() override { return Name; }
  std::string GetClassName() override { return "TFakeInit"; }

  Ref<IInterfaceList<>> GetDependencies() override { return Deps; }
  Ref<IInterfaceList<>> GetDependencies(const Guid&) override { return Deps; }
  Ref<IInterfaceList<>> GetReverseDependencies() override { return ReverseDeps; }
};

class TFakePicture : public Implements<TFakeInit, IPictureObject> {
 public:
  using Implements<TFakeInit, IPictureObject>::Implements;
  TSlideShowObjectList* CreateChildren() override { return nullptr; }
};

// An entry pointing to an object; answers IHasDependencies with the object's lists.
class TFakeDependency
    : public Implements<TInterfacedObject, IDependency, ISlideShowObjectDependency, IHasDependencies> {
 public:
  explicit TFakeDependency(TObject* ATarget) : Target(ATarget) {}
  TObject* Target;

  TObject* GetSlideShowObject() override { return Target; }
  void SetSlideShowObject(TObject* Value) override { Target = Value; }
  Ref<IInterfaceList<>> GetDependencies() override { return Has() ? Has()->GetDependencies() : nullptr; }
  Ref<IInterfaceList<>> GetDependencies(const Guid& T) override { return Has() ? Has()->GetDependencies(T) : nullptr; }
  Ref<IInterfaceList<>> GetReverseDependencies() override {
    return Has() ? Has()->GetReverseDependencies() : nullptr;
  }

 private:
  Ref<IHasDependencies> Has() { return Query<IHasDependencies>(Target ? Target->ObjectIdentity() : nullptr); }
};

// Makes From depend on To (and To know From as a reverse dependency).
inline void AddDependency(TFakeInit* From, TFakeInit* To) {
  From->Deps->Add(static_cast<IDependency*>(New<TFakeDependency>(To)));
  To->ReverseDeps->Add(static_cast<IDependency*>(New<TFakeDependency>(From)));
}

}  // namespace qb::test
