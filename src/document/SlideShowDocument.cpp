#include <algorithm>
#include <cstring>
#include <vector>

#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "core/Plugins.h"
#include "core/Random.h"
#include "core/ScopeGuard.h"
#include "document/KVFDeserializer.h"
#include "document/PlayerPropertyPluginIntf.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "document/SlideShowUndo.h"
#include "document/detail/GuidSet.h"
#include "media/sound/MusicPlayList.h"
#include "platform/FilePaths.h"
#include "platform/RegularFiles.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/FileFailureReason.h"
#include "streams/services/LoadReport.h"
#include "streams/services/ProgramFolders.h"
#include "streams/settings/SlideShowInfoProperties.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace qb {

bool SaveFileBeside(const std::string& Filename, const std::function<bool(TStream&)>& Write);

namespace {

// The settings sheets of a document, by class name, in this order. A class that is not
// registered (its library is not linked) is left out.
constexpr const char* kSettingsClasses[] = {"TSlideShowProperties",     "TMusicProperties",
                                            "TSlideShowInfoProperties", "TThumbnailProperties",
                                            "TSlideShowLogoProperties", "TWatermarkProperties"};
}  // namespace

// ---- construction ----

TSlideShow::TSlideShow() {
  FProperties = AddSettings(kSettingsClasses[0]);
  FBackgroundMusic = AddSettings(kSettingsClasses[1]);
  FInfoProperties = AddSettings(kSettingsClasses[2]);
  FThumbnailProperties = AddSettings(kSettingsClasses[3]);
  FLogoProperties = AddSettings(kSettingsClasses[4]);
  FWatermarkProperties = AddSettings(kSettingsClasses[5]);
  SetSettingsOwners();
  AddPlayerSettings();
  // The parts held by plain pointers are freed again when a later one cannot be made (the memory
  // ran out): the destructor does not run for a constructor that fails.
  auto freeParts = OnFailure([&] {
    FLinks.Reset();
    if (FObjects) FObjects->Free();
    FObjects = nullptr;
  });
  FObjects = New<TSlideShowObjectList>(this);
  FLinks.Reset(New<TSlideShowObjectLinkList>(this));
  FUpdates.Reset(New<TUpdateList>());
  FUndo = New<TSlideShowUndoList>(this);
}

TSlideShow::~TSlideShow() {
  if (FUndo) {
    FUndo->Free();
    FUndo = nullptr;
  }
  FExtraData.Clear();
  if (FUpdates) FUpdates->Clear();
  FLinks.Reset();
  if (FObjects) {
    try {
      FObjects->Free();
    } catch (...) {
      // Destruction goes on whatever releasing raised.
    }
    FObjects = nullptr;
  }
}

void TSlideShow::AddPlayerSettings() {
  TPlugins* registry = Plugins();
  if (!registry) return;
  Owned<TPlugins> found = registry->GetPlugins(TInterfacedPlugin::StaticClass(), IPlayerPropertyPlugin::IID);
  if (!found) return;
  for (int32_t i = 0; i < found->GetCount(); ++i) {
    TPluginListItem* item = found->GetItem(i);
    try {
      TPlugin* plugin = item->GetPlugin();
      auto* counted = plugin ? dynamic_cast<TInterfacedPlugin*>(plugin) : nullptr;
      if (!counted) continue;
      Ref<IPlayerPropertyPlugin> intf = Query<IPlayerPropertyPlugin>(counted->AsIInterface());
      if (!intf) continue;
      TPropertiesClass cls = intf->GetPropertiesClass();
      if (!cls || !cls->InheritsFrom(TProperties::StaticClass()) || cls->IsAbstract()) continue;
      FPluginProperties.AddProperties(item->PluginClass(), cls, intf->SlideShowOptionsCategory(), true);
    } catch (const Exception&) {
      // A plug-in that cannot make its settings leaves the show without them.
    }
  }
}

TProperties* TSlideShow::AddSettings(const char* ClassName) {
  const MetaClass* cls = ClassRegistry::GetClass(ClassName);
  if (!cls || !cls->InheritsFrom(TProperties::StaticClass()) || cls->IsAbstract()) return nullptr;
  try {
    return FPluginProperties.AddProperties(&StaticClass(), cls, LoadResString(SSettingsCategory), true);
  } catch (const Exception&) {
    return nullptr;
  }
}

void TSlideShow::SetSettingsOwners() {
  // The music resolves its songs' names against this document's file.
  if (auto* music = dynamic_cast<TMusicProperties*>(FBackgroundMusic))
    music->SetOwner(static_cast<IDocumentPathString*>(this));
  if (auto* logo = dynamic_cast<TSlideShowLogoProperties*>(FLogoProperties)) logo->FOwner = this;
  if (auto* marks = dynamic_cast<TWatermarkProperties*>(FWatermarkProperties)) marks->FOwner = this;
}

Ref<IInterface> TSlideShow::AsInterface() { return ActAsInterface(); }

// ---- change reporting ----

void TSlideShow::ObjectChanged(TSlideShowObject* Sender, TUpdateItemMoreInfo More, TObject* ChangeSender) {
  FUpdates->Add(ChangeSender, Sender, utModified, More);
  CallOnModified();
}

