/*
 * Carries a timed object through preparation, play and release, works out its place in the show,
 * and stores its part of the record. Preparation runs on a stage list: BuildInitializationList
 * fills it for one level, InitializeAll or InitializeThreaded works it off through Initialize, and
 * NextInitializationLevel moves on until the level is -2; DeInit returns everything to the start.
 * Track offsets build on the preceding sibling and are cached in FOffsetTime, where -1 means not
 * computed. The readers must take the fields in the order in which they were written. The
 * functions at the end look at the state of dependencies and store single texts.
 */
#include "document/PlayableSlideShowObject.h"

#include <cmath>
#include <set>

#include "core/ScopeGuard.h"
#include "core/TextCodec.h"
#include "document/MetaData.h"
#include "platform/Threads.h"
#include "streams/settings/PropertyObjects.h"
#include "playerapi/Dependencies.h"
#include "playerapi/SynchronizedWait.h"

namespace qb {

TPlayableSlideShowObject::TPlayableSlideShowObject() = default;

TPlayableSlideShowObject::~TPlayableSlideShowObject() {
  try {
    // In a destructor the virtual call reaches this class's DeInit and no subclass override, so a
    // subclass has to release its own resources in its own destructor.
    DeInit();
  } catch (...) {
    // Destruction goes on whatever releasing raised.
  }
  // Comes after DeInit, which still walks the event list to reset its timers.
  FreeUsedEvents();
}

void TPlayableSlideShowObject::FreeUsedEvents() {
  if (FUsedEvents) FUsedEvents->Free();
  FUsedEvents = nullptr;
}

// ---- levelled initialisation ----

void TPlayableSlideShowObject::AddInitializationStages(IBaseSlideShowPlayer*, int32_t) {
  if (FInitializationList) FInitializationList->Clear();
}

bool TPlayableSlideShowObject::Initialized() {
  // Level -2 marks finished preparation. Without a list, before the first build or after DeInit,
  // the object counts as not initialised.
  return FInitializationList && FInitializationList->Level() == -2;
}

void TPlayableSlideShowObject::BuildInitializationList(IBaseSlideShowPlayer* Player, int32_t Level) {
  if (!FInitializationList) FInitializationList = New<TSlideShowObjectInitializationList>();
  // An object without stages still gets a list, because Initialized() needs one whose level is -2
  // to answer true.
  if (MaxInitializationLevel() == -1) {
    FInitializationList->SetLevel(-2);
    return;
  }
  FInitializationList->SetLevel(Level);
  AddInitializationStages(Player, Level);
}

// True means that no level is left. With a maximum of 1, level 0 becomes 1 and the answer is
// false; the next call gets 2, which is past the maximum, stores -2 and answers true. On false the
// caller has to fill the list for the new level.
bool TPlayableSlideShowObject::NextInitializationLevel() {
  if (!FInitializationList) return false;
  const int32_t max = MaxInitializationLevel();
  if (max == -1) return true;
  int32_t level = FInitializationList->Level() + 1;
  if (level > max) level = -2;
  FInitializationList->SetLevel(level);
  return level == -2;
}

bool TPlayableSlideShowObject::InitializeAll(TBitmap32* Dst, IBaseSlideShowPlayer* Player) {
  // An existing list is continued, not rebuilt, so stages already done are not run again.
  if (!FInitializationList) BuildInitializationList(Player, 0);
  bool ok = true;
  while (ok && FInitializationList->Level() != -2) {
    while (ok && FInitializationList->Count() > 0) {
      // The ID is copied out because DeleteID removes the entry it came from. The stage is removed
      // even when it failed, so a later call goes on with the one after it.
      const int32_t id = FInitializationList->First()->ID;
      ok = Initialize(Dst, Player, id);
      FInitializationList->DeleteID(id);
    }
    // A level without stages skips the inner loop and comes straight here, so empty levels do not
    // stop the run.
    if (ok && !NextInitializationLevel()) BuildInitializationList(Player, FInitializationList->Level());
  }
  return ok;
}

bool TPlayableSlideShowObject::CancelRequested(const TInitContext& Ctx) {
  // A wait of 0 only polls the event; without an event the work cannot be cancelled this way.
  return Ctx.EvtCancel && Ctx.EvtCancel->WaitFor(0);
}

// Does the work of InitializeAll in a form that can stop and resume: the stage list survives
// irPending and irCanceled, and the next call carries on from it unless DeInit came between.
// BeforeInitialization, however, runs on each call that is not cancelled at once.
TInitResult TPlayableSlideShowObject::InitializeThreaded(const TInitContext& Ctx) {
  try {
    if (CancelRequested(Ctx)) return irCanceled;
    BeforeInitialization();
    if (CancelRequested(Ctx)) return irCanceled;
    if (!FInitializationList) {
      BuildInitializationList(Ctx.Player, 0);
      if (CancelRequested(Ctx)) return irCanceled;
    }
    bool ok = true;
    while (ok && FInitializationList->Level() != -2) {
      while (ok && FInitializationList->Count() > 0) {
        const int32_t id = FInitializationList->First()->ID;
        TInitStageInfo info;
        info.ID = id;
        // Stages are deferred only if they report the idle flag, the call is not made in idle
        // time, and a player is present that is not a single-frame one. The base GetInitStageInfo
        // answers false, so by default nothing is deferred.
        if (GetInitStageInfo(id, info) && (info.Flags & InitStageFlagSet(isfIdleInit)) && !Ctx.Idle && Ctx.Player &&
            !Query<ISingleFrameSlideShowPlayer>(Ctx.Player)) {
          // An idle-only stage waits for idle time until one second before the object is due.
          const int64_t now = Ctx.Player->GetSlideShowTime();
          // Due at 10000, the stage stays pending at 8999 and runs from 9000 on. Returning before
          // DeleteID keeps it first in the list for the next call.
          if (now < static_cast<int64_t>(GetDueTime()) - 1000) return irPending;
        }
        ok = Initialize(Ctx.Dst, Ctx.Player, id);
        FInitializationList->DeleteID(id);
        // Checked after the stage has left the list, so a resumed run does not repeat it. A cancel
        // request also takes precedence over a failed stage.
        if (CancelRequested(Ctx)) return irCanceled;
      }
      if (ok && !NextInitializationLevel()) BuildInitializationList(Ctx.Player, FInitializationList->Level());
    }
    return ok ? irOK : irError;
  } catch (const EWorkAbandoned&) {
    // The worker was stopped while a stage ran (the show ends): cancelled, not failed.
    return irCanceled;
  } catch (const Exception&) {
    return irError;
  }
}

void TPlayableSlideShowObject::WaitFor() { (void)WaitForEventSynchronized(FInitializedEvent, SynchronizedWaitSliceMs); }

void TPlayableSlideShowObject::DeInit() {
  if (FInitializationList) {
    // Dropping the list makes the next preparation begin again at level 0.
    FInitializationList->Free();
    FInitializationList = nullptr;
  }
  FStatus = psNone;
  if (FUsedEvents)
    for (TSlideShowObjectEvent* e : *FUsedEvents)
      if (auto* t = dynamic_cast<TSlideShowObjectEventTimer*>(e)) t->Executed = false;
  // From here on WaitFor blocks again until the event is set anew.
  FInitializedEvent.ResetEvent();
  FInitState.exchange(0);
}

// ---- timing ----

int32_t TPlayableSlideShowObject::GetOffsetTime() {
  if (FOffsetTime != -1) return FOffsetTime;
  // Asking for the preceding object's end may compute that object's offset in turn, back to the
  // start of the track. If it starts at 0 and lasts 3000, an internal offset of 500 gives 3500
  // here.
  FOffsetTime = GetPreviousObjectTrack() + FInternalOffSetTime;
  return FOffsetTime;
}

void TPlayableSlideShowObject::SetInternalOffsetTime(int32_t Value) {
  if (Value == FInternalOffSetTime) return;
  FInternalOffSetTime = Value;
  // Drops this object's cached offset only; objects behind it on the track hold caches of their
  // own, which InvalidateOffSetTime clears.
  FOffsetTime = -1;
}

TSlideShowObject* TPlayableSlideShowObject::GetPreviousObjectInTrack(bool EnabledOnly) {
  TSlideShowObject* parent = GetParent();
  if (!parent || !Query<IChapter>(parent->AsIInterface())) return nullptr;
  TSlideShowObject* sib = GetPreviousSibling();
  if (EnabledOnly)
    while (sib && !sib->GetEnabled()) sib = sib->GetPreviousSibling();
  // Only the nearest candidate is compared and the search does not go past another track, so the
  // objects of one track must stand next to each other in the list for their offsets to chain.
  if (sib && sib->GetTrack() == GetTrack()) return sib;
  return nullptr;
}

int32_t TPlayableSlideShowObject::GetPreviousObjectTrack() {
  TSlideShowObject* prev = GetPreviousObjectInTrack(true);
  if (!prev) return 0;
  Ref<IPlayable> p = Query<IPlayable>(prev->AsIInterface());
  // A preceding object that is not playable counts as starting at 0, but its duration is still
  // added.
  const int64_t offset = p ? p->GetOffsetTime() : 0;
  return static_cast<int32_t>(offset + prev->GetDuration());
}

int64_t TStartTimeSums::EnabledDurationBefore(TSlideShowObjectList* List, int32_t At) {
  std::vector<int64_t>& sums = FSums[List];
  // Empty means not yet summed, since a finished table holds at least the leading 0. Durations
  // 2000, 3000 (disabled) and 1000 give 0, 2000, 2000, 3000, so At = 2 yields 2000. The table is
  // kept by list address, so Clear is needed once a list changes or goes away.
  if (sums.empty()) {
    sums.reserve(static_cast<std::size_t>(List->Count()) + 1);
    int64_t sum = 0;
    sums.push_back(0);
    for (int32_t i = 0; i < List->Count(); ++i) {
      TSlideShowObject* o = List->GetSlideShowObject(i);
      if (o->GetEnabled()) sum += o->GetDuration();
      sums.push_back(sum);
    }
  }
  // At is not checked here and must lie between 0 and the item count; CalcStartTimeWith checks it
  // before calling.
  return sums[static_cast<std::size_t>(At)];
}

int32_t TPlayableSlideShowObject::CalcStartTime() { return CalcStartTimeWith(nullptr); }

int32_t TPlayableSlideShowObject::CalcStartTimeWith(TStartTimeSums* Sums) {
  if (!FEnabled) return -1;
  TSlideShow* show = FindOwnerSlideShow();
  if (!show) return 0;
  TSlideShowObjectList* list = show->Objects();
  if (!list || list->Count() == 0) return 0;
  Ref<IPath> path = Path();
  // The mode says how the current list adds time: Sequential adds the enabled items before the one
  // on the path, Chapter adds that item's track offset, Collage adds nothing. An object at offset
  // 3500 in a chapter that follows 4000 of other items starts at 7500.
  enum { Sequential, Chapter, Collage } mode = Sequential;
  int64_t sum = 0;
  const int32_t levels = path ? path->Count() : 0;
  for (int32_t level = 0; level < levels; ++level) {
    if (!list) return 0;
    const int32_t at = path->GetItem(level);
    // A path that does not fit the tree gives 0, not the -1 that stands for disabled.
    if (at < 0 || at >= list->Count()) return 0;
    if (mode == Sequential && Sums) {
      sum += Sums->EnabledDurationBefore(list, at);
    } else if (mode == Sequential) {
      for (int32_t i = 0; i < at; ++i) {
        TSlideShowObject* o = list->GetSlideShowObject(i);
        if (o->GetEnabled()) sum += o->GetDuration();
      }
    } else if (mode == Chapter) {
      TSlideShowObject* o = list->GetSlideShowObject(at);
      if (o->GetEnabled())
        if (Ref<IPlayable> p = Query<IPlayable>(o->AsIInterface())) sum += p->GetOffsetTime();
    }
    // The last path entry is this object itself, so there is no list to descend into.
    if (level == levels - 1) break;
    TSlideShowObject* ancestor = list->GetSlideShowObject(at);
    if (!ancestor->GetEnabled()) return -1;
    // Once inside a collage the mode stays, so nothing nested deeper adds time and its contents
    // start with the collage.
    if (mode != Collage) {
      if (Query<IChapter>(ancestor->AsIInterface()))
        mode = Chapter;
      else if (Query<ICollage>(ancestor->AsIInterface()))
        mode = Collage;
      else
        mode = Sequential;
    }
    Ref<ICollection> c = Query<ICollection>(ancestor->AsIInterface());
    // An ancestor without a collection leaves no list, and the check at the top of the next round
    // ends with 0.
    list = c ? c->Collection() : nullptr;
  }
  return static_cast<int32_t>(sum);
}

// ---- duration ----

int32_t TPlayableSlideShowObject::GetDuration() {
  if (FDuration != -1) return FDuration;
  TSlideShow* show = FindOwnerSlideShow();
  return show ? show->GetStandardDuration() : 0;
}

void TPlayableSlideShowObject::SetDuration(int32_t Value) {
  TSlideShowObject::SetDuration(Value);
  // Storing -1 hands the object back to the show's standard duration.
  FDuration = Value;
}

void TPlayableSlideShowObject::ScaleDuration(double ScalingFactor) {
  TSlideShowObject::ScaleDuration(ScalingFactor);
  // Uses the setter so that a changed offset also drops the cached track offset. In the default
  // rounding mode halves go to the even number: 0.5 times 2501 gives 1250.
  SetInternalOffsetTime(static_cast<int32_t>(std::nearbyint(ScalingFactor * FInternalOffSetTime)));
}

// ---- play status ----

int32_t TPlayableSlideShowObject::Play(IBaseSlideShowPlayer*, bool) {
  FStatus = psRunning;
  return -1;
}

bool TPlayableSlideShowObject::Ended() {
  return FStatus == psEnded || FStatus == psAborted || FStatus == psPendingDeInit;
}

void TPlayableSlideShowObject::GetTimingProperties(TTimingProperties& Flags) {
  Flags |= (1u << tpDuration) | (1u << tpDefaultDuration);
  if (FOwner && FOwner->OwnerObject()) Flags |= (1u << tpOffset);
}

TSlideShowObjectProperties TPlayableSlideShowObject::GetProperties() {
  TSlideShowObjectProperties p = TSlideShowObject::GetProperties();
  TTimingProperties flags = 0;
  // The virtual call lets a subclass change its timing settings by overriding GetTimingProperties
  // alone; the bits are then translated, as the two sets are numbered separately.
  GetTimingProperties(flags);
  if (flags & (1u << tpDuration)) p |= 1u << sopDuration;
  if (flags & (1u << tpOffset)) p |= 1u << sopOffset;
  if (flags & (1u << tpDefaultDuration)) p |= 1u << sopUseDefaultDuration;
  return p;
}

// ---- events ----

TSlideShowObjectEventList* TPlayableSlideShowObject::CreateUsedEvents() {
  // Made on first demand; until then UsedEvents() answers null, which callers must expect.
  if (!FUsedEvents) FUsedEvents = New<TSlideShowObjectEventList>(true);
  return FUsedEvents;
}

TClassList TPlayableSlideShowObject::SupportedEvents() {
  return {&TSlideShowObjectEventObjectStarted::StaticClass(), &TSlideShowObjectEventObjectFinished::StaticClass()};
}

void TPlayableSlideShowObject::DoAssign(TSlideShowObject* Source) {
  TSlideShowObject::DoAssign(Source);
  auto* src = dynamic_cast<TPlayableSlideShowObject*>(Source);
  if (!src) return;
  FStartTime = src->FStartTime;
  FInternalOffSetTime = src->FInternalOffSetTime;
  FDuration = src->FDuration;
  FOrder = src->FOrder;
  FStatus = src->FStatus;
  FKeywords = src->FKeywords;
  // The copy may have other neighbours on its track, so the source's cached offset is not taken
  // over.
  FOffsetTime = -1;
  if (src->FUsedEvents) CreateUsedEvents()->Assign(src->FUsedEvents);
}

// ---- the record ----

void TPlayableSlideShowObject::WriteUsedEvents(TKVFStreamWinTypes& KVF) {
  // The record has an event list even for an object without events, so an empty one is made for
  // the writing. The guard frees it again even if writing throws, leaving the object as it was.
  const bool made = !FUsedEvents;
  CreateUsedEvents();
  auto freeMade = Finally([&] {
    if (made) FreeUsedEvents();
  });
  FUsedEvents->WriteEntries(KVF);
}

bool TPlayableSlideShowObject::ReadUsedEvents(TKVFStreamWinTypes& KVF) {
  CreateUsedEvents();
  const bool ok = FUsedEvents->LoadFromKVFStream(KVF);
  // Brings an object without events back to the null list it had before CreateUsedEvents.
  if (FUsedEvents->Count() == 0) FreeUsedEvents();
  return ok;
}

bool TPlayableSlideShowObject::SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TSlideShowObject::SaveToKVFStream(KVF, Header)) return false;
  try {
    KVF.BeginSubChunk(0);
    {
      // Set up after BeginSubChunk, so the sub-chunk is closed on success and on an exception, but
      // not when opening it failed.
      auto endChunk = Finally([&] { KVF.EndSubChunk(); });
      KVF.WriteInteger(FDuration);
      KVF.WriteInteger(FStartTime);
      // The cached value keeps its place in the record, and the V6 reader has to read past it to
      // reach the internal offset.
      KVF.WriteInteger(FOffsetTime);
      KVF.WriteInteger(FInternalOffSetTime);
      KVF.WriteString(FKeywords);
      WriteUsedEvents(KVF);
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TPlayableSlideShowObject::DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TSlideShowObject::DoLoadFromKVFStreamV6(KVF, Header)) return false;
  try {
    KVF.BeginReadSubChunk();
    bool ok = false;
    {
      // Skips whatever is left of the sub-chunk, so the data behind it is found even if reading
      // stopped early.
      auto skipChunk = Finally([&] { KVF.SkipSubChunk(); });
      FDuration = KVF.ReadInteger();
      FStartTime = KVF.ReadInteger();
      (void)KVF.ReadInteger();  // the offset cache is computed again
      FOffsetTime = -1;
      FInternalOffSetTime = KVF.ReadInteger();
      FKeywords = KVF.ReadString();
      ok = ReadUsedEvents(KVF);
    }
    return ok;
  } catch (const Exception&) {
    return false;
  }
}

