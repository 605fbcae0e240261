#pragma once
// The desktop's own files that the program reads: xscreensaver's settings file
// "~/.xscreensaver" with the app-defaults file that seeds it, and "user-dirs.dirs".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzFiles.h"
#include "platform/ScreenSaverHost.h"
#include "platform/SystemFolders.h"

namespace qb::fuzz {

// The bytes are the settings file, then "\n@@\n", the app-defaults file, then "\n@@\n", a saver's
// title and path (one line each; a fixed saver when missing). A saver put into the settings
// text can be put in again without a change and is then removed exactly once; an entry that
// cannot be written leaves the text as it was; installing into and removing from files of those
// bytes work on the files alone. Anything else (a crash, a hang, an exception) is a fault.
inline void RunXScreenSaverFiles(const uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> parts = SplitFuzzInput(data, size, 3);
  platform::TScreenSaverHostFiles files;
  files.SettingsFile = WriteFuzzFile(".xscreensaver", parts[0]);
  files.AppDefaultsFile = WriteFuzzFile("XScreenSaver", parts[1]);
  std::string title = "Fuzz Show", path = "/opt/Fuzz Saver/it's a show.scr";
  if (!parts[2].empty()) {
    const std::size_t eol = parts[2].find('\n');
    title = std::string(parts[2].substr(0, eol));
    path = eol == std::string_view::npos ? std::string() : std::string(parts[2].substr(eol + 1));
  }
  const std::vector<std::string> seed = platform::ReadAppDefaultsPrograms(files.AppDefaultsFile);
  for (const std::string& entry : seed) (void)platform::EntryProgram(entry);
  for (const std::string& entry : platform::ParseProgramEntries(parts[0])) (void)platform::EntryProgram(entry);

  std::string text(parts[0]);
  const std::string before = text;
  if (!platform::AddScreenSaverEntry(text, title, path, seed)) {
    if (text != before) std::abort();
    return;
  }
  std::string again = text;
  if (!platform::AddScreenSaverEntry(again, title, path, seed) || again != text) std::abort();
  if (!platform::RemoveScreenSaverEntry(text, path)) std::abort();
  if (platform::RemoveScreenSaverEntry(text, path)) std::abort();
  (void)platform::UninstallScreenSaver(path, files);
}

// The bytes are "user-dirs.dirs" in the user's settings folder. The documents folder answered
// is absolute and ends with "/" (or is empty when there is no home either).
inline void RunUserDirs(const uint8_t* data, std::size_t size) {
  const std::string config = platform::UserConfigFolder();
  if (config.empty()) std::abort();
  std::ofstream(config + "user-dirs.dirs", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const std::string documents = platform::UserDocumentsFolder();
  if (!documents.empty() && (documents.front() != '/' || documents.back() != '/')) std::abort();
}

}  // namespace qb::fuzz
