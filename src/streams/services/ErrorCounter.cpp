/*
 * Collects the problems of an operation in three lists, one per kind, each with a separate
 * counter. The public reporting methods end in CountOnly, which raises the counter alone, or in
 * AddObject, which also stores an entry; both then notify through Fire. A counter can therefore
 * exceed its list's length, so entries should be walked by the list's Count or until GetError
 * answers false.
 */
#include "streams/services/ErrorCounter.h"

#include "core/InterfaceFactory.h"

namespace qb {

int32_t TErrorList::Add(TError* Error) {
  // Owned before the list grows, so the entry is freed if push_back throws.
  Owned<TError> entry(Error);
  FItems.push_back(std::move(entry));
  return Count() - 1;
}

// ---- TErrorCounter ----------------------------------------------------------------------------

int32_t& TErrorCounter::CountOf(TErrorType t) noexcept {
  // Values other than the first two kinds land on the hints, so callers with an unchecked kind
  // must test ValidKind first.
  switch (t) {
    case etCriticalError: return FCriticalErrorCount;
    case etWarning: return FWarningCount;
    default: return FHintCount;
  }
}

TOnErrorNotify& TErrorCounter::EventOf(TErrorType t) noexcept {
  switch (t) {
    case etCriticalError: return OnCriticalError;
    case etWarning: return OnWarning;
    default: return OnHint;
  }
}

TErrorList* TErrorCounter::ErrorList(TErrorType ErrorType) {
  switch (ErrorType) {
    case etCriticalError: return &FCriticalErrors;
    case etWarning: return &FWarnings;
    case etHint: return &FHints;
    default: return nullptr;
  }
}

void TErrorCounter::Reset() {
  FHints.Clear();
  FWarnings.Clear();
  FCriticalErrors.Clear();
  FHintCount = 0;
  FCriticalErrorCount = 0;
  FWarningCount = 0;
}

int32_t TErrorCounter::ErrorCount(TErrorType ErrorType) {
  return ValidKind(ErrorType) ? CountOf(ErrorType) : 0;
}

void TErrorCounter::Fire(TErrorType t, int32_t index) {
  // Copies: a handler may replace the events while it runs.
  if (TOnErrorNotify own = EventOf(t)) own(this, index, t);
  // Read only after the kind's own handler returned, so an OnError changed by that handler already
  // applies here.
  if (TOnErrorNotify all = OnError) all(this, index, t);
}

void TErrorCounter::CountOnly(TErrorType t) {
  ++CountOf(t);
  Fire(t, -1);
}

TError* TErrorCounter::AddObject(TError* Error, TErrorType t) {
  if (!Error) {
    CountOnly(t);
    return nullptr;
  }
  // Needs a valid kind, because ErrorList answers null for others. After one AddWarning and one
  // AddWarningObject with an entry, the count is 2 but the entry has index 0.
  const int32_t index = ErrorList(t)->Add(Error);
  ++CountOf(t);
  Fire(t, index);
  return Error;
}

void TErrorCounter::AddError(TErrorType ErrorType) {
  if (ValidKind(ErrorType)) CountOnly(ErrorType);
}

TError* TErrorCounter::AddErrorWithMessage(const std::string& MessageText, TErrorType ErrorType) {
  if (!ValidKind(ErrorType)) return nullptr;
  return AddObject(New<TError>(MessageText), ErrorType);
}

TError* TErrorCounter::AddErrorObject(TError* Error, TErrorType ErrorType) {
  if (!ValidKind(ErrorType)) {
    Owned<TError> discarded(Error);  // the caller gave it away: free it rather than lose it
    return nullptr;
  }
  return AddObject(Error, ErrorType);
}

TError* TErrorCounter::DoAddError(const std::string& ErrorMessage, int32_t ErrorCode, TErrorType ErrorType) {
  // Tested before the entry is created, so an invalid kind allocates nothing.
  if (!ValidKind(ErrorType)) return nullptr;
  return AddErrorObject(New<TError>(ErrorMessage, ErrorCode), ErrorType);
}

bool TErrorCounter::GetError(int32_t Index, TErrorType ErrorType, std::string& ErrorMessage, int32_t& ErrorCode,
                             TObject*& ErrorData) {
  ErrorMessage.clear();
  TErrorList* list = ErrorList(ErrorType);
  TError* e = list ? list->Items(Index) : nullptr;
  if (!e) return false;
  ErrorMessage = e->MessageText;
  ErrorCode = e->ErrorCode;
  // Only lent: the entry keeps ownership, and Reset frees the data with it.
  ErrorData = e->ExtraData.get();
  return true;
}

// ---- creator, helpers, unit -------------------------------------------------------------------

Ref<IInterface> TIErrorCounterCreator::CreateInterface() {
  return Ref<IInterface>(New<TErrorCounterImp>());
}

std::string GetErrorMessage(IErrorCounter* ErrorCounter, int32_t Index, TErrorType ErrorType) {
  std::string text;
  int32_t code = -1;
  TObject* data = nullptr;
  if (ErrorCounter) ErrorCounter->GetError(Index, ErrorType, text, code, data);
  return text;
}

// An answer of -1 is ambiguous: it also comes from an existing entry that was stored without a
// code.
int32_t GetErrorCode(IErrorCounter* ErrorCounter, int32_t Index, TErrorType ErrorType) {
  std::string text;
  int32_t code = -1;
  TObject* data = nullptr;
  if (!ErrorCounter || !ErrorCounter->GetError(Index, ErrorType, text, code, data)) return -1;
  return code;
}

Unit ErrorCounterUnit{
    "ErrorCounter",
    [] { RegisterOnDemandByTypeInfo<IErrorCounter>(New<TIErrorCounterCreator>(), HInstance()); },
    nullptr};

}  // namespace qb
