#pragma once

// Finding another process's windows on the test's X server with xdotool. A search walks the
// window tree; when a window goes away during the walk, xdotool ends with BadWindow and prints
// nothing. So a search is tried again until its time is up, and a window counts as gone only when
// two searches in a row find none.

#include <unistd.h>

#include <cstdio>
#include <string>

namespace qb::test {

// What Command prints on its standard output.
inline std::string CommandOutput(const std::string& Command) {
  std::string out;
  if (FILE* f = ::popen(Command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, f)) out += buffer;
    ::pclose(f);
  }
  return out;
}

// The first visible window that xdotool's search SearchArguments finds ("--name '^Title$'"),
// 0 when none shows within TimeoutMs.
inline unsigned long WaitForXWindow(const std::string& SearchArguments, int TimeoutMs = 120000) {
  for (int waited = 0; waited <= TimeoutMs; waited += 200) {
    const std::string out = CommandOutput("xdotool search --onlyvisible " + SearchArguments + " 2>/dev/null | head -1");
    if (!out.empty()) return std::stoul(out);
    ::usleep(200 * 1000);
  }
  return 0;
}

// Waits until no visible window matches (at most TimeoutMs).
inline void WaitUntilNoXWindow(const std::string& SearchArguments, int TimeoutMs = 120000) {
  int none = 0;
  for (int waited = 0; waited <= TimeoutMs && none < 2; waited += 200) {
    const bool found =
        !CommandOutput("xdotool search --onlyvisible " + SearchArguments + " 2>/dev/null | head -1").empty();
    none = found ? 0 : none + 1;
    if (none < 2) ::usleep(200 * 1000);
  }
}

}  // namespace qb::test
