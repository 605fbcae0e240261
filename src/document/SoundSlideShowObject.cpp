/*
 * Gives a slideshow object a sound file that plays along with the show, can turn the background
 * music down meanwhile, and is saved with the document. Setting the name opens the sound briefly
 * to measure its length. In a show, Initialize takes the player's sound system and opens the
 * sound, repeated Play calls steer it by the show time, DeInit closes it and DeInitPlayer lets go
 * of the system. The open sound sits in lists shared with the sound system, so it is added,
 * changed and removed under that system's list lock. The settings travel through the object's own
 * record and through a separate sound-settings property.
 */
#include "document/SoundSlideShowObject.h"
#include "document/MultiPropEditorSrcList.h"

#include "document/SlideShowThumbnail.h"

#include <algorithm>
#include <cstring>

#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "core/Plugins.h"
#include "core/ScopeGuard.h"
#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"
#include "document/detail/SoundFileFilters.h"
#include "media/sound/SoundWaveViewer.h"
#include "streams/services/ProgramFolders.h"
#include "platform/FilePaths.h"
#include "playerapi/Benchmark.h"
#include "playerapi/StopWatch.h"
#include "streams/files/FileAccess.h"
#include "streams/pictures/FileAccessGraphics.h"

namespace qb {

namespace {

// The reference takes hold of the list before the name is added, so an exception in Add still
// releases it.
Ref<IStringList> OneName(const std::string& Name) {
  auto* list = New<TInterfacedStringList>();
  Ref<IStringList> result(static_cast<IStringList*>(list));
  list->Add(Name);
  return result;
}

// Benchmark key shared by AddInitializationStages, which reads the estimate, and Initialize, which
// adds the measured time. With two different keys the estimates would never learn from real
// openings.
constexpr const char* kOpenSound = "OpenSound";

}  // namespace

TSoundSlideShowObject::TSoundSlideShowObject() { FDuration = -1; }

// The faders go first because they work on the sound and its list. CloseSound comes before
// FreeVolumes, so the volume track is freed when no open sound holds it any more.
TSoundSlideShowObject::~TSoundSlideShowObject() {
  FreeBackgroundMusicFader();
  FreeSoundFader();
  CloseSound();
  FreeVolumes();
  if (auto* t = std::exchange(ThumbnailHelper, nullptr)) t->Free();
}

std::string TSoundSlideShowObject::FileFilter() { return detail::SoundObjectFileFilter(); }
std::vector<std::string> TSoundSlideShowObject::SupportedFileFormats() { return detail::SoundObjectFileExtensions(); }

// ---- file ----

void TSoundSlideShowObject::SetSoundFileNameEx(const std::string& Value, bool ForceUpdate) {
  // An unchanged name costs nothing; ForceUpdate measures again, for instance after the contents
  // of the file have changed.
  if (Value == FSoundFilename && !ForceUpdate) return;
  if (ThumbnailHelper) ThumbnailHelper->FreeThumbnail();
  FSoundFilename = Value;
  // Must be reset before OpenSound, which passes "length unknown" on to InitSound. If the opening
  // fails, the length stays at -1, and GetDuration then falls back to the object's own duration.
  FSoundDuration = -1;
  // Both tests are needed: OpenSound also returns true when there is no sound system, and then
  // FSound is nil.
  if (OpenSound() && FSound) FSoundDuration = FSound->GetLength();
  CloseSound();
  // Measuring is no run: a duration lengthened by the opening is put back at once.
  RestoreDuration();
}

// The name is resolved against the owning slideshow. Without a slideshow, or when the result is
// empty, the stored name is returned as it is.
std::string TSoundSlideShowObject::GetFilename() {
  TSlideShow* show = FindOwnerSlideShow();
  const std::string resolved = show ? show->RelFilename(FSoundFilename) : std::string();
  return resolved.empty() ? FSoundFilename : resolved;
}

Ref<IStringList> TSoundSlideShowObject::GetAllFilenames() { return OneName(GetFilename()); }
Ref<IStringList> TSoundSlideShowObject::GetAllRawFilenames() { return OneName(FSoundFilename); }

// The old name may be given as stored or as resolved. Only the name is exchanged: unlike
// SetSoundFileNameEx, this keeps the measured length and the thumbnail.
void TSoundSlideShowObject::ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) {
  if (OldFilename == FSoundFilename || OldFilename == GetFilename()) FSoundFilename = NewFilename;
}

// The object itself is the meta data source, but only for its own file, under the stored or the
// resolved name.
Ref<IMetaData> TSoundSlideShowObject::GetMetaData(const std::string& Filename) {
  if (Filename != FSoundFilename && Filename != GetFilename()) return nullptr;
  return Ref<IMetaData>(static_cast<IMetaData*>(this));
}

std::string TSoundSlideShowObject::GetFileFilter(TFileFormatTypes Flags, bool AllFiles, bool AllFormats) {
  // Flags is a bit set indexed by the file format type; without the sound bit there is no filter
  // to offer.
  if (!(Flags & (1u << fftSound))) return {};
  return detail::SoundObjectDialogFilter(AllFiles, AllFormats);
}

// ---- music settings ----

int32_t TSoundSlideShowObject::MusicFadeDuration() {
  TMusicProperties* music = MusicPropertiesOf(this);
  return music ? music->BackgroundMusicFadeDuration : 0;
}

bool TSoundSlideShowObject::FadeoutSounds() {
  TMusicProperties* music = MusicPropertiesOf(this);
  return music && music->BackgroundMusicFadeoutSounds;
}

