#include "platform/DisplayModes.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/FilePaths.h"
#include "platform/SystemFolders.h"

extern char** environ;

namespace qb::platform {

namespace {

constexpr const char* kRecordHeader = "quillborne display mode 2";

struct TDisplayModeState {
  std::mutex Lock;
  std::shared_ptr<IDisplayModeBackend> Backend;
  std::function<void(const TScreenMode&)> Settle;
  TDisplayModeChange* Active = nullptr;
  std::string Record, RecordFile;
  bool AtExitRegistered = false;
};

TDisplayModeState& ModeState() {
  static TDisplayModeState state;
  return state;
}

// ---- the fatal-signal restore ------------------------------------------------------------------
// Prepared while no signal can arrive for it (before the switch); the handler only reads it.

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kFatalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);
char gRestoreProgram[4096];
char gRestoreArgument[64];
char gOwnerArgument[64];
struct sigaction gPreviousActions[kFatalCount];
volatile sig_atomic_t gFatalHandlersOn = 0;

extern "C" void RestoreModeOnFatalSignal(int Signal, siginfo_t* Info, void* Context) {
  // A new process restores the mode: this one may have crashed inside the X library or the
  // allocator, and only fork and execve are safe here. It is not waited for, so a hung X server
  // cannot keep the crashing program alive.
  if (gRestoreProgram[0]) {
    // The raw system call: the C library's fork runs its fork handlers and takes the allocator's
    // locks, which this thread may hold at the moment of the crash.
    const pid_t child = pid_t(::syscall(SYS_fork));
    if (child == 0) {
      char* argv[] = {gRestoreProgram, gRestoreArgument, gOwnerArgument, nullptr};
      ::execve(gRestoreProgram, argv, environ);
      ::_exit(127);
    }
  }
  size_t i = 0;
  while (i < kFatalCount && kFatalSignals[i] != Signal) ++i;
  if (i == kFatalCount) return;
  // The earlier handler (the crash report, the sanitizer's, or the default end) gets the signal.
  const struct sigaction& previous = gPreviousActions[i];
  ::sigaction(Signal, &previous, nullptr);
  gFatalHandlersOn = 0;
  if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
    previous.sa_sigaction(Signal, Info, Context);
    return;
  }
  if (previous.sa_handler == SIG_IGN) return;
  if (previous.sa_handler != SIG_DFL) {
    previous.sa_handler(Signal);
    return;
  }
  // The default action: a fault repeats when the handler returns; a sent signal is sent again.
  if (!Info || Info->si_code <= 0) ::raise(Signal);
}

void InstallFatalHandlers() {
  if (gFatalHandlersOn) return;
  const std::string self = ProgramFileName();
  if (self.size() < sizeof(gRestoreProgram)) {
    std::memcpy(gRestoreProgram, self.c_str(), self.size() + 1);
  } else {
    gRestoreProgram[0] = 0;
  }
  std::snprintf(gRestoreArgument, sizeof(gRestoreArgument), "%s", RestoreDisplayModeArgument);
  // The crashing process may not have ended when the restore starts: it names itself as ended.
  std::snprintf(gOwnerArgument, sizeof(gOwnerArgument), "%s%ld", RestoreDisplayModeOwnerArgument, long(::getpid()));
  struct sigaction action {};
  action.sa_sigaction = &RestoreModeOnFatalSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < kFatalCount; ++i) ::sigaction(kFatalSignals[i], &action, &gPreviousActions[i]);
  gFatalHandlersOn = 1;
}

void UninstallFatalHandlers() {
  if (!gFatalHandlersOn) return;
  for (size_t i = 0; i < kFatalCount; ++i) {
    struct sigaction current {};
    ::sigaction(kFatalSignals[i], nullptr, &current);
    // Only where ours is still the handler: one installed after it stays.
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == &RestoreModeOnFatalSignal)
      ::sigaction(kFatalSignals[i], &gPreviousActions[i], nullptr);
  }
  gFatalHandlersOn = 0;
}

// ---- the restore record ------------------------------------------------------------------------

std::string EnvFolder(const char* Name) {
  const char* v = std::getenv(Name);
  if (!v || !*v || v[0] != '/') return {};
  std::string s(v);
  if (s.back() != '/') s += '/';
  return s;
}

bool WriteRecord(const std::string& File, const std::string& Display, const std::string& Record) {
  if (!ForceDirectories(ExtractFilePath(File))) return false;
  try {
    return ReplaceFileAtomically(
        File,
        [&](const std::string& Written) {
          std::ofstream out(Written, std::ios::binary | std::ios::trunc);
          out << kRecordHeader << '\n' << Display << '\n' << ::getpid() << '\n' << Record << '\n';
          out.flush();
          return bool(out);
        },
        0600);
  } catch (const std::exception&) {
    return false;
  }
}

// The record's line for the backend and the process that switched; an empty line when the file
// is missing or not a record.
std::string ReadRecord(const std::string& File, long& Owner) {
  Owner = 0;
  std::ifstream in(File, std::ios::binary);
  if (!in) return {};
  std::string header, display, owner, record;
  if (!std::getline(in, header) || header != kRecordHeader) return {};
  if (!std::getline(in, display) || !std::getline(in, owner) || !std::getline(in, record)) return {};
  char* end = nullptr;
  Owner = std::strtol(owner.c_str(), &end, 10);
  if (owner.empty() || *end || Owner <= 0) return {};
  return record;
}

// Whether the process is still running (its switch is its own to restore).
bool ProcessAlive(long Pid) { return Pid > 0 && (::kill(pid_t(Pid), 0) == 0 || errno == EPERM); }