void TSlideShow::SlideShowModified() {
  SetModified(true);
  CallOnModified();
}

void TSlideShow::SetModified(bool Value) {
  if (FOnModifiedSimple) FOnModifiedSimple(this);
  if (Value == FModified) return;
  FModified = Value;
  if (FOnModifiedChange) FOnModifiedChange(this);
}

void TSlideShow::FullUpdate(TUpdateType UpdateType, TUpdateItemMoreInfo More) {
  for (TSlideShowObject* o = GetNextSlideShowObject(nullptr); o; o = GetNextSlideShowObject(o))
    FUpdates->Add(nullptr, o, UpdateType, More);
  CallOnModified();
}

void TSlideShow::DeleteDoubleModifyObjects(TUpdateList& List) {
  for (int32_t i = List.Count() - 1; i >= 0; --i) {
    if (i >= List.Count()) continue;
    if (List.Item(i).UpdateType != utModified) continue;
    ISlideShowObject* obj = List.Item(i).SlideShowObject.get();
    for (int32_t k = List.Count() - 1; k >= 0; --k) {
      if (k == i) continue;
      if (SameInterfaceObject(List.Item(k).SlideShowObject.get(), obj)) {
        List.Delete(k);
        if (k < i) --i;
      }
    }
  }
}

// ---- tree ----

void TSlideShow::ReNumerize() {
  std::function<void(TSlideShowObjectList*)> walk = [&](TSlideShowObjectList* l) {
    for (int32_t i = 0; i < l->Count(); ++i) {
      TSlideShowObject* o = l->GetSlideShowObject(i);
      o->FItemIndex = i;
      if (TSlideShowObjectList* c = o->GetChildren()) walk(c);
    }
  };
  walk(FObjects);
}

bool TSlideShow::HasSlideShowObject(TSlideShowObject* SlideShowObject) {
  for (TSlideShowObject* o = GetNextSlideShowObject(nullptr); o; o = GetNextSlideShowObject(o))
    if (o == SlideShowObject) return true;
  return false;
}

Ref<ITreeItemList> TSlideShow::GetItems() { return Ref<ITreeItemList>(static_cast<ITreeItemList*>(FObjects)); }

Ref<ITreeItemList> TSlideShow::CreateTreeItemList() {
  auto* l = New<TSlideShowObjectList>(nullptr);
  l->ActAsInterface();
  return Ref<ITreeItemList>(static_cast<ITreeItemList*>(l));
}

// ---- GUIDs ----

namespace detail {

bool AllHashesDistinct(const std::vector<uint64_t>& Hashes) {
  const std::size_t n = Hashes.size();
  if (n < 2) return true;
  // First one pass over a table of 32 bits per hash (the low half of the hash, the slot from its
  // top bits; at most half full, 4 bytes a slot): two equal hashes meet there, since the second
  // probes the same slots as the first. When no two meet, all differ; the exact check below
  // runs only when two did (equal hashes, or rarely two that agree in those bits).
  {
    int bits = 4;
    while ((std::size_t{1} << bits) < 2 * n) ++bits;
    const std::size_t mask = (std::size_t{1} << bits) - 1;
    std::vector<uint32_t> quick(mask + 1, 0);
    bool met = false;
    for (const uint64_t h : Hashes) {
      const uint32_t v = static_cast<uint32_t>(h) | 1u;  // 0 marks an empty slot
      for (std::size_t s = static_cast<std::size_t>(h >> (64 - bits));; s = (s + 1) & mask) {
        const uint32_t t = quick[s];
        if (t == 0) {
          quick[s] = v;
          break;
        }
        if (t == v) {
          met = true;
          break;
        }
      }
      if (met) break;
    }
    if (!met) return true;
  }
  // The hashes themselves are sorted into the buckets, so that each bucket's check reads one
  // contiguous run.
  std::vector<uint32_t> starts(257, 0);
  for (const uint64_t h : Hashes) ++starts[(h >> 56) + 1];
  for (std::size_t b = 1; b <= 256; ++b) starts[b] += starts[b - 1];
  std::vector<uint64_t> sorted(n);
  {
    std::vector<uint32_t> fill(starts.begin(), starts.end() - 1);
    for (const uint64_t h : Hashes) sorted[fill[h >> 56]++] = h;
  }
  std::vector<uint32_t> table;  // place in the run + 1 per slot, 0 = empty
  for (std::size_t b = 0; b < 256; ++b) {
    const uint32_t from = starts[b], to = starts[b + 1];
    if (to - from < 2) continue;
    std::size_t size = 4;
    while (size < 2 * static_cast<std::size_t>(to - from)) size <<= 1;
    table.assign(size, 0);
    const std::size_t mask = size - 1;
    for (uint32_t k = from; k < to; ++k) {
      const uint64_t h = sorted[k];
      for (std::size_t s = static_cast<std::size_t>(h) & mask;; s = (s + 1) & mask) {
        if (table[s] == 0) {
          table[s] = k - from + 1;
          break;
        }
        if (sorted[from + table[s] - 1] == h) return false;
      }
    }
  }
  return true;
}

namespace {
thread_local TLoadGUIDCheckScope* tLoadGUIDCheck = nullptr;
}  // namespace

TLoadGUIDCheckScope::TLoadGUIDCheckScope(TSlideShow* Show, bool Active, std::size_t ExpectedObjects)
    : FShow(Show), FActive(Active) {
  if (FActive) {
    FHashes.reserve(ExpectedObjects);
  }
  FOuter = tLoadGUIDCheck;
  tLoadGUIDCheck = this;
}

TLoadGUIDCheckScope::~TLoadGUIDCheckScope() { tLoadGUIDCheck = FOuter; }

TLoadGUIDCheckScope* TLoadGUIDCheckScope::Current() noexcept { return tLoadGUIDCheck; }

void TLoadGUIDCheckScope::MarkIrregular() noexcept {
  if (TLoadGUIDCheckScope* s = tLoadGUIDCheck) s->FIrregular = true;
}

void TLoadGUIDCheckScope::Placed(TSlideShowObjectList* List, TSlideShowObject* Obj) {
  TLoadGUIDCheckScope* s = tLoadGUIDCheck;
  if (!s || !s->FActive || s->FIrregular || List->FindOwnerSlideShow() != s->FShow) return;
  // Children that are there before the object's own child list is read did not come through
  // the reader and are not recorded: the finished tree is checked instead.
  if (TSlideShowObjectList* c = Obj->GetChildren(); c && c->Count() > 0) {
    s->FIrregular = true;
    return;
  }
  s->FHashes.push_back(MixedGuidHash(Obj->GetGUID()));
}

}  // namespace detail

