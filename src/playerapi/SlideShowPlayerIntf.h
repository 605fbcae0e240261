#pragma once
// The player as the document and the objects see it before the player engine exists:
// IBaseSlideShowPlayer holds what they use of the base player (show time, output bitmaps, sound
// system, slideshow, pause and step state, benchmark, error counter, pause notifier, fades and
// the high-priority event list). The engine's base player implements it. Also the marker and
// kind interfaces by which objects tell the player kinds apart, and THighPriorityEvent.
#include <cstdint>

#include "core/ChangeNotifier.h"
#include "core/Interfaces.h"
#include "core/ObjectModel.h"
#include "streams/services/ErrorCounter.h"

namespace qb {

class TBitmap32;
class TBenchmark;
class THighPriorityEvent;
// Declared by the libraries that own them (sound system, GPU pool, document).
struct ISoundSystem;
namespace d3d {
class TWPool;
class TW9DirectX;
}  // namespace d3d
namespace gpu {
struct IGpuSystem;
struct IGpuDevice;
}  // namespace gpu
class TSlideShow;

struct IBaseSlideShowPlayer : IInterface {
  QB_INTERFACE(IBaseSlideShowPlayer, IInterface, "{17BDFDB0-2FA3-4641-A042-7178B4B4E904}")
  // Current show time in ms. Safe to call from any thread (workers and stop watches read it).
  virtual int32_t GetSlideShowTime() = 0;
  // The bitmap the objects draw the frame into.
  virtual TBitmap32* GetPaintBuffer() = 0;
  // The bitmap that holds the background drawn persistently.
  virtual TBitmap32* GetPersistenceBuffer() = 0;
  // The player's own sound system (owned by the player), or nil.
  virtual ISoundSystem* GetSoundSystem() = 0;
  // The slideshow being played (in its expanded form once the show is prepared), or nil.
  virtual TSlideShow* GetSlideShow() = 0;
  // Paused (also true while single-stepping).
  virtual bool GetPaused() = 0;
  // A single step is under way.
  virtual bool GetIsPlayStep() = 0;
  // The show starts paused.
  virtual bool GetStartPaused() = 0;
  // The GPU resource pool of a GPU player; nil for software output.
  virtual d3d::TWPool* GetWPool() = 0;
  // Measured durations of initialisation stages (owned by the player).
  virtual TBenchmark* GetBenchmark() = 0;
  // Where objects report initialisation errors, or nil.
  virtual Ref<IErrorCounter> GetErrorCounter() = 0;
  // Notified without data after every pause and every unpause.
  virtual Ref<IChangeNotifier> GetOnPlayerPauseChanged() = 0;
  // Nothing when equal to the current pause state; else pauses or resumes the show.
  virtual void SetPaused(bool Value) = 0;
  // Fades of the sound list, the music list or both to TargetVolume (0..255) over Duration ms.
  virtual void FadeSoundTo(int32_t TargetVolume, int32_t Duration) = 0;
  virtual void FadeMusicTo(int32_t TargetVolume, int32_t Duration) = 0;
  virtual void FadeSoundAndMusicTo(int32_t TargetVolume, int32_t Duration) = 0;
  // Adds Event to the high-priority event list under the list's lock (an event already in the
  // list is not added twice). The list does not own it unless its AutoFree is set.
  virtual void AddHighPriorityEvent(THighPriorityEvent* Event) = 0;
  // Removes Event from the list under the list's lock, when present.
  virtual void RemoveHighPriorityEvent(THighPriorityEvent* Event) = 0;
};

// Marker of the hardware-accelerated player.
struct IDirect3DPlayer : IInterface {
  QB_INTERFACE(IDirect3DPlayer, IInterface, "{9EFDA2D7-E2ED-4605-B73D-ABD85DB7E3C8}")
};

// Answered by the GPU player only: its device system, device, device component and pool, and a
// bracket for objects that need the desktop (both ends answer true and do nothing).
struct IDXSlideShowPlayer : IInterface {
  QB_INTERFACE(IDXSlideShowPlayer, IInterface, "{0D90D0C6-8E57-4170-A803-23CD344E05FA}")
  // Players that only lend their pool (test stand-ins) keep the defaults: no device system, no
  // device, no component; the bracket answers true.
  virtual Ref<gpu::IGpuSystem> GetDirect3D();
  virtual Ref<gpu::IGpuDevice> GetDirect3DDevice();
  virtual d3d::TW9DirectX* GetWDX() { return nullptr; }
  virtual void SetWDX(d3d::TW9DirectX* /*AWDX*/) {}
  virtual d3d::TWPool* GetWPool() = 0;
  virtual void SetWPool(d3d::TWPool* APool) = 0;
  virtual bool BeginGUI() { return true; }
  virtual bool EndGUI() { return true; }
};

// The real-time player's frame rate.
struct IRealTimeSlideShowPlayer : IInterface {
  QB_INTERFACE(IRealTimeSlideShowPlayer, IInterface, "{237E2C47-1E25-4BFD-A5BD-04F54D558970}")
  // Frames per second; -1.0 restores the player's own rate.
  virtual void SetFrameRate(float Value) = 0;
  virtual float GetFrameRate() = 0;
};

// Marker of the single-frame players (one frame per call, no real-time clock).
struct ISingleFrameSlideShowPlayer : IInterface {
  QB_INTERFACE(ISingleFrameSlideShowPlayer, IInterface, "{B0AF640A-0A66-406F-B20C-B62709BB79D5}")
};

// A small job that the player runs at the start of every frame and on its high-priority thread
// under the event list's lock, until Execute reports it done; the player then removes it and
// frees it when AutoFree is set.
class THighPriorityEvent : public TObject {
  QB_CLASS(THighPriorityEvent, TObject)
 public:
  // Binds the event to ASlideShowPlayer (not added to its list; AutoFree false).
  explicit THighPriorityEvent(IBaseSlideShowPlayer* ASlideShowPlayer) : FSlideShowPlayer(ASlideShowPlayer) {}
  // Runs under the list's lock; true when done. The base is done at once.
  virtual bool Execute() { return true; }
  // Removes the event from its player's list under the list's lock, when present.
  void Delete();
  // The player's sound system, or nil.
  ISoundSystem* SoundSystem() const;

  IBaseSlideShowPlayer* SlideShowPlayer() const noexcept { return FSlideShowPlayer; }
  bool AutoFree() const noexcept { return FAutoFree; }
  void SetAutoFree(bool Value) noexcept { FAutoFree = Value; }

 protected:
  bool FAutoFree = false;
  IBaseSlideShowPlayer* FSlideShowPlayer;
};

}  // namespace qb