// ---- duration ----

int32_t TSoundSlideShowObject::GetDuration() {
  // The result is capped by what is left of the sound behind the start position, and the two music
  // fades come on top. With a sound of 8000, a start position of 3000, FUseSoundLength set and a
  // music fade of 1000, it is min(8000, 5000) + 2000 = 7000. With an own duration of 4000 and
  // FUseSoundLength off it is 4000 + 2000 = 6000. An unknown sound length is replaced by the own
  // duration.
  const int32_t own = TPlayableSlideShowObject::GetDuration();
  const int32_t a = FSoundDuration != -1 ? FSoundDuration : own;
  const int32_t b = FUseSoundLength ? a : own;
  int32_t result = std::min(b, std::max(0, a - FStartPos));
  if (FFadeOutBackgroundMusic) result += 2 * MusicFadeDuration();
  return result;
}

void TSoundSlideShowObject::SetDuration(int32_t Value) {
  // Takes off the two fades that GetDuration adds, so FDuration holds the time without them: 7000
  // with a fade of 1000 is stored as 5000. Negative values are markers and pass unchanged.
  if (FFadeOutBackgroundMusic && Value >= 0) Value -= 2 * MusicFadeDuration();
  TPlayableSlideShowObject::SetDuration(Value);
}

void TSoundSlideShowObject::RestoreDuration() {
  // -2 means that no duration is saved. -1 could not serve for this, because it is itself a value
  // FDuration can have.
  if (FOrgDuration == -2) return;
  FDuration = FOrgDuration;
  FOrgDuration = -2;
}

// ---- the sound ----

bool TSoundSlideShowObject::OpenSound() {
  // Whatever an earlier opening left behind is taken down first, so the method can be called again
  // at any time without leaking a sound or a list node.
  FreeSoundFader();
  FreeBackgroundMusicFader();
  CloseSound();
  // -1 means the music has not been turned down yet. A value from 0 up is the volume to go back
  // to, and Play uses it to tell the phases apart.
  OldBackgroundMusicVolume_ = -1;
  bool result = true;
  try {
    // The player's system has priority; the factory serves openings outside a show, such as
    // measuring. With neither, nothing is opened and the method still returns true.
    Ref<ISoundSystem> system = FSoundSystem;
    if (!system && InterfaceFactoryAssigned()) system = TryCreateInterfaceOf<ISoundSystem>();
    if (system) {
      const bool fadeoutSounds = FadeoutSounds();
      Ref<ISoundListLock> lock = system->LockSoundList();
      auto unlock = Finally([&] { lock->UnLock(); });
      {
        FSoundList = New<TSoundList>();
        // The system and the list choice are remembered as they were at opening. CloseSound must
        // take the sound out of the same list of the same system, even if FSoundSystem or the
        // music settings have changed since.
        FListSystem = system;
        FListFadeoutSounds = fadeoutSounds;
        lock->SoundList()->InsertAsParent(FSoundList, fadeoutSounds ? nullptr : lock->Music());
        auto* sound = New<TSlideShowSound>();
        auto freeSound = OnFailure([&] { sound->Free(); });  // until the object holds it
        // The sound enters the lists switched off; Play enables it.
        sound->SetEnabled(false);
        std::string file;
        if (Ref<IFileInfo> info = QueryFileInfoWithSearchPaths(FSoundFilename, this)) file = info->GetFullName();
        if (file.empty()) file = FSoundFilename;
        if (sound->InitSound(system.get(), file, true, FSoundDuration == -1, true, false)) {
          // From here on the object owns the sound, so the guard is dismissed before the list
          // calls. Otherwise an exception below would free a sound that FSound still points to.
          FSound = sound;
          freeSound.Dismiss();
          if (fadeoutSounds) FSoundList->Add(sound);
          else lock->Sound()->Add(sound);
          sound->SetVolumes(FVolumes);
          sound->SetVolume(FVolume);
          sound->UpdateVolume(0);
        } else {
          freeSound.Dismiss();
          sound->Free();
          result = false;
        }
      }
    }
    SoundStarted = false;
    FadeOutStarted = false;
    // Must come before the lengthening below, or a duration lengthened by an earlier opening would
    // be saved as the original one.
    RestoreDuration();
    // Lengthens the run for a sound that outlasts the object; FOrgDuration keeps the old value for
    // RestoreDuration. With FUseSoundLength, or without a known length, there is nothing to
    // lengthen.
    if (!FUseSoundLength && FSoundDuration != -1) {
      if (FSoundEnd == seFadeOut) {
        FOrgDuration = FDuration;
        const int32_t d = GetDuration();
        // The fade-out follows the object's time but cannot go beyond the end of the sound. A
        // duration of 5000 with a fade-out of 3000 becomes 8000 for a sound of 20000, but only
        // 6000 for a sound of 6000.
        int32_t v = d + std::min(FSoundFadeOutDuration, FSoundDuration - d);
        // GetDuration has already added the two music fades and will add them again when asked
        // later, so they must not be stored in FDuration.
        if (FFadeOutBackgroundMusic) v = std::max(0, v - 2 * MusicFadeDuration());
        FDuration = v;
      } else if (FSoundEnd == seContinuePlaying) {
        FOrgDuration = FDuration;
        FDuration = std::max(GetDuration(), FSoundDuration);
      }
    }
  } catch (...) {
    LogSwallowedException("TSoundSlideShowObject.OpenSound: the sound is not opened");
    return false;
  }
  return result;
}

