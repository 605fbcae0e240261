#pragma once
// Starting programs without a shell: a parameter text split by the Windows command-line rules
// (stored documents carry such texts), started through posix_spawnp with an argument array and
// not waited for; and the system's signal beep. Tests and embedders replace both with hooks.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qb::platform {

// Splits a command-line text into arguments: blanks and tabs separate; double quotes group
// (two quotes inside a group give one quote); 2n backslashes before a quote give n backslashes
// and the quote groups, 2n+1 give n backslashes and a literal quote; other backslashes are kept.
std::vector<std::string> SplitCommandLine(const std::string& Text);

// Starts Program with Arguments (not including the program itself); answers whether it could
// be started. The program is found through PATH when it names no folder.
using TStartProgramHook = std::function<bool(const std::string& Program, const std::vector<std::string>& Arguments)>;
bool StartProgram(const std::string& Program, const std::vector<std::string>& Arguments);
TStartProgramHook SetStartProgramHook(TStartProgramHook Hook);

// A started program the caller waits for (no shell, the caller's rights). Spawn answers 0 and
// the process, or the errno of the failed start.
class TChildProcess {
 public:
  static int Spawn(const std::string& Program, const std::vector<std::string>& Arguments,
                   std::unique_ptr<TChildProcess>& Child);
  // Reaps the process when it has not been waited for (it keeps running).
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;
  // Waits at most TimeoutMs (0: only looks); true when the process has ended, with its exit
  // status (128 + the signal when a signal ended it).
  bool Wait(int TimeoutMs, int& ExitCode);
  int Pid() const noexcept { return FPid; }

 private:
  explicit TChildProcess(int APid) : FPid(APid) {}
  int FPid;
  bool FEnded = false;
  int FExitCode = 0;
};

// The system's standard signal (the terminal bell on stderr when no hook is set).
using TBeepHook = std::function<void()>;
void MessageBeep();
TBeepHook SetBeepHook(TBeepHook Hook);

}  // namespace qb::platform
