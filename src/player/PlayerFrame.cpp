// The frame step: the show time of one frame, the active objects played for it, the screen areas
// that changed, the end of the show, the time-change announcement and the use of the time left.
#include <algorithm>
#include <chrono>
#include <thread>

#include "bitmap/Bitmap32.h"
#include "core/Clock.h"
#include "core/Format.h"
#include "core/Logging.h"
#include "document/PlayableSlideShowObject.h"
#include "player/BaseSlideShowPlayer.h"
#include "playerapi/PictureObjectIntf.h"
#include "platform/gpu/GpuTypes.h"
#include "streams/pictures/RectTools.h"

namespace qb {

int64_t TBaseSlideShowPlayer::FrameClock() { return GetClock().NowMilliseconds(); }

void TBaseSlideShowPlayer::StillFrameSleep(int32_t Ms) {
  if (Ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

void TBaseSlideShowPlayer::NextFrame() {
  if (FFrameDevice) {
    const HResult level = FFrameDevice->TestCooperativeLevel();
    if (level == gpu::D3DERR_DEVICELOST && !FDeviceLost) {
      FDeviceLost = true;
      HandleDeviceLost();
      return;
    }
    if (level == gpu::D3DERR_DEVICENOTRESET && FDeviceLost) {
      FDeviceLost = false;
      RecreateFrameDevice();
      DoPauseOnDeviceLost();
      HandleDeviceRestore({});
    } else if (level != 0) {
      return;
    }
  }
  TSlideShowTimeChange change;
  change.Previous = FFrameStatistics.StartTime;
  FFrameStatistics.StartTime = GetSlideShowTime();
  change.Current = FFrameStatistics.StartTime;
  int32_t spare = 0;
  CalculateFrame(spare);
  // Every frame is announced, also when the time stood still.
  OnSlideShowTimeChanged()->Notify(static_cast<void*>(&change), AsIInterface());
  AfterFrame();
  FFrameStatistics.EndTime = GetSlideShowTime();
  InitializeObjects(FInitializingSlideShowObjects, spare);
  UpdateObjectLists(false, true);
}

bool TBaseSlideShowPlayer::CalculateFrame(int32_t& Spare) {
  bool show = true;
  if (FPaused && !Playstep && ClassName() != "TDXSlideShowPlayer") {
    Spare = 0;
  } else {
    const int64_t t0 = FrameClock();
    FFrameStatistics.SlideShowState = sseContinue;
    FFrameStatistics.ManualExit = false;
    // A step ends exactly at its stop time.
    if (Playstep && GetSlideShowTime() >= StepStopTime) {
      EndPlayStep();
      SetSlideShowTime(StepStopTime);
    }
    const int32_t margin = GetStillFrameMargin();
    // A change already known (an object that began or ended, a forced frame) is drawn and shown at
    // once: slept over and then drawn without being shown, it left a frame's time and more of the
    // old picture on the screen at every picture change.
    const bool changed = FForceNewFrame || ActiveObjectListChanged || FFrameStatistics.AvailableTime < 0;
    if (static_cast<int64_t>(FFrameStatistics.NextFrameStartTime) - margin - GetSlideShowTime() > 0 &&
        FStillFrameRateReduction && !changed) {
      // Nothing needs a new frame yet: sleep instead of playing.
      StillFrameSleep(margin);
      Spare = FFrameStatistics.NextFrameStartTime - GetSlideShowTime();
      show = false;
    } else {
      if (changed) ActiveObjectListChanged = false;
      Spare = ProcessActiveObjects(FActiveSlideShowObjects);
    }
    FFrameStatistics.NextFrameStartTime = GetSlideShowTime() + std::max(Spare, 0);
    FFrameStatistics.CalculationDuration = static_cast<int32_t>(FrameClock() - t0);
    FFrameStatistics.AvailableTime = Spare;
    Spare = FirstLoop ? -1 : std::max(Spare, 0);
  }
  if (FInitialization) {
    if (Spare > 0)
      FInitialization->NotifyPlayerIdle();
    else
      FInitialization->NotifyPlayerUnIdle();
  }
  return show;
}

namespace {

void AddAffectedRects(TSlideShowObject* o, TRectList* To) {
  Ref<IVisible> v = Query<IVisible>(o->AsIInterface());
  if (!v || !To) return;
  if (TRectList* rects = v->RectAffected())
    for (int32_t i = 0; i < rects->Count(); ++i) To->Add(rects->GetItem(i)->Rect);
}

void OfferEvent(IPlayable* p, const MetaClass& EventClass, IBaseSlideShowPlayer* Player, TSlideShowObject* o) {
  if (TSlideShowObjectEventList* events = p->UsedEvents()) events->CheckEventAndExecute(EventClass, Player, o);
}

}  // namespace

int32_t TBaseSlideShowPlayer::ProcessActiveObjects(TSlideShowObjectList* Objects) {
  DoHighPriorityEvents();
  int32_t result = -2;
  if (WPool) PersistenceBufferToPaintBuffer();
  TBitmap32* paint = GetPaintBuffer();
  if (!Objects || Objects->Count() == 0) {
    if (RestoreBackground) {
      RestoreBackground = false;
      PersistenceBufferToPaintBuffer();
      if (FFrameStatistics.InvalidatedRects && paint) {
        FFrameStatistics.InvalidatedRects->Add(paint->BoundsRect());
        InvalidateFrame(FFrameStatistics);
      }
    }
    // The end is only noticed once no object plays any more.
    if (!FirstLoop && GetSlideShowTime() > FSlideShowLength) {
      FFrameStatistics.SlideShowState = SlideShowEnded(false);
      FFrameStatistics.ManualExit = false;
    }
    return -1;
  }

  RestoreBackground = true;
  Owned<TRectList> work(New<TRectList>());
  TRectMerger merger;
  if (FFrameStatistics.InvalidatedRects) FFrameStatistics.InvalidatedRects->Clear();
  const bool software = !WPool && paint;
  if (software) {
    // The background under last frame's objects comes back first.
    merger.Init(paint->BoundsRect());
    if (FForceFullBackgroundRestore)
      merger.AddRect(paint->BoundsRect());
    else
      for (int32_t i = 0; i < SlideShowObjectInvalidatedRects->Count(); ++i)
        merger.AddRect(SlideShowObjectInvalidatedRects->GetItem(i)->Rect);
    merger.MergeLines();
    merger.CreateOutputRects(*work, true);
    for (int32_t i = 0; i < work->Count(); ++i) {
      const TRect r = work->GetItem(i)->Rect;
      PersistenceBufferToPaintBuffer(&r);
    }
  }
  SlideShowObjectInvalidatedRects->Clear();

  for (int32_t i = 0; i < Objects->Count(); ++i) {
    TSlideShowObject* o = Objects->GetSlideShowObject(i);
    IInterface* intf = o->AsIInterface();
    Ref<IPlayable> p = Query<IPlayable>(intf);
    if (!p) continue;
    // Composite objects play through their expanded parts.
    if (Query<IPictureObject>(intf)) continue;
    if (Playstep && FPaused && p->GetStartTime() >= StepStopTime) continue;
    const int64_t now = GetSlideShowTime();
    if (!p->Ended() && static_cast<int64_t>(p->GetStartTime()) + o->GetDuration() >= now) {
      if (p->UsedEvents()) {
        if (p->Status() == psFirstLoop)
          OfferEvent(p.get(), TSlideShowObjectEventObjectStarted::StaticClass(), this, o);
        OfferEvent(p.get(), TSlideShowObjectEventTimer::StaticClass(), this, o);
        for (TSlideShowObjectEvent* e : *FEventQueue) OfferEvent(p.get(), e->ClassType(), this, o);
      }
      const int32_t c = p->Play(this, false);
      // The smallest answer wins; -2 means the object asks for nothing.
      if (result == -2 || (c != -2 && result >= c)) result = c;
      AddAffectedRects(o, SlideShowObjectInvalidatedRects);
      continue;
    }
    if (p->Status() != psPendingDeInit) {
      p->Play(this, true);
      ActiveObjectListChanged = true;
      AddAffectedRects(o, SlideShowObjectInvalidatedRects);
      if (p->UsedEvents()) OfferEvent(p.get(), TSlideShowObjectEventObjectFinished::StaticClass(), this, o);
    }
    // An object that a prepared or playing object depends on stays, finished, until it is free.
    const TPlayableStatusSet dependants = CollectDependencyStatus(intf, true, true);
    if (dependants & (PlayableStatusBit(psFirstLoop) | PlayableStatusBit(psRunning))) {
      p->MarkPendingDeInit();
    } else {
      p->DeInit();
      Objects->Delete(i);
      --i;
    }
  }
  FEventQueue->Clear();

  if (software) {
    for (int32_t i = 0; i < SlideShowObjectInvalidatedRects->Count(); ++i)
      merger.AddRect(SlideShowObjectInvalidatedRects->GetItem(i)->Rect);
    merger.MergeLines();
    work->Clear();
    merger.CreateOutputRects(*work, true);
    if (work->Count() > 0) {
      if (FFrameStatistics.InvalidatedRects)
        for (int32_t i = 0; i < work->Count(); ++i) FFrameStatistics.InvalidatedRects->Add(work->GetItem(i)->Rect);
      InvalidateFrameRects(FFrameStatistics, work.get());
    }
  }

  if (FShowFramesPerSecond && !Query<IDXSlideShowPlayer>(AsIInterface())) DrawFrameRate();
  return result == -2 ? -1 : result;
}

void TBaseSlideShowPlayer::DrawFrameRate() {
  ++FFrames;
  ++FrameCounterHelper;
  TBitmap32* paint = GetPaintBuffer();
  const int64_t counter = GetClock().NowMicroseconds();
  try {
    if (!paint) return;
    const double seconds = static_cast<double>(counter - LastPerformanceCounterTime) / 1e6;
    const std::string text =
        seconds != 0 ? Format("%.2f fps", static_cast<double>(FrameCounterHelper) / seconds) : std::string("? fps");
    const TRect r{0, 0, 100, paint->TextHeight("Wg")};
    // A canvas rectangle: white inside a black frame, the figure in black over it.
    paint->FillRectS(r, 0xFFFFFFFF);
    paint->FrameRectS(r, 0xFF000000);
    const TColor color = paint->Font().Color;
    paint->Font().Color = 0;
    paint->Textout(2, 0, text);
    paint->Font().Color = color;
    if (FFrameStatistics.InvalidatedRects) FFrameStatistics.InvalidatedRects->Add(r);
    InvalidateFrameRect(FFrameStatistics, r);
  } catch (const Exception&) {
    // The rate display is a diagnostic: a failed drawing does not stop the frame.
    LogSwallowedException("TBaseSlideShowPlayer.DrawFrameRate: the frame rate is not shown");
  }
  if (FrameCounterHelper >= 1) {
    FrameCounterHelper = 0;
    LastPerformanceCounterTime = counter;
  }
}

}  // namespace qb