bool TPlayableSlideShowObject::DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) {
  if (!TSlideShowObject::DoLoadFromKVFStreamV5(KVF)) return false;
  try {
    // This older layout has no sub-chunk and no cached offset: three integers come before the
    // keywords, where V6 has four.
    FDuration = KVF.ReadInteger();
    FStartTime = KVF.ReadInteger();
    FInternalOffSetTime = KVF.ReadInteger();
    FOffsetTime = -1;
    FKeywords = KVF.ReadString();
    return ReadUsedEvents(KVF);
  } catch (const Exception&) {
    return false;
  }
}

bool TPlayableSlideShowObject::ReadRetiredHead(TKVFStreamWinTypes& KVF, bool& Result) {
  try {
    const int32_t v = KVF.GetFileFormatVersion();
    // Version 0x308 holds metadata but no GUID, 0x309 holds both, and 0x307 neither, in which case
    // Result is left alone. A false Result does not stop the reading, so the stream still advances
    // to the enabled byte.
    if (v > 0x307) Result = LoadMetaDataRecord(KVF);
    if (v > 0x308) {
      KVF.BeginReadSubChunk();
      auto skipChunk = Finally([&] { KVF.SkipSubChunk(); });
      // Read only to move through the sub-chunk; the value is dropped.
      ReadGUIDFromRecord(KVF);
    }
    FEnabled = KVF.ReadByte() != 0;
    return true;
  } catch (const Exception&) {
    Result = false;
    return false;
  }
}

