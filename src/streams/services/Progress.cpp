/*
 * Keeps nested progress levels and turns their changes into events and overall figures. A setter
 * on a level stores the new value, and if it differs calls the level's handler, which TProgress
 * has pointed at its own Do methods; these pass the change on to the public events. The combined
 * figures are worked out on request by walking the locked list. Locks nest in one order, list
 * first and then level, and a level calls its handlers without holding its own lock, so a handler
 * may query the whole stack.
 */
#include "streams/services/Progress.h"

#include <cmath>

#include "core/Clock.h"
#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "platform/Dispatcher.h"
#include "streams/services/detail/LockHold.h"

namespace qb {

namespace {

// A double, so dividing a clock reading keeps the part of a day: 21,600,000,000 microseconds
// become 0.25.
constexpr double kMicrosecondsPerDay = 86400.0 * 1e6;

// Now in days on the monotonic clock.
double NowDays() noexcept { return static_cast<double>(GetClock().NowMicroseconds()) / kMicrosecondsPerDay; }

using ProgressHold = detail::LockHold<TProgressList>;

}  // namespace

// ---- one level --------------------------------------------------------------------------------

TSingleProgress::TSingleProgress() : FCreationTime(NowDays()) {}

// Returns a copy made while the lock is held, so a setter on another thread can replace the stored
// handler without disturbing the caller's copy.
TNotifyEvent TSingleProgress::Event(const TNotifyEvent& e) {
  std::lock_guard lock(FLock);
  return e;
}

void TSingleProgress::Fire(const TNotifyEvent& e) {
  // The handler runs outside the level's lock: it may well read the level.
  if (TNotifyEvent handler = Event(e)) handler(this);
}

// A change can fire two events, first OnCaptionChanged and then OnProgress, each only if its value
// differs. Negative Steps move the position back.
void TSingleProgress::Next(const std::string& ACaption, int32_t Steps) {
  SetCaption(ACaption);
  // Wraps like the 32-bit addition it stands for instead of overflowing.
  SetProgress(static_cast<int32_t>(static_cast<uint32_t>(FProgress.load()) + static_cast<uint32_t>(Steps)));
}

void TSingleProgress::SetProgress(int32_t Progress) {
  // The exchange yields the former value in the same atomic step, so repeating a position fires
  // nothing.
  if (FProgress.exchange(Progress) != Progress) Fire(FOnProgress);
}

void TSingleProgress::SetProgress(int32_t Progress, const std::string& Caption) {
  {
    std::lock_guard lock(FLock);
    // Both parts must match to count as no change: the same position with a new caption still
    // fires.
    if (FProgress.load() == Progress && FCaption == Caption) return;
    FProgress = Progress;
    FCaption = Caption;
  }
  // Fired after the block has released FLock. The mutex is not recursive, so a handler calling
  // GetCaption would otherwise block on its own thread.
  Fire(FOnProgress);
}

void TSingleProgress::SetPositionAndCaption(int32_t Position, const std::string& ACaption) {
  SetProgress(Position, ACaption);
}

void TSingleProgress::Ready() { SetProgress(FMax.load()); }

std::string TSingleProgress::RawCaption() {
  std::lock_guard lock(FLock);
  return FCaption;
}

std::string TSingleProgress::GetCaption() {
  std::string text;
  {
    std::lock_guard lock(FLock);
    text = FTitle;
    if (!text.empty()) text += ' ';
    text += FCaption;
  }
  // Must stay outside the block above, because GetEstimatedTime takes FLock again through
  // CreationTime. A negative estimate adds no suffix.
  if (FShowEstimatedTime.load()) {
    const double t = GetEstimatedTime();
    if (t >= 0) {
      // Splits days into whole hours, minutes and seconds, dropping the rest. For t = 0.052734375,
      // hours is 1.265625, so h = 1, x = 15.9375, m = 15 and s = 56, shown as 01:15:56. Hours do
      // not roll over into days: two days show as 48:00:00.
      const double hours = 24 * t;
      const double h = std::trunc(hours);
      const double x = (hours - h) * 60;
      const double m = std::trunc(x);
      const double s = std::trunc((x - m) * 60);
      text = Format("%s (%s: %.2d:%.2d:%.2d)", text, LoadResString(SRemainingTime), static_cast<int64_t>(h),
                    static_cast<int64_t>(m), static_cast<int64_t>(s));
    }
  }
  return text;
}

void TSingleProgress::SetCaption(const std::string& Value) {
  {
    std::lock_guard lock(FLock);
    if (FCaption == Value) return;
    FCaption = Value;
  }
  Fire(FOnCaptionChanged);
}

void TSingleProgress::SetTitle(const std::string& Value) {
  {
    std::lock_guard lock(FLock);
    if (FTitle == Value) return;
    FTitle = Value;
  }
  Fire(FOnCaptionChanged);
}

std::string TSingleProgress::GetTitle() {
  std::lock_guard lock(FLock);
  return FTitle;
}

void TSingleProgress::SetMin(int32_t Value) {
  if (FMin.exchange(Value) != Value) Fire(FOnMinMaxChanged);
}

void TSingleProgress::SetMax(int32_t Value) {
  if (FMax.exchange(Value) != Value) Fire(FOnMinMaxChanged);
}

float TSingleProgress::GetPercent() {
  // Widened to 64 bits so that max - min cannot overflow for extreme 32-bit limits. With the range
  // 0 to 120 and position 30 the result is 25.
  const int64_t mn = FMin.load(), mx = FMax.load();
  if (mx == mn) return 0;
  return static_cast<float>(static_cast<double>(FProgress.load() - mn) / static_cast<double>(mx - mn) * 100);
}

float TSingleProgress::OneStepInPercent() {
  const int64_t mn = FMin.load(), mx = FMax.load();
  if (mx == mn) return 0;
  return static_cast<float>(1.0 / static_cast<double>(mx - mn) * 100);
}

double TSingleProgress::GetEstimatedTime() {
  const int64_t mn = FMin.load(), mx = FMax.load(), p = FProgress.load();
  if (p == mn) return -1;
  // Scales the elapsed time by the ratio of remaining to finished steps. At 30 of 120 after 10
  // minutes that is 10 * (4 - 1) = 30 minutes. A position beyond the maximum makes the result
  // negative, which GetCaption treats as no estimate.
  return (NowDays() - CreationTime()) * (static_cast<double>(mx - mn) / static_cast<double>(p - mn) - 1);
}

double TSingleProgress::CreationTime() {
  std::lock_guard lock(FLock);
  return FCreationTime;
}

void TSingleProgress::SetProgressStartTime() {
  std::lock_guard lock(FLock);
  FCreationTime = NowDays();
}

void TSingleProgress::SetOnProgress(TNotifyEvent Value) {
  // The new handler counts from the next Fire on; a call already under way works with its own
  // copy.
  std::lock_guard lock(FLock);
  FOnProgress = std::move(Value);
}
void TSingleProgress::SetOnMinMaxChanged(TNotifyEvent Value) {
  std::lock_guard lock(FLock);
  FOnMinMaxChanged = std::move(Value);
}
void TSingleProgress::SetOnCaptionChanged(TNotifyEvent Value) {
  std::lock_guard lock(FLock);
  FOnCaptionChanged = std::move(Value);
}
TNotifyEvent TSingleProgress::GetOnProgress() { return Event(FOnProgress); }
TNotifyEvent TSingleProgress::GetOnMinMaxChanged() { return Event(FOnMinMaxChanged); }
TNotifyEvent TSingleProgress::GetOnCaptionChanged() { return Event(FOnCaptionChanged); }

// ---- the level stack --------------------------------------------------------------------------

TProgress::TProgress() : FProgresses(New<TLockedProgressList>()), LastProcessMessages(GetTickCount64()) {}

TProgress::~TProgress() {
  ProgressHold list(*FProgresses);
  // Runs backwards because Extract shortens the list, and the indices still to be visited must not
  // shift. The hold ends with this body, before the FProgresses member frees the list and the
  // levels left in it.
  for (int32_t i = list->Count() - 1; i >= 0; --i) {
    TSingleProgress* level = list->GetItem(i);
    // A level may outlive this object; it must not call back into it.
    level->SetOnProgress(nullptr);
    level->SetOnMinMaxChanged(nullptr);
    level->SetOnCaptionChanged(nullptr);
    // A level still referenced (handed out by the interface's AddProgress) cannot be freed
    // with the list: it goes to its references, and the last one frees it.
    if (!level->GetActAsinterface() && level->GetRefCount() > 1) {
      list->Extract(level);
      (void)level->ActAsInterface();
    }
  }
}

TSingleProgress* TProgress::AddProgress(int32_t Min, int32_t Max, const std::string& Title) {
  TSingleProgress* level = New<TSingleProgress>();
  // Range and title are set before the events are connected, so a new level first shows up through
  // OnProgressAdded and not through change events.
  level->SetMin(Min);
  level->SetMax(Max);
  level->SetTitle(Title);
  return AddProgressObject(level);
}

TSingleProgress* TProgress::AddProgressObject(TSingleProgress* Progress) {
  {
    ProgressHold list(*FProgresses);
    list->Add(Progress);
  }
  // The handlers capture this object by plain pointer, so they must be cleared before it goes
  // away; DeleteProgress and the destructor do that.
  Progress->SetOnProgress([this](TObject* Sender) { DoProgress(Sender); });
  Progress->SetOnMinMaxChanged([this](TObject* Sender) { DoMinMaxChanged(Sender); });
  Progress->SetOnCaptionChanged([this](TObject* Sender) { DoCaptionChanged(Sender); });
  if (OnProgressAdded) OnProgressAdded(this, Progress);
  return Progress;
}

Ref<ISingleProgress> TProgress::AddProgress(int32_t Min, int32_t Max, const std::string& Title, int32_t UserData) {
  Ref<ISingleProgress> level(AddProgress(Min, Max, Title));
  // Set after the level was added, so an OnProgressAdded handler still sees user data 0.
  level->SetUserData(UserData);
  return level;
}

void TProgress::DeleteProgress(TSingleProgress* Progress, bool FreeProgress) {
  if (!Progress) return;
  // Runs while the level is still in the list with its events connected. OnProgressDeleted below
  // gets no level, since it may have been freed by then.
  if (OnProgressDelete) OnProgressDelete(this, Progress);
  Progress->SetOnProgress(nullptr);
  Progress->SetOnMinMaxChanged(nullptr);
  Progress->SetOnCaptionChanged(nullptr);
  {
    ProgressHold list(*FProgresses);
    if (FreeProgress) {
      list->Remove(Progress);
    } else {
      // Ownership is switched off just for this Remove, so the list lets go of the level without
      // freeing it. The hold keeps other lock users from seeing the list in that state.
      const bool owns = list->OwnsObjects();
      list->SetOwnsObjects(false);
      list->Remove(Progress);
      list->SetOwnsObjects(owns);
    }
  }
  if (OnProgressDeleted) OnProgressDeleted(this);
}

void TProgress::DeleteAllProgresses(bool FreeProgress) {
  // DeleteProgress takes the same lock again, which works because it is recursive. The delete
  // events therefore run with the list locked here.
  ProgressHold list(*FProgresses);
  while (list->Count() > 0) DeleteProgress(list->GetItem(0), FreeProgress);
}

void TProgress::DeleteAndNilProgress(TSingleProgress*& Progress) {
  DeleteProgress(Progress, true);
  Progress = nullptr;
}

void TProgress::RemoveProgress(ISingleProgress* Progress) {
  Ref<ISingleProgressAccess> access = Query<ISingleProgressAccess>(Progress);
  if (!access) return;
  TSingleProgress* level = access->GetTSingleProgress();
  // Drops the reference taken by the query before the level switches to interface mode.
  access = nullptr;
  DeleteProgress(level, false);
  // From now on the caller's references keep the level alive; the last one frees it.
  (void)level->ActAsInterface();
}

float TProgress::GetCombinedProgressInPercent() {
  float f = 0;
  {
    ProgressHold list(*FProgresses);
    // Works from the innermost level outwards, since each level needs the finished fraction of the
    // one below. With level 0 at 2 of 5 and level 1 at 30 of 120, f is first 0.25 and then 0.4 +
    // 0.2 * 0.25 = 0.45.
    for (int32_t d = list->Count() - 1; d >= 0; --d) {
      TSingleProgress* level = list->GetItem(d);
      f = level->GetPercent() / 100.0f + level->OneStepInPercent() / 100.0f * f;
    }
  }
  // Levels may run past their maximum, so the sum is capped at 1.
  return f > 1.0f ? 1.0f : f;
}

std::string TProgress::GetCombinedCaptions(const std::string& Separator) {
  std::string text;
  ProgressHold list(*FProgresses);
  for (TSingleProgress* level : *list) {
    const std::string caption = level->GetCaption();
    if (caption.empty()) continue;
    if (!text.empty()) text += Separator;
    text += caption;
  }
  return text;
}

double TProgress::GetEstimatedTime() {
  ProgressHold list(*FProgresses);
  return list->Count() > 0 ? list->GetItem(0)->GetEstimatedTime() : -1;
}

double TProgress::GetCombinedEstimatedTime() {
  double t0 = -1;
  bool started = false;
  {
    ProgressHold list(*FProgresses);
    if (list->Count() > 0) {
      t0 = list->GetItem(0)->CreationTime();
      started = true;
    }
  }
  const float p = GetCombinedProgressInPercent();
  // Also keeps the division below from dividing by zero. A fraction of 0.45 after 9 minutes gives
  // 9 * (1 / 0.45 - 1), about 11 minutes.
  if (p == 0 || !started) return -1;
  return (NowDays() - t0) * (1.0 / static_cast<double>(p) - 1);
}

float TProgress::GetMainProgressPositioninPercent() {
  ProgressHold list(*FProgresses);
  if (list->Count() == 0) return 0;
  TSingleProgress* level = list->GetItem(0);
  // Measures against the maximum alone and ignores the minimum: at 15 in a range of 10 to 20 this
  // gives 75, where GetPercent gives 50.
  const int32_t mx = level->GetMax();
  if (mx == 0) return 0;
  return static_cast<float>(static_cast<double>(level->GetProgress()) * 100 / mx);
}

void TProgress::Cancel() {
  if (OnCancel) OnCancel(this);
  // Set after the handler has run, so a handler calling SetCancelled(false) does not withdraw the
  // request.
  FCanceled = true;
}

void TProgress::Finished() {
  if (OnFinished) OnFinished(this);
}

void TProgress::DoProgress(TObject* Sender) {
  if (FProcessMessages) {
    const uint64_t now = GetTickCount64();
    // Strictly greater: with the default of 500, pending work runs after 501 ms but not after 500.
    // The time is noted even when no dispatcher exists or this is another thread.
    if (now - LastProcessMessages > FMinProcessMessagesDelay) {
      if (Ref<platform::IDispatcher> dispatcher = platform::GetDispatcher()) {
        if (dispatcher->IsMainThread()) dispatcher->ProcessPending();
      }
      LastProcessMessages = now;
    }
  }
  auto* level = dynamic_cast<TSingleProgress*>(Sender);
  DoIntfProgress(level);
}

void TProgress::DoIntfProgress(ISingleProgress* Progress) {
  Ref<ISingleProgressAccess> access = Query<ISingleProgressAccess>(Progress);
  // The object event comes before the interface event, and both report the same level.
  if (OnProgress) OnProgress(this, access ? access->GetTSingleProgress() : nullptr);
  if (OnIntfProgress) OnIntfProgress(this, Progress);
}

void TProgress::DoMinMaxChanged(TObject* Sender) {
  if (OnMinMaxChanged) OnMinMaxChanged(this, dynamic_cast<TSingleProgress*>(Sender));
}

void TProgress::DoCaptionChanged(TObject* Sender) {
  if (OnCaptionChanged) OnCaptionChanged(this, dynamic_cast<TSingleProgress*>(Sender));
}

// ---- creator and unit -------------------------------------------------------------------------

Ref<IInterface> TIProgressCreator::CreateInterface() { return Ref<IInterface>(New<TProgressImp>()); }

namespace {
void InitProgressUnit() { RegisterOnDemandByTypeInfo<IProgress>(New<TIProgressCreator>(), HInstance()); }
void FinalProgressUnit() {
  // The factory may already be gone at shutdown, in which case nothing is left to unregister from.
  if (InterfaceFactoryAssigned()) GetInterfaceFactory()->UnregisterInterface(IProgress::IID);
}
}  // namespace

Unit ProgressUnit{"Progress", &InitProgressUnit, &FinalProgressUnit};

}  // namespace qb
