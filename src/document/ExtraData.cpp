/*
 * Keeps two kinds of attached data: interfaces stored under a name, and raw chunk streams stored
 * under a chunk type. The named store is a sorted vector, so reading, replacing, inserting and
 * removing share one binary search over names folded to lower case. Saving walks that vector in
 * order and loading feeds each record back through SetData, which restores the order whatever the
 * stream held. The chunk list is searched linearly, keeps its insertion order and is written back
 * in that order.
 */
#include "document/ExtraData.h"

#include <algorithm>

#include "core/ScopeGuard.h"
#include "core/TextHelpers.h"
#include "streams/settings/PropertyObjects.h"

namespace qb {

namespace {

// Covers the same ASCII range that Lower changes, so a false answer means the name can be used as
// it stands.
bool HasUpper(std::string_view s) {
  for (char c : s)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// Walks its own copy of the keys, so the store may change during the walk. The index starts at -1:
// MoveNext has to come before the first GetCurrent, which answers an empty string outside the
// list.
class TKeyEnumerator : public Implements<TInterfacedObject, IExtraDataEnumerator> {
 public:
  explicit TKeyEnumerator(std::vector<std::string> Keys) : FKeys(std::move(Keys)) {}
  bool MoveNext() override { return ++FIndex < static_cast<int64_t>(FKeys.size()); }
  std::string GetCurrent() override {
    return FIndex >= 0 && FIndex < static_cast<int64_t>(FKeys.size()) ? FKeys[static_cast<std::size_t>(FIndex)]
                                                                      : std::string();
  }

 private:
  std::vector<std::string> FKeys;
  int64_t FIndex = -1;
};

}  // namespace

namespace ExtraDataImp {

// Needs a lower-case key and a sorted FData. With keys "a" and "c", a search for "b" gives the
// position of "c", so callers must still compare the key before they take the entry as found.
std::vector<TExtraData::TEntry>::iterator TExtraData::Find(std::string_view LowerName) {
  return std::lower_bound(FData.begin(), FData.end(), LowerName,
                          [](const TEntry& Entry, std::string_view Key) { return Entry.first < Key; });
}

Ref<IInterface> TExtraData::GetData(const std::string& Name) {
  // A name already in lower case (as the views keep theirs) is looked up without a copy.
  const std::string lower = HasUpper(Name) ? Lower(Name) : std::string();
  const std::string_view key = lower.empty() ? std::string_view(Name) : std::string_view(lower);
  auto it = Find(key);
  return it != FData.end() && it->first == key ? it->second.Store : nullptr;
}

void TExtraData::SetData(const std::string& Name, IInterface* Value, TExtraDataFlags Flags) {
  const std::string lower = HasUpper(Name) ? Lower(Name) : std::string();
  const std::string_view key = lower.empty() ? std::string_view(Name) : std::string_view(lower);
  // The position serves three cases: erase, replace, or insert in front of it, which keeps the
  // order without sorting.
  auto it = Find(key);
  const bool found = it != FData.end() && it->first == key;
  if (!Value) {
    if (found) FData.erase(it);
    return;
  }
  TExtraDataStore store{Flags, Ref<IInterface>(Value)};
  if (found)
    it->second = std::move(store);
  else
    FData.emplace(it, std::string(key), std::move(store));
}

Ref<IExtraDataEnumerator> TExtraData::GetEnumerator() {
  std::vector<std::string> keys;
  keys.reserve(FData.size());
  for (const auto& [k, v] : FData) keys.push_back(k);
  return Ref<IExtraDataEnumerator>(New<TKeyEnumerator>(std::move(keys)));
}

void TExtraData::Clear(bool NonPersistentOnly) {
  if (!NonPersistentOnly) {
    FData.clear();
    return;
  }
  // Tests the bit, not the whole byte: flags 3 stay, flags 2 go. The remaining entries keep their
  // order, which Find relies on.
  std::erase_if(FData, [](const TEntry& Entry) { return !(Entry.second.Flags & ExtraDataPersistent); });
}

bool TExtraData::SaveToStream(IKVFStream* Stream) {
  try {
    Stream->BeginSubChunk(0);
    bool ok = true;
    {
      auto endChunk = Finally([&] { Stream->EndSubChunk(); });
      for (const auto& [key, entry] : FData) {
        // Entries passed over here do not count as a failure.
        if (!(entry.Flags & ExtraDataPersistent) || !Query<IKVFStreamable>(entry.Store)) continue;
        Stream->WriteString(key);
        Stream->WriteByte(entry.Flags);
        if (!Query<IInterfaceIdent>(entry.Store) || !WriteIdentifiedObject(Stream, entry.Store.get())) {
          ok = false;
          break;
        }
      }
    }
    return ok;
  } catch (const Exception&) {
    return false;
  }
}

bool TExtraData::LoadFromStream(IKVFStream* Stream) {
  try {
    Stream->BeginReadSubChunk();
    {
      auto skipChunk = Finally([&] { Stream->SkipSubChunk(); });
      while (!Stream->SubChunkEnd()) {
        const std::string key = Stream->ReadString();
        const TExtraDataFlags flags = Stream->ReadByte();
        Ref<IInterface> obj;
        ReadIdentifiedObject(Stream, obj);
        // An entry whose object could not be made is dropped and reading goes on. Entries already
        // in the store stay unless the stream brings the same key, and of two equal keys the later
        // one wins.
        if (obj) SetData(key, obj.get(), flags);
      }
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace ExtraDataImp

namespace TmpExtraData {

// The reference holds only until the list next changes, as the vector may move its items.
TExtraDataStream& TExtraData::Add(Owned<TMemoryStream> Stream, int32_t ChunkType) {
  FItems.push_back(TExtraDataStream{std::move(Stream), ChunkType});
  return FItems.back();
}

// Answers the first item of that type, since Add lets a type occur twice. The list still owns the
// stream.
TMemoryStream* TExtraData::GetStreamByID(int32_t ChunkType) {
  for (auto& item : FItems)
    if (item.FChunkType == ChunkType) return item.FStream.get();
  return nullptr;
}

void TExtraData::DeleteByID(int32_t ChunkType) {
  for (auto it = FItems.begin(); it != FItems.end(); ++it)
    if (it->FChunkType == ChunkType) {
      FItems.erase(it);
      return;
    }
}

void TExtraData::CopyAllData(IKVFStream* KVF) {
  for (auto& item : FItems) {
    item.FStream->SetPosition(0);
    KVF->BeginChunk(static_cast<uint32_t>(item.FChunkType));
    // Declared inside the loop so that each chunk is closed before the next one begins.
    auto endChunk = Finally([&] { KVF->EndChunk(); });
    const int64_t size = item.FStream->GetSize();
    // An empty stream still leaves a chunk of its type, just without content.
    if (size > 0) KVF->WriteData(item.FStream->Memory(), static_cast<int32_t>(size));
  }
}

}  // namespace TmpExtraData

}  // namespace qb