void TSlideShow::EnsureValidGUIDs() {
  // One walk collects the objects in pre-order (that order decides which of two objects sharing
  // a GUID keeps it); each GUID is then looked up and entered in one probe of the set.
  std::vector<TSlideShowObject*> all;
  std::vector<std::pair<TSlideShowObjectList*, int32_t>> open{{FObjects, 0}};  // lists being walked
  while (!open.empty()) {
    auto& [list, next] = open.back();
    if (next >= list->Count()) {
      open.pop_back();
      continue;
    }
    TSlideShowObject* o = list->GetSlideShowObject(next++);
    if (!o) continue;
    all.push_back(o);
    if (TSlideShowObjectList* c = o->GetChildren(); c && c->Count() > 0) open.emplace_back(c, 0);
  }
  detail::TGuidSet seen(all.size());
  for (TSlideShowObject* o : all) {
    Guid g = o->GetGUID();
    if (seen.Insert(g)) continue;
    do g = CreateGUID();
    while (!seen.Insert(g));
    o->SetGUID(g);
  }
}

bool TSlideShow::CopyGUIDs(TSlideShow& SourceShow) {
  TSlideShowObject* mine = GetNextSlideShowObject(nullptr);
  TSlideShowObject* theirs = SourceShow.GetNextSlideShowObject(nullptr);
  while (mine && theirs) {
    mine->SetGUID(theirs->GetGUID());
    mine = GetNextSlideShowObject(mine);
    theirs = SourceShow.GetNextSlideShowObject(theirs);
  }
  return !mine && !theirs;
}

// ---- copies ----

void TSlideShow::Assign(TSlideShow& Source) {
  FFilename = Source.FFilename;
  FModified = Source.FModified;
  FPluginProperties.Assign(&Source.FPluginProperties, true, false);
  SetSettingsOwners();
  const bool checking = FGUIDChecking;
  FGUIDChecking = false;
  auto restoreChecking = Finally([&] { FGUIDChecking = checking; });
  FObjects->Assign(Source.FObjects);
}

TSlideShow* TSlideShow::Clone() {
  auto* copy = static_cast<TSlideShow*>(ClassType().Create());
  const bool checking = copy->FGUIDChecking;
  copy->FGUIDChecking = false;
  copy->Assign(*this);
  copy->FGUIDChecking = checking;
  return copy;
}

// ---- editing helpers ----

void TSlideShow::Shuffle() {
  std::function<void(TSlideShowObjectList*)> shuffle = [&](TSlideShowObjectList* list) {
    std::vector<TSlideShowObject*> pool(list->begin(), list->end());
    while (!pool.empty()) {
      const int32_t k = Random(static_cast<int32_t>(pool.size()));
      TSlideShowObject* o = pool[static_cast<std::size_t>(k)];
      list->Move(list->IndexOf(o), 0);
      if (TSlideShowObjectList* c = o->GetChildren()) shuffle(c);
      pool.erase(pool.begin() + k);
    }
  };
  shuffle(FObjects);
}

void TSlideShow::RemoveDeactivatedSlideshowObjects() {
  TSlideShowObject* prev = nullptr;
  TSlideShowObject* o = GetNextSlideShowObject(nullptr);
  while (o) {
    if (!o->GetEnabled()) {
      o->GetOwnerList()->Remove(o);
      o = GetNextSlideShowObject(prev);
    } else {
      prev = o;
      o = GetNextSlideShowObject(o);
    }
  }
}

