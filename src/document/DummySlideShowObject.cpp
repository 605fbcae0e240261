/*
 * Implements two playable objects that draw nothing themselves. The placeholder fills a time span
 * and carries a title, which it offers as an editable task and stores after the playable part of
 * its stream. The music object opens the sound of a play list song during staged initialisation:
 * it first adds a stage with an estimated cost, and Initialize later runs that stage by its ID and
 * feeds the measured time back into the same benchmark that supplies the estimates.
 */
#include "document/DummySlideShowObject.h"
#include "document/MultiPropEditorSrcList.h"

#include "core/Plugins.h"
#include "core/ScopeGuard.h"
#include "core/TextCodec.h"
#include "media/sound/MusicPlayList.h"
#include "playerapi/Benchmark.h"
#include "playerapi/StopWatch.h"

namespace qb {

// ---- TDummySlideShowObject ----

TDummySlideShowObject::TDummySlideShowObject()
    : FNameProperty(New<TChapterSlideShowObjectProperty>(AsIInterface(), AsIInterface())) {}

// The name sheet was built on this object's own interface, so it is let go before the base class
// is taken down.
void TDummySlideShowObject::BeforeDestruction() {
  FNameProperty = nullptr;
  TPlayableSlideShowObject::BeforeDestruction();
}

// The default task is answered whatever Task holds. Info is only the common buffer head, so its
// Size must be checked before each cast to the larger type.
bool TDummySlideShowObject::QueryTaskInfo(const Guid& Task, TTaskInformation InfoID, TTaskInfoBuffer* Info) {
  if (!Info) return false;
  if (InfoID == tiDefaultTask) {
    if (Info->Size < static_cast<int32_t>(sizeof(TTaskInfoGuid))) return false;
    static_cast<TTaskInfoGuid*>(Info)->Value = NameTask;
    return true;
  }
  if (Task == NameTask) {
    if (InfoID != tiTaskName || Info->Size < static_cast<int32_t>(sizeof(TTaskInfoText))) return false;
    static_cast<TTaskInfoText*>(Info)->Text = Caption();
    return true;
  }
  return false;
}

// "A\r\nB" becomes "A B", while "A\nB" stays as it is. The length check keeps a "\r" at the very
// end from reading past the text.
void TDummySlideShowObject::SetText(const std::string& Value) {
  std::string text;
  text.reserve(Value.size());
  for (std::size_t i = 0; i < Value.size(); ++i) {
    if (Value[i] == '\r' && i + 1 < Value.size() && Value[i + 1] == '\n') {
      text += ' ';
      ++i;
    } else {
      text += Value[i];
    }
  }
  FText = std::move(text);
}

TSlideShowObjectProperties TDummySlideShowObject::GetProperties() {
  return TPlayableSlideShowObject::GetProperties() | (1u << sopChapter);
}

std::string TDummySlideShowObject::ObjectCaption() {
  return FText.empty() ? TPlayableSlideShowObject::ObjectCaption() : FText;
}

void TDummySlideShowObject::AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) {
  TPlayableSlideShowObject::AddInitializationStages(Player, Level);
  if (Level == 1 || (Level == -3 && FInitializationList->Level() <= 0))
    FInitializationList->Add(New<TSlideShowObjectInitialization>(1, 0, 1));
}

// Stage 1 has no work of its own, so it succeeds whatever the base answers; other stages keep the
// base result.
bool TDummySlideShowObject::Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) {
  const bool result = TPlayableSlideShowObject::Initialize(Dst, Player, ID);
  return ID == 1 ? true : result;
}

// With a duration of 5000 and a start at 2000, a show time of 3000 gives 4000 and one of 8000
// gives -1000. Without a player the time counts as 0.
int32_t TDummySlideShowObject::Play(IBaseSlideShowPlayer* Player, bool Last) {
  TPlayableSlideShowObject::Play(Player, Last);
  const int32_t now = Player ? Player->GetSlideShowTime() : 0;
  return GetDuration() + FStartTime - now;
}

// A source of another class passes on only its playable part; the title here stays.
void TDummySlideShowObject::DoAssign(TSlideShowObject* Source) {
  TPlayableSlideShowObject::DoAssign(Source);
  if (auto* s = dynamic_cast<TDummySlideShowObject*>(Source)) FText = s->FText;
}

Ref<IGUIDList> TDummySlideShowObject::QueryTasks() {
  Ref<IGUIDList> list = TPlayableSlideShowObject::QueryTasks();
  list->Add(NameTask);
  return list;
}

