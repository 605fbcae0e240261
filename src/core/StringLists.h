#pragma once
// String lists and GUID lists: the class library's TStringList, the counted IStringList with
// data pointers, the hashed variant whose look-ups come from lazily built hash tables, the
// non-generic counted pointer list and the GUID list with its duplicates mode.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/InterfaceLists.h"

namespace qb {

QB_RESOURCESTRING(SDuplicateString, "String list does not allow duplicates")
QB_RESOURCESTRING(SSortedListError, "Operation not allowed on sorted list")
QB_RESOURCESTRING(SGUIDListDuplicate, "Duplikate in Liste nicht erlaubt")

// How a list treats an item equal to one it holds. The string list's own mode has the same
// ordinal values; both are this type.
enum TIDuplicates : uint8_t { dupIgnore = 0, dupAccept = 1, dupError = 2 };
using TDuplicates = TIDuplicates;

class TStringList;
using TStringListSortCompare = std::function<int32_t(TStringList& List, int32_t Index1, int32_t Index2)>;

// The class library's string list: lines with one data pointer each, optionally sorted, a
// case-sensitivity flag (default off), a duplicates mode for sorted lists and name=value
// access. Comparison is byte-wise, case-insensitive comparison folds ASCII letters only.
// Text uses CR LF after every line; reading text accepts CR LF, LF and CR as line ends.
class TStringList : public TObject {
  QB_CLASS(TStringList, TObject)
 public:
  TStringList() = default;

  int32_t Count() const noexcept { return static_cast<int32_t>(FList.size()); }
  const std::string& Get(int32_t Index) const;
  virtual void Put(int32_t Index, const std::string& S);
  void* GetObject(int32_t Index) const;
  virtual void PutObject(int32_t Index, void* AObject);

  virtual int32_t Add(const std::string& S);
  virtual int32_t AddObject(const std::string& S, void* AObject);
  void Insert(int32_t Index, const std::string& S) { InsertObject(Index, S, nullptr); }
  virtual void InsertObject(int32_t Index, const std::string& S, void* AObject);
  virtual void Delete(int32_t Index);
  virtual void Clear();
  virtual void Exchange(int32_t Index1, int32_t Index2);

  // Index of the first line equal to S under the case rule (binary search when sorted), -1.
  virtual int32_t IndexOf(const std::string& S) const;
  // Index of the first line whose name part (before the separator) equals Name, -1.
  virtual int32_t IndexOfName(const std::string& Name) const;
  // The name part of a line; empty when it has no separator.
  std::string Names(int32_t Index) const;
  std::string GetValue(const std::string& Name) const;
  // An empty value deletes the line of that name; otherwise the line is replaced or added.
  void SetValue(const std::string& Name, const std::string& Value);
  // The text after the first separator; empty when the line has none.
  std::string GetValueFromIndex(int32_t Index) const;
  void SetValueFromIndex(int32_t Index, const std::string& Value);
  char GetNameValueSeparator() const noexcept { return FNameValueSeparator; }
  void SetNameValueSeparator(char Value);

  std::string GetText() const;
  virtual void SetText(const std::string& Text);

  // Binary search of a sorted list: true when found; Index receives the first equal line (the
  // equal line found when duplicates are not accepted) or the insertion point.
  virtual bool Find(const std::string& S, int32_t& Index) const;
  // Both sorts do nothing on a list whose sorted flag is set (it is in order already).
  virtual void Sort();
  virtual void CustomSort(const TStringListSortCompare& Compare);

  bool GetSorted() const noexcept { return FSorted; }
  void SetSorted(bool Value);
  bool GetCaseSensitive() const noexcept { return FCaseSensitive; }
  void SetCaseSensitive(bool Value);
  TDuplicates GetDuplicates() const noexcept { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) noexcept { FDuplicates = Value; }

  // <0, 0, >0 by the list's case rule.
  virtual int32_t CompareStrings(std::string_view S1, std::string_view S2) const;

 protected:
  // Runs after every change of the lines, their data or the rules that look-ups depend on.
  virtual void Changed() {}
  void CheckIndex(int32_t Index) const;
  // Sorts by a comparison of two indices into the list as it stands before the sort.
  void SortByIndex(const std::function<int32_t(int32_t, int32_t)>& Compare);

