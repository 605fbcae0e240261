#pragma once
// An in-process store of named values (object, string, double, integer, Boolean) through which
// parts of the program hand small pieces of state to each other. Names ignore letter case
// (ASCII) and hold one value at a time; reading a value as another kind raises EInvalidCast.
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/CountedObjects.h"
#include "core/Units.h"

namespace qb {

struct ITemporaryClipboard : IInterface {
  QB_INTERFACE(ITemporaryClipboard, IInterface, "{5957F96F-8015-4BE5-815B-A24AA97B8BE0}")
  // With OwnsObject the store frees Value when the name is removed or set anew, or when the
  // store dies; storing the object it already holds under that name never frees it.
  virtual void SetObject(const std::string& Name, TObject* Value, bool OwnsObject) = 0;
  virtual void SetString(const std::string& Name, const std::string& Value) = 0;
  virtual void SetDouble(const std::string& Name, double Value) = 0;
  virtual void SetInteger(const std::string& Name, int32_t Value) = 0;
  virtual void SetBoolean(const std::string& Name, bool Value) = 0;
  // A name that is not present is ignored.
  virtual void RemoveValue(const std::string& Name) = 0;
  // Position of the name in alphabetical order; -1 when absent.
  virtual int32_t IndexOf(const std::string& Name) = 0;
  // Getters answer Default for an absent name. The object stays owned by the store.
  virtual TObject* GetObject(const std::string& Name, TObject* Default) = 0;
  virtual std::string GetString(const std::string& Name, const std::string& Default) = 0;
  virtual double GetDouble(const std::string& Name, double Default) = 0;
  virtual int32_t GetInteger(const std::string& Name, int32_t Default) = 0;
  virtual bool GetBoolean(const std::string& Name, bool Default) = 0;
};

// Value holders, one class per kind.
class TTemporaryClipboardObjectData : public TObject {
  QB_CLASS(TTemporaryClipboardObjectData, TObject)
 public:
  TTemporaryClipboardObjectData(TObject* Value, bool OwnsObject) : FValue(Value), FOwnsObject(OwnsObject) {}
  ~TTemporaryClipboardObjectData() override;
  TObject* FValue;
  bool FOwnsObject;
};

class TTemporaryClipboardStringData : public TObject {
  QB_CLASS(TTemporaryClipboardStringData, TObject)
 public:
  explicit TTemporaryClipboardStringData(std::string Value) : FValue(std::move(Value)) {}
  std::string FValue;
};

class TTemporaryClipboardDoubleData : public TObject {
  QB_CLASS(TTemporaryClipboardDoubleData, TObject)
 public:
  explicit TTemporaryClipboardDoubleData(double Value) : FValue(Value) {}
  double FValue;
};

class TTemporaryClipboardIntegerData : public TObject {
  QB_CLASS(TTemporaryClipboardIntegerData, TObject)
 public:
  explicit TTemporaryClipboardIntegerData(int32_t Value) : FValue(Value) {}
  int32_t FValue;
};

class TTemporaryClipboardBooleanData : public TObject {
  QB_CLASS(TTemporaryClipboardBooleanData, TObject)
 public:
  explicit TTemporaryClipboardBooleanData(bool Value) : FValue(Value) {}
  bool FValue;
};

class TTemporaryClipboard : public Implements<TInterfacedObject, ITemporaryClipboard> {
  QB_CLASS(TTemporaryClipboard, TInterfacedObject)
 public:
  ~TTemporaryClipboard() override;

  void SetObject(const std::string& Name, TObject* Value, bool OwnsObject) override;
  void SetString(const std::string& Name, const std::string& Value) override;
  void SetDouble(const std::string& Name, double Value) override;
  void SetInteger(const std::string& Name, int32_t Value) override;
  void SetBoolean(const std::string& Name, bool Value) override;
  void RemoveValue(const std::string& Name) override;
  int32_t IndexOf(const std::string& Name) override;
  TObject* GetObject(const std::string& Name, TObject* Default) override;
  std::string GetString(const std::string& Name, const std::string& Default) override;
  double GetDouble(const std::string& Name, double Default) override;
  int32_t GetInteger(const std::string& Name, int32_t Default) override;
  bool GetBoolean(const std::string& Name, bool Default) override;

  // Frees the holder at Index and deletes the line; raises EListError for an index outside
  // the list.
  virtual void DeleteEntry(int32_t Index);
  // The same for an index inside the list; nothing otherwise.
  virtual void RemoveEntry(int32_t Index);

 private:
  using TLine = std::pair<std::string, Owned<TObject>>;
  // Binary search in the sorted lines: true and the index when found, else the insert index.
  bool Find(const std::string& Name, std::size_t& Index) const;
  // Replaces the name's value by Holder; the former holder is freed after the lock is given up.
  void Put(const std::string& Name, TObject* Holder);
  // Takes the holder at Index out of the list; false for an index outside it.
  bool Extract(int32_t Index, Owned<TObject>& Holder);
  template <class H>
  auto Read(const std::string& Name, const decltype(H::FValue)& Default) -> decltype(H::FValue);

  std::vector<TLine> FList;  // sorted by name, ignoring case; no duplicates
  mutable std::mutex FLock;
};

// The program's temporary clipboard from the interface factory (raises when none is registered).
Ref<ITemporaryClipboard> GetTemporaryClipboard();

// Registers one TTemporaryClipboard as the singleton of ITemporaryClipboard.
extern Unit TemporaryClipboardUnit;

}  // namespace qb
