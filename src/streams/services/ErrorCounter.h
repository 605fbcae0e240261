#pragma once
// The error counter of long operations: every problem is reported as an entry (text, code,
// optional extra data) of one of three kinds, so that the operation can go on, test for
// critical errors between its stages, and list all entries at the end.
//
// TErrorCounter lives in object mode (freed by its owner); TErrorCounterImp is the same class
// in interface mode (freed by its last reference), which the interface factory makes for every
// request of IErrorCounter.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/CountedObjects.h"
#include "core/Units.h"

namespace qb {

enum TErrorType : uint8_t { etNone = 0, etCriticalError = 1, etWarning = 2, etHint = 3 };

class TErrorCounter;

// Sender, index of the new entry in its kind's list (-1 for a report without entry), kind.
using TOnErrorNotify = std::function<void(TErrorCounter* Sender, int32_t ErrorNr, TErrorType ErrorType)>;

// One entry; owns its extra data.
class TError : public TObject {
  QB_CLASS(TError, TObject)
 public:
  TError() = default;
  explicit TError(std::string AMessageText) : MessageText(std::move(AMessageText)) {}
  TError(std::string AMessageText, int32_t AErrorCode)
      : ErrorCode(AErrorCode), MessageText(std::move(AMessageText)) {}
  // Takes ownership of AExtraData (may be null).
  TError(std::string AMessageText, int32_t AErrorCode, TObject* AExtraData)
      : ErrorCode(AErrorCode), MessageText(std::move(AMessageText)), ExtraData(AExtraData) {}

  int32_t ErrorCode = -1;  // -1: none given
  std::string MessageText;
  Owned<TObject> ExtraData;
};

// The entries of one kind in the order they were added; owns them.
class TErrorList : public TObject {
  QB_CLASS(TErrorList, TObject)
 public:
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  // Null for an index outside the list.
  TError* Items(int32_t Index) const noexcept {
    return Index >= 0 && Index < Count() ? FItems[static_cast<std::size_t>(Index)].get() : nullptr;
  }
  // Takes ownership; answers the new index.
  int32_t Add(TError* Error);
  void Clear() { FItems.clear(); }

 private:
  std::vector<Owned<TError>> FItems;
};

struct IErrorCounter : IInterface {
  QB_INTERFACE(IErrorCounter, IInterface, "{D44100A6-7FCC-4893-9ABF-E85789CA0BEC}")
  virtual void Reset() = 0;
  virtual bool HasErrors() = 0;
  virtual bool HasCriticalErrors() = 0;
  virtual bool HasWarnings() = 0;
  virtual bool HasHints() = 0;
  virtual int32_t ErrorCount(TErrorType ErrorType) = 0;
  // Adds an entry with text and code; a kind outside 1 to 3 adds nothing.
  virtual void AddError(const std::string& ErrorMessage, int32_t ErrorCode, TErrorType ErrorType) = 0;
  // Clears ErrorMessage, then reads the entry; false (code and data untouched) when there is none.
  virtual bool GetError(int32_t Index, TErrorType ErrorType, std::string& ErrorMessage, int32_t& ErrorCode,
                        TObject*& ErrorData) = 0;
};

// Reaches the object behind an error-counter interface.
struct IErrorCounterAccess : IInterface {
  QB_INTERFACE(IErrorCounterAccess, IInterface, "{1A1EAC39-2B5D-4F00-BEA9-DA7AA3D1F6F7}")
  virtual TErrorCounter* GetTErrorCounter() = 0;
};

class TErrorCounter : public Implements<TSwitchableReference, IErrorCounter, IErrorCounterAccess> {
  QB_CLASS(TErrorCounter, TSwitchableReference)
 public:
  TErrorCounter() = default;

  // Empties the lists and the counts; fires no event.
  void Reset() override;
  bool HasErrors() override { return AllErrorCount() > 0; }
  bool HasCriticalErrors() override { return FCriticalErrorCount > 0; }
  bool HasWarnings() override { return FWarningCount > 0; }
  bool HasHints() override { return FHintCount > 0; }
  int32_t ErrorCount(TErrorType ErrorType) override;
  void AddError(const std::string& ErrorMessage, int32_t ErrorCode, TErrorType ErrorType) override {
    DoAddError(ErrorMessage, ErrorCode, ErrorType);
  }
  bool GetError(int32_t Index, TErrorType ErrorType, std::string& ErrorMessage, int32_t& ErrorCode,
                TObject*& ErrorData) override;
  TErrorCounter* GetTErrorCounter() override { return this; }

