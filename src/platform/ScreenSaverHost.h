#pragma once
// Installing a screen saver into xscreensaver: the user's settings file "~/.xscreensaver" gets
// one entry of the "programs:" list for the saver, "mode: one" and "selected:" naming that
// entry, and xscreensaver's settings program is started so that the user sees the choice.
//
// The file is rewritten as a whole (under a lock on the home folder, into a file beside it that
// is synced and renamed over it); every line outside the "programs:", "mode:" and "selected:"
// resources keeps its bytes, and so does every other entry of the list. A missing file is
// seeded with the "programs" list of the system's XScreenSaver app-defaults when there is one.
//
// Entries look like   "<Title>"  '<path>' --root   ; xscreensaver runs the command through
// /bin/sh, so the path is quoted for it. An entry whose command starts with the same path is
// the saver's own and is replaced in place.
#include <string>
#include <string_view>
#include <vector>

namespace qb::platform {

// Where the host layer reads and writes; the defaults come from ScreenSaverHostFiles().
struct TScreenSaverHostFiles {
  std::string SettingsFile;     // $HOME/.xscreensaver
  std::string AppDefaultsFile;  // /etc/X11/app-defaults/XScreenSaver
};
TScreenSaverHostFiles ScreenSaverHostFiles();

// The path in single quotes for /bin/sh ("it's" becomes 'it'\''s').
std::string ShellQuote(std::string_view Text);

// The command of a saver's entry: the quoted path followed by " --root".
std::string ScreenSaverCommand(const std::string& Path);

// The entries of a "programs" resource value (continuation lines joined, each entry trimmed).
std::vector<std::string> ParseProgramEntries(std::string_view Value);
// The program of an entry's command (its first shell word, quotes removed); empty when the
// entry has no command.
std::string EntryProgram(std::string_view Entry);

// The settings text with the saver's entry put in (replacing an entry of the same path, else
// appended) and "mode: one" and "selected: <its index>" set. Seed is the entry list to start
// from when the text has no "programs:" resource. False (Text unchanged) when Title or Path
// cannot be written into the file (quotes, backslashes or line breaks in the title, backslashes
// or line breaks in the path, an empty or relative path).
bool AddScreenSaverEntry(std::string& Text, const std::string& Title, const std::string& Path,
                         const std::vector<std::string>& Seed = {});
// The settings text without the entries of that path; "selected:" follows the entry it named
// (and goes back to 0 when that entry was removed). False when no entry was removed.
bool RemoveScreenSaverEntry(std::string& Text, const std::string& Path);

// The "programs" entries of an app-defaults file ("*programs:"); empty when it cannot be read.
std::vector<std::string> ReadAppDefaultsPrograms(const std::string& AppDefaultsFile);

// Puts the saver into the settings file (seeding a missing file) and starts
// "xscreensaver-settings" detached (through StartProgram, so tests replace it with a hook).
// False when the file could not be read or replaced, or the entry cannot be written; the
// settings program is then not started.
bool InstallScreenSaver(const std::string& Title, const std::string& Path,
                        const TScreenSaverHostFiles& Files = ScreenSaverHostFiles());
// Removes the saver's entries from the settings file; true when the file no longer names the
// path (also when it never did or does not exist).
bool UninstallScreenSaver(const std::string& Path, const TScreenSaverHostFiles& Files = ScreenSaverHostFiles());

}  // namespace qb::platform
