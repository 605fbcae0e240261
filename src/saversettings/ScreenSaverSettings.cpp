/*
 * Keeps screen-saver settings and related notes in the registry below the application's path, and
 * can also write settings to a file. Settings lie in one key per title, while positions, show
 * titles and saver origins are values inside three shared keys. The public functions check the
 * name before they touch the registry, and they turn an Exception into false, so callers see
 * failure only through the result. Readers assign their output only after the value was found, and
 * writers create a missing key.
 */
#include "saversettings/ScreenSaverSettings.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "core/Exceptions.h"
#include "platform/FilePaths.h"
#include "platform/Registry.h"
#include "streams/chunked/StreamBase.h"
#include "streams/services/ApplicationInfo.h"

namespace qb {

namespace {

// Uses the registered application info, or a newly made one when none is registered, so the path
// is available in either case. Callers append key names without adding a separator.
std::string SaverSettingsRegPath() {
  Ref<IApplicationInfo> info = TryGetApplicationInfo();
  if (!info) info = Ref<IApplicationInfo>(static_cast<IApplicationInfo*>(New<TQuillborneApplicationInfo>()));
  return info->RegPath();
}

}  // namespace

// Outer blanks are ignored only for the empty and dot tests: " . " is refused, but " Urlaub "
// passes and keeps its blanks. The character test runs over the whole title, so a leading tab is
// still refused there.
bool IsValidScreenSaverTitle(const std::string& Title) {
  std::string_view t = Title;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  if (t.empty() || t == "." || t == "..") return false;
  // Unsigned matters here: as signed values, bytes from 0x80 up would be negative, fall below 0x20
  // and get every title with a UTF-8 umlaut refused.
  for (unsigned char c : Title)
    if (c < 0x20 || c == 0x7F || std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return true;
}

// ---- settings of installed savers

std::string ScreenSaverSettingsKey(const std::string& Title) { return SaverSettingsRegPath() + "ScreenSavers\\" + Title; }

bool WriteScreenSaverSettings(const std::string& KeyName, TScreenSaverProperties& Settings) {
  // A backslash in the name would address a deeper key than the title's own, so the check comes
  // before the path is built.
  if (!IsValidScreenSaverTitle(KeyName)) return false;
  try {
    platform::TRegistry reg;
    if (!reg.OpenKey(ScreenSaverSettingsKey(KeyName), true)) return false;
    // The two zeros are format and version; ReadScreenSaverSettings must pass the same pair.
    return Settings.SaveToRegistry(reg, "Properties", 0, 0);
  } catch (const Exception&) {
    return false;
  }
}

bool ReadScreenSaverSettings(const std::string& KeyName, TScreenSaverProperties& Settings) {
  if (!IsValidScreenSaverTitle(KeyName)) return false;
  try {
    platform::TRegistry reg;
    if (!reg.OpenKeyReadOnly(ScreenSaverSettingsKey(KeyName))) return false;
    return Settings.LoadFromRegistry(reg, "Properties", 0, 0);
  } catch (const Exception&) {
    return false;
  }
}

bool SaveScreenSaverSettingsFile(const std::string& FileName, TScreenSaverProperties& Settings) {
  try {
    Owned<TMemoryStream> bytes(New<TMemoryStream>());
    if (!Settings.SaveToStream(*bytes, 0, 0)) return false;
    // The distributable build writes it into its fresh working folder, where two syncs (file and
    // folder) cost more than the whole file.
    int handle = -1;
    // The bytes go to a separate file first, so a failed write leaves an existing settings file as
    // it was.
    const std::string written = platform::CreateFileBeside(FileName, handle);
    const auto* data = static_cast<const char*>(bytes->Memory());
    int64_t done = 0;
    const int64_t size = bytes->GetSize();
    // A write may take fewer bytes than asked: of 100 bytes it may accept 60, then the next round
    // offers the other 40. An interrupted call is repeated; any other error, or a result of 0,
    // ends the loop with done below size.
    while (done < size) {
      const ssize_t n = ::write(handle, data + done, static_cast<std::size_t>(size - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
    }
    // The size test comes first, so incomplete data never replaces the target. The handle is still
    // needed by ReplaceFileWith and is closed only afterwards.
    const bool ok = done == size && platform::ReplaceFileWith(written, handle, FileName, true);
    if (done != size) ::unlink(written.c_str());
    ::close(handle);
    return ok;
  } catch (const Exception&) {
    return false;
  }
}

bool DeleteScreenSaverSettings(const std::string& KeyName) {
  if (!IsValidScreenSaverTitle(KeyName)) return false;
  try {
    platform::TRegistry reg;
    if (!reg.KeyExists(ScreenSaverSettingsKey(KeyName))) return true;
    // DeleteKey gets just the title, so the parent key must be open. False keeps this call from
    // creating it.
    if (!reg.OpenKey(SaverSettingsRegPath() + "ScreenSavers\\", false)) return false;
    return reg.DeleteKey(KeyName);
  } catch (const Exception&) {
    return false;
  }
}

// ---- positions of distributable savers

namespace {

std::string PositionsKey() { return SaverSettingsRegPath() + "ScreenSaverPositions"; }

// Stricter than the check on show and saver paths below, which may contain separators because they
// serve as value names, not as keys.
bool IsValidIdentity(const std::string& Identity) {
  return !Identity.empty() && Identity.find_first_of("\\/") == std::string::npos;
}

}  // namespace

bool ReadScreenSaverPosition(const std::string& Identity, int32_t& Position) {
  if (!IsValidIdentity(Identity)) return false;
  try {
    platform::TRegistry reg;
    if (!reg.OpenKeyReadOnly(PositionsKey()) || !reg.ValueExists(Identity)) return false;
    // A failing read throws before the assignment, which leaves Position as the caller set it.
    Position = reg.ReadInteger(Identity);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool WriteScreenSaverPosition(const std::string& Identity, int32_t Position) {
  if (!IsValidIdentity(Identity)) return false;
  try {
    platform::TRegistry reg;
    if (!reg.OpenKey(PositionsKey(), true)) return false;
    reg.WriteInteger(Identity, Position);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// ---- which title a show was built with, which show a saver was built from

namespace {

// Shared by both path tables. Name is looked up exactly as given, so a file is found only under
// the same spelling of its path that was used when writing.
bool ReadTextValue(const std::string& Key, const std::string& Name, std::string& Value) {
  if (Name.empty()) return false;
  try {
    platform::TRegistry reg;
    if (!reg.OpenKeyReadOnly(SaverSettingsRegPath() + Key) || !reg.ValueExists(Name)) return false;
    Value = reg.ReadString(Name);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool WriteTextValue(const std::string& Key, const std::string& Name, const std::string& Value) {
  if (Name.empty()) return false;
  try {
    platform::TRegistry reg;
    if (!reg.OpenKey(SaverSettingsRegPath() + Key, true)) return false;
    reg.WriteString(Name, Value);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// Two separate keys, because the lookups run in opposite directions: from show file to title, and
// from saver file to show.
constexpr const char* kShowTitlesKey = "ShowScreenSaverTitles";
constexpr const char* kSaverShowsKey = "ScreenSaverShows";

}  // namespace

bool ReadShowScreenSaverTitle(const std::string& ShowFile, std::string& Title) {
  return ReadTextValue(kShowTitlesKey, ShowFile, Title);
}

bool WriteShowScreenSaverTitle(const std::string& ShowFile, const std::string& Title) {
  return WriteTextValue(kShowTitlesKey, ShowFile, Title);
}

bool ReadScreenSaverShow(const std::string& SaverFile, std::string& Show) {
  return ReadTextValue(kSaverShowsKey, SaverFile, Show);
}

bool WriteScreenSaverShow(const std::string& SaverFile, const std::string& Show) {
  return WriteTextValue(kSaverShowsKey, SaverFile, Show);
}

}  // namespace qb