void TSlideShow::StripThumbnails() {
  for (TSlideShowObject* o = GetNextSlideShowObject(nullptr); o; o = GetNextSlideShowObject(o))
    if (Ref<IThumbnail> t = Query<IThumbnail>(o->AsIInterface())) t->FreeThumbnail();
}

// ---- length and settings ----

// Without the settings sheets of the slideshow and the music (their classes not registered) the
// standard duration and the music fade-out are 0.
int32_t TSlideShow::GetStandardDuration() {
  auto* p = dynamic_cast<TSlideShowProperties*>(FProperties);
  return p ? p->GetStandardDuration() : 0;
}

void TSlideShow::SetStandardDuration(int32_t Value) {
  if (auto* p = dynamic_cast<TSlideShowProperties*>(FProperties)) p->SetStandardDuration(Value);
}
// The player fades the music out after the last object (a placeholder of this length appended
// when the show starts), so the show lasts that much longer.
int32_t TSlideShow::MusicFadeOutTime() {
  auto* music = dynamic_cast<TMusicProperties*>(FBackgroundMusic);
  return music && music->CanFadeOutMusic() ? music->AutoFadeOutFadeOutDuration : 0;
}
int32_t TSlideShow::GetDocumentLength() { return FObjects->GetListDuration() + MusicFadeOutTime(); }

Ref<DataContainerImp::IDataContainer> TSlideShow::CreateDataContainer() {
  auto* obj = New<TDataContainerSlideShowObject>();
  obj->SetActAsInterface(true);
  return Ref<DataContainerImp::IDataContainer>(static_cast<DataContainerImp::IDataContainer*>(obj));
}

void TDataContainerSlideShowObject::DoAssign(TSlideShowObject* Source) {
  TSlideShowObject::DoAssign(Source);
  auto* src = dynamic_cast<TDataContainerSlideShowObject*>(Source);
  if (!src) return;
  Ref<ICloneable> c = Query<ICloneable>(src->FData);
  FData = c ? c->Clone() : nullptr;
}

// ---- file ----

void TSlideShow::SetFilename(const std::string& Value) {
  FFilename = Value;
  if (FOnFilenameChange) FOnFilenameChange(this);
}

std::string TSlideShow::RelFilename(const std::string& Filename) { return ResolveMediaFilename(Filename, FFilename); }

Ref<IStringList> TSlideShow::GetSearchPaths() {
  Ref<IStringList> l(New<TInterfacedStringList>());
  l->Add(platform::ExtractFilePath(FFilename));
  l->Add(ProgramDir());
  return l;
}

namespace {
bool HoldsExactly(IStringList* List, const std::string& Name) {
  for (int32_t i = 0; i < List->GetCount(); ++i)
    if (List->Get(i) == Name) return true;
  return false;
}

// Adds every non-empty name of Obj's file list that List does not hold yet. Names are compared
// exactly: on Linux two spellings are two files, and both must go into a build.
void AddResourcesOf(IInterface* Obj, IStringList* List) {
  Ref<IFilename> f = Query<IFilename>(Obj);
  if (!f) return;
  Ref<IStringList> names = f->GetAllFilenames();
  if (!names) return;
  for (int32_t i = 0; i < names->GetCount(); ++i) {
    const std::string n = names->Get(i);
    if (!n.empty() && !HoldsExactly(List, n)) List->Add(n);
  }
}

// Renames OldName in Obj when Obj answers IFilename.
void RelocateIn(IInterface* Obj, const std::string& OldName, const std::string& NewName) {
  if (Ref<IFilename> f = Query<IFilename>(Obj)) f->ChangeFilename(OldName, NewName);
}
}  // namespace

Ref<IStringList> TSlideShow::GetResources() {
  Ref<IStringList> l(New<TInterfacedStringList>());
  l->Add(FFilename);
  for (int32_t i = 0; i < FPluginProperties.GetCount(); ++i)
    if (TProperties* p = FPluginProperties.GetPropertiesByIndex(i)->Properties) AddResourcesOf(p->AsIInterface(), l.get());
  for (TSlideShowObject* o = GetNextSlideShowObject(nullptr); o; o = GetNextSlideShowObject(o))
    AddResourcesOf(o->AsIInterface(), l.get());
  return l;
}

void TSlideShow::RelocateResource(const std::string& AResource, const std::string& RelocatedResource) {
  // The document's own file name is not a media reference: it stays as it is.
  for (TProperties* p : {FBackgroundMusic, FLogoProperties, FWatermarkProperties})
    if (p) RelocateIn(p->AsIInterface(), AResource, RelocatedResource);
  for (TSlideShowObject* o = GetNextSlideShowObject(nullptr); o; o = GetNextSlideShowObject(o)) {
    Ref<IFilename> f = Query<IFilename>(o->AsIInterface());
    if (!f) continue;
    Ref<IStringList> names = f->GetAllFilenames();
    if (names && HoldsExactly(names.get(), AResource)) f->ChangeFilename(AResource, RelocatedResource);
  }
}

