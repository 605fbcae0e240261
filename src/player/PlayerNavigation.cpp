// Moving the show time (to an object, a time, the next or the previous object), single steps,
// the end of the show and the loss and return of the frame device.
#include "document/PlayableSlideShowObject.h"
#include "player/BaseSlideShowPlayer.h"
#include "playerapi/PlayerNotifyIntf.h"

namespace qb {

// The clock stands still from the first line to the last, while the active and initialising lists
// are rebuilt for the new time. UpdateObjectLists runs twice because preparation lies between: the
// first call picks what to prepare, the second activates what became ready.
void TBaseSlideShowPlayer::JumpTo(int32_t StartTime, bool FullInitialization) {
  StopSlideShowClock();
  // Objects that do not cover the new time stop playing.
  for (int32_t i = FActiveSlideShowObjects->Count() - 1; i >= 0; --i) {
    TSlideShowObject* o = FActiveSlideShowObjects->GetSlideShowObject(i);
    Ref<IPlayable> p = Query<IPlayable>(o->AsIInterface());
    TTimeListItem* item = p ? FSlideShowTimes->Find(static_cast<ISlideShowObject*>(o)) : nullptr;
    // Both ends count: an object listed from 1000 to 3000 keeps playing on a jump to 3000 and is
    // dropped on a jump to 3001. An object without a list entry is dropped as well.
    if (item && item->BeginTime <= StartTime && StartTime <= item->EndTime) continue;
    if (p) {
      p->DeInit();
      p->DeInitPlayer();
    }
    FActiveSlideShowObjects->Delete(i);
  }
  // Must precede the next two calls, which both read the show time to decide what stays and what
  // is due.
  SetSlideShowTime(StartTime);
  PruneObjectLists();
  UpdateObjectLists(false, false);
  for (int32_t i = 0; i < FActiveSlideShowObjects->Count(); ++i)
    if (Ref<IPlayerEventNotify> n =
            Query<IPlayerEventNotify>(FActiveSlideShowObjects->GetSlideShowObject(i)->AsIInterface()))
      n->Notify(this, kPlayerEventTimeSet, static_cast<uint32_t>(StartTime));
  // With -1 the stages run without a time budget. With 0 the budget is 0, so a playing show runs
  // just the stages of objects already due; a paused show without a pending step is unlimited
  // either way.
  InitializeObjects(FInitializingSlideShowObjects, FullInitialization ? -1 : 0);
  UpdateObjectLists(false, false);
  NotifyObjectsTimeChanged();
  ContinueSlideShowClock();
}

void TBaseSlideShowPlayer::JumpTo(TSlideShowObject* SlideShowObject, bool FullInitialization) {
  if (!SlideShowObject) return;
  if (Ref<IPlayable> p = Query<IPlayable>(SlideShowObject->AsIInterface()))
    JumpTo(p->GetStartTime(), FullInitialization);
}

// The first object with this GUID wins; an unknown GUID leaves the show where it is.
void TBaseSlideShowPlayer::JumpTo(const Guid& ObjectGUID, bool FullInitialization) {
  if (!FSlideShow) return;
  for (TSlideShowObject* o = FSlideShow->GetNextSlideShowObject(nullptr); o; o = FSlideShow->GetNextSlideShowObject(o))
    if (Ref<IItemGUID> g = Query<IItemGUID>(o->AsIInterface()); g && g->GetGUID() == ObjectGUID) {
      JumpTo(o, FullInitialization);
      return;
    }
}

void TBaseSlideShowPlayer::SeekTo(int32_t StartTime, bool FullInitialization) {
  JumpTo(StartTime, FullInitialization);
  if (!FPaused) return;
  // Paused: one frame at the new time, then paused again.
  Playstep = true;
  // Equal to the current time, so a following JumpNext in pause also considers an object that
  // begins exactly here. Both step fields are set after the jump because InitializeObjects lifts
  // its budget in pause only while Playstep is false.
  StepStopTime = StartTime;
}

void TBaseSlideShowPlayer::JumpNext(bool PrepareStartPaused, bool FullInit) {
  const int32_t now = GetSlideShowTime();
  int32_t begin = -1;
  int32_t end = -1;
  bool found;
  // Preparing a paused start keeps the current time; only the end found here is used, as the stop
  // time of the first step.
  if (PrepareStartPaused)
    found = FSlideShowTimes->FindFirstEnding(now, begin, end);
  else if (FPaused && now == StepStopTime)
    // A step has just ended here: an object beginning right here is the next one.
    found = FSlideShowTimes->FindFirstAfter(now, true, begin, end);
  else
    found = FSlideShowTimes->FindFirstAfter(now + 1, false, begin, end);
  if (!found) return;
  // Has to come before JumpTo, which deinitialises objects and changes the time.
  PaintBufferToPersistenceBuffer();
  if (!PrepareStartPaused) JumpTo(begin, FullInit);
  if (!FPaused) return;
  // In pause the step runs up to the end that was found: with begin 4000 and end 9000, the show
  // jumps to 4000 and the stop time is 9000.
  StepStopTime = end;
  if (PrepareStartPaused)
    Playstep = true;  // the clock starts with the show
  else
    DoUnpause(true);
}

void TBaseSlideShowPlayer::JumpPrevious(bool FullInit) {
  int32_t begin = -1;
  int32_t end = -1;
  if (!FSlideShowTimes->FindFirstBefore(GetSlideShowTime(), begin, end)) return;
  PaintBufferToPersistenceBuffer();
  JumpTo(begin, FullInit);
  if (!FPaused) return;
  StepStopTime = end;
  DoUnpause(true);
}

// Returns what was decided after acting on it: repeat and continue restart the show, quit ends the
// player, and any other value is left to the caller.
TSlideShowEnd TBaseSlideShowPlayer::SlideShowEnded(bool Manual) {
  if (FPlayerQuit) return sseQuit;
  auto* settings = FSlideShow ? dynamic_cast<TSlideShowProperties*>(FSlideShow->Properties()) : nullptr;
  if (Manual && settings && !settings->GetSlideShowEndOnManualExit()) {
    QuitPlayer();
    return sseQuit;
  }
  const TSlideShowEnd end = settings ? settings->GetSlideShowEnd() : sseQuit;
  TSlideShowEnd result;
  if (end != sseAskRepeat && end != sseAskRepeatOrNew) {
    // A manual exit turns a configured repeat into quit; without a question, only a natural end
    // repeats.
    result = Manual ? sseQuit : end;
  } else {
    switch (AskSlideShowEnd(0)) {
      case asserContinue: result = Manual ? sseContinue : sseRepeat; break;
      case asserRepeat: result = sseRepeat; break;
      default: result = sseQuit; break;
    }
  }
  if (result == sseRepeat || result == sseContinue)
    RestartSlideShow();
  else if (result == sseQuit)
    QuitPlayer();
  return result;
}

void TBaseSlideShowPlayer::RestartSlideShow() {
  DeInitSlideShow();
  if (FOnSlideShowFinished) {
    TSlideShow* next = FSlideShow;
    FOnSlideShowFinished(this, next);
    // The handler may have put another show into next; the old one is already deinitialised by
    // then.
    if (next != FSlideShow) SetSlideShow(next, false);
  }
  InitSlideShow(0, nullptr);
  // The show may have been ended while it prepared.
  if (SlideShowInitialized) StartSlideShow();
}

void TBaseSlideShowPlayer::HandleDeviceLost() {
  if (FInitialization) FInitialization->NotifyDeviceLost();
  if (!FSlideShow) return;
  for (TSlideShowObject* o = FSlideShow->GetNextSlideShowObject(nullptr); o; o = FSlideShow->GetNextSlideShowObject(o)) {
    IInterface* intf = o->AsIInterface();
    if (!Query<IPlayable>(intf)) continue;
    Ref<IDeviceLostNotify> n = Query<IDeviceLostNotify>(intf);
    Ref<IInitializable> i = Query<IInitializable>(intf);
    if (!n || !i) continue;
    const int32_t state = i->GetInitState();
    // Objects still queued or running are skipped, since a worker may be holding them.
    if (state == InitStateDone || state == InitStateFailed) n->OnDeviceLost(this, true);
  }
}

void TBaseSlideShowPlayer::HandleDeviceRestore(const std::function<void()>& OnRestartCallback) {
  if (FSlideShow)
    for (TSlideShowObject* o = FSlideShow->GetNextSlideShowObject(nullptr); o;
         o = FSlideShow->GetNextSlideShowObject(o)) {
      IInterface* intf = o->AsIInterface();
      if (!Query<IPlayable>(intf)) continue;
      if (Ref<IDeviceLostNotify> n = Query<IDeviceLostNotify>(intf)) n->OnDeviceLost(this, false);
    }
  if (FInitialization) FInitialization->NotifyDeviceRestore();
  if (OnRestartCallback) OnRestartCallback();
  // The saved pause state is applied once, after the callback; clearing the flag keeps a second
  // restore from overwriting a later pause choice.
  if (OldDeviceLostPausedSet) {
    OldDeviceLostPausedSet = false;
    SetPaused(FOldDeviceLostPaused);
  }
}

}  // namespace qb
