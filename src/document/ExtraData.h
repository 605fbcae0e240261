#pragma once
// Stores that let other parts attach data to the document model without it knowing the type:
// the named-interface store of every object and document (ExtraDataImp::TExtraData), the list of
// document extra-data chunks nobody read, kept for writing back (TmpExtraData::TExtraData), and
// the data-container object whose whole content is one interface.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/CountedObjects.h"
#include "streams/chunked/KVFStream.h"
#include "streams/chunked/StreamBase.h"

namespace qb {

enum TExtraDataFlag : uint8_t { efPersistent = 0 };
// A set in one byte: bit 0 = efPersistent; other bits are kept as they came.
using TExtraDataFlags = uint8_t;
inline constexpr TExtraDataFlags ExtraDataPersistent = 1;

struct IExtraDataEnumerator : IInterface {
  QB_INTERFACE(IExtraDataEnumerator, IInterface, "{0801A5E6-0BFE-4D1E-906F-FB018F819763}")
  virtual bool MoveNext() = 0;
  virtual std::string GetCurrent() = 0;
};

struct IExtraData : IInterface {
  QB_INTERFACE(IExtraData, IInterface, "{2B065D2B-EA5D-49F8-ABEA-D4E30651EBAD}")
  // The interface stored under the name (case ignored), or nil.
  virtual Ref<IInterface> GetData(const std::string& Name) = 0;
  // Adds or replaces the entry; nil removes it.
  virtual void SetData(const std::string& Name, IInterface* Value, TExtraDataFlags Flags) = 0;
  virtual Ref<IExtraDataEnumerator> GetEnumerator() = 0;
  // With NonPersistentOnly, removes the entries that are not persistent; else all.
  virtual void Clear(bool NonPersistentOnly) = 0;
};

namespace ExtraDataImp {

struct TExtraDataStore {
  TExtraDataFlags Flags = 0;
  Ref<IInterface> Store;
};

// The named-interface store. Keys are kept in lower case and in key order, so the stream form
// of equal stores is the same bytes.
class TExtraData : public Implements<TInterfacedObject, IExtraData, IKVFStreamable> {
  QB_CLASS(TExtraData, TInterfacedObject)
 public:
  Ref<IInterface> GetData(const std::string& Name) override;
  void SetData(const std::string& Name, IInterface* Value, TExtraDataFlags Flags) override;
  Ref<IExtraDataEnumerator> GetEnumerator() override;
  void Clear(bool NonPersistentOnly) override;
  // One sub-chunk: key, flags and identified object of every persistent, streamable entry.
  bool SaveToStream(IKVFStream* Stream) override;
  bool LoadFromStream(IKVFStream* Stream) override;

  std::size_t Count() const noexcept { return FData.size(); }

 private:
  using TEntry = std::pair<std::string, TExtraDataStore>;
  // The entry of the lower-case key, or where it goes.
  std::vector<TEntry>::iterator Find(std::string_view LowerName);

  // A flat map: an object holds a few entries (one per kind of view), kept in key order in one
  // block instead of a tree node each.
  std::vector<TEntry> FData;
};

}  // namespace ExtraDataImp

namespace TmpExtraData {

struct TExtraDataStream {
  Owned<TMemoryStream> FStream;
  int32_t FChunkType = 0;
};

// The document's kept extra-data chunks in the order they were found.
class TExtraData {
 public:
  TExtraDataStream& Add(Owned<TMemoryStream> Stream, int32_t ChunkType);
  TMemoryStream* GetStreamByID(int32_t ChunkType);
  void DeleteByID(int32_t ChunkType);
  // Writes every item as one chunk of its type, in list order.
  void CopyAllData(IKVFStream* KVF);
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<TExtraDataStream> FItems;
};

}  // namespace TmpExtraData

}  // namespace qb