// Locks the system the sound was opened on, which need not be the current FSoundSystem. Returns
// nil when nothing is open.
Ref<ISoundListLock> TSoundSlideShowObject::LockLists() {
  return FListSystem ? FListSystem->LockSoundList() : nullptr;
}

void TSoundSlideShowObject::CloseSound() {
  if (!FSound && !FSoundList) return;
  // The sound leaves its list under the lock before it is freed, so nobody going through the lists
  // under that lock meets a freed sound. FListSystem is cleared last, as the lock comes from it.
  Ref<ISoundSystem> system = FListSystem;
  Ref<ISoundListLock> lock = system ? system->LockSoundList() : nullptr;
  if (TSlideShowSound* sound = std::exchange(FSound, nullptr)) {
    if (lock) {
      if (FListFadeoutSounds && FSoundList) FSoundList->Remove(sound);
      else lock->Sound()->Remove(sound);
    }
    sound->FreeSound();
    sound->Free();
  }
  if (TSoundList* list = std::exchange(FSoundList, nullptr)) {
    if (lock) lock->SoundList()->RemoveParent(list);  // frees the node with its list, or the list
    else list->Free();
  }
  if (lock) lock->UnLock();
  FListSystem = nullptr;
}

// The copy is independent of FSound and joins none of the lists. It uses the player's system when
// there is one, otherwise the factory's.
TSlideShowSound* TSoundSlideShowObject::GetSoundCopy() {
  Ref<ISoundSystem> system = FSoundSystem;
  if (!system && InterfaceFactoryAssigned()) system = TryCreateInterfaceOf<ISoundSystem>();
  auto* sound = New<TSlideShowSound>();
  if (!system || !sound->InitSound(system.get(), GetFilename(), true, false, true, false)) {
    sound->Free();
    return nullptr;
  }
  return sound;
}

void TSoundSlideShowObject::FadeTo(IBaseSlideShowPlayer* Player, uint8_t TargetVolume, int32_t Duration) {
  if (!Player) return;
  // An object has one sound fader at a time, so a new fade replaces the one still running.
  FreeSoundFader();
  auto* fade = New<THighPriorityFadeSoundEvent>(Player);
  fade->SetSlideShowObject(this);
  fade->SetStartTime(-1);
  fade->SetDuration(Duration);
  fade->SetTargetVolume(TargetVolume);
  fade->SetFadeMode(sfmCurrentSound);
  // Stored before the event is handed over, so that FreeSoundFader can find the fade once the
  // player has it.
  FSoundFader = fade;
  Player->AddHighPriorityEvent(fade);
}

void TSoundSlideShowObject::CreateVolumes() {
  if (!FVolumes) FVolumes = New<TRubberbandSound::TVolumeTrack>();
}

void TSoundSlideShowObject::FreeVolumes() {
  // An open sound was given this track in OpenSound. It is detached under the lock before the
  // track is freed, otherwise it could go on reading freed data.
  if (FSound) {
    Ref<ISoundListLock> lock = LockLists();
    FSound->SetVolumes(nullptr);
  }
  if (auto* v = std::exchange(FVolumes, nullptr)) v->Free();
}

// ---- object ----

std::string TSoundSlideShowObject::ObjectCaption() { return platform::ExtractFileName(FSoundFilename); }

std::string TSoundSlideShowObject::ObjectDescription() { return LoadResString(SSoundObjectDescription) + GetFilename(); }

TSlideShowObjectProperties TSoundSlideShowObject::GetProperties() {
  TSlideShowObjectProperties p = TPlayableSlideShowObject::GetProperties();
  p &= ~(1u << sopDrawPersistent);
  return p | (1u << sopVolume) | (1u << sopSoundFile) | (1u << sopPlayback);
}

void TSoundSlideShowObject::DoAssign(TSlideShowObject* Source) {
  // Copies the settings but not the running state: the open sound, its list, the faders and the
  // sound system stay with the source.
  TPlayableSlideShowObject::DoAssign(Source);
  auto* s = dynamic_cast<TSoundSlideShowObject*>(Source);
  if (!s) return;
  FSoundFilename = s->FSoundFilename;
  FSoundDuration = s->FSoundDuration;
  FUseSoundLength = s->FUseSoundLength;
  FFadeOutBackgroundMusic = s->FFadeOutBackgroundMusic;
  FVolume = s->FVolume;
  FSoundEnd = s->FSoundEnd;
  FSoundFadeOutDuration = s->FSoundFadeOutDuration;
  FStartPos = s->FStartPos;
  FreeVolumes();
  // A clone, because both objects free their own track.
  if (s->FVolumes) FVolumes = s->FVolumes->Clone();
  // The thumbnail follows the source exactly: if the source has none, the one held here is dropped
  // too.
  if (s->ThumbnailHelper) GetThumbnailHelper()->Assign(s->ThumbnailHelper);
  else if (auto* t = std::exchange(ThumbnailHelper, nullptr)) t->Free();
}

// ---- the waveform thumbnail ----

TSoundThumbnailHelper* TSoundSlideShowObject::GetThumbnailHelper() {
  if (!ThumbnailHelper) ThumbnailHelper = New<TSoundThumbnailHelper>();
  return ThumbnailHelper;
}

void TSoundSlideShowObject::InvalidateThumbnail() {
  if (ThumbnailHelper) ThumbnailHelper->Invalidate();
}

