#pragma once
// Starting programs without a shell: a parameter text split by the Windows command-line rules
// (stored documents carry such texts), started through posix_spawnp with an argument array and
// not waited for; and the system's signal beep. Tests and embedders replace both with hooks.
#include <functional>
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

// The system's standard signal (the terminal bell on stderr when no hook is set).
using TBeepHook = std::function<void()>;
void MessageBeep();
TBeepHook SetBeepHook(TBeepHook Hook);

}  // namespace qb::platform
