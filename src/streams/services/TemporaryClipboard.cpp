/*
 * Keeps named values as holder objects in one vector sorted by name and guarded by one mutex. The
 * setters wrap a value in the holder class of its kind and pass it to Put; the getters go through
 * Read, which checks the holder's class. Removing or replacing a line moves its holder into a
 * local variable that outlives the lock, because freeing an owned object can run a destructor that
 * calls the store again, and std::mutex is not recursive.
 */
#include "streams/services/TemporaryClipboard.h"

#include "core/InterfaceFactory.h"

namespace qb {

namespace {

QB_RESOURCESTRING(STemporaryClipboardInvalidCast, "Invalid class typecast")
QB_RESOURCESTRING(STemporaryClipboardIndexError, "List index out of bounds (%d)")

// ASCII case-insensitive three-way comparison, as the sorted name list orders its lines.
int CompareNames(const std::string& a, const std::string& b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned bytes make values above 127 sort after ASCII, whether or not plain char is signed.
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    // Folding to upper case also places the characters between the two letter ranges: '_' (95)
    // sorts after 'B' (66), so "ab" comes before "a_".
    if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 32);
    if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 32);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // With an equal common part the shorter name comes first, as "Tab" before "Table".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

// Frees the object only while FOwnsObject is still set; Put clears it when the same object moves
// to a new holder.
TTemporaryClipboardObjectData::~TTemporaryClipboardObjectData() {
  if (FOwnsObject && FValue) {
    try {
      FValue->Free();
    } catch (...) {
      // The object refused destruction (still referenced); it stays alive rather than dangle.
    }
  }
}

TTemporaryClipboard::~TTemporaryClipboard() {
  std::vector<TLine> lines;
  {
    std::lock_guard lock(FLock);
    lines.swap(FList);
  }
  // Holders (and owned objects) go here, after the list is empty: an owned object's
  // destructor that asks the store finds nothing instead of a half-freed line.
  lines.clear();
}

// The caller must hold FLock. For "D" in the lines A, C, E the range 0..3 shrinks to 2..3 and then
// to 2..2, so Index is 2, the place before E.
bool TTemporaryClipboard::Find(const std::string& Name, std::size_t& Index) const {
  std::size_t lo = 0, hi = FList.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const int c = CompareNames(FList[mid].first, Name);
    if (c < 0) {
      lo = mid + 1;
    } else if (c > 0) {
      hi = mid;
    } else {
      Index = mid;
      return true;
    }
  }
  Index = lo;
  return false;
}

void TTemporaryClipboard::Put(const std::string& Name, TObject* Holder) {
  Owned<TObject> incoming(Holder);
  Owned<TObject> former;  // freed after the lock is given up (declared before the lock)
  std::lock_guard lock(FLock);
  std::size_t i = 0;
  if (Find(Name, i)) {
    former = std::move(FList[i].second);
    // Storing the object it already holds: the former holder must not free it.
    auto* oldObj = dynamic_cast<TTemporaryClipboardObjectData*>(former.get());
    // Either cast gives null for another kind of holder, so overwriting an owned object with a
    // string, say, still frees the object.
    auto* newObj = dynamic_cast<TTemporaryClipboardObjectData*>(incoming.get());
    if (oldObj && newObj && oldObj->FValue == newObj->FValue) oldObj->FOwnsObject = false;
    // The whole line is replaced, so the stored name takes the latest spelling: "abc" set again as
    // "ABC" is kept as "ABC".
    FList[i] = TLine(Name, std::move(incoming));
  } else {
    // Inserting at the index from Find keeps the order that the binary search relies on.
    FList.insert(FList.begin() + static_cast<std::ptrdiff_t>(i), TLine(Name, std::move(incoming)));
  }
}

