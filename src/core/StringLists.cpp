/*
 * Implements string lists with an object pointer per line, a chained hash table and a list of
 * GUIDs. In a sorted string list, additions, look-ups and loading text go through one binary
 * search, which relies on the lines being ordered by the current comparison; edits that could
 * break that order are refused, or the list is sorted again. Changes to lines end in a call of
 * Changed, which the hashed list uses to mark its two hash tables stale; the next look-up rebuilds
 * the one it needs. The GUID list keeps a heap record per entry and frees it when the base list
 * reports the deletion.
 */
#include "core/StringLists.h"

#include <algorithm>
#include <cstring>

#include "core/detail/Utf16.h"

namespace qb {

namespace {

// Bytes outside a-z pass unchanged, so multi-byte UTF-8 sequences stay intact and the result does
// not depend on the locale.
char AsciiUpper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string AsciiUpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

// Stable merge sort of the indices 0..n-1 by a comparison of two indices. The comparison may be
// inconsistent: the sort still stays within bounds and ends.
std::vector<int32_t> SortedOrder(int32_t n, const std::function<int32_t(int32_t, int32_t)>& compare) {
  std::vector<int32_t> idx(static_cast<std::size_t>(n)), tmp(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) idx[static_cast<std::size_t>(i)] = i;
  const std::size_t size = idx.size();
  // Bottom-up: each pass merges neighbouring runs of `width` sorted indices. Five indices take
  // three passes, with widths 1, 2 and 4.
  for (std::size_t width = 1; width < size; width *= 2) {
    for (std::size_t lo = 0; lo < size; lo += 2 * width) {
      // Both bounds are cut to size. With 5 indices and width 2, the run at lo = 4 gets mid = hi =
      // 5, so its right half is empty and it is merely copied.
      const std::size_t mid = std::min(lo + width, size), hi = std::min(lo + 2 * width, size);
      // The right run is taken only when strictly less, which keeps equal elements in their old
      // order.
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) tmp[k++] = compare(idx[j], idx[i]) < 0 ? idx[j++] : idx[i++];
      while (i < mid) tmp[k++] = idx[i++];
      while (j < hi) tmp[k++] = idx[j++];
    }
    idx.swap(tmp);
  }
  return idx;
}

}  // namespace

// ---- TStringList ----

void TStringList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
}

const std::string& TStringList::Get(int32_t Index) const {
  CheckIndex(Index);
  return FList[static_cast<std::size_t>(Index)].FString;
}

void TStringList::Put(int32_t Index, const std::string& S) {
  // A replaced string could break the order that Find's binary search depends on.
  if (FSorted) throw EListError(LoadResString(SSortedListError));
  CheckIndex(Index);
  FList[static_cast<std::size_t>(Index)].FString = S;
  Changed();
}

void* TStringList::GetObject(int32_t Index) const {
  CheckIndex(Index);
  return FList[static_cast<std::size_t>(Index)].FObject;
}

// Allowed in a sorted list as well, since the comparison looks only at the strings.
void TStringList::PutObject(int32_t Index, void* AObject) {
  CheckIndex(Index);
  FList[static_cast<std::size_t>(Index)].FObject = AObject;
  Changed();
}

int32_t TStringList::Add(const std::string& S) { return AddObject(S, nullptr); }

int32_t TStringList::AddObject(const std::string& S, void* AObject) {
  int32_t at = Count();
  // Find replaces `at` by the insertion position. An unsorted list is not searched, so it appends
  // duplicates whatever FDuplicates says.
  if (FSorted && Find(S, at)) {
    // The line already there keeps its own object; AObject is not stored.
    if (FDuplicates == dupIgnore) return at;
    if (FDuplicates == dupError) throw EListError(LoadResString(SDuplicateString));
  }
  FList.insert(FList.begin() + at, TStringItem{S, AObject});
  Changed();
  return at;
}

