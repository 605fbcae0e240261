/*
 * Drives the slide show engine deterministically, with scripted objects standing in for real
 * content. The player replaces the engine's clock, sleep, end-question and invalidation hooks with
 * public fields, which a test sets before a step and reads after it. The objects work the same
 * way: their fields script how preparation and Play turn out, and their counters and lists record
 * what the engine called. One object type is prepared in stages on the main thread and the other
 * on a worker, so both preparation paths can be driven and made to fail.
 */
#pragma once
// A player for engine tests: its show clock is a variable the test sets, still-frame sleeps are
// recorded instead of slept, and objects with scripted initialisation stages and play answers.
#include <string>
#include <vector>

#include "bitmap/Bitmap32.h"
#include "core/ObjectModel.h"
#include "document/ParallelSlideShowObject.h"
#include "document/PlayableSlideShowObject.h"
#include "player/BaseSlideShowPlayer.h"

namespace qb::enginetest {

class TEnginePlayer : public TBaseSlideShowPlayer {
  QB_CLASS(TEnginePlayer, TBaseSlideShowPlayer)
 public:
  TEnginePlayer() {
    Paint->SetSize(64, 48);
    Persistence->SetSize(64, 48);
  }
  // Show time and music time are separate variables, so a test can let them drift apart; setting
  // one leaves the other alone.
  int32_t GetSlideShowTime() override { return Now; }
  void SetSlideShowTime(int32_t Time) override { Now = Time; }
  void SetMusicTime(int32_t Time) override { Music = Time; }
  int32_t GetMusicClockTime() override { return Music; }
  TBitmap32* GetPaintBuffer() override { return Paint.get(); }
  TBitmap32* GetPersistenceBuffer() override { return Persistence.get(); }
  int32_t GetInitializationThreadCount() override { return Workers; }
  // Now does not move here, so a test that needs time to pass after a sleep must raise it itself.
  void StillFrameSleep(int32_t Ms) override { Sleeps.push_back(Ms); }
  // The set of offered answers is ignored: AskAnswer comes back even if it was not among them.
  TAskSlideShowEndResult AskSlideShowEnd(TAskSlideShowEndResults) override {
    ++Asked;
    return AskAnswer;
  }
  void StopSlideShowClock() override { ClockRunning = false; }
  void ContinueSlideShowClock() override { ClockRunning = true; }
  // The start time passed in is dropped and Now keeps its value.
  void StartSlideShowClock(int32_t) override { ClockRunning = true; }
  void RecreateFrameDevice() override { ++Recreated; }
  void InvalidateFrameRect(TFrameStatistics&, const TRect& Rect) override {
    // Widened before multiplying so that the product is 64-bit. Overlaps count twice: two reports
    // of a 10 by 10 rectangle add 200.
    InvalidatedArea += static_cast<int64_t>(Rect.Right - Rect.Left) * (Rect.Bottom - Rect.Top);
  }
  // Watermark pictures: a picture-bearing test object, so that no picture class is needed.
  TSlideShowObject* CreateWatermarkPicture(const std::string& FileName) override;

  using TBaseSlideShowPlayer::InitializeObjects;
  using TBaseSlideShowPlayer::UpdateObjectLists;
  bool IsFirstLoop() const { return FirstLoop; }
  int32_t GetStepStopTime() const { return StepStopTime; }
  void SetSlideShowLength(int32_t Value) { FSlideShowLength = Value; }

  Owned<TBitmap32> Paint{New<TBitmap32>()};
  Owned<TBitmap32> Persistence{New<TBitmap32>()};
  int32_t Now = 0;
  int32_t Music = 0;
  int32_t Workers = 1;
  std::vector<int32_t> Sleeps;
  int32_t Asked = 0;
  TAskSlideShowEndResult AskAnswer = asserQuit;
  bool ClockRunning = false;
  int32_t Recreated = 0;
  int64_t InvalidatedArea = 0;  // summed over every rectangle the frames reported
};

// A playable object prepared on the main thread in scripted stages (one level), with a scripted
// answer of Play. It does not answer IInitializable.
class TStagedObject : public TPlayableSlideShowObject {
  QB_CLASS(TStagedObject, TPlayableSlideShowObject)
 public:
  struct Stage {
    int32_t ID;
    int32_t Duration;
  };
  // Hides the interface even if the base class would supply it, clearing the out pointer; other
  // queries go to the base.
  HResult QueryInterface(const Guid& iid, void** out) noexcept override {
    if (iid == IInitializable::IID) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return TPlayableSlideShowObject::QueryInterface(iid, out);
  }
  int32_t MaxInitializationLevel() override { return 0; }
  void AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) override {
    TPlayableSlideShowObject::AddInitializationStages(Player, Level);
    // Must agree with MaxInitializationLevel, which names 0 as the highest level.
    if (Level == 0)
      for (const Stage& s : Stages) FInitializationList->Add(New<TSlideShowObjectInitialization>(s.ID, s.Duration, 0));
  }
  // The ID is recorded before the result is decided, so a failing stage still appears in Ran. With
  // the default stage and FailID 1, Ran holds 1 and the call returns false.
  bool Initialize(TBitmap32*, IBaseSlideShowPlayer*, int32_t ID) override {
    Ran.push_back(ID);
    if (Log) Log->push_back(Name + ":" + std::to_string(ID));
    return ID != FailID;
  }
  int32_t Play(IBaseSlideShowPlayer* Player, bool Last) override {
    TPlayableSlideShowObject::Play(Player, Last);
    ++Plays;
    if (Last) ++LastPlays;
    return Answer;
  }
  void SlideShowTimeChanged(int32_t Time) override { TimesToldOf.push_back(Time); }
  std::string ObjectCaption() override { return Name; }

  std::vector<Stage> Stages{{1, 10}};
  int32_t FailID = -1;
  std::vector<int32_t> Ran;
  // Not owned; several objects may share one list to show the order of their stages across
  // objects, as entries like "A:1". It must outlive their preparation.
  std::vector<std::string>* Log = nullptr;
  std::string Name;
  int32_t Answer = -2;
  int32_t Plays = 0;
  int32_t LastPlays = 0;
  std::vector<int32_t> TimesToldOf;
};

// A playable object prepared on a worker (it answers IInitializable), with nothing to prepare.
class TThreadedObject : public TPlayableSlideShowObject {
  QB_CLASS(TThreadedObject, TPlayableSlideShowObject)
 public:
  int32_t Play(IBaseSlideShowPlayer* Player, bool Last) override {
    TPlayableSlideShowObject::Play(Player, Last);
    ++Plays;
    return -2;
  }
  TInitResult InitializeThreaded(const TInitContext& Ctx) override {
    if (Fail) return irError;
    return TPlayableSlideShowObject::InitializeThreaded(Ctx);
  }
  bool InitializeAll(TBitmap32* Dst, IBaseSlideShowPlayer* Player) override {
    ++MainThreadInits;
    // A set Fail skips the base call, though the attempt has already been counted.
    return !Fail && TPlayableSlideShowObject::InitializeAll(Dst, Player);
  }
  bool Fail = false;
  int32_t Plays = 0;
  int32_t MainThreadInits = 0;
};

// Name reaches only a TStagedObject and is silently ignored for other types; the compile-time test
// lets T lack a Name member. The raw pointer is handed to the caller, and nothing here keeps or
// frees it.
template <class T>
T* Make(int32_t Duration, const std::string& Name = {}) {
  T* o = New<T>();
  o->SetDuration(Duration);
  if constexpr (std::is_same_v<T, TStagedObject>) o->Name = Name;
  return o;
}

}  // namespace qb::enginetest