bool TSlideShow::SaveThumbnails(TKVFStreamWinTypes& KVF, TSlideShowObjectList* List) {
  bool ok = true;
  for (int32_t i = 0; i < List->Count(); ++i) {
    TSlideShowObject* o = List->GetSlideShowObject(i);
    Ref<IThumbnail> t = Query<IThumbnail>(o->AsIInterface());
    if (t && t->HasThumbnail()) {
      KVF.BeginChunk(KFD_CHUNK_THUMBNAIL);
      bool written = false;
      try {
        Ref<IPath> p = o->Path();
        written = p->SaveToStream(&KVF) && t->SaveThumbnailToStream(&KVF);
      } catch (const Exception&) {
        LogSwallowedException("TSlideShow.SaveThumbnails: a thumbnail is not written, the save fails");
      }
      KVF.EndChunk();
      ok = ok && written;
    }
    if (TSlideShowObjectList* c = o->GetChildren()) ok = SaveThumbnails(KVF, c) && ok;
  }
  return ok;
}

bool TSlideShow::SaveToStream(TKVFStreamWinTypes& KVF) {
  try {
    auto mark = [&](uint32_t type, int32_t value) {
      KVF.BeginChunk(type);
      KVF.WriteInteger(value);
      KVF.EndChunk();
    };
    if (HasEncryptedFiles) {
      KVF.BeginChunk(KFD_CHUNK_PROTECTED);
      KVF.EndChunk();
    }
    mark(512, 1);
    mark(513, 2);
    for (int32_t i = 0; i < FPluginProperties.GetCount(); ++i) {
      if (i == 1) mark(514, 3);
      TProperties* p = FPluginProperties.GetPropertiesByIndex(i)->Properties;
      KVF.BeginChunk(KFD_CHUNK_SETTINGS);
      bool ok = false;
      try {
        KVF.WriteString(p->ClassName());
        ok = p->SaveToKVFStream(KVF);
      } catch (const Exception&) {
        LogSwallowedException("TSlideShow.SaveToStream: a settings sheet is not written, the save fails");
      }
      KVF.EndChunk();
      if (!ok) return false;
    }
    mark(515, 4);
    if (!FObjects->SaveToStream(KVF)) return false;
    mark(516, 5);
    mark(517, 6);
    if (!SaveThumbnails(KVF, FObjects)) return false;
    mark(518, 7);
    KVF.BeginChunk(KFD_CHUNK_EXTRADATA);
    bool extra = false;
    try {
      Owned<TKVFStream> sub(KVF.CreateSubStream(cssaWriteKVFHeader, true));
      if (sub) {
        sub->SetFormat(KFD_FORMAT);
        sub->SetFileFormatVersion(KFD_VERSION);
        if (FOnSaveExtraData) FOnSaveExtraData(*sub);
        FExtraData.CopyAllData(sub.get());
        TKVFStream* s = sub.Release();
        KVF.EndSubStream(s, true);
        extra = true;
      }
    } catch (const Exception&) {
      LogSwallowedException("TSlideShow.SaveToStream: the extra data are not written, the save fails");
    }
    KVF.EndChunk();
    if (!extra) return false;
    KVF.BeginChunk(KFD_CHUNK_APPINFO);
    Ref<IApplicationInfo> info = GetApplicationInfoIfAvailable();
    KVF.WriteString(info ? info->Version() : std::string());
    KVF.WriteString(info ? info->ApplicationTitle() : std::string());
    KVF.WriteString(info ? info->ApplicationInternalName() : std::string());
    KVF.WriteByte(0);
    KVF.EndChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TSlideShow::SaveToStream(TStream& Stream) {
  try {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&Stream, ssStreamCreate));
    kvf->SetFormat(KFD_FORMAT);
    kvf->SetFileFormatVersion(KFD_VERSION);
    const bool ok = SaveToStream(*kvf);
    kvf->Close();
    return ok;
  } catch (const Exception&) {
    return false;
  }
}

bool TSlideShow::SaveToFile(const std::string& Filename) {
  return SaveFileBeside(Filename, [this](TStream& Stream) { return SaveToStream(Stream); });
}

void TSlideShow::ExtraDataChunkNotLoaded(const TKVFChunkHeader& vChunkHeader, TKVFStream& vStream) {
  Owned<TMemoryStream> mem = NewOwned<TMemoryStream>();
  // The chunk's data, never more than the stream holds after its header.
  const int64_t left = std::max<int64_t>(0, vStream.GetSize() - vStream.GetStreamPosition());
  const int64_t want = std::clamp<int64_t>(static_cast<int64_t>(vChunkHeader.Length) - KVF_CHUNK_HEADER_SIZE, 0, left);
  if (want > 0) {
    mem->SetSize(want);
    vStream.ReadData(mem->Memory(), static_cast<int32_t>(want));
  }
  mem->SetPosition(0);
  FExtraData.Add(std::move(mem), static_cast<int32_t>(vChunkHeader.Type_));
}

