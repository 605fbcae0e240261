#pragma once
// Setting the desktop wallpaper: the desktop named first in XDG_CURRENT_DESKTOP (a ":" list) that
// this layer knows picks the command (GNOME, Unity and Budgie through gsettings for the light
// and the dark picture, Cinnamon and MATE through their own gsettings keys, KDE Plasma through
// plasma-apply-wallpaperimage, XFCE through xfconf-query, LXQt through pcmanfm-qt). Each command
// is started with an argument array (no shell) and waited for. Every one of these desktops keeps
// the new picture across log-ins; the persistence wish is handed to the command hook only.
#include <functional>
#include <string>
#include <vector>

namespace qb::platform {

// The argument arrays (program first) that set FileName as wallpaper on the desktop Desktop
// (the value of XDG_CURRENT_DESKTOP); empty when no entry of the list is a known desktop.
std::vector<std::vector<std::string>> WallpaperCommands(const std::string& Desktop, const std::string& FileName);

// A "file://" URI of an absolute path, with every byte outside the unreserved characters and "/"
// percent-encoded.
std::string FileNameToURI(const std::string& FileName);

// Sets FileName as the wallpaper of the running desktop: true when there was a command for it
// and every command ran and ended with exit code 0.
bool SetDesktopWallpaper(const std::string& FileName, bool PersistentChange);

// Runs one command in place of spawning it (tests); answers its success. An empty hook restores
// the real start. Answers the previous hook.
using TWallpaperCommandHook = std::function<bool(const std::vector<std::string>& Argv, bool PersistentChange)>;
TWallpaperCommandHook SetWallpaperCommandHook(TWallpaperCommandHook Hook);

}  // namespace qb::platform
