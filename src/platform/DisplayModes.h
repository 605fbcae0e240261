#pragma once
// The screen's display modes: which sizes the primary screen offers, and a switch to one of them
// for a full-screen show that always ends with the desktop's mode back.
//
// The window system's side (XRandR on X11, platform/display) is a backend the programs register;
// without one (Wayland, an X server without RandR, tests) the list is empty, callers take the
// desktop's mode alone, and no switch happens.
//
// A switch must not outlive the program, whichever way it ends:
//   - the normal end and every exception: TDisplayModeChange restores in Restore() and in its
//     destructor, and a switch still active at exit() is restored then;
//   - fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) while a switch is active: the
//     handler starts the program file again with RestoreDisplayModeArgument (only fork and
//     execve, which are safe there), whose start restores the mode, and passes the signal on;
//   - SIGKILL and power loss: before switching, a restore record naming the desktop's mode and
//     the switching process is written (and synced) below $XDG_RUNTIME_DIR (else the user's
//     state folder); it is removed after restoring. Every program start calls
//     RestoreDisplayModeFromRecord, which puts back what a record left by a killed run names
//     (a record of a process still running is its own to restore and stays).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qb::platform {

struct TScreenMode {
  int32_t Width = 0, Height = 0;
  // Hz, 0 when unknown.
  int32_t RefreshRate = 0;
  bool operator==(const TScreenMode&) const = default;
};

// What a window system offers for the primary screen.
class IDisplayModeBackend {
 public:
  virtual ~IDisplayModeBackend() = default;
  // The display the modes belong to (its record is kept under that name), e.g. ":0".
  virtual std::string DisplayName() = 0;
  // The modes of the primary screen, the current one among them; empty when it cannot switch.
  virtual std::vector<TScreenMode> Modes() = 0;
  virtual bool Current(TScreenMode& Mode) = 0;
  // What Switch will need to put the current (desktop) mode back, as one line of text; empty
  // when the screen cannot be switched.
  virtual std::string DesktopRecord() = 0;
  // Switches the primary screen to a mode of Mode's size (its refresh rate when offered);
  // false when no such mode is offered or the switch is refused (the mode stays as it was).
  virtual bool Switch(const TScreenMode& Mode) = 0;
  // Puts back the mode a DesktopRecord line names. True when that mode is current afterwards
  // (also when it already was); false when the record does not fit this display any more (a
  // new server, another screen layout), which leaves the screen alone.
  virtual bool Restore(const std::string& Record) = 0;
};

void SetDisplayModeBackend(std::shared_ptr<IDisplayModeBackend> Backend);
std::shared_ptr<IDisplayModeBackend> DisplayModeBackend();

// The primary screen's modes (empty without a backend or where it cannot switch).
std::vector<TScreenMode> ListDisplayModes();
// The primary screen's current mode through the backend; false without one.
bool CurrentDisplayMode(TScreenMode& Mode);

// Called after every switch and restore with the mode now current, so that the user interface
// learns the new screen size before it lays out a full-screen window (the Qt layer processes
// its events until its screen reports the size).
void SetDisplayModeSettleHook(std::function<void(const TScreenMode&)> Hook);

// The restore record of a display: "<runtime>/quillborne/display-mode-<display>" with runtime
// $XDG_RUNTIME_DIR, else $XDG_STATE_HOME or ~/.local/state. Characters of the display name other
// than letters, digits, '.' and '-' become '_'.
std::string DisplayModeRecordFile(const std::string& DisplayName);

// Restores the mode that a record of the backend's display names and removes the record (also
// one that does not fit the display any more or is damaged). A record whose switching process
// still runs (another program playing) is left alone: false. True when a record was found and
// its mode is current. Every program calls it at start. EndedOwner: a process that counts as
// ended even while it still runs (one crashing, which started this restore).
bool RestoreDisplayModeFromRecord(long EndedOwner = 0);

// The argument with which a program starts only to restore the display mode and end (what the
// fatal-signal handler runs).
inline constexpr const char* RestoreDisplayModeArgument = "--restore-display-mode";
// Beside it, "--ended-owner=<pid>": the crashing process that started the restore.
inline constexpr const char* RestoreDisplayModeOwnerArgument = "--ended-owner=";

// One switch of the primary screen's mode, from Change until Restore or destruction. One at a
// time in a process: a second Change while another object's switch is active fails.
class TDisplayModeChange {
 public:
  TDisplayModeChange() = default;
  TDisplayModeChange(const TDisplayModeChange&) = delete;
  TDisplayModeChange& operator=(const TDisplayModeChange&) = delete;
  ~TDisplayModeChange();

  // Switches to Width x Height. True when that mode is current afterwards: switched now (and to
  // be restored), or already the desktop's (nothing to restore). False without a backend, for a
  // size the screen does not offer, when the restore record cannot be written, or when the
  // switch fails: the mode then stays as it was.
  bool Change(int32_t Width, int32_t Height);
  // Puts the desktop's mode back when this object switched it; removes the restore record.
  void Restore();
  bool Changed() const noexcept { return FChanged; }

 private:
  bool FChanged = false;
};

}  // namespace qb::platform