void TSlideShow::RunFixUps(int32_t v) {
  // Documents of the current version need none of the fix-ups.
  for (TSlideShowObject* o = v <= 0x501 ? GetNextSlideShowObject(nullptr) : nullptr; o; o = GetNextSlideShowObject(o)) {
    TSlideShowObject* parent = o->GetParent();
    if (v < KFD_V6_VERSION && parent &&
        (Query<IChapter>(parent->AsIInterface()) || Query<ICollage>(parent->AsIInterface()))) {
      Ref<IChapterMarker> marker = Query<IChapterMarker>(parent->AsIInterface());
      if (marker && marker->GetIsConvertedContainerObject()) {
        o->SetTrack(0);
        if (Ref<IInternalOffsetTime> off = Query<IInternalOffsetTime>(o->AsIInterface())) off->SetInternalOffsetTime(0);
      } else {
        o->SetTrack(o->GetItemIndex());
      }
    }
    if (v <= 0x501 && !parent)
      if (Ref<IInternalOffsetTime> off = Query<IInternalOffsetTime>(o->AsIInterface())) off->SetInternalOffsetTime(0);
    if (v < 0x500)
      if (Ref<IOrientationUpdate> u = Query<IOrientationUpdate>(o->AsIInterface())) u->UpdateOrientation();
  }
  // A read that recorded every object as it placed it, with GUID hashes that all differ, has
  // nothing left to check; otherwise the whole tree is checked.
  detail::TLoadGUIDCheckScope* check = detail::TLoadGUIDCheckScope::Current();
  if (check && check->Complete() && check->AllDistinct()) return;
  EnsureValidGUIDs();
}

namespace {

// Whether the Count chunks from Start on run past the end of the stream (Bytes long): the file
// was cut off (a full disk, a broken copy), it is not damaged inside. A chunk whose length leads
// nowhere is damage. Leaves the stream's position anywhere.
bool ChunksRunPastTheEnd(TKVFStreamWinTypes& KVF, int64_t Start, int64_t Bytes, int32_t Count) {
  if (Bytes <= 0) return false;
  try {
    int64_t at = Start;
    for (int32_t i = 0; i < Count; ++i) {
      if (at + KVF_CHUNK_HEADER_SIZE > Bytes) return true;
      KVF.Seek(at);
      TKVFChunkHeader h;
      KVF.ReadChunkHeader(h);
      if (h.Length < KVF_CHUNK_HEADER_SIZE) return false;
      if (at + static_cast<int64_t>(h.Length) > Bytes) return true;
      at += h.Length;
    }
  } catch (const Exception&) {
    // A header that does not read: damage, not the end.
  }
  return false;
}

// The reason of a read that broke off at byte At of a stream Bytes long: the file ends early
// when the reader came to its end, else it is damaged from At on.
std::string BrokenOffReason(int64_t At, int64_t Bytes) {
  return Bytes > 0 && At >= Bytes ? Format(LoadResString(SReasonEndsEarly), Bytes)
                                  : Format(LoadResString(SReasonDamagedAt), At);
}

}  // namespace