void TPlayableSlideShowObject::ReadRetiredTiming(TKVFStreamWinTypes& KVF, bool& Result) {
  try {
    FDuration = KVF.ReadInteger();
    FStartTime = KVF.ReadInteger();
    FInternalOffSetTime = KVF.ReadInteger();
    FOffsetTime = -1;
    FKeywords = KVF.ReadString();
    // After an earlier failure the fields above are still read, but the event list is left in the
    // stream.
    if (Result) {
      Result = ReadUsedEvents(KVF);
    } else if (FUsedEvents && FUsedEvents->Count() == 0) {
      FreeUsedEvents();
    }
  } catch (const Exception&) {
    Result = false;
    // ReadUsedEvents makes the list before it reads, so an exception there can leave an empty one
    // behind.
    if (FUsedEvents && FUsedEvents->Count() == 0) FreeUsedEvents();
  }
}

// ---- dependency readiness ----

TPlayableStatusSet CollectDependencyStatus(IInterface* Obj, bool Recurse, bool Reverse) {
  // One running and one ended dependency give bits 2 and 3, that is 12. A result of 0 means that
  // no playable one was found, since even psNone sets a bit.
  TPlayableStatusSet result = 0;
  Ref<IHasDependencies> h = Query<IHasDependencies>(Obj);
  if (!h) return result;
  WalkDependencies(
      h.get(), Recurse,
      [&](IDependency* D, void*) {
        IInterface* target = DependencyTarget(D);
        if (Ref<IPlayable> p = Query<IPlayable>(target)) result |= PlayableStatusBit(p->Status());
      },
      Reverse);
  return result;
}

