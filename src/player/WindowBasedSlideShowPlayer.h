#pragma once
// The levels of the player chain that bind a player to the window that shows it:
// TTimingSlideShowPlayer (a level of its own, no additions) and TWindowBasedSlideShowPlayer,
// which announces the start and end of playback to the open document, runs the high-priority
// events on a thread of their own while they are enabled, and hands the output buffers and
// their flushing on to its window. The window creates and frees the player (never the reverse).
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/HighPriorityEvents.h"
#include "player/RealTimeSlideShowPlayer.h"

namespace qb {

class TfrmBasePlayerWindow;

class TTimingSlideShowPlayer : public TRealTimeSlideShowPlayer {
  QB_CLASS(TTimingSlideShowPlayer, TRealTimeSlideShowPlayer)
};

class TWindowBasedSlideShowPlayer : public TTimingSlideShowPlayer {
  QB_CLASS(TWindowBasedSlideShowPlayer, TTimingSlideShowPlayer)
 public:
  // Sends "SlideShowPlayerStarted" on the open document's broker, then reads
  // "PlayerShowFrames".
  TWindowBasedSlideShowPlayer();
  // De-initialises, stops the events thread, then sends "SlideShowPlayerStopped" (unless the
  // window that frees the player sends it afterwards).
  ~TWindowBasedSlideShowPlayer() override;

  // Takes the show down and ends the events thread before any destructor runs, so that the
  // thread never calls into a player that is being destroyed.
  void BeforeDestruction() override;

  virtual void StartHighPriorityEventsThread();
  virtual void StopHighPriorityEventsThread();
  THighPriorityEventsThread* HighPriorityEventsThread() const noexcept { return FHighPriorityEventsThread.load(); }

  // The window class registered for this player's class (see PlayerWindowClassOf); nil here.
  const MetaClass* PlayerWindowClass();

  void QuitPlayer() override;
  void DisableHighPriorityEvents() override;
  void EnableHighPriorityEvents() override;

  TBitmap32* GetPaintBuffer() override;
  TBitmap32* GetPersistenceBuffer() override;
  void InvalidateFrame(TFrameStatistics& FrameStatistics) override;
  void InvalidateFrameRect(TFrameStatistics& FrameStatistics, const TRect& Rect) override;

  TfrmBasePlayerWindow* PlayerWindow() const noexcept { return FPlayerWindow; }
  // Cleared by a window that announces the stop itself once the player is freed.
  bool AnnounceStopOnDestroy = true;
  void SetPlayerWindow(TfrmBasePlayerWindow* Value) noexcept { FPlayerWindow = Value; }
  std::thread::id FOwnerThread;


 protected:
  TfrmBasePlayerWindow* FPlayerWindow = nullptr;
  std::atomic<THighPriorityEventsThread*> FHighPriorityEventsThread{nullptr};  // owned
};

// The program files a stand-alone player needs beside a show, each when present: the
// screen-saver program ("Data/SlideShowScreenSaver.scr" in the program folder) and the logo file.
// The software and the GPU player answer them as their files.
std::vector<std::string> SaverProgramFiles();

// Sends Channel without data on the broker of the open document (the running main application's
// document, when it answers INotificationBroker); nothing without one.
void NotifyMainDocument(const std::string& Channel);

// ---- which window plays which player

// The test a window class runs before it is created: true when it can run on this computer;
// its messages go to the error counter.
using TPlayerWindowSupportTest = std::function<bool(IErrorCounter* ErrorCounter)>;

// The player library names the window class of each player class; the user-interface library
// names the class that implements a window class on this window system, with its support test.
void RegisterPlayerWindowClass(const MetaClass& PlayerClass, const MetaClass& WindowClass);
void UnregisterPlayerWindowClass(const MetaClass& PlayerClass);
void RegisterPlayerWindowImplementation(const MetaClass& WindowClass, const MetaClass& Implementation,
                                        TPlayerWindowSupportTest IsSupported = {});
void UnregisterPlayerWindowImplementation(const MetaClass& WindowClass);
// The window class of PlayerClass or of its nearest ancestor that has one; nil when none has.
const MetaClass* PlayerWindowClassOf(const MetaClass& PlayerClass);

// The fallback player class of CreatePlayerWindow (the software player once its unit ran).
const MetaClass* GetDefaultSlideShowPlayerClass();
void SetDefaultSlideShowPlayerClass(const MetaClass* Value);

// A new player window for SlideShow, not yet shown, or nil. The player class is the default one
// (UseDefault), else PlayerClass, else the one the show's settings name; it must be window-based
// and have a window class. A window class whose support test fails (its messages are in the
// error counter), or that has no implementation on this window system, is replaced once by the
// default player's window; with UseDefault, or after that one retry, the result is nil.
TfrmBasePlayerWindow* CreatePlayerWindow(TSlideShow* SlideShow, bool Clone, const Ref<IErrorCounter>& ErrorCounter,
                                         bool UseDefault, const MetaClass* PlayerClass);

}  // namespace qb