TSlideShowLoadResult TSlideShow::LoadFromStream(TKVFStreamWinTypes& KVF) {
  const bool checking = FGUIDChecking;
  FGUIDChecking = false;
  HasEncryptedFiles = false;
  TSlideShowLoadResult result = 0;
  int32_t v = KVF.GetFileFormatVersion();
  // Hears what the readers could not take over; the caller's own scope (with its error counter)
  // hears it too.
  TLoadReportScope report;
  // What the readers report says at which byte of the file they stood.
  TLoadPositionScope position([&KVF] { return KVF.GetStreamPosition(); });
  // The readers record the objects in pre-order as they place them, so the check for GUIDs of
  // their own needs no walk of the tree afterwards (when the document starts empty; else the
  // whole tree is walked and checked).
  // The record of the read is sized for an object per 80 bytes of the stream (a plain record
  // takes about that), at most 65,536 to begin with: a stream of large pictures must not
  // reserve much.
  int64_t streamBytes = 0;
  try {
    streamBytes = KVF.GetSize();
  } catch (const Exception&) {
    // The read below meets the stream's trouble and reports it.
  }
  // Errors that are not the format's own (the memory running out first of all: a damaged file
  // may still ask for much, and a saver plays under tight limits) break the load off; it fails
  // and says why, and they never leave the loader.
  try {
    detail::TLoadGUIDCheckScope guidCheck(
        this, FObjects->Count() == 0, static_cast<std::size_t>(std::clamp<int64_t>(streamBytes / 80, 16, 65536)));
    try {
      if (KVF.GetFormat() != KFD_FORMAT) NoteFileFailureReason(LoadResString(SReasonNotAShow));
      if (KVF.GetFormat() == KFD_FORMAT) {
        FSlideShowFileVersion = v;
        if (v < KFD_OLDEST_VERSION) {
          result = LoadResult(sslrOldVersion);
        } else {
          if (v > KFD_VERSION) result |= LoadResult(sslrNewerVersion);
          const int32_t chunks = KVF.NumChunks();
          int32_t skip = 0;
          bool broken = false;
          KVF.GotoFirstChunk();
          for (int32_t i = 0; i < chunks && !broken; ++i) {
            const int64_t start = KVF.GetStreamPosition();
            TKVFChunkHeader h;
            KVF.ReadChunkHeader(h);
            // A chunk that runs past the end of the stream was cut off (a file truncated by a full
            // disk or a broken copy): what it held is incomplete, so the document did not load.
            if (streamBytes > 0 && start + static_cast<int64_t>(h.Length) > streamBytes) {
              broken = true;
              NoteFileFailureReason(Format(LoadResString(SReasonEndsEarly), streamBytes));
              break;
            }
            // A length shorter than the chunk's own header (a negative one included) leads nowhere:
            // the chunk is not read, reading breaks off there, and the chunks after it are not
            // read, so the load is not complete.
            if (h.Length < KVF_CHUNK_HEADER_SIZE) {
              broken = true;
              NoteFileFailureReason(Format(LoadResString(SReasonDamagedAt), start));
              break;
            }
            if (skip > 0) {
              --skip;
            } else {
              switch (h.Type_) {
                case KFD_CHUNK_LIST: {
                  TKFDLoadStatus status = 0;
                  if (FObjects->LoadFromStream(KVF, h.Length - KVF_CHUNK_HEADER_SIZE, -1, false, false, false, skip,
                                               status, -1) < 0)
                    broken = true;  // objects are missing: the document did not load
                  if (status & KFDStatus(lsObjectsNotSupported)) result |= LoadResult(sslrObjectsNotSupported);
                  break;
                }
                case KFD_CHUNK_THUMBNAIL: {
                  Ref<IPath> p = NewPath();
                  // A path that reads only partly names no object.
                  if (p->LoadFromStream(&KVF))
                    if (TSlideShowObject* o = FObjects->FindSlideShowObject(p.get()))
                      if (Ref<IThumbnail> t = Query<IThumbnail>(o->AsIInterface()))
                        (void)t->LoadThumbnailFromToStream(&KVF);
                  break;
                }
                case KFD_CHUNK_PROTECTED:
                  result |= LoadResult(sslrEncryptedFiles);
                  HasEncryptedFiles = true;
                  break;
                case KFD_CHUNK_SETTINGS: {
                  const std::string name = KVF.ReadString();
                  bool converted = false;
                  Owned<TObject> made(DeserializeRetired(name, KVF, this, converted));
                  if (converted) {
                    // A converted settings object hands its values to the document's own one.
                    if (auto* p = dynamic_cast<TProperties*>(made.get()))
                      if (TProperties* own = FPluginProperties.GetProperties(std::string_view(p->ClassName())))
                        own->Assign(p);
                    break;
                  }
                  const MetaClass* cls = ClassRegistry::GetClass(name);
                  if (cls && !cls->InheritsFrom(TProperties::StaticClass())) break;  // not a settings class
                  if (TProperties* p = FPluginProperties.GetProperties(std::string_view(name))) {
                    if (!p->LoadFromKVFStream(KVF)) ReportIncompleteRecord(name);
                  } else {
                    ReportUnknownClass(name);  // settings of a plug-in this program does not have
                  }
                  break;
                }
                case KFD_CHUNK_EXTRADATA: {
                  Owned<TKVFStream> sub(KVF.CreateSubStream(cssaReadKVFHeader, false));
                  if (sub) {
                    sub->OnChunkNotLoaded = [this](const TKVFChunkHeader& ch, TKVFStream& s) {
                      ExtraDataChunkNotLoaded(ch, s);
                    };
                    // A handler reads the chunks it knows and reports the others to the stream,
                    // which keeps them; without a handler every chunk is kept. (Keeping every chunk
                    // after a handler too stored the handler's own chunk and the reported ones twice,
                    // and the file grew with every load and save.)
                    if (FOnLoadExtraData) {
                      FOnLoadExtraData(*sub);
                      KVF.EndSubStream(sub.Release(), true);
                      break;
                    }
                    const int32_t n = sub->NumChunks();
                    sub->GotoFirstChunk();
                    for (int32_t k = 0; k < n && !sub->Eof(); ++k) {
                      const int64_t cs = sub->GetStreamPosition();
                      TKVFChunkHeader ch;
                      sub->ReadChunkHeader(ch);
                      sub->CallChunkNotLoaded(ch);
                      if (ch.Length < KVF_CHUNK_HEADER_SIZE) break;
                      sub->Seek(cs + ch.Length);
                    }
                    KVF.EndSubStream(sub.Release(), true);
                  }
                  break;
                }
                default:
                  // The marks and the application information are passed over by design; any other
                  // type is damage or a newer program's, and the load says that it was passed over.
                  if ((h.Type_ < 512 || h.Type_ > 518) && h.Type_ != KFD_CHUNK_APPINFO) ReportChunkPassedOver(h.Type_);
                  break;
              }
            }
            // The objects' reader takes the chunks after the list's own: when those run past the
            // end, the file was cut off there rather than damaged where the list starts.
            if (broken)
              NoteFileFailureReason(ChunksRunPastTheEnd(KVF, start + h.Length, streamBytes, chunks - i - 1)
                                        ? Format(LoadResString(SReasonEndsEarly), streamBytes)
                                        : Format(LoadResString(SReasonDamagedAt), start));
            KVF.Seek(start + h.Length);
          }
          if (!broken) result |= LoadResult(sslrOk);
        }
      }
      RunFixUps(v);
    } catch (const Exception&) {
      // The result gathered so far stands; the user learns where the reading broke off.
      int64_t at = 0;
      try {
        at = KVF.GetStreamPosition();
      } catch (const Exception&) {
        // The stream cannot say where it stands: the reason names byte 0.
      }
      NoteFileFailureReason(BrokenOffReason(at, streamBytes));
    }
  } catch (const std::exception& e) {
    ReportLoadAborted(e);
    result &= ~LoadResult(sslrOk);
  }
  // A class no program registers means something stored is missing, wherever it was met.
  if (report.UnknownClasses() > 0) result |= LoadResult(sslrObjectsNotSupported);
  FGUIDChecking = checking;
  return result;
}

