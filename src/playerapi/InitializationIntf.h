#pragma once
// What the player's initialisation workers know of an object that prepares itself on a worker
// thread (IInitializable), what they hand it for one run (TInitContext) and what it answers
// (TInitResult); and the stage information with which an object asks for idle time.
#include <cstdint>
#include <string>

#include "core/Interfaces.h"

namespace qb {

class Event;
class TBitmap32;
struct IBaseSlideShowPlayer;

// The outcome of one threaded initialisation run.
enum TInitResult : uint8_t { irCanceled, irOK, irError, irPending };

// Init states of an IInitializable object, as the workers and the player keep them.
inline constexpr int32_t InitStateNone = 0;       // not queued
inline constexpr int32_t InitStateQueued = 1;     // waiting in a worker's queue
inline constexpr int32_t InitStateRunning = 2;    // a worker runs it
inline constexpr int32_t InitStateDone = 3;       // finished with irOK
inline constexpr int32_t InitStateFailed = 4;     // failed or cancelled
inline constexpr int32_t InitStatePostponed = 5;  // waits for idle time or its due time

// Flags of one initialisation stage.
enum TInitStageFlag : uint8_t { isfIdleInit };
using TInitStageFlags = uint8_t;
constexpr TInitStageFlags InitStageFlagSet(TInitStageFlag Flag) noexcept {
  return static_cast<TInitStageFlags>(1u << Flag);
}

// What an object says of one of its stages (GetInitStageInfo of the playable object).
struct TInitStageInfo {
  int32_t ID = 0;
  TInitStageFlags Flags = 0;
};

// Handed to InitializeThreaded: the destination (the player's paint buffer), the player, the
// worker's terminate event (an initialisation stops when it is set) and whether the run
// happens in the player's idle time.
struct TInitContext {
  TBitmap32* Dst = nullptr;
  IBaseSlideShowPlayer* Player = nullptr;
  Event* EvtCancel = nullptr;
  bool Idle = false;
};

// An object that initialises on a worker thread. The init state and the initialised event are
// read and written from the main thread and the workers, so implementations keep them safe for
// concurrent use.
struct IInitializable : IInterface {
  QB_INTERFACE(IInitializable, IInterface, "{33D150EE-E92E-4D82-AD6A-E6896A22CFC4}")
  // Manual-reset event, set when the threaded initialisation has finished (any outcome).
  virtual Event* GetInitializedEvent() = 0;
  // Runs on a worker thread; reports cancellation and failed stages through the result.
  virtual TInitResult InitializeThreaded(const TInitContext& Ctx) = 0;
  virtual int32_t GetInitState() = 0;
  virtual void SetInitState(int32_t Value) = 0;
  // Blocks until the initialised event is set (on the main thread running queued main-thread
  // calls meanwhile).
  virtual void WaitFor() = 0;
  virtual void SetIsDependencyGroupStart(bool Value) = 0;
  virtual bool GetIsDependencyGroupStart() = 0;
  // Show time in ms at which the object begins to play.
  virtual int32_t GetDueTime() = 0;
  virtual std::string GetObjectCaption() = 0;
  virtual std::string GetClassName() = 0;
};

// The memory a prepared object holds for playing (its pictures and buffers), which bounds how far
// ahead of the show the player prepares objects. Asked only while no worker prepares the object.
struct IPreparedMemory : IInterface {
  QB_INTERFACE(IPreparedMemory, IInterface, "{98466AEB-A16A-4CE2-A1FD-B5257878E4DF}")
  virtual int64_t PreparedBytes() = 0;
};

}  // namespace qb