int32_t TDummySlideShowObject::QueryTaskProperties(const Guid& ATask, Ref<IBaseMultiPropEditorSrcList>& SrcList) {
  TPlayableSlideShowObject::QueryTaskProperties(ATask, SrcList);
  if (ATask == NameTask || ATask == "{9ABF9E5C-A6CE-4B21-A451-D12F54C4C89D}"_guid) AppendTaskProperty(SrcList, FNameProperty.get());
  return 0;
}

bool TDummySlideShowObject::SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TPlayableSlideShowObject::SaveToKVFStream(KVF, Header)) return false;
  return SaveTextSubChunk(KVF, FText);
}

// The playable part must be read first, as it was written first; if it fails, the title is not
// touched.
bool TDummySlideShowObject::DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TPlayableSlideShowObject::DoLoadFromKVFStreamV6(KVF, Header)) return false;
  return LoadTextSubChunk(KVF, FText);
}

bool TDummySlideShowObject::DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) {
  const bool ok = TPlayableSlideShowObject::DoLoadFromKVFStreamV5(KVF);
  // Streams up to 0x304 have no title sub-chunk, so nothing more may be read from them.
  if (KVF.GetFileFormatVersion() <= 0x304) return ok;
  try {
    KVF.BeginReadSubChunk();
    {
      auto skipChunk = Finally([&] { KVF.SkipSubChunk(); });
      // A failed playable part leaves the title unread: the sub-chunk is only skipped.
      if (ok) FText = KVF.ReadString();
    }
    return ok;
  } catch (const Exception&) {
    return false;
  }
}

// ---- TBackgroundMusicSlideShowObject ----

std::string TBackgroundMusicSlideShowObject::ResolvedFilename() {
  if (!FPlayListItem) return {};
  const std::string stored = FPlayListItem->Filename();
  // Without an owning show, or when the show finds no file, the stored name is used as it stands.
  TSlideShow* show = FindOwnerSlideShow();
  const std::string resolved = show ? show->RelFilename(stored) : std::string();
  return resolved.empty() ? stored : resolved;
}

void TBackgroundMusicSlideShowObject::AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) {
  TPlayableSlideShowObject::AddInitializationStages(Player, Level);
  if (!(Level == 0 || (Level == -3 && FInitializationList->Level() < 0))) return;
  int64_t estimate = 200;
  // The estimate is looked up by the file's size, so it has to use the same resolved name as the
  // measurement in Initialize.
  if (TBenchmark* bench = Player ? Player->GetBenchmark() : nullptr)
    estimate = bench->GetDuration(kOpenSoundBenchmark,
                                  Owned<TBenchmarkValue>(New<TFileSizeBenchmarkValue>(ResolvedFilename())), 200);
  FInitializationList->Add(New<TSlideShowObjectInitialization>(0, static_cast<int32_t>(estimate), 0));
}

bool TBackgroundMusicSlideShowObject::Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) {
  const bool result = TPlayableSlideShowObject::Initialize(Dst, Player, ID);
  if (ID != 0) return result;
  if (!FPlayListItem) return false;
  // A sound object that already exists is kept and not opened again, even if it is not
  // initialised.
  if (!FPlayListItem->SoundObject) {
    const std::string file = ResolvedFilename();
    // Built before the watch so that preparing it does not count towards the opening time.
    Owned<TFileSizeBenchmarkValue> value(New<TFileSizeBenchmarkValue>(file));
    Owned<TStopWatch> watch(New<TStopWatch>());
    FPlayListItem->CreateSoundObject(file, true, Player ? Player->GetSoundSystem() : nullptr);
    value->SetDuration(watch->Time());
    // The measurement is handed over only if the player has a benchmark; otherwise it is freed at
    // the end of this block.
    if (TBenchmark* bench = Player ? Player->GetBenchmark() : nullptr)
      bench->AddBenchmarkValue(kOpenSoundBenchmark, Owned<TBenchmarkValue>(value.Release()));
  }
  // The answer for stage 0 depends on the sound alone; the base result is not used.
  return Initialized();
}

bool TBackgroundMusicSlideShowObject::Initialized() {
  return FPlayListItem && FPlayListItem->SoundObject && FPlayListItem->SoundObject->Initialized();
}

// ---- registration ----

namespace {
// Does nothing when there is no plug-in manager, as does the removal below.
void InitDummy() {
  if (TPlugins* p = Plugins()) p->RegisterPluginAndClass(TDummySlideShowObject::StaticClass());
}
void FinalDummy() {
  if (TPlugins* p = Plugins()) p->UnregisterPlugin(TDummySlideShowObject::StaticClass());
}
}  // namespace

Unit DummySlideShowObjectUnit{"DummySlideShowObject", InitDummy, FinalDummy};

}  // namespace qb