  struct TStringItem {
    std::string FString;
    void* FObject = nullptr;
  };
  std::vector<TStringItem> FList;
  bool FSorted = false;
  bool FCaseSensitive = false;
  TDuplicates FDuplicates = dupIgnore;
  char FNameValueSeparator = '=';
};

struct IStringList;
using TIStringListSortCompare = std::function<int32_t(IStringList* List, int32_t Index1, int32_t Index2)>;

struct IStringList : IInterface {
  QB_INTERFACE(IStringList, IInterface, "{131E55A3-F3D0-44A6-86BE-24CD59A505C7}")
  virtual void Clear() = 0;
  virtual int32_t AddData(const std::string& S, void* Data) = 0;
  virtual int32_t Add(const std::string& S) = 0;
  // Appends every line of List, in order, without its data pointers.
  virtual void Add(IStringList* List) = 0;
  virtual void Delete(int32_t Index) = 0;
  virtual int32_t IndexOf(const std::string& S) = 0;
  virtual void Insert(int32_t Index, const std::string& S) = 0;
  virtual void InsertData(int32_t Index, const std::string& S, void* Data) = 0;
  virtual std::string Get(int32_t Index) = 0;
  virtual void Put(int32_t Index, const std::string& S) = 0;
  virtual int32_t GetCount() = 0;
  virtual void* GetData(int32_t Index) = 0;
  virtual void SetData(int32_t Index, void* Data) = 0;
  virtual void Exchange(int32_t Index1, int32_t Index2) = 0;
  virtual void CustomSort(const TIStringListSortCompare& Compare) = 0;
  virtual void Sort() = 0;
  virtual bool Find(const std::string& S, int32_t& Index) = 0;
  virtual bool GetSorted() = 0;
  virtual void SetSorted(bool Value) = 0;
  virtual bool GetCaseSensitive() = 0;
  virtual void SetCaseSensitive(bool Value) = 0;
  virtual TIDuplicates GetDuplicates() = 0;
  virtual void SetDuplicates(TIDuplicates Value) = 0;
  virtual void SetText(const std::string& Text) = 0;
  virtual std::string GetText() = 0;
};

struct IHashedStringList : IInterface {
  QB_INTERFACE(IHashedStringList, IInterface, "{BE808057-A611-42E2-9FA5-7C694A975FEE}")
  virtual int32_t IndexOf(const std::string& S) = 0;
  virtual int32_t IndexOfName(const std::string& Name) = 0;
  virtual char GetNameValueSeparator() = 0;
  virtual void SetNameValueSeparator(char Value) = 0;
  virtual std::string GetValue(const std::string& Name) = 0;
  virtual void SetValue(const std::string& Name, const std::string& Value) = 0;
  virtual std::string GetValueFromIndex(int32_t Index) = 0;
  virtual void SetValueFromIndex(int32_t Index, const std::string& Value) = 0;
  virtual void Clear() = 0;
  virtual int32_t GetCount() = 0;
};

// Counted string list (interface lifetime only: freed by its last reference).
class TInterfacedStringList : public TStringList, public IStringList {
  QB_CLASS(TInterfacedStringList, TStringList)
 public:
  TInterfacedStringList() = default;
  // A list holding the lines of the text.
  explicit TInterfacedStringList(const std::string& CopyFromText);
  explicit TInterfacedStringList(const char* CopyFromText) : TInterfacedStringList(std::string(CopyFromText)) {}
  // A list holding the other list's lines (its text).
  explicit TInterfacedStringList(const TStringList& CopyFromStrings);
  explicit TInterfacedStringList(IStringList* CopyFromStrings);

  HResult QueryInterface(const Guid& iid, void** out) noexcept override;
  int32_t _AddRef() noexcept override { return ++FRefCount; }
  int32_t _Release() noexcept override;
  void AfterConstruction() override { --FRefCount; }
  void BeforeDestruction() override;
  IInterface* ObjectIdentity() noexcept override { return AsIInterface(); }
  IInterface* AsIInterface() noexcept { return static_cast<IStringList*>(this); }
  int32_t RefCount() const noexcept { return FRefCount.load(); }

