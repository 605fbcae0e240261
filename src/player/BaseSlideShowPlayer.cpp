#include "player/BaseSlideShowPlayer.h"

#include <algorithm>

#include "core/InterfaceFactory.h"
#include "media/sound/MusicPlayList.h"
#include "player/api/StopWatch.h"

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
  FInitializingSlideShowObjects = New<TSlideShowObjectList>(nullptr, false);
  FActiveSlideShowObjects = New<TSlideShowObjectList>(nullptr, false);
}

void TBaseSlideShowPlayer::AfterConstruction() {
  // The settings object is of the class the (possibly derived) player names.
  FPlayerProperties = static_cast<TSlideShowPlayerProperties*>(PlayerPropertiesClass().Create());
  RunCPUBenchmark();
  TInterfacedPlugin::AfterConstruction();
}

TBaseSlideShowPlayer::~TBaseSlideShowPlayer() {
  ClearHighPriorityEvents();
  FInitializingSlideShowObjects->Free();
  FActiveSlideShowObjects->Free();
  if (OwnsSlideShow && FSlideShow) FSlideShow->Free();
  FSlideShow = nullptr;
  FBenchmark->Free();
  if (FPlayerProperties) FPlayerProperties->Free();
  FSlideShowTimes->Free();
  if (FSlideShowUnExpanded) FSlideShowUnExpanded->Free();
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
  FOnPlayerPauseChanged->Notify(static_cast<IInterface*>(nullptr), AsIInterface());
}

void TBaseSlideShowPlayer::DoUnpause(bool Step) {
  if (!FPaused) return;
  Playstep = Step;
  FPaused = Step;  // a single step counts as paused
  FOnPlayerPauseChanged->Notify(static_cast<IInterface*>(nullptr), AsIInterface());
}

void TBaseSlideShowPlayer::EndPlayStep() {
  Playstep = false;
  DoPause(true);
}

int32_t TBaseSlideShowPlayer::GetInitializationThreadCount() {
  return static_cast<int32_t>(std::thread::hardware_concurrency() / 2);
}

int32_t TBaseSlideShowPlayer::GetMusicTime() {
  if (FSlideShow)
    if (auto* music = dynamic_cast<TMusicProperties*>(
            FSlideShow->PluginProperties().GetProperties(&TMusicProperties::StaticClass())))
      if (music->Synchronize) return GetSlideShowTime();
  return GetMusicClockTime();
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

// The fades run as high-priority events; they come with the music schedule.
void TBaseSlideShowPlayer::FadeSoundTo(int32_t, int32_t) {}
void TBaseSlideShowPlayer::FadeMusicTo(int32_t, int32_t) {}
void TBaseSlideShowPlayer::FadeSoundAndMusicTo(int32_t, int32_t) {}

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
    e->Free();
  }
}

int32_t TBaseSlideShowPlayer::HighPriorityEventCount() {
  std::lock_guard<std::recursive_mutex> g(FHighPriorityLock);
  return static_cast<int32_t>(FHighPriorityEvents.size());
}

std::string TBaseSlideShowPlayer::GetFilename() {
  std::vector<std::string> all = GetAllFilenames();
  return all.empty() ? std::string() : all.front();
}

}  // namespace qb
