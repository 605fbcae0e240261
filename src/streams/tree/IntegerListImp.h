#pragma once
// The counted list of 32-bit integers behind IIntegerList (the document's tree path derives
// from TIntegerList).
#include <cstdint>
#include <vector>

#include "core/CountedObjects.h"
#include "core/InterfaceLists.h"

namespace qb {

struct IIntegerList : IInterface {
  QB_INTERFACE(IIntegerList, IInterface, "{4954D42A-64D6-465A-A23E-AE0D313886BA}")
  virtual int32_t Add(int32_t Value) = 0;
  virtual void Insert(int32_t Index, int32_t Value) = 0;
  virtual int32_t IndexOf(int32_t Value) = 0;
  virtual int32_t GetItem(int32_t Index) = 0;
  virtual void SetItem(int32_t Index, int32_t Value) = 0;
  // Appends FromValue, FromValue +/- |Step|, ... up to ToValue (inclusive when on the grid),
  // walking down when FromValue > ToValue. A Step of 0 appends FromValue once.
  virtual void AddValues(int32_t FromValue, int32_t ToValue, int32_t Step) = 0;
  virtual int32_t Count() = 0;
  virtual void Clear() = 0;
  virtual void Delete(int32_t Index) = 0;
  // Removes the first occurrence; its former index, or -1.
  virtual int32_t Remove(int32_t Value) = 0;
  // A new list of the same class with the same values.
  virtual Ref<IIntegerList> Clone() = 0;
  virtual void Assign(IIntegerList* Src) = 0;
  virtual void Sort() = 0;
  // 64-bit sum divided by the count, truncated toward zero; 0 for an empty list.
  virtual int32_t Average() = 0;
  virtual void SetCapacity(int32_t NewCapacity) = 0;
  virtual int32_t GetCapacity() = 0;
};

class TIntegerList : public Implements<TInterfacedObject, IIntegerList> {
  QB_CLASS(TIntegerList, TInterfacedObject)
 public:
  TIntegerList() = default;

  int32_t Add(int32_t Value) override;
  void Insert(int32_t Index, int32_t Value) override;
  int32_t IndexOf(int32_t Value) override;
  int32_t GetItem(int32_t Index) override;
  void SetItem(int32_t Index, int32_t Value) override;
  void AddValues(int32_t FromValue, int32_t ToValue, int32_t Step) override;
  int32_t Count() override { return static_cast<int32_t>(FList.size()); }
  void Clear() override { FList.clear(); }
  void Delete(int32_t Index) override;
  int32_t Remove(int32_t Value) override;
  // Made by the class's virtual constructor, so a descendant clones into its own class.
  Ref<IIntegerList> Clone() override;
  // Assigning a list to itself keeps its values.
  void Assign(IIntegerList* Src) override;
  void Sort() override;
  int32_t Average() override;
  // Refuses a capacity below the count (EListError).
  void SetCapacity(int32_t NewCapacity) override;
  int32_t GetCapacity() override { return static_cast<int32_t>(FList.capacity()); }

 protected:
  void CheckIndex(int32_t Index) const;
  std::vector<int32_t> FList;
};

}  // namespace qb