void Settle(const std::function<void(const TScreenMode&)>& Hook, IDisplayModeBackend& Backend) {
  if (!Hook) return;
  TScreenMode now;
  if (Backend.Current(now)) Hook(now);
}

void RestoreActiveAtExit() {
  TDisplayModeChange* active = nullptr;
  {
    std::lock_guard lock(ModeState().Lock);
    active = ModeState().Active;
  }
  if (active) active->Restore();
}

}  // namespace

void SetDisplayModeBackend(std::shared_ptr<IDisplayModeBackend> Backend) {
  std::lock_guard lock(ModeState().Lock);
  ModeState().Backend = std::move(Backend);
}

std::shared_ptr<IDisplayModeBackend> DisplayModeBackend() {
  std::lock_guard lock(ModeState().Lock);
  return ModeState().Backend;
}

std::vector<TScreenMode> ListDisplayModes() {
  const auto backend = DisplayModeBackend();
  return backend ? backend->Modes() : std::vector<TScreenMode>{};
}

bool CurrentDisplayMode(TScreenMode& Mode) {
  const auto backend = DisplayModeBackend();
  return backend && backend->Current(Mode);
}

void SetDisplayModeSettleHook(std::function<void(const TScreenMode&)> Hook) {
  std::lock_guard lock(ModeState().Lock);
  ModeState().Settle = std::move(Hook);
}

std::string DisplayModeRecordFile(const std::string& DisplayName) {
  std::string base = EnvFolder("XDG_RUNTIME_DIR");
  if (base.empty()) base = EnvFolder("XDG_STATE_HOME");
  if (base.empty()) base = HomeFolder() + ".local/state/";
  std::string name = DisplayName;
  for (char& c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) c = '_';
  return base + "quillborne/display-mode-" + name;
}

bool RestoreDisplayModeFromRecord(long EndedOwner) {
  std::shared_ptr<IDisplayModeBackend> backend;
  std::function<void(const TScreenMode&)> hook;
  {
    std::lock_guard lock(ModeState().Lock);
    backend = ModeState().Backend;
    hook = ModeState().Settle;
    // This process's own switch is restored by its owner.
    if (!backend || ModeState().Active) return false;
  }
  const std::string file = DisplayModeRecordFile(backend->DisplayName());
  if (!FileExistsNotDir(file)) return false;
  long owner = 0;
  const std::string record = ReadRecord(file, owner);
  // The switch of a program still playing is left to it.
  if (!record.empty() && owner != long(::getpid()) && owner != EndedOwner && ProcessAlive(owner)) return false;
  const bool restored = !record.empty() && backend->Restore(record);
  // A record that does not fit the display any more is stale (its server is gone): dropped too.
  std::remove(file.c_str());
  if (restored) Settle(hook, *backend);
  return restored;
}

TDisplayModeChange::~TDisplayModeChange() { Restore(); }

bool TDisplayModeChange::Change(int32_t Width, int32_t Height) {
  Restore();
  std::shared_ptr<IDisplayModeBackend> backend;
  std::function<void(const TScreenMode&)> hook;
  {
    std::lock_guard lock(ModeState().Lock);
    if (ModeState().Active) return false;
    backend = ModeState().Backend;
    hook = ModeState().Settle;
  }
  if (!backend || Width <= 0 || Height <= 0) return false;
  TScreenMode current;
  if (!backend->Current(current)) return false;
  if (current.Width == Width && current.Height == Height) return true;
  bool offered = false;
  for (const TScreenMode& m : backend->Modes()) offered = offered || (m.Width == Width && m.Height == Height);
  if (!offered) return false;
  const std::string record = backend->DesktopRecord();
  if (record.empty()) return false;
  const std::string file = DisplayModeRecordFile(backend->DisplayName());
  // A record already there belongs to another program's switch that is still on (or was killed
  // and not yet restored): its desktop mode is the true one, and this program keeps its hands off.
  if (FileExistsNotDir(file)) return false;
  if (!WriteRecord(file, backend->DisplayName(), record)) return false;
  {
    std::lock_guard lock(ModeState().Lock);
    if (ModeState().Active) {
      std::remove(file.c_str());
      return false;
    }
    ModeState().Active = this;
    ModeState().Record = record;
    ModeState().RecordFile = file;
    if (!ModeState().AtExitRegistered) ModeState().AtExitRegistered = std::atexit(&RestoreActiveAtExit) == 0;
    InstallFatalHandlers();
  }
  FChanged = true;
  if (!backend->Switch(TScreenMode{Width, Height, current.RefreshRate})) {
    // Whatever the refused switch left, the desktop's mode is put back.
    Restore();
    return false;
  }
  Settle(hook, *backend);
  return true;
}

void TDisplayModeChange::Restore() {
  if (!FChanged) return;
  FChanged = false;
  std::shared_ptr<IDisplayModeBackend> backend;
  std::function<void(const TScreenMode&)> hook;
  std::string record, file;
  {
    std::lock_guard lock(ModeState().Lock);
    if (ModeState().Active != this) return;
    backend = ModeState().Backend;
    hook = ModeState().Settle;
    record = ModeState().Record;
    file = ModeState().RecordFile;
  }
  const bool restored = backend && backend->Restore(record);
  std::remove(file.c_str());
  {
    std::lock_guard lock(ModeState().Lock);
    ModeState().Active = nullptr;
    ModeState().Record.clear();
    ModeState().RecordFile.clear();
    UninstallFatalHandlers();
  }
  if (restored) Settle(hook, *backend);
}

}  // namespace qb::platform