  virtual int32_t AddData(const std::string& S, void* Data) override { return AddObject(S, Data); }
  virtual void InsertData(int32_t Index, const std::string& S, void* Data) override {
    InsertObject(Index, S, Data);
  }
  using TStringList::CustomSort;
  // Stores Compare in CustomSortProc and sorts with it (the list handed over as IStringList).
  virtual void CustomSort(const TIStringListSortCompare& Compare) override;

  void Clear() override { TStringList::Clear(); }
  int32_t Add(const std::string& S) override { return TStringList::Add(S); }
  void Add(IStringList* List) override;
  void Delete(int32_t Index) override { TStringList::Delete(Index); }
  using TStringList::Find;
  using TStringList::IndexOf;
  int32_t IndexOf(const std::string& S) override { return Strings().IndexOf(S); }
  void Insert(int32_t Index, const std::string& S) override { TStringList::Insert(Index, S); }
  std::string Get(int32_t Index) override { return TStringList::Get(Index); }
  void Put(int32_t Index, const std::string& S) override { TStringList::Put(Index, S); }
  int32_t GetCount() override { return Count(); }
  void* GetData(int32_t Index) override { return GetObject(Index); }
  void SetData(int32_t Index, void* Data) override { PutObject(Index, Data); }
  void Exchange(int32_t Index1, int32_t Index2) override { TStringList::Exchange(Index1, Index2); }
  void Sort() override { TStringList::Sort(); }
  bool Find(const std::string& S, int32_t& Index) override { return Strings().Find(S, Index); }
  bool GetSorted() override { return TStringList::GetSorted(); }
  void SetSorted(bool Value) override { TStringList::SetSorted(Value); }
  bool GetCaseSensitive() override { return TStringList::GetCaseSensitive(); }
  void SetCaseSensitive(bool Value) override { TStringList::SetCaseSensitive(Value); }
  TIDuplicates GetDuplicates() override { return TStringList::GetDuplicates(); }
  void SetDuplicates(TIDuplicates Value) override { TStringList::SetDuplicates(Value); }
  void SetText(const std::string& Text) override { TStringList::SetText(Text); }
  std::string GetText() override { return TStringList::GetText(); }

  // The comparison last passed to CustomSort.
  TIStringListSortCompare CustomSortProc;

 protected:
  // The list as the class library's string list (virtual look-ups reach descendants).
  const TStringList& Strings() const noexcept { return *this; }
  std::atomic<int32_t> FRefCount{1};
};

// Chained hash table of string keys and integer values (duplicates kept, newest first).
class TStringHash {
 public:
  explicit TStringHash(std::size_t Size = 256);
  ~TStringHash();
  TStringHash(const TStringHash&) = delete;
  TStringHash& operator=(const TStringHash&) = delete;

  void Add(const std::string& Key, int32_t Value);
  void Clear();
  bool Modify(const std::string& Key, int32_t Value);
  void Remove(const std::string& Key);
  // The value of the newest entry whose key equals Key exactly, -1 when there is none.
  int32_t ValueOf(const std::string& Key) const;
  // Rotate-left-by-2 and XOR over the key's UTF-16 code units.
  static uint32_t HashOf(std::string_view Key) noexcept;

 private:
  struct THashItem {
    std::unique_ptr<THashItem> Next;
    std::string Key;
    int32_t Value;
  };
  std::unique_ptr<THashItem>* Find(const std::string& Key) const;
  mutable std::vector<std::unique_ptr<THashItem>> Buckets;
};

// String list whose IndexOf and IndexOfName come from hash tables, built at the first look-up
// after a change. A line held several times is found at its last index.
class TInterfacedHashedStringList : public Implements<TInterfacedStringList, IHashedStringList> {
  QB_CLASS(TInterfacedHashedStringList, TInterfacedStringList)
 public:
  using Implements::Implements;

  int32_t IndexOf(const std::string& S) const override;
  int32_t IndexOfName(const std::string& Name) const override;