void TTemporaryClipboard::SetObject(const std::string& Name, TObject* Value, bool OwnsObject) {
  Put(Name, New<TTemporaryClipboardObjectData>(Value, OwnsObject));
}
void TTemporaryClipboard::SetString(const std::string& Name, const std::string& Value) {
  Put(Name, New<TTemporaryClipboardStringData>(Value));
}
void TTemporaryClipboard::SetDouble(const std::string& Name, double Value) {
  Put(Name, New<TTemporaryClipboardDoubleData>(Value));
}
void TTemporaryClipboard::SetInteger(const std::string& Name, int32_t Value) {
  Put(Name, New<TTemporaryClipboardIntegerData>(Value));
}
void TTemporaryClipboard::SetBoolean(const std::string& Name, bool Value) {
  Put(Name, New<TTemporaryClipboardBooleanData>(Value));
}

// Later lines move down by one, so an index obtained earlier may now name another line.
bool TTemporaryClipboard::Extract(int32_t Index, Owned<TObject>& Holder) {
  std::lock_guard lock(FLock);
  if (Index < 0 || static_cast<std::size_t>(Index) >= FList.size()) return false;
  Holder = std::move(FList[static_cast<std::size_t>(Index)].second);
  FList.erase(FList.begin() + Index);
  return true;
}

void TTemporaryClipboard::DeleteEntry(int32_t Index) {
  Owned<TObject> former;
  if (!Extract(Index, former)) throw EListError(ResFmt(STemporaryClipboardIndexError, Index));
}

void TTemporaryClipboard::RemoveEntry(int32_t Index) {
  Owned<TObject> former;
  Extract(Index, former);
}

// Search and removal share one lock, so no other thread can shift the lines in between, as it
// could between IndexOf and RemoveEntry.
void TTemporaryClipboard::RemoveValue(const std::string& Name) {
  Owned<TObject> former;
  std::lock_guard lock(FLock);
  std::size_t i = 0;
  if (!Find(Name, i)) return;
  former = std::move(FList[i].second);
  FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(i));
}

int32_t TTemporaryClipboard::IndexOf(const std::string& Name) {
  std::lock_guard lock(FLock);
  std::size_t i = 0;
  return Find(Name, i) ? static_cast<int32_t>(i) : -1;
}

// The holder class must match exactly, without numeric conversion: an integer 5 read through
// GetDouble raises EInvalidCast, and Default serves absent names only.
template <class H>
auto TTemporaryClipboard::Read(const std::string& Name, const decltype(H::FValue)& Default)
    -> decltype(H::FValue) {
  std::lock_guard lock(FLock);
  std::size_t i = 0;
  if (!Find(Name, i)) return Default;
  auto* holder = dynamic_cast<H*>(FList[i].second.get());
  if (!holder) throw EInvalidCast(LoadResString(STemporaryClipboardInvalidCast));
  // The result is copied before the lock is released, so a string stays intact when another thread
  // replaces the line.
  return holder->FValue;
}

TObject* TTemporaryClipboard::GetObject(const std::string& Name, TObject* Default) {
  return Read<TTemporaryClipboardObjectData>(Name, Default);
}
std::string TTemporaryClipboard::GetString(const std::string& Name, const std::string& Default) {
  return Read<TTemporaryClipboardStringData>(Name, Default);
}
double TTemporaryClipboard::GetDouble(const std::string& Name, double Default) {
  return Read<TTemporaryClipboardDoubleData>(Name, Default);
}
int32_t TTemporaryClipboard::GetInteger(const std::string& Name, int32_t Default) {
  return Read<TTemporaryClipboardIntegerData>(Name, Default);
}
bool TTemporaryClipboard::GetBoolean(const std::string& Name, bool Default) {
  return Read<TTemporaryClipboardBooleanData>(Name, Default);
}

Ref<ITemporaryClipboard> GetTemporaryClipboard() { return CreateInterfaceOf<ITemporaryClipboard>(); }

Unit TemporaryClipboardUnit{
    "TemporaryClipboard",
    [] {
      RegisterSingletonByTypeInfo<ITemporaryClipboard>(New<TTemporaryClipboard>()->AsIInterface(), HInstance());
    },
    nullptr};

}  // namespace qb