TSlideShowLoadResult TSlideShow::LoadFromStream(TStream& Stream) {
  try {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&Stream, ssStreamOpenRead));
    return LoadFromStream(*kvf);
  } catch (const Exception&) {
    // The header did not read: an empty file, another kind of file, or a show cut short.
    try {
      const int64_t size = Stream.GetSize();
      char magic[4] = {};
      Stream.SetPosition(0);
      const int32_t got = size > 0 ? Stream.Read(magic, 4) : 0;
      if (size == 0)
        NoteFileFailureReason(LoadResString(SReasonEmpty));
      else if (got < 4 || std::memcmp(magic, "KVRF", 4) != 0)
        NoteFileFailureReason(LoadResString(SReasonNotAShow));
      else if (size < static_cast<int64_t>(sizeof(TKVFHeader)))
        NoteFileFailureReason(Format(LoadResString(SReasonEndsEarly), size));  // cut inside the header
      else
        NoteFileFailureReason(Format(LoadResString(SReasonDamagedAt), size));
    } catch (const Exception&) {
      // Finding the reason failed too: the load fails without one.
    }
    return 0;
  } catch (const std::exception& e) {
    ReportLoadAborted(e);
    return 0;
  }
}

namespace {

// Why the file could not be opened for reading, as the system says it.
void NoteOpenForReadingFailure(const std::string& Filename) {
  const int fd = platform::OpenRegularFile(Filename, O_RDONLY);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  NoteSystemFailure(errno);
}

}  // namespace

TSlideShowLoadResult TSlideShow::LoadFromFile(const std::string& Filename) {
  TSlideShowLoadResult result = 0;
  // The reason of a failure of this load, for the user (FileFailureReason.h).
  ClearFileFailureReason();
  // A folder opens for reading on Linux and fails only at the first read, a FIFO blocks the open
  // until another program writes, a device may never end: only a regular file is read.
  if (const std::string why = WhyNotARegularFile(Filename); !why.empty()) {
    NoteFileFailureReason(why);
    return result;
  }
  TFileStream* f = nullptr;
  try {
    f = New<TFileStream>(Filename, static_cast<uint16_t>(fmOpenRead | fmShareDenyWrite));
  } catch (const Exception&) {
    NoteOpenForReadingFailure(Filename);
    return result;
  } catch (const std::exception& e) {
    ReportLoadAborted(e);
    return result;
  }
  try {
    {
      // The file is closed however the reading ends (an allocation failure included, also one
      // while the name is taken over).
      auto close = Finally([&] { f->Free(); });
      FFilename = Filename;
      try {
        result = LoadFromStream(*f);
      } catch (const Exception&) {
        LogSwallowedException("TSlideShow.LoadFromFile: the reading broke off, the show does not open");
      }
    }
    FFilename = Filename;
    if (result & LoadResult(sslrOk)) SetFilename(Filename);
  } catch (const Exception&) {
    LogSwallowedException("TSlideShow.LoadFromFile: the show's file name is not taken over");
  } catch (const std::exception& e) {
    ReportLoadAborted(e);
    result = 0;
  }
  return result;
}

// ---- IDocumentInfo ----

namespace {
TSlideShowInfoProperties* InfoOf(TProperties* P) { return dynamic_cast<TSlideShowInfoProperties*>(P); }
}  // namespace

std::string TSlideShow::GetAuthor() {
  auto* info = InfoOf(FInfoProperties);
  return info ? info->Author : std::string();
}
std::string TSlideShow::GetTitle() {
  auto* info = InfoOf(FInfoProperties);
  return info ? info->Title : std::string();
}
std::string TSlideShow::GetDescription() {
  auto* info = InfoOf(FInfoProperties);
  return info ? info->Description : std::string();
}
std::string TSlideShow::GetCopyright() {
  auto* info = InfoOf(FInfoProperties);
  return info ? info->Copyright : std::string();
}
void TSlideShow::SetAuthor(const std::string& Value) {
  if (auto* info = InfoOf(FInfoProperties)) info->Author = Value;
}
void TSlideShow::SetTitle(const std::string& Value) {
  if (auto* info = InfoOf(FInfoProperties)) info->Title = Value;
}
void TSlideShow::SetDescription(const std::string& Value) {
  if (auto* info = InfoOf(FInfoProperties)) info->Description = Value;
}
void TSlideShow::SetCopyright(const std::string& Value) {
  if (auto* info = InfoOf(FInfoProperties)) info->Copyright = Value;
}

}  // namespace qb
