/*
 * Gives an object that has a file a list of metadata containers, each answering tags grouped by
 * category. TMetaData lets the registered creators fill the list on first need, remembers a load
 * that found nothing, and saves, reads and clones the list through a chunked stream. Its list lock
 * covers the container list and that memory, while each container guards its own status and tag
 * lists with a lock of its own. Tag look-ups in TMetaData work on what is there already, so a call
 * that loads, such as HasMetaData outside clone mode or GetContainer, has to come first.
 */
#include "document/MetaData.h"

#include <algorithm>

#include <sys/stat.h>

#include "core/PluginInterfaceFactory.h"
#include "core/ScopeGuard.h"
#include "platform/FilePaths.h"
#include "streams/files/Filenames.h"
#include "streams/settings/PropertyObjects.h"
#include "streams/chunked/StreamBase.h"

namespace qb {

namespace {

// Makes tag names comparable by dropping blanks and folding ASCII capitals: "Date Taken" and
// "datetaken" both give "datetaken". Tabs and non-ASCII bytes stay as they are.
std::string Squeezed(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    if (c == ' ') continue;
    r += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return r;
}

}  // namespace

// ---- TMetaDataTagList ----

int32_t TMetaDataTagList::Add(const std::string& Name, const std::string& Value) { return Add(Name, {}, Value); }

int32_t TMetaDataTagList::Add(const std::string& Name, const std::string& Description, const std::string& Value) {
  TMetaDataTag* tag = New<TMetaDataTag>();
  tag->FName = Name;
  tag->FDescription = Description;
  tag->FValue = Value;
  return FItems->Add(static_cast<IMetaDataTag*>(tag));
}

// The first tag whose squeezed name matches wins. A missing tag and a tag with an empty value give
// the same empty answer.
std::string TMetaDataTagList::GetTagValue(const std::string& Name) {
  const std::string key = Squeezed(Name);
  for (int32_t i = 0; i < FItems->GetCount(); ++i) {
    Ref<IMetaDataTag> tag = Query<IMetaDataTag>(FItems->Get(i));
    if (tag && Squeezed(tag->GetName()) == key) return tag->GetValue();
  }
  return {};
}

bool TMetaDataTagList::SaveToStream(IKVFStream* Stream) {
  try {
    Stream->BeginSubChunk(0);
    {
      auto endChunk = Finally([&] { Stream->EndSubChunk(); });
      // The record is the list name, the tag count, then a name and a value per tag. Descriptions
      // are not written, so a list read back has empty ones.
      Stream->WriteString(FName);
      Stream->WriteInteger(FItems->GetCount());
      for (int32_t i = 0; i < FItems->GetCount(); ++i) {
        Ref<IMetaDataTag> tag = Query<IMetaDataTag>(FItems->Get(i));
        // An item without the tag interface is written as two empty strings, because the count
        // before the loop already includes it and the reader takes exactly that many pairs.
        Stream->WriteString(tag ? tag->GetName() : std::string());
        Stream->WriteString(tag ? tag->GetValue() : std::string());
      }
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TMetaDataTagList::LoadFromStream(IKVFStream* Stream) {
  try {
    Stream->BeginReadSubChunk();
    {
      auto skipChunk = Finally([&] { Stream->SkipSubChunk(); });
      FName = Stream->ReadString();
      const int32_t n = Stream->ReadInteger();
      for (int32_t i = 0; i < n; ++i) {
        std::string name = Stream->ReadString();
        std::string value = Stream->ReadString();
        // Appends to the tags already in the list. When a later read fails, the tags added so far
        // remain.
        Add(name, value);
      }
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// ---- TMetaDataContainer ----

bool TMetaDataContainer::DoLoad(const std::string& Filename) {
  // Opens no file: it notes the name and drops the old tag lists, which belonged to the previous
  // file. The status is left to the caller.
  FFilename = Filename;
  FMetaDataTagLists = nullptr;
  return true;
}

bool TMetaDataContainer::Load(const std::string& Filename) {
  std::lock_guard g(FLock);
  return DoLoad(Filename);
}

bool TMetaDataContainer::SaveToStream(IKVFStream* Stream) {
  std::lock_guard g(FLock);
  try {
    // The status is the whole record; neither the tags nor the file name go into the stream.
    Stream->WriteByte(FStatus);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TMetaDataContainer::LoadFromStream(IKVFStream* Stream) {
  std::lock_guard g(FLock);
  try {
    const uint8_t s = Stream->ReadByte();
    // A byte above the last known status is taken as a failed load, so FStatus stays within its
    // enumeration.
    FStatus = s <= mdsFailed ? static_cast<TMetaDataStatus>(s) : mdsFailed;
    FMetaDataTagLists = nullptr;
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TMetaDataContainer::HasMetaData(bool CloneMode) {
  std::lock_guard g(FLock);
  // Loads at most once, as the status leaves mdsNotLoaded either way. In clone mode the answer
  // comes from the present status and nothing is loaded.
  if (!CloneMode && FStatus == mdsNotLoaded) FStatus = DoLoad(FFilename) ? mdsOk : mdsFailed;
  return FStatus == mdsOk;
}

bool TMetaDataContainer::MetaDataLoaded() {
  std::lock_guard g(FLock);
  return FStatus != mdsNotLoaded;
}

// The Do forms take no lock themselves; their public counterparts hold FLock around them. An
// override should keep to that split.
Ref<IInterfaceList<>> TMetaDataContainer::DoMetaDataTagLists() {
  if (FStatus == mdsNotLoaded) (void)DoLoad(FFilename);
  return FMetaDataTagLists;
}

Ref<IInterfaceList<>> TMetaDataContainer::MetaDataTagLists() {
  std::lock_guard g(FLock);
  return DoMetaDataTagLists();
}

std::string TMetaDataContainer::DoGetTagValue(const std::string& Category, const std::string& Name) {
  if (!FMetaDataTagLists) return {};
  for (int32_t i = 0; i < FMetaDataTagLists->GetCount(); ++i) {
    Ref<IMetaDataTagList> list = Query<IMetaDataTagList>(FMetaDataTagLists->Get(i));
    // The category must match exactly, unlike the tag name, which the list compares without blanks
    // and case. The first list of that category decides, even when it lacks the tag.
    if (list && list->GetName() == Category) return list->GetTagValue(Name);
  }
  return {};
}

std::string TMetaDataContainer::GetTagValue(const std::string& Category, const std::string& Name) {
  std::lock_guard g(FLock);
  return DoGetTagValue(Category, Name);
}

std::string TMetaDataContainer::ResolveTagValue(const std::string& Category, const std::string& Name) {
  std::lock_guard g(FLock);
  return DoResolveTagValue(Category, Name);
}

// ---- TParseMetaDataContainer ----

void TParseMetaDataContainer::EnsureParsed() {
  // An empty list counts as not parsed, so a parse that yields no tags is tried again on the next
  // request. While the status is mdsNotLoaded nothing is parsed.
  if ((!FMetaDataTagLists || FMetaDataTagLists->GetCount() == 0) && FStatus != mdsNotLoaded) ParseMetaData();
}

Ref<IInterfaceList<>> TParseMetaDataContainer::DoMetaDataTagLists() {
  if (FStatus == mdsNotLoaded) (void)DoLoad(FFilename);
  EnsureParsed();
  return FMetaDataTagLists;
}

std::string TParseMetaDataContainer::DoGetTagValue(const std::string& Category, const std::string& Name) {
  // The base look-up only scans FMetaDataTagLists, so the lists have to be built before it runs.
  EnsureParsed();
  return TMetaDataContainer::DoGetTagValue(Category, Name);
}

std::string TParseMetaDataContainer::DoResolveTagValue(const std::string& Category, const std::string& Name) {
  EnsureParsed();
  // Resolving gives the plain tag value here. The qualified call goes straight to the base scan,
  // past any override of DoGetTagValue.
  return TMetaDataContainer::DoGetTagValue(Category, Name);
}

// ---- TMetaDataContainerLock ----

TMetaDataContainerLock::TMetaDataContainerLock(IThreadSafeMetaDataContainer* Container) : FContainer(Container) {
  // Constructor and destructor both test for nil, so a guard made without a container does
  // nothing.
  if (FContainer) FContainer->LockContainer();
}

TMetaDataContainerLock::~TMetaDataContainerLock() {
  if (FContainer) FContainer->UnlockContainer();
}

// ---- TMetaData ----

Ref<IInterfaceList<>> TMetaData::Containers() {
  // Hands out a copy of the list made under the lock. Callers can then walk it and call into
  // containers without holding the lock, even while another thread replaces the list; the
  // containers themselves are shared.
  std::lock_guard g(FListLock);
  Ref<IInterfaceList<>> copy = NewPlainInterfaceList();
  if (FMetaDataContainers)
    for (int32_t i = 0; i < FMetaDataContainers->GetCount(); ++i) copy->Add(FMetaDataContainers->Get(i).get());
  return copy;
}

int32_t TMetaData::ContainerCount() {
  std::lock_guard g(FListLock);
  return FMetaDataContainers ? FMetaDataContainers->GetCount() : 0;
}

// ---- the remembered empty load ----

struct TMetaData::TNothingFound {
  std::string Raw;
  std::string Resolved;  // empty: no file was found
  // Compared with a fresh look at the resolved file; it stays zeroed and unused when no file was
  // found.
  struct stat Stat {};
};

namespace {

// A file replaced by another normally shows in its device or inode number, one rewritten in place
// with the same size in its times, which are compared down to the nanosecond.
bool SameFile(const struct stat& A, const struct stat& B) noexcept {
  return A.st_dev == B.st_dev && A.st_ino == B.st_ino && A.st_size == B.st_size &&
         A.st_mtim.tv_sec == B.st_mtim.tv_sec && A.st_mtim.tv_nsec == B.st_mtim.tv_nsec &&
         A.st_ctim.tv_sec == B.st_ctim.tv_sec && A.st_ctim.tv_nsec == B.st_ctim.tv_nsec;
}

// Only names that say where the file is: a relative or Windows-form name is looked for in
// places that depend on the document.
bool RememberableName(const std::string& Raw) noexcept { return !Raw.empty() && Raw[0] == '/'; }

}  // namespace

// Constructor and destructor are defined here because TNothingFound is complete only from this
// point, and its owning pointer needs the full type to delete it.
TMetaData::TMetaData() = default;
TMetaData::~TMetaData() = default;

bool TMetaData::NothingFoundStillHolds(const std::string& Raw) {
  std::lock_guard g(FListLock);
  const TNothingFound* n = FNothingFound.get();
  if (!n || n->Raw != Raw) return false;
  struct stat now {};
  // Two cases: if no file was found, the memory holds as long as the name still leads to none; if
  // a file was found but gave no containers, it holds as long as that file is unchanged.
  if (n->Resolved.empty()) return ::stat(platform::LocalFullName(Raw).c_str(), &now) != 0;
  return ::stat(n->Resolved.c_str(), &now) == 0 && SameFile(now, n->Stat);
}

void TMetaData::RememberNothingFound(const std::string& Raw, const std::string& Resolved) {
  std::unique_ptr<TNothingFound> n;
  if (RememberableName(Raw)) {
    n = std::make_unique<TNothingFound>();
    n->Raw = Raw;
    n->Resolved = Resolved;
    // A resolved file that cannot be looked at now is not remembered.
    if (!Resolved.empty() && ::stat(Resolved.c_str(), &n->Stat) != 0) n.reset();
  }
  // The file has been looked at before the lock is taken. A null n is stored too and wipes the
  // memory of an earlier name.
  std::lock_guard g(FListLock);
  FNothingFound = std::move(n);
}

void TMetaData::LoadMetaData(bool ForceReload) {
  // Containers already present are kept unless a reload is forced.
  if (!ForceReload && ContainerCount() > 0) return;
  Ref<IFilename> file = Query<IFilename>(FOwner);
  if (!file) return;
  const std::string raw = file->GetRawFilename();
  if (raw.empty()) return;
  // The last load found nothing, and name and file are as they were: it would find nothing
  // again (looking a missing file up costs a dozen file-system queries per object).
  if (!ForceReload && NothingFoundStillHolds(raw)) return;
  const std::string resolved = file->GetFilename();
  // Reached with containers present only on a forced reload: when the file can no longer be found,
  // the old containers are kept rather than lost.
  if (resolved.empty() && ContainerCount() > 0) return;
  // Filled without the list lock and put in place at the end, so other threads see the old list or
  // the finished new one, not a half-filled one.
  Ref<IInterfaceList<>> made = NewPlainInterfaceList();
  if (Ref<IPluginInterfaceFactory> factory = GetPluginInterfaceFactory()) {
    Ref<IInterfaceList<>> creators = factory->GetOnDemandPlugins(IMetaDataCreator::IID);
    for (int32_t i = 0; creators && i < creators->GetCount(); ++i) {
      try {
        Ref<IMetaDataCreator> creator = Query<IMetaDataCreator>(creators->Get(i));
        // A creator is chosen by the raw name but loads from the resolved one, which may be empty
        // here. Several creators can add to the same list.
        if (creator && creator->SupportsFile(raw)) creator->Load(resolved, made.get());
      } catch (const Exception&) {
        // A creator that fails yields fewer containers; the next one still runs.
      }
    }
  }
  if (made->GetCount() == 0) {
    // Takes the list lock itself, so it must be called before the lock below is held.
    RememberNothingFound(raw, resolved);
  } else {
    std::lock_guard g(FListLock);
    FNothingFound.reset();
  }
  std::lock_guard g(FListLock);
  // An empty result is stored as nil, so the count is zero and a later call may try again.
  FMetaDataContainers = made->GetCount() > 0 ? made : nullptr;
}

bool TMetaData::HasMetaData(bool CloneMode) {
  // Clone mode must not start a load; it judges only the containers already there.
  if (!CloneMode) LoadMetaData(false);
  if (ContainerCount() == 0) return false;
  Ref<IInterfaceList<>> list = Containers();
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    Ref<IInterface> c = list->Get(i);
    if (Ref<IHasMetaData> h = Query<IHasMetaData>(c)) {
      // Containers with IHasMetaData are told about clone mode, so they can hold back their own
      // loading. The others are asked through the plain form, which has no such argument.
      if (h->HasMetaData(CloneMode)) return true;
    } else if (Ref<IMetaDataContainer> m = Query<IMetaDataContainer>(c)) {
      if (m->HasMetaData()) return true;
    }
  }
  return false;
}

bool TMetaData::SaveToStream(IKVFStream* Stream, bool CloneMode) {
  try {
    Stream->BeginSubChunk(0);
    bool result = true;
    {
      auto endChunk = Finally([&] { Stream->EndSubChunk(); });
      // Has to come before the count: outside clone mode this call may load the containers counted
      // next. The flag can be false although containers follow; the reader then leaves them unread
      // and skips to the end of the sub-chunk.
      Stream->WriteBool(HasMetaData(CloneMode));
      if (ContainerCount() == 0) {
        Stream->WriteInteger(0);
      } else {
        Ref<IInterfaceList<>> list = Containers();
        // The count and the loop use the same copy of the list, so they agree even if another
        // thread replaces the list meanwhile.
        Stream->WriteInteger(list->GetCount());
        for (int32_t i = 0; i < list->GetCount(); ++i)
          result = WriteIdentifiedObjectAsText(Stream, list->Get(i).get());
      }
    }
    return result;
  } catch (const Exception&) {
    return false;
  }
}

bool TMetaData::LoadFromStream(IKVFStream* Stream) {
  try {
    {
      std::lock_guard g(FListLock);
      // The old containers go first, so a record that fails to read leaves none behind instead of
      // outdated ones.
      FMetaDataContainers = nullptr;
    }
    Stream->BeginReadSubChunk();
    {
      // Moves past whatever was not read, such as the containers of a record whose owner has no
      // file, so the next read starts after this sub-chunk.
      auto skipChunk = Finally([&] { Stream->SkipSubChunk(); });
      Ref<IInterfaceList<>> read;
      // Containers are read for owners with a file only. The flag is read first, so that the
      // usual record without metadata never asks its owner for the file interface; a flag that
      // cannot be read fails the load only where the owner would have read it.
      bool stored = false;
      try {
        stored = Stream->ReadBool();
      } catch (const Exception&) {
        if (Query<IFilename>(FOwner)) throw;
      }
      if (stored && Query<IFilename>(FOwner)) {
        const int32_t n = Stream->ReadInteger();
        for (int32_t i = 0; i < n; ++i) {
          Ref<IInterface> c;
          ReadIdentifiedObjectAsText(Stream, c);
          if (!c) continue;
          // The list is made for the first real container, so FMetaDataContainers ends up nil or
          // non-empty, just as after LoadMetaData.
          if (!read) read = NewPlainInterfaceList();
          read->Add(c.get());
        }
      }
      // The lock is taken only once the stream has been read. The new containers replace any
      // earlier finding that there was nothing.
      std::lock_guard g(FListLock);
      FMetaDataContainers = read;
      FNothingFound.reset();
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

Ref<IInterfaceList<>> TMetaData::MetaDataTagLists() {
  Ref<IInterfaceList<>> result = NewPlainInterfaceList();
  Ref<IInterfaceList<>> list = Containers();
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    Ref<IMetaDataContainer> c = Query<IMetaDataContainer>(list->Get(i));
    if (!c) continue;
    // Asked before MetaDataLoaded, because this request can itself load the container. In the
    // other order a container not yet loaded would be passed over.
    Ref<IInterfaceList<>> lists = c->MetaDataTagLists();
    if (!lists || !c->MetaDataLoaded()) continue;
    for (int32_t k = 0; k < lists->GetCount(); ++k) result->Add(lists->Get(k).get());
  }
  return result;
}

std::string TMetaData::GetTagValue(const std::string& Category, const std::string& Tag) {
  Ref<IInterfaceList<>> list = Containers();
  for (int32_t i = 0; i < list->GetCount(); ++i)
    if (Ref<IMetaDataContainer> c = Query<IMetaDataContainer>(list->Get(i))) {
      std::string v = c->GetTagValue(Category, Tag);
      // An empty value does not end the search: if the first container gives "" and the second
      // "Paris", the answer is "Paris". The order in which creators added containers thus sets
      // their priority.
      if (!v.empty()) return v;
    }
  return {};
}

std::string TMetaData::ResolveTagValue(const std::string& Category, const std::string& Name) {
  Ref<IInterfaceList<>> list = Containers();
  for (int32_t i = 0; i < list->GetCount(); ++i)
    if (Ref<IMetaDataContainer> c = Query<IMetaDataContainer>(list->Get(i))) {
      // Same search as GetTagValue, but each container may resolve the tag in its own way.
      std::string v = c->ResolveTagValue(Category, Name);
      if (!v.empty()) return v;
    }
  return {};
}

void TMetaData::ClearMetaData() {
  std::lock_guard g(FListLock);
  FMetaDataContainers = nullptr;
  // Also forgets that nothing was found, so the next load asks the creators again even if the file
  // is unchanged.
  FNothingFound.reset();
}

bool TMetaData::GetContainer(const Guid& SupportsInterface, Ref<IInterface>& Obj) {
  Obj = nullptr;
  LoadMetaData(false);
  Ref<IInterfaceList<>> list = Containers();
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    Ref<IInterface> c = list->Get(i);
    void* out = nullptr;
    if (c && c->QueryInterface(SupportsInterface, &out) == S_OK && out) {
      // QueryInterface has already counted a reference for the caller. Adopt takes that one over;
      // counting another would keep the container alive for good.
      Obj = Ref<IInterface>::Adopt(static_cast<IInterface*>(out));
      return true;
    }
  }
  return false;
}

TMetaData* TMetaData::Clone(IInterface* NewOwner, bool FullClone) {
  // A full clone copies what is loaded: metadata whose last load found nothing gives an empty
  // copy without looking at the file again (the copy, having no container, loads its own on
  // first request); only metadata never loaded is loaded first.
  if (FullClone && ContainerCount() == 0) {
    bool nothingFound = false;
    {
      std::lock_guard g(FListLock);
      nothingFound = FNothingFound != nullptr;
    }
    // Made through the run-time class, so a clone of a derived class keeps that class.
    if (nothingFound) return static_cast<TMetaData*>(ClassType().Create());
  }
  // The copy carries the containers when the stream form would: metadata present (loaded first
  // for a full clone) and a new owner with a file. Otherwise it is an empty metadata object,
  // made without the round trip through a stream.
  if (!HasMetaData(!FullClone) || !Query<IFilename>(NewOwner)) return static_cast<TMetaData*>(ClassType().Create());
  // The round trip through memory gives the copy container objects of its own instead of sharing
  // these. They carry what each container writes to a stream.
  TMemoryStream mem;
  Owned<TKVFStream> kvf(New<TKVFStream>(&mem, ssSimpleStream));
  TMetaData* copy = static_cast<TMetaData*>(ClassType().Create());
  (void)SaveToStream(kvf.get(), !FullClone);
  kvf->Seek(0);
  // LoadFromStream reads containers only when the owner has a file, so the new owner is set just
  // for the read. The clone is returned without an owner, and the caller has to set it.
  copy->SetOwner(NewOwner);
  (void)copy->LoadFromStream(kvf.get());
  copy->SetOwner(nullptr);
  return copy;
}

// ---- TDummyMetaData ----

bool TDummyMetaData::SaveToStream(IKVFStream* Stream, bool) {
  try {
    Stream->BeginSubChunk(0);
    // A false flag alone is a full record for TMetaData::LoadFromStream, which reads no count
    // after it.
    Stream->WriteBool(false);
    Stream->EndSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TDummyMetaData::LoadFromStream(IKVFStream* Stream) {
  try {
    Stream->BeginReadSubChunk();
    // Skips the content unread, so a record that does hold containers is passed over correctly
    // too.
    Stream->SkipSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

TMetaData* TDummyMetaData::Clone(IInterface*, bool) { return New<TDummyMetaData>(); }

namespace {
// One switch per thread, on at the start: turning it off for work on one thread leaves the others
// as they were. A caller that changes it has to put the old value back.
thread_local bool tMetaDataLoadingEnabled = true;
}  // namespace

bool MetaDataLoadingEnabled() noexcept { return tMetaDataLoadingEnabled; }
void SetMetaDataLoadingEnabled(bool Value) noexcept { tMetaDataLoadingEnabled = Value; }

}  // namespace qb
