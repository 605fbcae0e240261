#include "platform/ShellOpen.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <thread>

extern char** environ;

namespace qb::platform {

namespace {

std::mutex gHookLock;
TShellOpenHook gHook;

bool SpawnXdgOpen(const std::string& Target) {
  if (Target.empty()) return false;
  // "--" is not understood by xdg-open; a target that starts with '-' would read as an option,
  // so such a target is refused instead.
  if (Target.front() == '-') return false;
  std::string program = "xdg-open";
  std::string arg = Target;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  // Reap the opener in the background so that it leaves no zombie behind.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace

bool ShellOpen(const std::string& Target) {
  TShellOpenHook hook;
  {
    std::lock_guard lock(gHookLock);
    hook = gHook;
  }
  return hook ? hook(Target) : SpawnXdgOpen(Target);
}

TShellOpenHook SetShellOpenHook(TShellOpenHook Hook) {
  std::lock_guard lock(gHookLock);
  TShellOpenHook previous = std::move(gHook);
  gHook = std::move(Hook);
  return previous;
}

}  // namespace qb::platform
