/*
 * Loads the metadata of a file, keeps it, and turns it into tag lists. Each container owns one
 * reader object: DoLoad fills it from a file, LoadFromStream from a stream, and FStatus tells
 * whether its data counts. ParseMetaData then builds FMetaDataTagLists from that object, so
 * whatever changes the object from outside also clears the lists. The public methods here take
 * FLock around both. The creators at the end make the containers, and the two register functions
 * announce both to the plugin factory.
 */
#include "document/MetaDataMedia.h"

#include <cstring>

#include "core/Format.h"
#include "core/ScopeGuard.h"
#include "platform/FilePaths.h"

namespace qb {

namespace {

// Identity and factory of a container class, so a stored container can be made again.
template <class T>
class TMediaContainerCreator : public Implements<TInterfacedObject, IInterfaceIdent, ICreator> {
 public:
  explicit TMediaContainerCreator(Guid Ident) : FIdent(Ident) {}
  Guid InterfaceIdent() override { return FIdent; }
  // A container implements several interfaces; the cast names the one through which it is handed
  // out as IInterface.
  Ref<IInterface> CreateInterface() override { return Ref<IInterface>(static_cast<IMetaDataContainer*>(New<T>())); }

 private:
  Guid FIdent;
};

// Makes two registrations: one object that carries the identity and can make an empty container,
// and the creator that is asked which files it supports.
template <class Container, class Creator>
void RegisterContainerAndCreator(const Guid& Ident) {
  Ref<IPluginInterfaceFactory> f = GetPluginInterfaceFactory();
  // Without a factory nothing is registered, and the caller gets no sign of it.
  if (!f) return;
  // Ident has to be the value the container's own InterfaceIdent returns, because a stored
  // container is matched to its class by it.
  Ref<ICreator> ident(static_cast<ICreator*>(New<TMediaContainerCreator<Container>>(Ident)));
  f->RegisterSingleton(IInterfaceIdent::IID, ident.get(), HInstance());
  Ref<ICreator> creator(static_cast<ICreator*>(New<Creator>()));
  f->RegisterOnDemand(IMetaDataCreator::IID, creator.get(), HInstance(), nullptr);
}

// The status byte, then for mdsOk one sub-chunk filled by Write.
template <class F>
bool SaveStatusAndRecord(IKVFStream* Stream, TMetaDataStatus Status, F Write) {
  try {
    Stream->WriteByte(Status);
    // Any other status is complete with its single byte, so saving a container whose load failed
    // still succeeds.
    if (Status != mdsOk) return true;
    Stream->BeginSubChunk(0);
    bool ok = false;
    {
      // The inner block makes the guard close the sub-chunk before the result is returned, also
      // when Write answers false or throws.
      auto endChunk = Finally([&] { Stream->EndSubChunk(); });
      ok = Write();
    }
    return ok;
  } catch (const Exception&) {
    // The exception ends here as a plain false; bytes already written are not taken back.
    return false;
  }
}

// Reads the status into Status; for mdsOk the sub-chunk through Read, skipped to its end.
template <class F>
bool LoadStatusAndRecord(IKVFStream* Stream, TMetaDataStatus& Status, F Read) {
  try {
    const uint8_t s = Stream->ReadByte();
    // A byte above mdsFailed is taken as mdsFailed, so the cast never yields a value beyond it and
    // no sub-chunk is read for it.
    Status = s <= mdsFailed ? static_cast<TMetaDataStatus>(s) : mdsFailed;
    // True means that the record was read, not that there is metadata; the caller learns that from
    // Status.
    if (Status != mdsOk) return true;
    Stream->BeginReadSubChunk();
    bool ok = false;
    {
      // Skipping runs even if Read stops early or throws, so data left over in the sub-chunk is
      // not taken for what follows it.
      auto skipChunk = Finally([&] { Stream->SkipSubChunk(); });
      ok = Read();
    }
    return ok;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

// ---- TMP3MetaDataContainer ----

TMP3MetaDataContainer::TMP3MetaDataContainer() : FSoundTags(New<TSoundTagData>()) {}

TMP3MetaDataContainer::~TMP3MetaDataContainer() { FreeAndNil(FSoundTags); }

bool TMP3MetaDataContainer::DoLoad(const std::string& Filename) {
  // The answer of the inherited step is not used; the result depends on the tag reader alone.
  TParseMetaDataContainer::DoLoad(Filename);
  bool ok = false;
  try {
    ok = FSoundTags->LoadSoundTagsFromFile(Filename, {snd::TAGTYPE_ID3V1});
  } catch (const Exception&) {
    // A reader that throws counts the same as one that finds nothing usable: the container stays,
    // with mdsFailed.
    ok = false;
  }
  FStatus = ok ? mdsOk : mdsFailed;
  return ok;
}

void TMP3MetaDataContainer::ParseMetaData() {
  TFModSoundTagCategories* categories = FSoundTags->TagCategories();
  // Without categories FMetaDataTagLists is left as it was.
  if (!categories || categories->Count() == 0) return;
  Ref<IInterfaceList<>> lists = NewPlainInterfaceList();
  for (int32_t i = 0; i < categories->Count(); ++i) {
    TFMODSoundTagCategory* c = categories->GetItem(i);
    // Empty categories get no list, so positions can differ: categories with 3, 0 and 2 tags give
    // two lists, the second one from category 2.
    if (!c || c->Tags()->Count() == 0) continue;
    auto* list = New<TMetaDataTagList>();
    lists->Add(static_cast<IMetaDataTagList*>(list));
    list->SetName(c->Name());
    for (int32_t j = 0; j < c->Tags()->Count(); ++j) {
      TFMODSoundTag* t = c->Tags()->GetItem(j);
      list->Add(t->FName, t->FValue);
    }
  }
  // Assigned last, so an exception while building does not leave half-filled lists in the field.
  FMetaDataTagLists = lists;
}

bool TMP3MetaDataContainer::SaveToStream(IKVFStream* Stream) {
  // One lock spans the status and the record, so both describe the same load.
  std::lock_guard g(FLock);
  return SaveStatusAndRecord(Stream, FStatus, [&] { return FSoundTags->SaveToStream(Stream); });
}

bool TMP3MetaDataContainer::LoadFromStream(IKVFStream* Stream) {
  std::lock_guard g(FLock);
  // Cleared before reading, so lists built from the earlier data are gone even if the read fails.
  FMetaDataTagLists = nullptr;
  return LoadStatusAndRecord(Stream, FStatus, [&] { return FSoundTags->LoadFromStream(Stream); });
}

// ---- TFileInfoMetaDataContainer ----

TFileInfoMetaDataContainer::TFileInfoMetaDataContainer() : FFileInfo(New<media::TFileInfo>()) {}

TFileInfoMetaDataContainer::~TFileInfoMetaDataContainer() { FreeAndNil(FFileInfo); }

bool TFileInfoMetaDataContainer::DoLoad(const std::string& Filename) {
  TParseMetaDataContainer::DoLoad(Filename);
  // The name has to be set first, since GetData takes none and works on the object's own.
  FFileInfo->SetFileName(Filename);
  FStatus = FFileInfo->GetData() ? mdsOk : mdsFailed;
  return FStatus == mdsOk;
}

void TFileInfoMetaDataContainer::ParseMetaData() {
  Ref<IInterfaceList<>> lists = NewPlainInterfaceList();
  auto* list = New<TMetaDataTagList>();
  lists->Add(static_cast<IMetaDataTagList*>(list));
  list->SetName(LoadResString(SMetaFileInformation));
  list->Add(LoadResString(SMetaCreationDate), FFileInfo->GetCreateDate());
  list->Add(LoadResString(SMetaCreationTime), FFileInfo->GetCreateTime());
  list->Add(LoadResString(SMetaFileAttributes), FFileInfo->GetAttributes());
  list->Add(LoadResString(SMetaFileSize), FFileInfo->GetFileSize());
  list->Add(LoadResString(SMetaOriginalSize), FFileInfo->GetOriginalResolution());
  const double created = FFileInfo->GetCreationDateTime();
  uint64_t bits = 0;
  // Copies the double's bit pattern rather than converting its value, so the hexadecimal text
  // loses no precision: 1.0 becomes 3FF0000000000000.
  std::memcpy(&bits, &created, sizeof bits);
  // These two names are literals, not resource strings, so they stay the same in every language.
  // Add returns the tag's position, which is used below to hide it.
  const int32_t size = list->Add("FileSizeInByte", Format("%d", FFileInfo->GetFileSizeByte()));
  const int32_t date = list->Add("FileCreationDateTime", Format("%.16X", bits));
  list->Item(size)->SetVisible(false);
  list->Item(date)->SetVisible(false);
  FMetaDataTagLists = lists;
}

bool TFileInfoMetaDataContainer::SaveToStream(IKVFStream* Stream) {
  std::lock_guard g(FLock);
  return SaveStatusAndRecord(Stream, FStatus, [&] { return FFileInfo->SaveToStream(Stream); });
}

bool TFileInfoMetaDataContainer::LoadFromStream(IKVFStream* Stream) {
  std::lock_guard g(FLock);
  FMetaDataTagLists = nullptr;
  return LoadStatusAndRecord(Stream, FStatus, [&] { return FFileInfo->LoadFromStream(Stream); });
}

// The answer of GetOriginalSize is dropped here; GetOriginalSizeAvailable tells whether there is a
// size at all.
int32_t TFileInfoMetaDataContainer::GetOriginalWidth() {
  std::lock_guard g(FLock);
  int32_t w = 0, h = 0;
  FFileInfo->GetOriginalSize(w, h);
  return w;
}

void TFileInfoMetaDataContainer::SetOriginalWidth(int32_t Value) {
  std::lock_guard g(FLock);
  int32_t w = 0, h = 0;
  // The size is stored as a pair, so the other side is read first and written back: 640 x 480 with
  // a new width of 800 becomes 800 x 480.
  FFileInfo->GetOriginalSize(w, h);
  FFileInfo->SetOriginalSize(Value, h);
  // The lists contain the original size as text and would otherwise go on showing the old one.
  FMetaDataTagLists = nullptr;
}

int32_t TFileInfoMetaDataContainer::GetOriginalHeight() {
  std::lock_guard g(FLock);
  int32_t w = 0, h = 0;
  FFileInfo->GetOriginalSize(w, h);
  return h;
}

void TFileInfoMetaDataContainer::SetOriginalHeight(int32_t Value) {
  std::lock_guard g(FLock);
  int32_t w = 0, h = 0;
  FFileInfo->GetOriginalSize(w, h);
  FFileInfo->SetOriginalSize(w, Value);
  FMetaDataTagLists = nullptr;
}

bool TFileInfoMetaDataContainer::GetOriginalSizeAvailable() {
  std::lock_guard g(FLock);
  int32_t w = 0, h = 0;
  // Only the answer matters; the two numbers are thrown away.
  return FFileInfo->GetOriginalSize(w, h);
}

void TFileInfoMetaDataContainer::SetOriginalSizeAvailable(bool Value) {
  std::lock_guard g(FLock);
  FFileInfo->SetOriginalSizeAvailable(Value);
  FMetaDataTagLists = nullptr;
}

// ---- creators ----

bool TMP3MetaDataCreator::SupportsFile(const std::string& Filename) {
  std::string ext = platform::ExtractFileExt(Filename);
  // Lowers ASCII letters only, independent of the locale: "Song.MP3" matches, while "song.mp3.bak"
  // does not because only the last extension counts.
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".mp3";
}

void TMP3MetaDataCreator::Load(const std::string& Filename, IInterfaceList<>* Containers) {
  if (!Containers) return;
  auto* c = New<TMP3MetaDataContainer>();
  // Added before loading, so the list already holds the container while Load runs.
  Containers->Add(static_cast<IMetaDataContainer*>(c));
  c->Load(Filename);
}

// The container comes back empty; the caller fills it through Load or LoadFromStream.
Ref<IMetaDataContainer> TMP3MetaDataCreator::CreateContainer() {
  return Ref<IMetaDataContainer>(static_cast<IMetaDataContainer*>(New<TMP3MetaDataContainer>()));
}

// Returns a fresh creator, not a container; this is the call that serves the on-demand
// registration.
Ref<IInterface> TMP3MetaDataCreator::CreateInterface() {
  return Ref<IInterface>(static_cast<IMetaDataCreator*>(New<TMP3MetaDataCreator>()));
}

void TFileInfoMetaDataCreator::Load(const std::string& Filename, IInterfaceList<>* Containers) {
  if (!Containers) return;
  auto* c = New<TFileInfoMetaDataContainer>();
  Containers->Add(static_cast<IMetaDataContainer*>(c));
  c->Load(Filename);
}

Ref<IMetaDataContainer> TFileInfoMetaDataCreator::CreateContainer() {
  return Ref<IMetaDataContainer>(static_cast<IMetaDataContainer*>(New<TFileInfoMetaDataContainer>()));
}

Ref<IInterface> TFileInfoMetaDataCreator::CreateInterface() {
  return Ref<IInterface>(static_cast<IMetaDataCreator*>(New<TFileInfoMetaDataCreator>()));
}

void RegisterMP3MetaData() {
  RegisterContainerAndCreator<TMP3MetaDataContainer, TMP3MetaDataCreator>(MP3_CONTAINER_IDENT);
}

void RegisterFileInfoMetaData() {
  RegisterContainerAndCreator<TFileInfoMetaDataContainer, TFileInfoMetaDataCreator>(FILEINFO_CONTAINER_IDENT);
}

}  // namespace qb
