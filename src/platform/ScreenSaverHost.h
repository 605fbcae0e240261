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
// Entries look like   "<Title>"  <program> --root   . xscreensaver's settings program marks an
// entry as missing (greyed out, and its random mode passes it by) when the command's text up to
// the first blank, quotes included, names no file: the program is therefore written without
// quotes. A saver whose path holds characters that would need quoting (blanks, umlauts, shell
// characters) is run through a symbolic link of a plain name in a folder of ours
// ($XDG_DATA_HOME/quillborne/xscreensaver/), which points to the saver; the saver still finds
// its title through its own file name (the kernel resolves the link for /proc/self/exe). Only
// when even that folder's path would need quoting is the saver's path written in single quotes
// (xscreensaver runs the command through /bin/sh, so it still plays, but is shown greyed out).
// An entry whose program is the saver's path or its link is the saver's own and is replaced in
// place.
#include <string>
#include <string_view>
#include <vector>

namespace qb::platform {

// Where the host layer reads and writes; the defaults come from ScreenSaverHostFiles().
struct TScreenSaverHostFiles {
  std::string SettingsFile;     // $HOME/.xscreensaver
  std::string AppDefaultsFile;  // /etc/X11/app-defaults/XScreenSaver
  std::string LinkFolder;       // $XDG_DATA_HOME/quillborne/xscreensaver/ (empty: no links)
};
TScreenSaverHostFiles ScreenSaverHostFiles();

// The path in single quotes for /bin/sh ("it's" becomes 'it'\''s').
std::string ShellQuote(std::string_view Text);

// Whether Text can stand in a command unquoted: not empty and only ASCII letters, digits and
// / . _ + , @ % = - (no blank, nothing /bin/sh or xscreensaver's check would read otherwise).
bool IsPlainCommandWord(std::string_view Text);

// The command of a saver's entry: the program (quoted when it is not a plain word) followed by
// " --root".
std::string ScreenSaverCommand(const std::string& Program);

// The name of the link for the saver at Path: its file name without ".scr", umlauts and ß
// written as ae, oe, ue, ss, every other character that is not plain as "-", then "-", eight hex
// digits of a hash of the whole path and ".scr" (two savers of one title in different folders
// get different links).
std::string ScreenSaverLinkName(const std::string& Path);

// The program a saver's entry runs: Path when it is a plain word, else LinkFolder +
// ScreenSaverLinkName(Path) when that is one; else Path (then written quoted).
std::string ScreenSaverEntryProgram(const std::string& Path, const std::string& LinkFolder);

// The entries of a "programs" resource value (continuation lines joined, each entry trimmed).
std::vector<std::string> ParseProgramEntries(std::string_view Value);
// The program of an entry's command (its first shell word, quotes removed); empty when the
// entry has no command.
std::string EntryProgram(std::string_view Entry);

// The settings text with the saver's entry put in (replacing an entry whose program is Path or
// Program, else appended) and "mode: one" and "selected: <its index>" set. The entry runs
// Program (Path when empty). Seed is the entry list to start from when the text has no
// "programs:" resource. False (Text unchanged) when Title or a path cannot be written into the
// file (quotes, backslashes or line breaks in the title, backslashes or line breaks in a path,
// an empty or relative path).
bool AddScreenSaverEntry(std::string& Text, const std::string& Title, const std::string& Path,
                         const std::vector<std::string>& Seed = {}, const std::string& Program = {});
// The settings text without the entries whose program is Path or Program (when not empty);
// "selected:" follows the entry it named. When that entry was removed, "selected:" becomes -1
// (none, as xscreensaver reads it), and where it was xscreensaver's one saver ("mode: one") the
// mode becomes "blank", so that no other program plays in its place and xscreensaver's settings
// show "Blank Screen Only" until the user chooses again. False when no entry was removed.
bool RemoveScreenSaverEntry(std::string& Text, const std::string& Path, const std::string& Program = {});
// Whether the settings text makes the entry of Path or Program (when not empty) xscreensaver's
// one saver: "mode: one" and "selected:" naming that entry.
bool IsChosenScreenSaverEntry(std::string_view Text, const std::string& Path, const std::string& Program = {});

// The "programs" entries of an app-defaults file ("*programs:"); empty when it cannot be read.
std::vector<std::string> ReadAppDefaultsPrograms(const std::string& AppDefaultsFile);

// Puts the saver into the settings file (seeding a missing file), with its link made (or
// replaced) first where the entry needs one, and starts "xscreensaver-settings" detached
// (through StartProgram, so tests replace it with a hook). False when the link cannot be made,
// the file could not be read or replaced, or the entry cannot be written; the settings program
// is then not started. The settings file is read only when it is a regular file (a FIFO or a
// device in its place would block or never end). On false errno holds the system's reason when
// the file could not be read or replaced (ENOTREGULARFILE for a FIFO, socket or device), 0 when
// the entry cannot be written.
bool InstallScreenSaver(const std::string& Title, const std::string& Path,
                        const TScreenSaverHostFiles& Files = ScreenSaverHostFiles());
// Removes the saver's entries (of its path or its link) from the settings file and its link
// (only a link that points to Path); true when the file no longer names the saver (also when it
// never did or does not exist). On false errno holds the reason, as for InstallScreenSaver.
bool UninstallScreenSaver(const std::string& Path, const TScreenSaverHostFiles& Files = ScreenSaverHostFiles());
// Whether the settings file makes the saver at Path (or its link) xscreensaver's one saver;
// false also when the file is missing or cannot be read.
bool IsChosenScreenSaver(const std::string& Path, const TScreenSaverHostFiles& Files = ScreenSaverHostFiles());

}  // namespace qb::platform
