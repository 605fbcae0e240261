#pragma once
// Start-up and after-run queues: procedures that units queue while they are initialised (or
// for the end of the program), run later in passes. An item may carry a condition and then
// waits until it holds; conditions are asked again in every pass, so an item that waits for a
// registration made by another queued item runs in a later pass, whatever the queueing order.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/ChangeNotifier.h"
#include "core/InterfaceFactory.h"
#include "core/Methods.h"

namespace qb {

// A plain procedure without arguments.
using TProcPointer = void (*)();
// A closure without arguments.
using TProcRefPointer = std::function<void()>;
// A method without arguments bound to an object.
using TMethodPointer = TMethod<>;

struct IAfterInitialization1 : IInterface {
  QB_INTERFACE(IAfterInitialization1, IInterface, "{8AA76329-21EE-4A45-A854-42644B7033BD}")
  // Runs the queue in passes; with FreeList the list is freed afterwards (waiting items are
  // destroyed unrun).
  virtual void RunList(bool FreeList) = 0;
  virtual void AddProcedure(TProcPointer Proc) = 0;
  // Announced at the end of every RunList that found a list.
  virtual Ref<IChangeNotifier> OnAfterRun() = 0;
};

struct IAfterInitialization2 : IAfterInitialization1 {
  QB_INTERFACE(IAfterInitialization2, IAfterInitialization1, "{EA0523AF-660A-4C0F-9C2C-BA555B54838F}")
  virtual void AddAnonymousProcedure(TProcRefPointer Proc) = 0;
};

struct IAfterInitialization : IAfterInitialization2 {
  QB_INTERFACE(IAfterInitialization, IAfterInitialization2, "{AE018AF8-096E-4C45-98AA-8B52BCD760E3}")
  using IAfterInitialization2::AddAnonymousProcedure;
  // The procedure runs in the first pass in which Condition answers true.
  virtual void AddAnonymousProcedure(TConditionFunc Condition, TProcRefPointer Proc) = 0;
};

// One queued procedure.
class TListItemBase {
 public:
  explicit TListItemBase(TConditionFunc ACondition) : FCondition(std::move(ACondition)) {}
  virtual ~TListItemBase() = default;
  // True without a condition, else the condition's answer.
  virtual bool CanFire() { return !FCondition || FCondition(); }
  virtual void Execute() = 0;

 protected:
  TConditionFunc FCondition;
};

class TProcListItem : public TListItemBase {
 public:
  TProcListItem(TProcPointer Proc, TConditionFunc Condition = {})
      : TListItemBase(std::move(Condition)), ProcPointer(Proc) {}
  void Execute() override {
    if (ProcPointer) ProcPointer();
  }
  TProcPointer ProcPointer;
};

class TProcRefListItem : public TListItemBase {
 public:
  TProcRefListItem(TProcRefPointer Proc, TConditionFunc Condition = {})
      : TListItemBase(std::move(Condition)), ProcPointer(std::move(Proc)) {}
  void Execute() override {
    if (ProcPointer) ProcPointer();
  }
  TProcRefPointer ProcPointer;
};

class TMethodListItem : public TListItemBase {
 public:
  TMethodListItem(TMethodPointer Proc, TConditionFunc Condition = {})
      : TListItemBase(std::move(Condition)), ProcPointer(Proc) {}
  void Execute() override { ProcPointer(); }
  TMethodPointer ProcPointer;
};

class TAfterInitialization : public Implements<TInterfacedObject, IAfterInitialization> {
  QB_CLASS(TAfterInitialization, TInterfacedObject)
 public:
  TAfterInitialization();
  ~TAfterInitialization() override;

  void RunList(bool FreeList) override;
  Ref<IChangeNotifier> OnAfterRun() override { return FOnAfterRun; }
  void AddProcedure(TProcPointer Proc) override;
  void AddAnonymousProcedure(TProcRefPointer Proc) override;
  void AddAnonymousProcedure(TConditionFunc Condition, TProcRefPointer Proc) override;
  void AddMethod(TMethodPointer Method);

  // Number of queued items (0 when there is no list).
  int32_t Count();

 protected:
  // Frees the list (no list afterwards).
  virtual void Clear();
  virtual void Ensure();

 private:
  void Append(std::unique_ptr<TListItemBase> item);

  // The lock guards the list only; conditions and procedures run outside it.
  std::recursive_mutex FLock;
  std::unique_ptr<std::vector<std::unique_ptr<TListItemBase>>> List;
  Ref<IChangeNotifier> FOnAfterRun;
};

// The process-wide queues, each made on first use and released by AfterInitializationUnit.
Ref<IAfterInitialization> GetAfterInitialization();
inline void GetAfterInitialization(Ref<IAfterInitialization>& out) { out = GetAfterInitialization(); }
Ref<IAfterInitialization> GetAfterRun();
inline void GetAfterRun(Ref<IAfterInitialization>& out) { out = GetAfterRun(); }

// Finalisation releases both process-wide queues (the next use makes new ones).
extern Unit AfterInitializationUnit;

}  // namespace qb