void TStringList::InsertObject(int32_t Index, const std::string& S, void* AObject) {
  if (FSorted) throw EListError(LoadResString(SSortedListError));
  // Index may equal Count(), which appends.
  if (Index < 0 || Index > Count()) RaiseListIndexError(Index);
  FList.insert(FList.begin() + Index, TStringItem{S, AObject});
  Changed();
}

void TStringList::Delete(int32_t Index) {
  CheckIndex(Index);
  FList.erase(FList.begin() + Index);
  Changed();
}

void TStringList::Clear() {
  // An empty list reports no change, so valid hashes are kept.
  if (FList.empty()) return;
  FList.clear();
  Changed();
}

void TStringList::Exchange(int32_t Index1, int32_t Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  std::swap(FList[static_cast<std::size_t>(Index1)], FList[static_cast<std::size_t>(Index2)]);
  Changed();
}

// Gives exactly -1, 0 or 1. Without case sensitivity letters are compared in upper case, which
// also decides their place among other characters: '_' (95) comes after 'B' (66), whereas in a
// case-sensitive list it comes before 'b' (98).
int32_t TStringList::CompareStrings(std::string_view S1, std::string_view S2) const {
  if (FCaseSensitive) {
    const int r = S1.compare(S2);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  const std::size_t n = std::min(S1.size(), S2.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as unsigned bytes, so that bytes from 128 up sort after ASCII, as std::string's own
    // comparison does in the other branch.
    const auto a = static_cast<unsigned char>(AsciiUpper(S1[i])), b = static_cast<unsigned char>(AsciiUpper(S2[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  // The common part is equal, so the shorter string comes first.
  return S1.size() < S2.size() ? -1 : (S1.size() > S2.size() ? 1 : 0);
}

int32_t TStringList::IndexOf(const std::string& S) const {
  if (FSorted) {
    int32_t at = -1;
    // On a miss Find leaves the insertion position in `at`, which must not be returned as a hit.
    return Find(S, at) ? at : -1;
  }
  for (int32_t i = 0; i < Count(); ++i)
    if (CompareStrings(FList[static_cast<std::size_t>(i)].FString, S) == 0) return i;
  return -1;
}

// Searched line by line even in a sorted list, because the order is that of whole lines. Only the
// first separator counts; a line without one has no name and is passed over.
int32_t TStringList::IndexOfName(const std::string& Name) const {
  for (int32_t i = 0; i < Count(); ++i) {
    const std::string& s = FList[static_cast<std::size_t>(i)].FString;
    const std::size_t p = s.find(FNameValueSeparator);
    if (p != std::string::npos && CompareStrings(std::string_view(s).substr(0, p), Name) == 0) return i;
  }
  return -1;
}

std::string TStringList::Names(int32_t Index) const {
  const std::string& s = Get(Index);
  const std::size_t p = s.find(FNameValueSeparator);
  // An empty result stands for both a line without a separator and a line that starts with one.
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStringList::GetValue(const std::string& Name) const {
  const int32_t i = IndexOfName(Name);
  return i < 0 ? std::string() : GetValueFromIndex(i);
}

// An empty Value removes the line, so this method does not store a name with an empty value.
void TStringList::SetValue(const std::string& Name, const std::string& Value) {
  int32_t i = IndexOfName(Name);
  if (!Value.empty()) {
    const std::string line = Name + FNameValueSeparator + Value;
    if (i < 0) Add(line);
    else if (FSorted) {  // a sorted list refuses Put: take the line out and add it in order
      // Deleting first also keeps an unchanged line from being taken for a duplicate of itself.
      Delete(i);
      Add(line);
    } else {
      Put(i, line);
    }
  } else if (i >= 0) {
    Delete(i);
  }
}

std::string TStringList::GetValueFromIndex(int32_t Index) const {
  const std::string& s = Get(Index);
  const std::size_t p = s.find(FNameValueSeparator);
  // The rest after the first separator, further ones included: with '=' as separator, "a=b=c"
  // gives "b=c" and "a=" gives an empty string.
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

void TStringList::SetValueFromIndex(int32_t Index, const std::string& Value) {
  if (!Value.empty()) {
    if (Index < 0) Index = Add(std::string());
    Put(Index, Names(Index) + FNameValueSeparator + Value);
  } else if (Index >= 0) {
    Delete(Index);
  }
}

void TStringList::SetNameValueSeparator(char Value) {
  if (Value == FNameValueSeparator) return;
  FNameValueSeparator = Value;
  Changed();  // name look-ups depend on it
}

std::string TStringList::GetText() const {
  std::string r;
  // The last line gets a line break too, so an empty last line survives a round trip through
  // SetText.
  for (const TStringItem& item : FList) {
    r += item.FString;
    r += "\r\n";
  }
  return r;
}

void TStringList::SetText(const std::string& Text) {
  std::vector<TStringItem> lines;
  std::size_t i = 0;
  // CR, LF and CR LF each end one line: "a\r\n\nb" gives "a", "" and "b". A break at the very end
  // adds no empty line, and an empty text gives no lines.
  while (i < Text.size()) {
    const std::size_t end = Text.find_first_of("\r\n", i);
    if (end == std::string::npos) {
      lines.push_back({Text.substr(i), nullptr});
      break;
    }
    lines.push_back({Text.substr(i, end - i), nullptr});
    i = end + 1;
    if (Text[end] == '\r' && i < Text.size() && Text[i] == '\n') ++i;
  }
  if (!FSorted) {
    FList = std::move(lines);
  } else {
    // A refused duplicate leaves the previous lines in place.
    std::vector<TStringItem> previous = std::move(FList);
    // A moved-from vector has no guaranteed content; the searches below must start from an empty
    // list.
    FList.clear();
    for (TStringItem& line : lines) {
      int32_t at = Count();
      // Searches only the lines taken over so far, so duplicates within the new text are what
      // counts here.
      if (Find(line.FString, at)) {
        if (FDuplicates == dupIgnore) continue;
        if (FDuplicates == dupError) {
          FList = std::move(previous);
          throw EListError(LoadResString(SDuplicateString));
        }
      }
      FList.insert(FList.begin() + at, std::move(line));
    }
  }
  Changed();
}

// Needs a list ordered by CompareStrings. On a miss, Index is the position where S has to be
// inserted.
bool TStringList::Find(const std::string& S, int32_t& Index) const {
  bool found = false;
  int32_t lo = 0, hi = Count() - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int32_t c = CompareStrings(FList[static_cast<std::size_t>(mid)].FString, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Ends the loop at once, as hi is already mid - 1. With dupAccept the search goes on to
        // the left instead, to the first of the equal lines: looking for "b" in "a", "b", "b"
        // gives 1.
        if (FDuplicates != dupAccept) lo = mid;
      }
    }
  }
  Index = lo;
  return found;
}

void TStringList::SortByIndex(const std::function<int32_t(int32_t, int32_t)>& Compare) {
  if (FSorted || Count() < 2) return;
  // Compare gets positions in the unchanged list, so no line may move until the whole order is
  // known.
  const std::vector<int32_t> order = SortedOrder(Count(), Compare);
  std::vector<TStringItem> sorted;
  sorted.reserve(FList.size());
  // The order holds each index exactly once, so no line is moved from twice.
  for (int32_t i : order) sorted.push_back(std::move(FList[static_cast<std::size_t>(i)]));
  FList = std::move(sorted);
  Changed();
}

void TStringList::Sort() {
  SortByIndex([this](int32_t a, int32_t b) {
    return CompareStrings(FList[static_cast<std::size_t>(a)].FString, FList[static_cast<std::size_t>(b)].FString);
  });
}

void TStringList::CustomSort(const TStringListSortCompare& Compare) {
  SortByIndex([this, &Compare](int32_t a, int32_t b) { return Compare(*this, a, b); });
}

void TStringList::SetSorted(bool Value) {
  if (Value == FSorted) return;
  // Must come before the flag is set, because SortByIndex does nothing on a list marked as sorted.
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (Value == FCaseSensitive) return;
  FCaseSensitive = Value;
  if (FSorted) {
    // Cleared for the moment so that Sort really runs; the lines are still in the order of the
    // previous comparison.
    FSorted = false;
    Sort();
    FSorted = true;
  }
  Changed();  // hashed look-ups fold case by this flag
}

// ---- TInterfacedStringList ----

TInterfacedStringList::TInterfacedStringList(const std::string& CopyFromText) { TStringList::SetText(CopyFromText); }

TInterfacedStringList::TInterfacedStringList(const TStringList& CopyFromStrings) {
  // Copies by way of the text: objects are not taken over, and a string that contains a line break
  // becomes several lines.
  TStringList::SetText(CopyFromStrings.GetText());
}

TInterfacedStringList::TInterfacedStringList(IStringList* CopyFromStrings) {
  if (CopyFromStrings) TStringList::SetText(CopyFromStrings->GetText());
}

HResult TInterfacedStringList::QueryInterface(const Guid& iid, void** out) noexcept {
  if (!out) return E_POINTER;
  // Both identifiers give the same pointer, and the reference added belongs to the caller.
  if (iid == IInterface::IID || iid == IStringList::IID) {
    *out = static_cast<IStringList*>(this);
    _AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

int32_t TInterfacedStringList::_Release() noexcept {
  // Only the call whose own decrement gives 0 frees the object. The result is returned from `n`,
  // as the object may be gone by then.
  const int32_t n = --FRefCount;
  if (n == 0) {
    try {
      Free();
    } catch (...) {
      // refused: the object stays rather than dangle
    }
  }
  return n;
}

void TInterfacedStringList::BeforeDestruction() {
  // Refuses destruction while references are held; _Release gets past this check because it has
  // brought the count to 0 first.
  const int32_t n = FRefCount.load();
  if (n != 0) RaiseStillReferenced(n, ClassName());
}

void TInterfacedStringList::CustomSort(const TIStringListSortCompare& Compare) {
  CustomSortProc = Compare;
  const TIStringListSortCompare proc = CustomSortProc;  // a comparison may replace CustomSortProc
  // An empty Compare clears the stored comparison and leaves the order as it is.
  if (!proc) return;
  TStringList::CustomSort([this, &proc](TStringList&, int32_t a, int32_t b) {
    return proc(static_cast<IStringList*>(this), a, b);
  });
}

void TInterfacedStringList::Add(IStringList* List) {
  if (!List) return;
  const int32_t n = List->GetCount();  // a list added to itself doubles once
  // Takes the strings without their objects, under this list's own rules for sorting and
  // duplicates.
  for (int32_t i = 0; i < n; ++i) TStringList::Add(List->Get(i));
}

// ---- TStringHash ----

TStringHash::TStringHash(std::size_t Size) : Buckets(Size ? Size : 1) {}

TStringHash::~TStringHash() { Clear(); }

uint32_t TStringHash::HashOf(std::string_view Key) noexcept {
  uint32_t h = 0;
  // Rotates left by two bits, then mixes in the next unit. "AB": 0x41, then 0x104 ^ 0x42 = 0x146,
  // which is bucket 70 of 256.
  detail::ForEachUtf16Unit(Key, [&h](char16_t c) { h = ((h << 2) | (h >> 30)) ^ static_cast<uint32_t>(c); });
  return h;
}

// Does not look for an existing entry: the new one goes to the front of its chain and hides older
// ones with the same key.
void TStringHash::Add(const std::string& Key, int32_t Value) {
  auto& head = Buckets[HashOf(Key) % Buckets.size()];
  auto item = std::make_unique<THashItem>();
  item->Key = Key;
  item->Value = Value;
  item->Next = std::move(head);
  head = std::move(item);
}

void TStringHash::Clear() {
  for (auto& head : Buckets) {
    // Unlink one by one: a long chain must not free itself recursively.
    while (head) head = std::move(head->Next);
  }
}

// Returns the link that owns the entry, or the empty link at the chain's end, never a null
// pointer. Through it Remove can unlink an entry without knowing its predecessor. Keys are
// compared exactly; any case folding is up to the caller.
std::unique_ptr<TStringHash::THashItem>* TStringHash::Find(const std::string& Key) const {
  std::unique_ptr<THashItem>* slot = &Buckets[HashOf(Key) % Buckets.size()];
  while (*slot && (*slot)->Key != Key) slot = &(*slot)->Next;
  return slot;
}

bool TStringHash::Modify(const std::string& Key, int32_t Value) {
  auto* slot = Find(Key);
  if (!*slot) return false;
  (*slot)->Value = Value;
  return true;
}

void TStringHash::Remove(const std::string& Key) {
  auto* slot = Find(Key);
  // Takes out the newest entry of the key only; an older one becomes visible again.
  if (*slot) *slot = std::move((*slot)->Next);
}

int32_t TStringHash::ValueOf(const std::string& Key) const {
  auto* slot = Find(Key);
  // -1 matches the "not found" of the IndexOf methods, which pass it on unchanged.
  return *slot ? (*slot)->Value : -1;
}

// ---- TInterfacedHashedStringList ----

std::string TInterfacedHashedStringList::HashKey(std::string_view S) const {
  // Has to fold exactly as CompareStrings does, or hashed and binary look-ups would disagree on
  // which strings are equal.
  return FCaseSensitive ? std::string(S) : AsciiUpperCase(S);
}

void TInterfacedHashedStringList::UpdateValueHash() const {
  if (FValueHashValid) return;
  if (!FValueHash) FValueHash = std::make_unique<TStringHash>(256);
  else FValueHash->Clear();
  // Added in ascending order, and the newest entry is found first, so among equal strings the
  // look-up gives the highest index.
  for (int32_t i = 0; i < Count(); ++i) FValueHash->Add(HashKey(FList[static_cast<std::size_t>(i)].FString), i);
  // Set last: if filling the table throws, it stays stale and the next look-up starts over.
  FValueHashValid = true;
}

void TInterfacedHashedStringList::UpdateNameHash() const {
  if (FNameHashValid) return;
  if (!FNameHash) FNameHash = std::make_unique<TStringHash>(256);
  else FNameHash->Clear();
  for (int32_t i = 0; i < Count(); ++i) {
    const std::string& s = FList[static_cast<std::size_t>(i)].FString;
    const std::size_t p = s.find(FNameValueSeparator);
    // Lines without a separator get no entry, in line with the linear search by name.
    if (p != std::string::npos) FNameHash->Add(HashKey(std::string_view(s).substr(0, p)), i);
  }
  FNameHashValid = true;
}

int32_t TInterfacedHashedStringList::IndexOf(const std::string& S) const {
  UpdateValueHash();
  return FValueHash->ValueOf(HashKey(S));
}

int32_t TInterfacedHashedStringList::IndexOfName(const std::string& Name) const {
  UpdateNameHash();
  return FNameHash->ValueOf(HashKey(Name));
}

void TInterfacedHashedStringList::Changed() {
  TInterfacedStringList::Changed();
  // Only marks the tables, so a long run of additions costs a single rebuild at the next look-up.
  FValueHashValid = false;
  FNameHashValid = false;
}

// ---- TGUIDList ----

TGUIDList::~TGUIDList() { TInterfacedList<>::Clear(); }

void TGUIDList::Notify(void* Ptr, TListNotification Action) {
  // The list owns its records. The destructor clears the list itself, while a virtual call still
  // reaches this override.
  if (Action == lnDeleted) delete static_cast<Guid*>(Ptr);
}

// True means G may be stored, with Existing at -1. False occurs only for a duplicate under neither
// dupAccept nor dupError, and Existing then holds its index.
bool TGUIDList::AcceptNew(const Guid& G, int32_t& Existing) {
  Existing = -1;
  if (FDuplicates == dupAccept) return true;
  Existing = IndexOf(G);
  if (Existing < 0) return true;
  if (FDuplicates == dupError) throw EListError(LoadResString(SGUIDListDuplicate));
  return false;
}

int32_t TGUIDList::Add(const Guid& G) {
  int32_t existing;
  if (!AcceptNew(G, existing)) return existing;
  // Owned here until the list has taken the pointer, so an exception in between does not leak the
  // record.
  auto record = std::make_unique<Guid>(G);
  const int32_t at = TInterfacedList<>::Add(record.get());
  static_cast<void>(record.release());  // the list owns it now
  return at;
}

void TGUIDList::Insert(int32_t Index, const Guid& G) {
  int32_t existing;
  if (!AcceptNew(G, existing)) return;
  auto record = std::make_unique<Guid>(G);
  TInterfacedList<>::Insert(Index, record.get());  // a bad index raises before taking it
  static_cast<void>(record.release());
}

int32_t TGUIDList::IndexOf(const Guid& G) {
  for (int32_t i = 0; i < Count(); ++i)
    if (CompareGUIDs(*static_cast<const Guid*>(FList[static_cast<std::size_t>(i)]), G) == 0) return i;
  return -1;
}

Guid TGUIDList::GetItem(int32_t Index) { return *static_cast<const Guid*>(Get(Index)); }

// Overwrites the record in place; the stored pointer stays the same and FDuplicates is not
// consulted.
void TGUIDList::SetItem(int32_t Index, const Guid& G) { *static_cast<Guid*>(Get(Index)) = G; }

int32_t TGUIDList::CompareItems(int32_t Index1, int32_t Index2) {
  return CompareGUIDs(*static_cast<const Guid*>(Get(Index1)), *static_cast<const Guid*>(Get(Index2)));
}

Ref<IInterface> TIGUIDListCreator::CreateInterface() {
  return Ref<IInterface>(static_cast<IGUIDList*>(New<TGUIDList>()));
}

// ---- helpers ----

int32_t CompareGUIDs(const Guid& A, const Guid& B) noexcept {
  // The subtraction wraps around: 0 against 0xFFFFFFFF gives 1. It is 0 only for equal values, so
  // a total result of 0 means equal GUIDs.
  auto diff32 = [](uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); };
  if (int32_t d = diff32(A.D1, B.D1)) return d;
  if (int32_t d = static_cast<int32_t>(A.D2) - static_cast<int32_t>(B.D2)) return d;
  if (int32_t d = static_cast<int32_t>(A.D3) - static_cast<int32_t>(B.D3)) return d;
  for (int half = 0; half < 2; ++half) {
    uint32_t a = 0, b = 0;
    // Reads each half of D4 as a little-endian number, so its fourth byte weighs most: 01 00 00 00
    // counts as 1, 00 00 00 01 as 0x01000000.
    for (int i = 3; i >= 0; --i) {
      a = (a << 8) | A.D4[half * 4 + i];
      b = (b << 8) | B.D4[half * 4 + i];
    }
    if (int32_t d = diff32(a, b)) return d;
  }
  return 0;
}

int32_t IndexOfGUID(const Guid& G, std::span<const Guid> Array) noexcept {
  for (std::size_t i = 0; i < Array.size(); ++i)
    if (Array[i] == G) return static_cast<int32_t>(i);
  return -1;
}

void RemoveEmptyStrings(IStringList* List) {
  if (!List) return;
  // Runs backwards because Delete moves the later lines down; going forwards, the second of two
  // neighbouring empty lines would be skipped.
  for (int32_t i = List->GetCount() - 1; i >= 0; --i)
    if (List->Get(i).empty()) List->Delete(i);
}

}  // namespace qb