void TSoundSlideShowObject::FreeThumbnail() {
  if (ThumbnailHelper) ThumbnailHelper->FreeThumbnail();
}

bool TSoundSlideShowObject::HasThumbnail() {
  TSoundWaveData* wave = ThumbnailHelper ? ThumbnailHelper->GetSoundThumbnail() : nullptr;
  return wave && wave->SampleCount() > 0;
}

bool TSoundSlideShowObject::CreateThumbnail(const std::string& DocumentFilename) {
  TSoundThumbnailHelper* helper = GetThumbnailHelper();
  helper->FreeThumbnail();
  auto* wave = New<TSoundWaveData>();
  // The helper holds the data before it is loaded, so FreeThumbnail below also clears it away
  // after a failed or partial load.
  helper->SetSoundThumbnail(wave);
  const std::string file = ResolveMediaFilename(FSoundFilename, DocumentFilename);
  // One peak for 5 ms of sound, at most 1000: 3000 ms give 600 peaks, and from 5000 ms on it stays
  // at 1000. An unknown length takes the maximum.
  const int32_t peaks = FSoundDuration == -1 ? 1000 : std::min(FSoundDuration / 5, 1000);
  if (!file.empty() && wave->LoadSamplesFromFile(file, -1, true, 22050, peaks)) {
    // Made only after a successful load; IsThumbnailUpToDate later checks the file with the same
    // two zero arguments.
    helper->CreateCheckSum(file, 0, 0);
    return true;
  }
  helper->FreeThumbnail();
  return false;
}

bool TSoundSlideShowObject::CreateThumbnail(TSlideShowThumbnailInfo* ThumbnailInfo) {
  return CreateThumbnail(ThumbnailInfo ? ThumbnailInfo->OwnerSlideShowFilename : std::string());
}

bool TSoundSlideShowObject::IsThumbnailUpToDate(TSlideShowThumbnailInfo* ThumbnailInfo) {
  return IsThumbnailUpToDate(ThumbnailInfo ? ThumbnailInfo->OwnerSlideShowFilename : std::string());
}

void TSoundSlideShowObject::AssignThumbnail(IThumbnail* Source) {
  auto* source = dynamic_cast<TSoundSlideShowObject*>(SlideShowObjectOf(Source));
  // Other kinds of object are ignored. Assigning an object to itself must stop here as well, since
  // the helper would be its own source.
  if (!source || source == this) return;
  if (source->ThumbnailHelper)
    GetThumbnailHelper()->Assign(source->ThumbnailHelper);
  else if (auto* t = std::exchange(ThumbnailHelper, nullptr))
    t->Free();
}

bool TSoundSlideShowObject::IsThumbnailUpToDate(const std::string& DocumentFilename) {
  return ThumbnailHelper && ThumbnailHelper->IsUpToDate(ResolveMediaFilename(FSoundFilename, DocumentFilename), 0, 0);
}

TBitmap32* TSoundSlideShowObject::Thumbnail32(int32_t PreferedWidth, int32_t PreferedHeight) {
  TSoundWaveData* wave = ThumbnailHelper ? ThumbnailHelper->GetSoundThumbnail() : nullptr;
  if (!wave) return nullptr;
  // A width of 0 asks for the thumbnail size of the document, which sets the width and the height.
  // Without an owning slideshow the width stays 0 and the result is nil.
  if (PreferedWidth == 0)
    if (TSlideShow* show = FindOwnerSlideShow())
      detail::ThumbnailSizeOf(show->ThumbnailProperties(), PreferedWidth, PreferedHeight);
  if (PreferedWidth <= 0 || PreferedHeight <= 0) return nullptr;
  auto* bitmap = New<TBitmap32>();
  bitmap->SetSize(PreferedWidth, PreferedHeight);
  bitmap->Clear(clSystemWindow);
  {
    TBitmapWaveCanvas canvas(bitmap);
    const TRect r{0, 0, PreferedWidth, PreferedHeight};
    TSoundWaveViewer::DrawWaveData(canvas, r, clSystemHighlight, clSystemHighlight, nullptr, wave->SoundDuration(), 0,
                                   0, 0, 0, wave, false, r);
  }
  // The bitmap belongs to the caller.
  return bitmap;
}