  // Reports without entry: the count rises, the events get index -1.
  void AddCriticalError() { CountOnly(etCriticalError); }
  void AddWarning() { CountOnly(etWarning); }
  void AddHint() { CountOnly(etHint); }
  // Reports with entry: the list takes ownership of Error and the entry is answered. A null
  // entry is a report without entry (and answers null).
  TError* AddCriticalErrorObject(TError* Error) { return AddObject(Error, etCriticalError); }
  TError* AddWarningObject(TError* Error) { return AddObject(Error, etWarning); }
  TError* AddHintObject(TError* Error) { return AddObject(Error, etHint); }
  TError* AddCriticalErrorWithMessage(const std::string& MessageText) {
    return AddCriticalErrorObject(New<TError>(MessageText));
  }
  TError* AddWarningWithMessage(const std::string& MessageText) { return AddWarningObject(New<TError>(MessageText)); }
  TError* AddHintWithMessage(const std::string& MessageText) { return AddHintObject(New<TError>(MessageText)); }

  // By kind; a kind outside 1 to 3 stores nothing, fires nothing and answers null. An entry
  // handed to AddErrorObject with such a kind is freed.
  void AddError(TErrorType ErrorType);
  TError* AddErrorWithMessage(const std::string& MessageText, TErrorType ErrorType);
  TError* AddErrorObject(TError* Error, TErrorType ErrorType);
  TError* DoAddError(const std::string& ErrorMessage, int32_t ErrorCode, TErrorType ErrorType);

  // The list of a kind; null for another value.
  TErrorList* ErrorList(TErrorType ErrorType);

  TErrorList& CriticalErrors() { return FCriticalErrors; }
  TErrorList& Warnings() { return FWarnings; }
  TErrorList& Hints() { return FHints; }
  int32_t CriticalErrorCount() const noexcept { return FCriticalErrorCount; }
  int32_t WarningCount() const noexcept { return FWarningCount; }
  int32_t HintCount() const noexcept { return FHintCount; }
  int32_t AllErrorCount() const noexcept { return FCriticalErrorCount + FWarningCount + FHintCount; }

  // Fired after the entry is stored and the count raised: the kind's own event, then OnError.
  TOnErrorNotify OnCriticalError;
  TOnErrorNotify OnWarning;
  TOnErrorNotify OnHint;
  TOnErrorNotify OnError;

 private:
  static bool ValidKind(TErrorType t) noexcept { return t >= etCriticalError && t <= etHint; }
  int32_t& CountOf(TErrorType t) noexcept;
  TOnErrorNotify& EventOf(TErrorType t) noexcept;
  void CountOnly(TErrorType t);
  TError* AddObject(TError* Error, TErrorType t);
  void Fire(TErrorType t, int32_t index);

  int32_t FHintCount = 0;
  int32_t FCriticalErrorCount = 0;
  int32_t FWarningCount = 0;
  TErrorList FHints;
  TErrorList FWarnings;
  TErrorList FCriticalErrors;
};

// The counter in interface mode: freed by its last reference; destroying it while referenced
// raises "Interface wird noch referenziert! <count> <class name>".
class TErrorCounterImp : public TErrorCounter {
  QB_CLASS(TErrorCounterImp, TErrorCounter)
 public:
  static bool DefaultActAsInterface() { return true; }
};

// Makes a new TErrorCounterImp per request.
class TIErrorCounterCreator : public TICreatorImplement {
  QB_CLASS(TIErrorCounterCreator, TICreatorImplement)
 public:
  Ref<IInterface> CreateInterface() override;
};

// Text and code of an entry through the interface; empty text and -1 when there is none.
std::string GetErrorMessage(IErrorCounter* ErrorCounter, int32_t Index, TErrorType ErrorType);
int32_t GetErrorCode(IErrorCounter* ErrorCounter, int32_t Index, TErrorType ErrorType);

// Registers TIErrorCounterCreator for IErrorCounter.
extern Unit ErrorCounterUnit;

}  // namespace qb
