/*
 * Starts programs from an argument array, without a shell, and sounds the signal beep.
 * StartProgram and MessageBeep first ask for a hook, kept under one mutex, and fall back on the
 * built-in way when it is empty. A started child has to be reaped with waitpid: a detached thread
 * does it for StartProgram and for a TChildProcess dropped early, otherwise Wait does.
 */
#include "platform/Processes.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

extern char** environ;

namespace qb::platform {

namespace {
std::mutex gLock;
TStartProgramHook gStartHook;
TBeepHook gBeepHook;

bool Spawn(const std::string& Program, const std::vector<std::string>& Arguments) {
  if (Program.empty()) return false;
  std::vector<std::string> args;
  args.reserve(Arguments.size() + 1);
  args.push_back(Program);
  args.insert(args.end(), Arguments.begin(), Arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must neither change nor go away before
  // the spawn call returns.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, Program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  // Reaped in the background: the caller does not wait for the program.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}
}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& Text) {
  std::vector<std::string> result;
  std::string cur;
  bool inArg = false, quoted = false;
  for (std::size_t i = 0; i < Text.size();) {
    const char c = Text[i];
    if ((c == ' ' || c == '\t') && !quoted) {
      // inArg, not the length of cur, decides whether there is an argument: a "" b gives three,
      // the middle one empty.
      if (inArg) result.push_back(std::move(cur));
      cur.clear();
      inArg = false;
      ++i;
      continue;
    }
    inArg = true;
    if (c == '\\') {
      std::size_t n = 0;
      while (i < Text.size() && Text[i] == '\\') ++n, ++i;
      // Three backslashes and a quote give one backslash and a literal quote. With two, i stays on
      // the quote, and the next turn opens or closes the group with it.
      if (i < Text.size() && Text[i] == '"') {
        cur.append(n / 2, '\\');
        if (n % 2 == 1) {
          cur += '"';
          ++i;
        }
      } else {
        cur.append(n, '\\');
      }
      continue;
    }
    if (c == '"') {
      if (quoted && i + 1 < Text.size() && Text[i + 1] == '"') {
        cur += '"';
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    cur += c;
    ++i;
  }
  // An unclosed quote is no error; the rest of the text becomes the last argument.
  if (inArg) result.push_back(std::move(cur));
  return result;
}

bool StartProgram(const std::string& Program, const std::vector<std::string>& Arguments) {
  TStartProgramHook hook;
  {
    // The hook is copied under the lock but called outside it, so a hook may itself call
    // SetStartProgramHook without a deadlock.
    std::lock_guard g(gLock);
    hook = gStartHook;
  }
  return hook ? hook(Program, Arguments) : Spawn(Program, Arguments);
}

TStartProgramHook SetStartProgramHook(TStartProgramHook Hook) {
  std::lock_guard g(gLock);
  TStartProgramHook previous = std::move(gStartHook);
  gStartHook = std::move(Hook);
  return previous;
}

int TChildProcess::Spawn(const std::string& Program, const std::vector<std::string>& Arguments,
                         std::unique_ptr<TChildProcess>& Child) {
  Child.reset();
  if (Program.empty()) return ENOENT;
  std::vector<std::string> args;
  args.reserve(Arguments.size() + 1);
  args.push_back(Program);
  args.insert(args.end(), Arguments.begin(), Arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Unlike StartProgram this does not search PATH: a name without a slash is taken from the
  // current folder.
  const int error = posix_spawn(&pid, Program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) return error;
  Child.reset(new TChildProcess(pid));
  return 0;
}

TChildProcess::~TChildProcess() {
  if (FEnded) return;
  // The thread may outlive this object, so it gets a copy of the pid.
  const int pid = FPid;
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Polls with WNOHANG until the deadline. Once the end is seen, FEnded keeps later calls from
// waiting on a pid the system may have reused; they answer the stored status. ExitCode is
// untouched on false.
bool TChildProcess::Wait(int TimeoutMs, int& ExitCode) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!FEnded) {
    int status = 0;
    const pid_t r = waitpid(FPid, &status, WNOHANG);
    if (r == FPid) {
      FEnded = true;
      // A child ended by SIGKILL (9) gives 137.
      FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0;
      break;
    }
    if (r < 0 && errno != EINTR) {
      FEnded = true;  // not our child any more: nothing to wait for
      FExitCode = 0;
      break;
    }
    // Tested after waitpid, so a timeout of 0 still looks once.
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(TimeoutMs, 5)));
  }
  ExitCode = FExitCode;
  return true;
}

void MessageBeep() {
  TBeepHook hook;
  {
    std::lock_guard g(gLock);
    hook = gBeepHook;
  }
  if (hook) {
    hook();
    return;
  }
  std::fputc('\a', stderr);
  std::fflush(stderr);
}

TBeepHook SetBeepHook(TBeepHook Hook) {
  std::lock_guard g(gLock);
  TBeepHook previous = std::move(gBeepHook);
  gBeepHook = std::move(Hook);
  return previous;
}

}  // namespace qb::platform