bool TSoundSlideShowObject::SaveThumbnailToStream(IKVFStream* Stream) {
  try {
    // The chunk is written even without a thumbnail. It is then empty, and the loader recognises
    // this by its length of 0.
    Stream->BeginSubChunk(0);
    {
      auto endChunk = Finally([&] { Stream->EndSubChunk(); });
      if (ThumbnailHelper) ThumbnailHelper->SaveToStream(Stream);
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TSoundSlideShowObject::LoadThumbnailFromToStream(IKVFStream* Stream) {
  try {
    const int32_t length = Stream->BeginReadSubChunk();
    bool ok = true;
    {
      // The rest of the chunk is skipped even when it is not read or the reading fails, so the
      // stream stands behind it for the next reader. Data older than 0x500 is passed over and
      // still counts as success.
      auto skipChunk = Finally([&] { Stream->SkipSubChunk(); });
      if (length > 0 && Stream->GetFileFormatVersion() >= 0x500) ok = GetThumbnailHelper()->LoadFromStream(Stream);
    }
    return ok;
  } catch (const Exception&) {
    return false;
  }
}

void TSoundSlideShowObject::SlideShowTimeChanged(int32_t Time) {
  if (FSound) {
    Ref<ISoundListLock> lock = LockLists();
    // Show time is turned into a position in the file: for an object starting at 10000 with a
    // start position of 2000, show time 12500 gives 4500.
    FSound->SetTime(Time + FStartPos - FStartTime);
  }
}

TSlideShowObjectInfoResult TSoundSlideShowObject::QueryInformation(TSlideShowObjectInfo InfoType, void* Res,
                                                                   int32_t ResSize, int32_t* BufferSizeNeeded) {
  const TSlideShowObjectInfoResult r = TPlayableSlideShowObject::QueryInformation(InfoType, Res, ResSize, BufferSizeNeeded);
  // The base class has accepted the buffer by now, so the changes below rely on its size check.
  if (r != soirOK) return r;
  if (InfoType == soiModifiers && HasSound()) {
    uint16_t flags;
    // Copied byte by byte because Res is an untyped buffer that need not be aligned for a 16-bit
    // value.
    std::memcpy(&flags, Res, 2);
    flags |= 0x20;
    std::memcpy(Res, &flags, 2);
  } else if (InfoType == soiObjectType) {
    *static_cast<uint8_t*>(Res) = 4;
  }
  return r;
}

Ref<IGUIDList> TSoundSlideShowObject::QueryTasks() {
  Ref<IGUIDList> list = TPlayableSlideShowObject::QueryTasks();
  list->Add("{19D0C8F0-B0F5-4937-8F05-0DD037D77A0A}"_guid);
  list->Add("{3CC50157-115A-471E-9FA9-117E08C4F812}"_guid);
  return list;
}

bool TSoundSlideShowObject::QueryTaskInfo(const Guid&, TTaskInformation InfoID, TTaskInfoBuffer* Info) {
  // The size given by the caller is checked before the GUID is written, as a smaller buffer would
  // be overrun.
  if (!Info || InfoID != tiDefaultTask || Info->Size < static_cast<int32_t>(sizeof(TTaskInfoGuid))) return false;
  static_cast<TTaskInfoGuid*>(Info)->Value = "{19D0C8F0-B0F5-4937-8F05-0DD037D77A0A}"_guid;
  return true;
}

int32_t TSoundSlideShowObject::QueryTaskProperties(const Guid& ATask, Ref<IBaseMultiPropEditorSrcList>& SrcList) {
  // A list passed in is extended, a missing one is created. The sound settings are appended before
  // the base class adds its own properties.
  if (!SrcList) SrcList = NewMultiPropEditorSrcList();
  if (ATask == "{19D0C8F0-B0F5-4937-8F05-0DD037D77A0A}"_guid || ATask == "{9ABF9E5C-A6CE-4B21-A451-D12F54C4C89D}"_guid)
    AppendTaskProperty(SrcList, SoundSettingsProperty().get());
  return TPlayableSlideShowObject::QueryTaskProperties(ATask, SrcList);
}

// ---- initialisation and play ----

void TSoundSlideShowObject::AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) {
  TPlayableSlideShowObject::AddInitializationStages(Player, Level);
  if (!(Level == 0 || (Level == -3 && FInitializationList->Level() < 0))) return;
  // The default estimate, used without a benchmark and also handed to the benchmark as its
  // fallback. With a benchmark the estimate depends on the file size, as measured by Initialize.
  int64_t estimate = 200;
  if (TBenchmark* bench = Player ? Player->GetBenchmark() : nullptr)
    estimate = bench->GetDuration(
        kOpenSound, Owned<TBenchmarkValue>(New<TFileSizeBenchmarkValue>(GetFileSizeWithSearchPaths(FSoundFilename, this))),
        200);
  FInitializationList->Add(New<TSlideShowObjectInitialization>(0, static_cast<int32_t>(estimate), 0));
}

bool TSoundSlideShowObject::Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) {
  const bool base = TPlayableSlideShowObject::Initialize(Dst, Player, ID);
  // For ID 0 the sound alone decides the result; other stages belong to the base class.
  if (ID != 0) return base;
  // Must be set before OpenSound, which would otherwise take a system from the factory. A player
  // without a sound system leaves the earlier one in place.
  if (Player && Player->GetSoundSystem()) FSoundSystem = Player->GetSoundSystem();
  if (FSound) return true;
  Owned<TStopWatch> watch(New<TStopWatch>());
  const bool ok = OpenSound();
  // Only a real opening is measured. A run without a sound system also reports success but would
  // add a meaningless time.
  if (ok && FSound && Player && Player->GetBenchmark()) {
    Owned<TFileSizeBenchmarkValue> value(New<TFileSizeBenchmarkValue>(GetFileSizeWithSearchPaths(FSoundFilename, this)));
    value->SetDuration(watch->Time());
    Player->GetBenchmark()->AddBenchmarkValue(kOpenSound, Owned<TBenchmarkValue>(value.Release()));
  }
  return ok;
}

int32_t TSoundSlideShowObject::Play(IBaseSlideShowPlayer* Player, bool Last) {
  int32_t result = TPlayableSlideShowObject::Play(Player, Last);
  if (FSound && Player) {
    // Time since the object's start. The phases below are chosen from it on each call, together
    // with the flags left by earlier calls, so a show can also be entered in the middle. The
    // result is a waiting time, or -1 once the object has ended.
    const int32_t t = Player->GetSlideShowTime() - FStartTime;
    const int32_t D = GetDuration();
    const int32_t F = MusicFadeDuration();
    const int32_t FO = FSoundFadeOutDuration;
    const bool fadeOutMode = !FUseSoundLength && FSoundEnd == seFadeOut;
    const int32_t lessFO = FSoundEnd == seFadeOut ? FO : 0;
    bool playing;
    {
      Ref<ISoundListLock> lock = LockLists();
      // Lifts the lock-out set by OpenSound. The playing state is read under the same lock, so
      // that it fits the list at that moment.
      FSound->SetEnabled(true);
      playing = FSound->Playing();
    }
    if (FFadeOutBackgroundMusic) {
      int32_t fadeDuration = 0;
      // Started or resumed after the fade's own time the music goes down at once, before the
      // sound starts, as when the show played to this point.
      if (t < D - F && OldBackgroundMusicVolume_ == -1 &&
          StartBackgroundMusicFadeDown(Player, this, FStartTime, FSoundList, FBackgroundMusicFader, false, fadeDuration,
                                       OldBackgroundMusicVolume_)) {
        return fadeDuration;
      } else if (t < F && OldBackgroundMusicVolume_ == -1) {
        // No music to turn down: the sound waits for its time all the same.
      } else if (t >= D - F && OldBackgroundMusicVolume_ >= 0) {
        StartBackgroundMusicFadeUp(Player, this, FStartTime, D, FSoundList, FBackgroundMusicFader, false, fadeDuration,
                                   OldBackgroundMusicVolume_);
        return fadeDuration;
      } else if (t < F || OldBackgroundMusicVolume_ == -2) {
        // Here the sound has nothing to do: the music is still going down, or the stored volume
        // has been replaced by -2. The object just waits for its end.
        if (t >= D) {
          FStatus = psEnded;
          result = -1;
        }
      } else {
        // End of the sound at full volume. With D 10000, F 1000 and FO 3000 the music goes down
        // until 1000, the sound plays until E = 6000, fades out until 9000, and then the music
        // comes back until 10000.
        const int32_t E = D - F - (fadeOutMode ? FO : 0);
        // SoundStarted keeps a sound that has run out before E from starting a second time.
        if (t < E && !playing && !SoundStarted) {
          FreeBackgroundMusicFader();
          SoundStarted = true;
          const bool fadeoutSounds = FadeoutSounds();
          Ref<ISoundListLock> lock = LockLists();
          if (fadeoutSounds) FSound->SetVolume(FVolume);
          // The sound's own time begins after the music fade: at t 1200 with F 1000 and a start
          // position of 500 it starts at 700. Joining late therefore skips the part that would
          // already have been heard.
          FSound->SetTime(t - F + FStartPos);
          FSound->StartSound();
          return E - F;
        } else if (t < E) {
          // Time left until the sound should fade or stop: in the example above, t 2000 gives
          // 10000 - 1000 - 2000 - 3000 = 4000, which is E - t.
          result = D - F - t - lessFO;
        } else if (fadeOutMode && t < E + FO) {
          if (!FSoundFader) {
            FadeTo(Player, 0, FO);
            result = FO;
          }
        } else if (playing) {
          Ref<ISoundListLock> lock = LockLists();
          FSound->StopSound();
        }
      }
    } else {
      // Without a music fade the sound starts with the object. With D 8000 and a fade-out of 3000
      // it plays at full volume until 5000; in the other modes it plays until D.
      const int32_t E = D - (fadeOutMode ? FO : 0);
      if (!playing && t < E && !SoundStarted) {
        Ref<ISoundListLock> lock = LockLists();
        FSound->SetTime(t + FStartPos);
        FSound->SetVolume(FVolume);
        FSound->StartSound();
        SoundStarted = true;
        result = E - lessFO;
      } else if (t < E) {
        result = E - t - lessFO;
      } else if (!fadeOutMode) {
        // The end is reached without a fade-out, so the sound is cut off and the object reports
        // that it has ended.
        Ref<ISoundListLock> lock = LockLists();
        FSound->StopSound();
        FStatus = psEnded;
        result = -1;
      } else if (!FSoundFader || !FadeOutStarted) {
        // The flag marks the fade at the end. FSoundFader alone is not enough, because a fade
        // action may have set it earlier, and that must not suppress the final fade.
        FadeOutStarted = true;
        FadeTo(Player, 0, FO);
        result = FO;
      }
    }
  }
  // If the object ends while the music's old volume is still noted, the volume is put back
  // directly, so the music does not stay turned down.
  if (FStatus == psEnded && OldBackgroundMusicVolume_ >= 0 && FListSystem) {
    Ref<ISoundListLock> lock = FListSystem->LockSoundList();
    lock->Music()->SetMasterVolume(OldBackgroundMusicVolume_);
    lock->UnLock();
  }
  return result;
}

void TSoundSlideShowObject::DeInit() {
  TPlayableSlideShowObject::DeInit();
  // Clears the play flags and takes back the lengthened duration, so the next run starts from the
  // user's setting. The faders are freed before the sound they act on.
  SoundStarted = false;
  FadeOutStarted = false;
  RestoreDuration();
  FreeSoundFader();
  FreeBackgroundMusicFader();
  CloseSound();
}

void TSoundSlideShowObject::DeInitPlayer() {
  TPlayableSlideShowObject::DeInitPlayer();
  // The system outlives DeInit and is released only here, when the player itself goes.
  FSoundSystem = nullptr;
}

// ---- the record ----

bool TSoundSlideShowObject::SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TPlayableSlideShowObject::SaveToKVFStream(KVF, Header)) return false;
  try {
    KVF.BeginSubChunk(0);
    {
      auto endRecord = Finally([&] { KVF.EndSubChunk(); });
      // The order of these values is the stored format; ReadSoundRecord must read them in the same
      // order.
      KVF.WriteString(FSoundFilename);
      KVF.WriteInteger(FSoundDuration);
      KVF.WriteByte(FUseSoundLength ? 1 : 0);
      KVF.WriteByte(FFadeOutBackgroundMusic ? 1 : 0);
      KVF.WriteInteger(FVolume);
      KVF.WriteByte(static_cast<uint8_t>(FSoundEnd));
      KVF.WriteInteger(FSoundFadeOutDuration);
      KVF.WriteInteger(FStartPos);
      KVF.BeginSubChunk(0);
      // Declared after endRecord and therefore run before it, which closes the inner chunk before
      // the outer one. Without a volume track the inner chunk stays empty.
      auto endVolumes = Finally([&] { KVF.EndSubChunk(); });
      if (FVolumes) FVolumes->SaveToStream(&KVF);
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TSoundSlideShowObject::ReadSoundRecord(TKVFStreamWinTypes& KVF, bool V5) {
  FSoundFilename = KVF.ReadString();
  FSoundDuration = KVF.ReadInteger();
  FUseSoundLength = KVF.ReadByte() != 0;
  FFadeOutBackgroundMusic = KVF.ReadByte() != 0;
  FVolume = KVF.ReadInteger();
  const uint8_t end = KVF.ReadByte();
  // An unknown value falls back to seBreak instead of becoming an invalid enum value.
  FSoundEnd = end <= seContinuePlaying ? static_cast<TSoundEnd>(end) : seBreak;
  const int32_t version = KVF.GetFileFormatVersion();
  // Older V5 records are shorter: up to 0x301 they end before the fade-out duration, up to 0x303
  // before the start position and the volume track. Fields not read keep their present values.
  if (V5 && version <= 0x301) return true;
  FSoundFadeOutDuration = KVF.ReadInteger();
  if (V5 && version <= 0x303) return true;
  FStartPos = KVF.ReadInteger();
  FreeVolumes();
  int32_t subVersion = 0;
  const int32_t length = KVF.BeginReadSubChunk(subVersion);
  auto skipVolumes = Finally([&] { KVF.SkipSubChunk(); });
  if (length > 0) {
    CreateVolumes();
    // A volume track that cannot be read is dropped, and the rest of the record still counts.
    if (!FVolumes->LoadFromStream(&KVF)) FreeVolumes();
  }
  return true;
}

bool TSoundSlideShowObject::DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  // The sound record is read even if the base class failed, which keeps the stream in step; the
  // failure is still returned. In the V5 form there is no chunk around the record, so that loader
  // stops at once.
  const bool base = TPlayableSlideShowObject::DoLoadFromKVFStreamV6(KVF, Header);
  try {
    KVF.BeginReadSubChunk();
    {
      auto skipRecord = Finally([&] { KVF.SkipSubChunk(); });
      ReadSoundRecord(KVF, false);
    }
    return base;
  } catch (const Exception&) {
    return false;
  }
}

bool TSoundSlideShowObject::DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) {
  if (!TPlayableSlideShowObject::DoLoadFromKVFStreamV5(KVF)) return false;
  try {
    return ReadSoundRecord(KVF, true);
  } catch (const Exception&) {
    return false;
  }
}