bool DependenciesInitialized(IInterface* Obj, bool Recurse, bool Reverse) {
  bool ready = true;
  Ref<IHasDependencies> h = Query<IHasDependencies>(Obj);
  if (!h) return true;
  WalkDependencies(
      h.get(), Recurse,
      [&](IDependency* D, void*) {
        IInterface* target = DependencyTarget(D);
        // Asked first because a TPlayableSlideShowObject offers both interfaces, and for such an
        // object the init state decides, not Initialized().
        if (Ref<IInitializable> i = Query<IInitializable>(target)) {
          if (i->GetInitState() != InitStateDone) ready = false;
        } else if (Ref<IPlayable> p = Query<IPlayable>(target)) {
          if (!p->Initialized()) ready = false;
        }
      },
      Reverse);
  return ready;
}

bool SaveTextSubChunk(TKVFStreamWinTypes& KVF, const std::string& Text) {
  try {
    KVF.BeginSubChunk(0);
    {
      auto endChunk = Finally([&] { KVF.EndSubChunk(); });
      KVF.WriteWidestring(Utf8ToUtf16(Text));
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool LoadTextSubChunk(TKVFStreamWinTypes& KVF, std::string& Text) {
  try {
    KVF.BeginReadSubChunk();
    {
      auto skipChunk = Finally([&] { KVF.SkipSubChunk(); });
      // Text is assigned only after reading and conversion have succeeded, so a stream error
      // before that leaves the old text in place.
      Text = Utf16ToUtf8(KVF.ReadWidestring());
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace qb
