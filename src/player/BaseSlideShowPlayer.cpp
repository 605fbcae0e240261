#include "player/BaseSlideShowPlayer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/Clock.h"
#include "bitmap/Bitmap32.h"
#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "core/ScopeGuard.h"
#include "core/TextCodec.h"
#include "document/PlayableSlideShowObject.h"
#include "media/sound/MusicPlayList.h"
#include "platform/FilePaths.h"
#include "platform/Fonts.h"
#include "streams/files/FileSystemTools.h"
#include "media/sound/Sounds.h"
#include "bitmap/Blend.h"
#include "bitmap/MultiThreadedBlender.h"
#include "bitmap/Resamplers.h"
#include "bitmap/WorkerPool.h"
#include "player/HighPriorityEvents.h"
#include "player/SlideShowPreparation.h"
#include "playerapi/StopWatch.h"

namespace qb {

namespace {
// The processor speed factor of the CPU benchmark (kept; nothing reads it).
double gProcessorSpeedFactor = 0;
}  // namespace

TBaseSlideShowPlayer::TBaseSlideShowPlayer() {
  OwnerThread = std::this_thread::get_id();
  FOnPlayerPauseChanged = NewChangeNotifier();
  FSlideShowTimes = New<TTimeList>();
  FBenchmark = New<TBenchmark>();
  FInitializingSlideShowObjects = New<TInitializingSlideShowObjectList>();
  FActiveSlideShowObjects = New<TSlideShowObjectList>(nullptr, false);
  FEventQueue = New<TSlideShowObjectEventList>(true);
  SlideShowObjectInvalidatedRects = New<TRectList>();
}

void TBaseSlideShowPlayer::AfterConstruction() {
  // The settings object is of the class the (possibly derived) player names.
  FPlayerProperties = static_cast<TSlideShowPlayerProperties*>(PlayerPropertiesClass().Create());
  RunCPUBenchmark();
  TInterfacedPlugin::AfterConstruction();
}

TBaseSlideShowPlayer::~TBaseSlideShowPlayer() {
  DeInitSlideShow();
  if (FInitialization) FreeAndNil(FInitialization);
  for (TThreadedInitialization* retired : FRetiredInitializations) retired->Free();
  FRetiredInitializations.clear();
  SlideShowObjectInvalidatedRects->Free();
  ClearHighPriorityEvents();
  FInitializingSlideShowObjects->Free();
  FActiveSlideShowObjects->Free();
  FEventQueue->Free();
  if (OwnsSlideShow && FSlideShow) FSlideShow->Free();
  FSlideShow = nullptr;
  FBenchmark->Free();
  if (FPlayerProperties) FPlayerProperties->Free();
  FSlideShowTimes->Free();
  if (FSlideShowUnExpanded) FSlideShowUnExpanded->Free();
  RemovePrivateFonts();
}

void TBaseSlideShowPlayer::RemovePrivateFonts() {
  for (const std::string& f : Fonts) platform::RemovePrivateFontFile(f);
  Fonts.clear();
}

void TBaseSlideShowPlayer::InstallPrivateFonts() {
  RemovePrivateFonts();
  if (!FSlideShow || FSlideShow->GetFilename().empty()) return;
  const std::string dir = platform::ExtractFilePath(FSlideShow->GetFilename()) + "Fonts/";
  Owned<TStringList> files = ScanDirFiles(dir, "*.*", true);
  if (!files) return;
  for (int32_t i = 0; i < files->Count(); ++i) {
    const std::string& f = files->Get(i);
    // A file that holds no font is refused by the list and not remembered.
    if (platform::AddPrivateFontFile(f)) Fonts.push_back(f);
  }
}

void TBaseSlideShowPlayer::RunCPUBenchmark() {
  Owned<TSlideShowPlayerStopWatch> watch(New<TSlideShowPlayerStopWatch>(this));
  volatile double r = 0;
  for (int32_t i = 1; i <= 1000000; ++i) {
    const double x = i;
    const double y = x * (x / i);
    float z = static_cast<float>(y - x);
    z = (z + z * 7) / 2378;
    r = y * z;
  }
  (void)r;
  int64_t duration = watch->Stop();
  // The show clock does not run during construction: a zero reading counts as 1 ms.
  if (duration == 0) duration = 1;
  Owned<TBenchmarkValue> value(New<TIntegerBenchmarkValue>(1000000));
  value->SetDuration(duration);
  FBenchmark->AddBenchmarkValue("CPU", std::move(value));
  gProcessorSpeedFactor = static_cast<double>(duration) / 160.0;
}

void TBaseSlideShowPlayer::SetSlideShow(TSlideShow* ASlideShow, bool Clone) {
  // A show that is let go while it plays ends first: its preparation stops with it.
  DeInitSlideShow();
  if (OwnsSlideShow && FSlideShow) FSlideShow->Free();
  FSlideShow = nullptr;
  OwnsSlideShow = false;
  FreeAndNil(FSlideShowUnExpanded);
  if (Clone && ASlideShow) {
    FSlideShow = New<TSlideShow>();
    FSlideShow->Assign(*ASlideShow);
    OwnsSlideShow = true;
  } else {
    FSlideShow = ASlideShow;
  }
  if (!FSlideShow) return;
  if (TPropertiesListItem* item = FSlideShow->PluginProperties().FindItemByClass(&PlayerPropertiesClass()))
    SetPlayerProperties(item->Properties);
  if (KeepUnexpandedClone()) {
    FSlideShowUnExpanded = FSlideShow->Clone();
    FSlideShowUnExpanded->CopyGUIDs(*FSlideShow);
  }
}

void TBaseSlideShowPlayer::SetPlayerProperties(TProperties* Value) {
  if (!Value || !Value->InheritsFrom(PlayerPropertiesClass())) return;
  auto* copy = static_cast<TSlideShowPlayerProperties*>(PlayerPropertiesClass().Create());
  copy->Assign(Value);
  if (FPlayerProperties) FPlayerProperties->Free();
  FPlayerProperties = copy;
}

void TBaseSlideShowPlayer::SetPaused(bool Value) {
  if (Value == FPaused) return;
  if (Value)
    SlideShowPause();
  else
    SlideShowUnPause();
}

void TBaseSlideShowPlayer::SlideShowPause() {
  if (!FPaused) DoPause(false);
}

void TBaseSlideShowPlayer::SlideShowUnPause() {
  if (FPaused) DoUnpause(false);
}

void TBaseSlideShowPlayer::DoPause(bool Force) {
  if (FPaused && !Force) return;
  FPaused = true;
  StopSlideShowClock();
  PauseSoundLists(true);
  FOnPlayerPauseChanged->Notify(static_cast<IInterface*>(nullptr), AsIInterface());
}

void TBaseSlideShowPlayer::DoUnpause(bool Step) {
  if (!FPaused) return;
  PauseSoundLists(false);
  Playstep = Step;
  ContinueSlideShowClock();
  FPaused = Step;  // a single step counts as paused
  FOnPlayerPauseChanged->Notify(static_cast<IInterface*>(nullptr), AsIInterface());
}

void TBaseSlideShowPlayer::EndPlayStep() {
  Playstep = false;
  DoPause(true);
}

int32_t TBaseSlideShowPlayer::GetInitializationThreadCount() {
  // Half the processors the process may run on (its affinity, not the machine's count): a player
  // limited to two of eight cores ran four workers there, each decoding a photograph beside the
  // frames, and the picture due first was prepared last.
  return ProcessorCount() / 2;
}

int32_t TBaseSlideShowPlayer::GetMusicTime() {
  if (FSlideShow)
    if (auto* music = dynamic_cast<TMusicProperties*>(FSlideShow->BackgroundMusic()))
      if (music->Synchronize) return GetSlideShowTime();
  return GetMusicClockTime();
}

void TBaseSlideShowPlayer::InitSlideShow(int32_t StartTime, IPath* StartAtPath) {
  if (FFrameStatistics.InvalidatedRects) FFrameStatistics.InvalidatedRects->Free();
  FFrameStatistics.InvalidatedRects = New<TRectList>();
  FFrameStatistics.NextFrameStartTime = 0;
  FStillFrameRateReduction = true;
  InitSoundSystem();
  if (SlideShowInitialized) return;
  SlideShowInitialized = true;
  ActiveObjectListChanged = false;
  FInitialization = New<TThreadedInitialization>(std::max(GetInitializationThreadCount(), 1));
  // The first frame restores the whole background.
  SlideShowObjectInvalidatedRects->Clear();
  if (TBitmap32* paint = GetPaintBuffer()) SlideShowObjectInvalidatedRects->Add(paint->BoundsRect());
  StopSlideShowClock();
  StopMusicClock();
  if (FSlideShow)
    if (auto* settings = dynamic_cast<TSlideShowProperties*>(FSlideShow->Properties()))
      if (settings->GetPlayRandomOrder()) FSlideShow->Shuffle();
  FInitializingSlideShowObjects->Clear();
  FActiveSlideShowObjects->Clear();
  ClearHighPriorityEvents();

  if (FSlideShow) {
    InstallPrivateFonts();
    FSlideShowLength = FSlideShow->GetDocumentLength();
    AddMusicFadeOutObject();
    BuildMusicTimeLine();
    FOriginalExpandedSlideShowObjects = FSlideShow->Objects();
    if (!FSlideShow->FExpanded) {
      ExpandSlideShow();
      FSlideShow->FExpanded = true;
      // A single-frame player initialises everything when it is due, not ahead.
      if (Query<ISingleFrameSlideShowPlayer>(AsIInterface())) {
        FPlayerProperties->StartWithoutPreloading = true;
        FPlayerProperties->PreloadTime = 0;
        FPlayerProperties->AsyncPreloadTime = 0;
      }
    }
    PrepareObjects();
  }
  FSlideShowTimes->BuildList(FSlideShow);
  RestoreBackground = true;

  if (StartTime == 0 && StartAtPath && FOriginalExpandedSlideShowObjects) {
    TSlideShowObject* o = FOriginalExpandedSlideShowObjects->FindSlideShowObject(StartAtPath);
    // Chapters are playable containers here but occupy no time of their own: skip them too.
    auto playsItself = [](TSlideShowObject* x) {
      return Query<IPlayable>(x->AsIInterface()) && !Query<IChapter>(x->AsIInterface());
    };
    while (o && !playsItself(o)) o = FSlideShow->GetNextSlideShowObject(o);
    if (o) StartTime = Query<IPlayable>(o->AsIInterface())->GetStartTime();
  }

  FirstLoop = true;
  SetSlideShowTime(StartTime);
  SetMusicTime(StartTime);
  UpdateObjectLists(FPlayerProperties->StartWithoutPreloading, false);
  InitializeObjects(FInitializingSlideShowObjects, -1);
  TThreadedInitialization* init = FInitialization;
  init->NotifyPlayerIdle();
  ++FInitializationWaits;
  // Written out rather than as two guards: the retired initializations can be freed only after
  // the wait is counted off, an order that guards (run in reverse) would hide.
  try {
    // Only what the first frame shows is waited for: the objects due at the start time (with
    // the dependencies queued before them). The rest of the look-ahead goes on preparing on the
    // workers while the show plays; an object that is due before its worker has finished is
    // taken over or waited for by the frame that needs it. Waiting for the whole look-ahead
    // (up to 30 s of pictures) held the first frame back for seconds.
    init->WaitForJobsDueBy(StartTime);
  } catch (...) {
    --FInitializationWaits;
    init->NotifyPlayerUnIdle();
    FreeRetiredInitializations();
    throw;
  }
  --FInitializationWaits;
  init->NotifyPlayerUnIdle();
  if (init != FInitialization) {
    // A main-thread call that ran during the wait ended the show (a close or a stop signal).
    FreeRetiredInitializations();
    return;
  }
  // The objects due at the start play from the first frame on, all of them at once: a picture
  // whose preparation the wait above covered joins the active list together with its caption
  // (prepared on the main thread before the wait), and whatever due object is not ready yet is
  // prepared or waited for here, before anything is shown. Left to the update after the first
  // frame, that frame showed nothing, and a picture that missed it came in frames after the
  // objects drawn beside it.
  ActivateObjects(true);
  SortObjectLists();
  // The first frame draws and shows all of them (and the whole background) anyway.
  ActiveObjectListChanged = false;

  FFrames = 0;
  FrameCounterHelper = 0;
  LastPerformanceCounterTime = GetClock().NowMicroseconds();
  if (StartTime != 0) NotifyObjectsTimeChanged();
  if (FStartPaused) {
    FPaused = true;
    JumpNext(true, false);
  }
  AddBackgroundMusicEvent();

  try {
    if (FSoundSystem) {
      Ref<ISoundListLock> lock = FSoundSystem->LockSoundList();
      lock->Sound()->SetMasterVolume(255);
      lock->Music()->SetMasterVolume(255);
      lock->SoundList()->SetMasterVolume(FMute ? 0 : FMasterVolume);
      lock->Music()->SetMute(FMusicMute);
      lock->Sound()->SetMute(FSoundMute);
      lock->UnLock();
    }
  } catch (...) {
    // The start volumes are a nicety: a sound system that refuses them does not stop the show.
    LogSwallowedException("TBaseSlideShowPlayer.InitSlideShow: the start volumes are not set");
  }
  FStartTime = StartTime;
}

TSlideShowObject* TBaseSlideShowPlayer::CreateWatermarkPicture(const std::string& FileName) {
  const MetaClass* cls = ClassRegistry::GetClass("TPictureSlideShowObject");
  if (!cls) cls = ClassRegistry::GetClass("TExtPicSlideShowObject");
  if (!cls || !cls->InheritsFrom(TSlideShowObject::StaticClass())) return nullptr;
  auto* picture = static_cast<TSlideShowObject*>(cls->Create());
  if (Ref<IFilename> f = Query<IFilename>(picture->AsIInterface())) f->SetFilename(FileName);
  return picture;
}

void TBaseSlideShowPlayer::ExpandSlideShow() {
  auto* watermarks = dynamic_cast<TWatermarkProperties*>(FSlideShow->WatermarkProperties());
  if (GetAllowApplyWatermarks() && watermarks && watermarks->GetEnabled()) {
    TBitmap32* paint = GetPaintBuffer();
    const int32_t w = paint ? paint->GetWidth() : 0;
    const int32_t h = paint ? paint->GetHeight() : 0;
    Ref<IInterfaceList<>> entries = watermarks->WaterMarks();
    bool first = true;
    for (int32_t i = 0; entries && i < entries->GetCount(); ++i) {
      Ref<IWatermark> entry = watermarks->GetWaterMark(i);
      if (!entry || !entry->GetEnabled()) continue;
      // Each watermark wraps the show so far; the first chapter holds the show's own objects.
      TParallelSlideShowObject* chapter = WrapIntoWatermarkChapter(FSlideShow->Objects());
      if (first) FOriginalExpandedSlideShowObjects = chapter->Collection();
      first = false;
      TSlideShowObject* picture = CreateWatermarkPicture(Utf16ToUtf8(entry->GetFileName()));
      if (!picture) continue;
      SetupWatermarkPicture(picture, entry.get(), w, h, chapter->Collection()->GetListDuration());
      chapter->Collection()->Add(picture);
      picture->SetTrack(1);
    }
  }
  FNeedsDirectX = false;
  ExpandObjects(FSlideShow->Objects(), 0, FNeedsDirectX);
}

void TBaseSlideShowPlayer::PrepareObjects() {
  if (!FSlideShow) return;
  PreInitializeObjects(FSlideShow->Objects());
  CalculateStartTimes(FSlideShow->Objects(), 0, stmSequence);
}

void TBaseSlideShowPlayer::StartSlideShow() {
  StartSlideShowClock(FStartTime);
  StartMusicClock(FStartTime);
  EnableHighPriorityEvents();
}

void TBaseSlideShowPlayer::DeInitSlideShow() {
  // The workers end first (a running preparation is cancelled) and are joined: no preparation
  // may outlive the objects it works on, which the caller frees with the show next. A worker
  // only emptied would still finish its running job, or run a postponed one again, on them.
  // Also when the show is being de-initialised already: the wait for the workers runs the main
  // thread's calls, and a call that comes back here from there returns only once the workers
  // are joined (the de-initialisation itself is left to the first call).
  const bool initialized = std::exchange(SlideShowInitialized, false);
  if (FInitialization) FInitialization->Stop();
  if (!initialized) return;
  DoUnpause(false);
  DisableHighPriorityEvents();
  StopSlideShowClock();
  StopMusicClock();
  FActiveSlideShowObjects->Clear();
  FInitializingSlideShowObjects->Clear();
  if (FSlideShow) {
    for (TSlideShowObject* o = FSlideShow->GetNextSlideShowObject(nullptr); o; o = FSlideShow->GetNextSlideShowObject(o))
      if (Ref<IPlayable> p = Query<IPlayable>(o->AsIInterface())) {
        p->DeInit();
        p->DeInitPlayer();
      }
  }
  ReleaseBackgroundMusic();
  if (FSoundSystem) {
    Ref<ISoundListLock> lock = FSoundSystem->LockSoundList();
    lock->Music()->Clear(true);
    lock->Sound()->Clear(true);
    lock->UnLock();
  }
  ClearHighPriorityEvents();
  ReleaseSoundSystem();
  FreeAndNil(FFrameStatistics.InvalidatedRects);
  if (FInitializationWaits > 0) {
    // InitSlideShow is still waiting inside it (on stopped workers, so the wait returns at
    // once); freed when that wait returns.
    FRetiredInitializations.push_back(FInitialization);
    FInitialization = nullptr;
  } else {
    FreeAndNil(FInitialization);
  }
}

void TBaseSlideShowPlayer::FreeRetiredInitializations() {
  if (FInitializationWaits > 0) return;
  for (TThreadedInitialization* retired : FRetiredInitializations) retired->Free();
  FRetiredInitializations.clear();
}

void TBaseSlideShowPlayer::NotifyObjectsTimeChanged() {
  const int32_t now = GetSlideShowTime();
  for (int32_t i = 0; i < FActiveSlideShowObjects->Count(); ++i)
    if (Ref<IPlayable> p = Query<IPlayable>(FActiveSlideShowObjects->GetSlideShowObject(i)->AsIInterface()))
      p->SlideShowTimeChanged(now);
}

void TBaseSlideShowPlayer::DoPauseOnDeviceLost() {
  FOldDeviceLostPaused = FPaused;
  OldDeviceLostPausedSet = true;
  SetPaused(true);
}

void TBaseSlideShowPlayer::InitSoundSystem() {
  Ref<IOnDemandSoundSystem> s = TryCreateInterfaceOf<IOnDemandSoundSystem>();
  FSoundSystem = s;
}

void TBaseSlideShowPlayer::SetMasterVolume(int32_t Value) {
  FMasterVolume = Value;
  if (Ref<IMasterVolume> mv = Query<IMasterVolume>(FSoundSystem))
    mv->SetMasterVolume(static_cast<float>(Value) / 255.0f);
}

Ref<IChangeNotifier> TBaseSlideShowPlayer::OnSlideShowTimeChanged() {
  if (!FOnSlideShowTimeChanged) FOnSlideShowTimeChanged = NewChangeNotifier();
  return FOnSlideShowTimeChanged;
}

void TBaseSlideShowPlayer::AddHighPriorityEvent(THighPriorityEvent* Event) {
  if (!Event) return;
  std::lock_guard<std::recursive_mutex> g(FHighPriorityLock);
  if (std::find(FHighPriorityEvents.begin(), FHighPriorityEvents.end(), Event) == FHighPriorityEvents.end())
    FHighPriorityEvents.push_back(Event);
}

void TBaseSlideShowPlayer::RemoveHighPriorityEvent(THighPriorityEvent* Event) {
  std::lock_guard<std::recursive_mutex> g(FHighPriorityLock);
  auto it = std::find(FHighPriorityEvents.begin(), FHighPriorityEvents.end(), Event);
  if (it != FHighPriorityEvents.end()) FHighPriorityEvents.erase(it);
}

void TBaseSlideShowPlayer::ClearHighPriorityEvents() {
  std::lock_guard<std::recursive_mutex> g(FHighPriorityLock);
  while (!FHighPriorityEvents.empty()) {
    THighPriorityEvent* e = FHighPriorityEvents.back();
    FHighPriorityEvents.pop_back();
    // The player's own fades go with the list; their fields must not keep the freed events.
    if (e == FSoundFader) FSoundFader = nullptr;
    if (e == FMusicFader) FMusicFader = nullptr;
    e->Free();
  }
}

int32_t TBaseSlideShowPlayer::HighPriorityEventCount() {
  std::lock_guard<std::recursive_mutex> g(FHighPriorityLock);
  return static_cast<int32_t>(FHighPriorityEvents.size());
}

namespace {

void CopyRow(const TColor32* Src, TColor32* Dst, int32_t Count) {
  if (UseSSE2.load(std::memory_order_relaxed)) SSE2CopyPixels(Src, Dst, Count);
  else std::memcpy(Dst, Src, static_cast<size_t>(Count) * sizeof(TColor32));
}

// Copies the part R of Src into the same place of Dst (both of one size), rows shared over the
// worker pool: the frame's background comes back in every frame, as much as the frame itself.
void CopyArea(TBitmap32* Dst, TBitmap32* Src, const TRect& R) {
  TRect r;
  if (!IntersectRect(r, R, Src->BoundsRect())) return;
  TMultiThreadedBlender copier;
  copier.DoBlend(Src->GetPixelPtr(r.Left, r.Top), Dst->GetPixelPtr(r.Left, r.Top), r.Width(), r.Height(),
                 Src->GetWidth(), Dst->GetWidth(), &CopyRow, nullptr, 255);
  Dst->Changed(r);
}

}  // namespace

void TBaseSlideShowPlayer::PersistenceBufferToPaintBuffer(const TRect* Rect) {
  TBitmap32* paint = GetPaintBuffer();
  TBitmap32* persistence = GetPersistenceBuffer();
  if (!paint || !persistence) return;
  paint->Lock();
  persistence->Lock();
  auto unlock = Finally([&] {
    persistence->Unlock();
    paint->Unlock();
  });
  const TRect src = Rect ? *Rect : persistence->BoundsRect();
  if (paint != persistence && paint->GetWidth() == persistence->GetWidth() &&
      paint->GetHeight() == persistence->GetHeight() && !paint->MeasuringMode() && !paint->Empty())
    CopyArea(paint, persistence, src);
  else
    BlockTransfer(paint, src.Left, src.Top, paint->BoundsRect(), persistence, src, dmOpaque);
}

void TBaseSlideShowPlayer::PaintBufferToPersistenceBuffer() {
  TBitmap32* paint = GetPaintBuffer();
  TBitmap32* persistence = GetPersistenceBuffer();
  if (!paint || !persistence) return;
  paint->Lock();
  persistence->Lock();
  auto unlock = Finally([&] {
    persistence->Unlock();
    paint->Unlock();
  });
  BlockTransfer(persistence, 0, 0, persistence->BoundsRect(), paint, paint->BoundsRect(), dmOpaque);
}

void TBaseSlideShowPlayer::InvalidateFrameRects(TFrameStatistics& FrameStatistics, TRectList* Rects) {
  if (!Rects) return;
  for (int32_t i = 0; i < Rects->Count(); ++i) InvalidateFrameRect(FrameStatistics, Rects->GetItem(i)->Rect);
}

TBaseSlideShowPlayer* CreateSlideShowPlayer(TSlideShow* ASlideShow) {
  auto* settings = ASlideShow ? dynamic_cast<TSlideShowProperties*>(ASlideShow->Properties()) : nullptr;
  const MetaClass* cls = settings ? settings->GetSlideShowPlayerClass() : nullptr;
  if (!cls || !cls->InheritsFrom(TBaseSlideShowPlayer::StaticClass())) return nullptr;
  try {
    return static_cast<TBaseSlideShowPlayer*>(cls->Create());
  } catch (const EAbstractError&) {
    return nullptr;  // an abstract player class cannot play
  }
}

std::string TBaseSlideShowPlayer::GetFilename() {
  std::vector<std::string> all = GetAllFilenames();
  return all.empty() ? std::string() : all.front();
}

}  // namespace qb
