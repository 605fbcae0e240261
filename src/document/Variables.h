#pragma once
// Text variables: a variable answers one or more names (written between percent signs in a
// text) with a value computed from an information list, the interfaces a caller offers (the
// object, its slideshow, ...). TVariableList is the process-wide registry, reached as
// IVariableList through the interface factory; ReplaceVariables expands a text under the
// registry's lock.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/CountedObjects.h"
#include "core/InterfaceLists.h"
#include "core/StringLists.h"

namespace qb {

// The information list handed to every variable: the interfaces a caller offers.
using IVariableInfo = IInterfaceList<>;

struct IVariable : IInterface {
  QB_INTERFACE(IVariable, IInterface, "{AFB5A2E1-480E-49BA-B614-7CBA036ADB7B}")
  virtual bool IsVariable(const std::string& Name, IVariableInfo* Info) = 0;
  // A new list of the names the variable answers (not case-sensitive).
  virtual Ref<IStringList> VariableNames(IVariableInfo* Info) = 0;
  // Whether the names depend on the information list.
  virtual bool DynamicNames() = 0;
  virtual bool CanGetValue(const std::string& Name, IVariableInfo* Info) = 0;
  // The value when the information list offers what the variable needs; else "" and false.
  virtual bool GetValue(const std::string& Name, IVariableInfo* Info, std::string& Value) = 0;
  virtual int32_t ResultType() = 0;
  virtual std::string Description(const std::string& Name) = 0;
};

// The registry of variables. Lock/Unlock enter the registry's re-entrant lock, so a whole
// expansion can hold it while the registry locks again inside.
struct IVariableList : IInterface {
  QB_INTERFACE(IVariableList, IInterface, "{2080F3A6-CB53-4A7F-A329-8BD793B15852}")
  virtual void RegisterVariable(IVariable* Variable) = 0;
  virtual void UnRegisterVariable(IVariable* Variable) = 0;
  // A copy of the registered variables in registration order.
  virtual Ref<IInterfaceList<IVariable>> GetVariables() = 0;
  // Every name, sorted without regard to case, static names first; the caller must not change
  // the list (it may be the registry's own index, which is never changed once handed out).
  virtual Ref<IStringList> GetVariableNames(IVariableInfo* Info) = 0;
  // The variable answering Name (without regard to case), or nil.
  virtual Ref<IVariable> GetVariable(const std::string& Name, IVariableInfo* Info) = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// The same operations under a second identity.
struct IVariableList1 : IInterface {
  QB_INTERFACE(IVariableList1, IInterface, "{891FCAD2-E524-4ACF-9CF9-70AC1FFE3FF2}")
  virtual void RegisterVariable(IVariable* Variable) = 0;
  virtual void UnRegisterVariable(IVariable* Variable) = 0;
  virtual Ref<IInterfaceList<IVariable>> GetVariables() = 0;
  virtual Ref<IStringList> GetVariableNames(IVariableInfo* Info) = 0;
  virtual Ref<IVariable> GetVariable(const std::string& Name, IVariableInfo* Info) = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// The second identity of every variable (it has no operations).
struct IVariableMarker : IInterface {
  QB_INTERFACE(IVariableMarker, IInterface, "{EBD097B8-CD4E-4810-8280-B525256EACAB}")
};

// Base of the variables. Variables hold no state; values are computed from the information
// list on every call.
class TVariable : public Implements<TCreateableObject, IVariable, IVariableMarker> {
  QB_CLASS(TVariable, TCreateableObject)
 public:
  // Computes the value; the base gives "".
  virtual void DoGetValue(const std::string& Name, IVariableInfo* Info, std::string& Value);
  // True when no interface is required, or some item of Info answers a required one.
  virtual bool InfoSupported(const std::string& Name, IVariableInfo* Info);
  // A new list of the interfaces the variable needs in the information list; empty here.
  virtual Ref<IGUIDList> RequiredInterfaces();

  bool IsVariable(const std::string& Name, IVariableInfo* Info) override;
  Ref<IStringList> VariableNames(IVariableInfo* Info) override;
  bool DynamicNames() override { return false; }
  bool CanGetValue(const std::string& Name, IVariableInfo* Info) override { return InfoSupported(Name, Info); }
  bool GetValue(const std::string& Name, IVariableInfo* Info, std::string& Value) override;
  int32_t ResultType() override { return 0; }
  std::string Description(const std::string&) override { return {}; }

  // The first item of Info that answers IID (with an added reference); false for nil or none.
  static bool FindInfo(IVariableInfo* Info, const Guid& IID, void** Intf);
  template <class I>
  static bool FindInfo(IVariableInfo* Info, Ref<I>& Intf) {
    Intf = nullptr;
    return FindInfo(Info, I::IID, Intf.ReleaseAndGetAddressOf());
  }

 protected:
  // The names the variable answers; each class adds its own.
  virtual void AddNames(TStringList&) {}
};

class TVariableList : public Implements<TCreateableObject, IVariableList, IVariableList1> {
  QB_CLASS(TVariableList, TCreateableObject)
 public:
  TVariableList();
  ~TVariableList() override;

  void RegisterVariable(IVariable* Variable) override;
  void UnRegisterVariable(IVariable* Variable) override;
  Ref<IInterfaceList<IVariable>> GetVariables() override;
  Ref<IStringList> GetVariableNames(IVariableInfo* Info) override;
  Ref<IVariable> GetVariable(const std::string& Name, IVariableInfo* Info) override;
  void Lock() override { FLock.lock(); }
  void Unlock() override { FLock.unlock(); }

 private:
  // Rebuilds the dynamic index, and the static one unless it is still valid. Lock held.
  void UpdateIndex(IVariableInfo* Info);
  static Ref<IStringList> NewIndex();

  std::vector<Ref<IVariable>> Variables;
  std::vector<Ref<IVariable>> DynamicVariables;
  // Sorted, duplicates ignored, not case-sensitive; each entry's data is its variable's index
  // in Variables. A rebuilt index is a new list, so a list handed out never changes.
  Ref<IStringList> HashedNames;
  Ref<IStringList> DynamicNames;
  bool HashUpdated = false;
  std::recursive_mutex FLock;
};

// Expands Text: "%%" stands for one percent sign; every "%name%" (names compared without regard
// to case) that a registered variable answers for Context is replaced by its value; unknown
// names stay as written. With Recursive, a value holding a percent sign is expanded first, each
// name at most once per expansion. Percent signs inside values are never expanded again. The
// registry's lock is held for the whole expansion. Without a list Result is Text.
void ReplaceVariables(IVariableList* List, const std::string& Text, IVariableInfo* Context, std::string& Result,
                      bool Recursive);
std::string ReplaceVariables(IVariableList* List, const std::string& Text, IVariableInfo* Context,
                             bool Recursive);
// A new information list with the given interfaces that are not nil, in order.
Ref<IVariableInfo> MakeVariableContext(std::initializer_list<IInterface*> Items);

// The registry of the interface factory, or nil.
Ref<IVariableList> GetVariableList();

}  // namespace qb