// ---- the sound-settings property ----

Ref<IProperty> TSoundSlideShowObject::SoundSettingsProperty() {
  // Created on first request and then kept, so later callers get the same property.
  if (!FSoundSettingsProperty)
    FSoundSettingsProperty =
        Ref<IProperty>(New<TSlideShowObjectSoundSettingsProperty>(AsIInterface(), AsIInterface()));
  return FSoundSettingsProperty;
}

void TSoundSlideShowObject::BeforeDestruction() {
  // The property was built on this object's own interface, so it is released before the
  // destruction proper begins.
  FSoundSettingsProperty = nullptr;
  TPlayableSlideShowObject::BeforeDestruction();
}

Ref<IGUIDList> TSlideShowObjectSoundSettingsProperty::GetPropertySheets() {
  Ref<IGUIDList> list = TContainedProperty::GetPropertySheets();
  if (FPropSheet != GUID_NULL) list->Add(FPropSheet);
  return list;
}

bool TSlideShowObjectSoundSettingsProperty::Equals(IInterface* Other) {
  // Both sides are compared through their settings interface; if either lacks it they count as
  // different. The file name and the volume track are not part of the comparison.
  Ref<ISlideShowSoundSettings> a = Query<ISlideShowSoundSettings>(Controller());
  Ref<ISlideShowSoundSettings> b = Query<ISlideShowSoundSettings>(Other);
  if (!a || !b) return false;
  return a->GetStartPos() == b->GetStartPos() && a->GetSoundFadeoutDuration() == b->GetSoundFadeoutDuration() &&
         a->GetSoundEnd() == b->GetSoundEnd() && a->GetUseSoundLength() == b->GetUseSoundLength() &&
         a->GetFadeOutBackgroundMusic() == b->GetFadeOutBackgroundMusic() && a->GetVolume() == b->GetVolume();
}

