/*
 * Turns the desktop list from the environment into argument arrays and runs them in order until
 * one fails. Choosing the commands depends on the arguments alone and starts nothing. Each command
 * goes to the hook if one is set, else to a child process whose exit code decides. The hook is
 * shared between threads and is read and replaced under its mutex.
 */
#include "platform/Wallpaper.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/Processes.h"

namespace qb::platform {

namespace {

std::mutex gWallpaperHookLock;
TWallpaperCommandHook gWallpaperHook;

std::string WallpaperUpper(std::string S) {
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

// Empty parts are kept: "a::b" gives "a", "" and "b", and an empty string gives one empty part,
// which matches no desktop.
std::vector<std::string> WallpaperSplitColons(const std::string& S) {
  std::vector<std::string> r;
  std::string::size_type start = 0;
  for (;;) {
    const auto end = S.find(':', start);
    r.push_back(S.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return r;
}

bool RunWallpaperCommand(const std::vector<std::string>& Argv) {
  std::unique_ptr<TChildProcess> child;
  // Spawn takes the program apart from its arguments, so Argv must hold at least the program.
  const std::vector<std::string> args(Argv.begin() + 1, Argv.end());
  if (TChildProcess::Spawn(Argv.front(), args, child) != 0 || !child) return false;
  int code = -1;
  // The desktops answer at once; a minute is generous for a hanging settings daemon.
  if (!child->Wait(60000, code)) return false;
  return code == 0;
}

}  // namespace

std::string FileNameToURI(const std::string& FileName) {
  static const char* hex = "0123456789ABCDEF";
  std::string r = "file://";
  // The byte must be unsigned: c >> 4 then stays within 0 to 15 as an index into hex. A space
  // (0x20) becomes "%20".
  for (unsigned char c : FileName) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      r += static_cast<char>(c);
    } else {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 15];
    }
  }
  return r;
}

std::vector<std::vector<std::string>> WallpaperCommands(const std::string& Desktop, const std::string& FileName) {
  const std::string uri = FileNameToURI(FileName);
  // Entries are tried in list order and unknown ones passed over: "ubuntu:GNOME" gives the GNOME
  // commands.
  for (const std::string& entry : WallpaperSplitColons(Desktop)) {
    const std::string d = WallpaperUpper(entry);
    if (d == "GNOME" || d == "UNITY" || d == "BUDGIE")
      return {{"gsettings", "set", "org.gnome.desktop.background", "picture-uri", uri},
              {"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", uri}};
    if (d == "X-CINNAMON" || d == "CINNAMON")
      return {{"gsettings", "set", "org.cinnamon.desktop.background", "picture-uri", uri}};
    // This key takes the plain file name, not the URI.
    if (d == "MATE") return {{"gsettings", "set", "org.mate.background", "picture-filename", FileName}};
    if (d == "KDE") return {{"plasma-apply-wallpaperimage", FileName}};
    if (d == "XFCE")
      return {{"xfconf-query", "--channel", "xfce4-desktop", "--property",
               "/backdrop/screen0/monitor0/workspace0/last-image", "--create", "--type", "string", "--set", FileName}};
    if (d == "LXQT") return {{"pcmanfm-qt", "--set-wallpaper", FileName}};
  }
  return {};
}

bool SetDesktopWallpaper(const std::string& FileName, bool PersistentChange) {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const auto commands = WallpaperCommands(desktop ? desktop : "", FileName);
  if (commands.empty()) return false;
  TWallpaperCommandHook hook;
  {
    // The hook is copied under the lock and called after its release, so a hook may itself call
    // SetWallpaperCommandHook without a deadlock.
    std::lock_guard lock(gWallpaperHookLock);
    hook = gWallpaperHook;
  }
  for (const auto& argv : commands) {
    const bool ok = hook ? hook(argv, PersistentChange) : RunWallpaperCommand(argv);
    // Earlier commands are not undone: on GNOME the light picture may be set already when the dark
    // one fails.
    if (!ok) return false;
  }
  return true;
}

TWallpaperCommandHook SetWallpaperCommandHook(TWallpaperCommandHook Hook) {
  std::lock_guard lock(gWallpaperHookLock);
  TWallpaperCommandHook previous = std::move(gWallpaperHook);
  gWallpaperHook = std::move(Hook);
  return previous;
}

}  // namespace qb::platform