  int32_t IndexOf(const std::string& S) override { return Strings().IndexOf(S); }
  int32_t IndexOfName(const std::string& Name) override { return Strings().IndexOfName(Name); }
  char GetNameValueSeparator() override { return TStringList::GetNameValueSeparator(); }
  void SetNameValueSeparator(char Value) override { TStringList::SetNameValueSeparator(Value); }
  std::string GetValue(const std::string& Name) override { return TStringList::GetValue(Name); }
  void SetValue(const std::string& Name, const std::string& Value) override {
    TStringList::SetValue(Name, Value);
  }
  std::string GetValueFromIndex(int32_t Index) override { return TStringList::GetValueFromIndex(Index); }
  void SetValueFromIndex(int32_t Index, const std::string& Value) override {
    TStringList::SetValueFromIndex(Index, Value);
  }
  void Clear() override { TStringList::Clear(); }
  int32_t GetCount() override { return Count(); }

 protected:
  void Changed() override;

 private:
  std::string HashKey(std::string_view S) const;
  void UpdateValueHash() const;
  void UpdateNameHash() const;

  mutable std::unique_ptr<TStringHash> FValueHash;
  mutable std::unique_ptr<TStringHash> FNameHash;
  mutable bool FValueHashValid = false;
  mutable bool FNameHashValid = false;
};

struct IGUIDList : IInterface {
  QB_INTERFACE(IGUIDList, IInterface, "{C5E6105D-20E1-4BEA-AAD5-138AB2BBBA21}")
  virtual void Clear() = 0;
  virtual int32_t Add(const Guid& G) = 0;
  virtual void Delete(int32_t Index) = 0;
  virtual int32_t IndexOf(const Guid& G) = 0;
  virtual void Insert(int32_t Index, const Guid& G) = 0;
  virtual int32_t GetCount() = 0;
  virtual TIDuplicates GetDuplicates() = 0;
  virtual void SetDuplicates(TIDuplicates Value) = 0;
  virtual Guid GetItem(int32_t Index) = 0;
  virtual void SetItem(int32_t Index, const Guid& G) = 0;
};

// List of GUIDs, duplicates accepted until the mode is changed.
class TGUIDList : public Implements<TInterfacedListEx, IGUIDList> {
 public:
  static const MetaClass& StaticClass() {
    static const TypedMeta<TGUIDList> meta("TGUIDList", &TInterfacedListEx::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }

  TGUIDList() = default;
  ~TGUIDList() override;

  void Clear() override { TInterfacedList<>::Clear(); }
  // dupIgnore: the index of the present entry, nothing added; dupError: EListError
  // "Duplikate in Liste nicht erlaubt", nothing added.
  int32_t Add(const Guid& G) override;
  void Delete(int32_t Index) override { TInterfacedList<>::Delete(Index); }
  int32_t IndexOf(const Guid& G) override;
  void Insert(int32_t Index, const Guid& G) override;
  int32_t GetCount() override { return Count(); }
  TIDuplicates GetDuplicates() override { return FDuplicates; }
  void SetDuplicates(TIDuplicates Value) override { FDuplicates = Value; }
  Guid GetItem(int32_t Index) override;
  // Overwrites in place, without a duplicate test.
  void SetItem(int32_t Index, const Guid& G) override;
  int32_t CompareItems(int32_t Index1, int32_t Index2) override;

  TIDuplicates FDuplicates = dupAccept;

 protected:
  void Notify(void* Ptr, TListNotification Action) override;

 private:
  // False when the GUID may not be added (dupIgnore); raises for dupError.
  bool AcceptNew(const Guid& G, int32_t& Existing);
};

// Creator of fresh GUID lists for the interface factory.
class TIGUIDListCreator : public TICreatorImplement {
 public:
  Ref<IInterface> CreateInterface() override;
};

// Field-wise comparison: the first 32-bit field by wrapping signed subtraction, the two 16-bit
// fields as unsigned values, then the last eight bytes as two little-endian signed 32-bit
// values by wrapping subtraction; the difference of the first field that differs, else 0.
int32_t CompareGUIDs(const Guid& A, const Guid& B) noexcept;
// Index of the first element equal to G, -1 when none.
int32_t IndexOfGUID(const Guid& G, std::span<const Guid> Array) noexcept;
// Deletes every empty line (from the last index to the first).
void RemoveEmptyStrings(IStringList* List);

}  // namespace qb