bool TSlideShowObjectSoundSettingsProperty::SaveToStream(IKVFStream* Stream, TPropertyHeader&) {
  Ref<ISlideShowSoundSettings> s = Query<ISlideShowSoundSettings>(Controller());
  if (!s) return false;
  try {
    Stream->BeginSubChunk(0);
    {
      auto endChunk = Finally([&] { Stream->EndSubChunk(); });
      // LoadFromStream depends on this order. It differs from that of the object's own record, so
      // the two forms cannot be exchanged.
      Stream->WriteInteger(s->GetStartPos());
      Stream->WriteInteger(s->GetSoundFadeoutDuration());
      Stream->WriteByte(static_cast<uint8_t>(s->GetSoundEnd()));
      Stream->WriteBool(s->GetUseSoundLength());
      Stream->WriteBool(s->GetFadeOutBackgroundMusic());
      Stream->WriteInteger(s->GetVolume());
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TSlideShowObjectSoundSettingsProperty::LoadFromStream(IKVFStream* Stream, TPropertyHeader&) {
  Ref<ISlideShowSoundSettings> s = Query<ISlideShowSoundSettings>(Controller());
  if (!s) return false;
  try {
    Stream->BeginReadSubChunk();
    {
      auto skipChunk = Finally([&] { Stream->SkipSubChunk(); });
      // The values go through the controller's setters, one at a time. If the stream breaks off,
      // the settings read up to then remain applied and the result is false.
      s->SetStartPos(Stream->ReadInteger());
      s->SetSoundFadeoutDuration(Stream->ReadInteger());
      const uint8_t end = Stream->ReadByte();
      s->SetSoundEnd(end <= seContinuePlaying ? static_cast<TSoundEnd>(end) : seBreak);
      s->SetUseSoundLength(Stream->ReadBool());
      s->SetFadeOutBackgroundMusic(Stream->ReadBool());
      s->SetVolume(Stream->ReadInteger());
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// ---- component ----

void TSoundSlideShowObjectComponent::DoAssign(TSlideShowObject* Source) {
  TSoundSlideShowObject::DoAssign(Source);
  // The copy points to the same composite as its source; a plain sound object as source leaves the
  // pointer alone.
  if (auto* s = dynamic_cast<TSoundSlideShowObjectComponent*>(Source)) FComposite = s->FComposite;
}

Ref<ISlideShowObject> TSoundSlideShowObjectComponent::GetComposite() {
  return FComposite ? Ref<ISlideShowObject>(static_cast<ISlideShowObject*>(FComposite)) : nullptr;
}

// ---- the fade action ----

TClassList TFadeSoundAction::SupportedEvents() {
  TClassList list = TSlideShowObjectEventAction::SupportedEvents();
  list.push_back(&TSlideShowObjectEvent::StaticClass());
  return list;
}

void TFadeSoundAction::Execute(IBaseSlideShowPlayer* Player, TSlideShowObject* Obj, TSlideShowObjectEvent*) {
  auto* p = dynamic_cast<TFadeSoundProperties*>(FProperties);
  if (!p || !Player) return;
  // Fading the current sound concerns the object itself and is skipped when it answers no ISound.
  // Sound, music or both together are faded by the player, whatever the object is.
  // sfmSoundListChild has no effect here.
  switch (p->FadeMode) {
    case sfmCurrentSound:
      if (Obj)
        if (Ref<ISound> sound = Query<ISound>(static_cast<ISlideShowObject*>(Obj)))
          sound->FadeTo(Player, p->TargetVolume, p->Duration);
      break;
    case sfmSound:
      Player->FadeSoundTo(p->TargetVolume, p->Duration);
      break;
    case sfmMusic:
      Player->FadeMusicTo(p->TargetVolume, p->Duration);
      break;
    case sfmBoth:
      Player->FadeSoundAndMusicTo(p->TargetVolume, p->Duration);
      break;
    case sfmSoundListChild:
      break;
  }
}

// ---- registration ----

namespace {
void InitSound() {
  ClassRegistry::RegisterClass(TFadeSoundProperties::StaticClass());
  ClassRegistry::RegisterClass(TSoundSlideShowObjectComponent::StaticClass());
  // Without a plugin manager only the two plain classes are registered.
  if (TPlugins* p = Plugins()) {
    p->RegisterPluginAndClass(TSoundSlideShowObject::StaticClass());
    p->RegisterPluginAndClass(TFadeSoundAction::StaticClass());
  }
}
void FinalSound() {
  // Undone in the reverse order of InitSound, with the plugins before the classes registered ahead
  // of them.
  if (TPlugins* p = Plugins()) {
    p->UnregisterPlugin(TFadeSoundAction::StaticClass());
    p->UnregisterPlugin(TSoundSlideShowObject::StaticClass());
  }
  ClassRegistry::UnRegisterClass(TSoundSlideShowObjectComponent::StaticClass());
  ClassRegistry::UnRegisterClass(TFadeSoundProperties::StaticClass());
}
}  // namespace

Unit SoundSlideShowObjectUnit{"SoundSlideShowObject", InitSound, FinalSound};

Ref<IBitmap32> TSoundSlideShowObject::Thumbnail32Int(int32_t PreferedWidth, int32_t PreferedHeight) {
  // The drawn bitmap is only an intermediate: Owned frees it once the interface version has been
  // made. Without a waveform the result is nil.
  Owned<TBitmap32> wave(Thumbnail32(PreferedWidth, PreferedHeight));
  return wave ? Bitmap32ToIBitmap32(wave.get()) : nullptr;
}

uint32_t TSoundSlideShowObject::GetThumbnailAge() { return ThumbnailHelper ? ThumbnailHelper->GetThumbnailAge() : 0; }

}  // namespace qb
