#pragma once
// The screen-saver player program: what it is told on its command line, where it finds its
// slideshow and settings, and the seam through which it hands the slideshow to a player.
//
// A distributable saver carries a package on its end ("settings.dat", "Fennick/Fennick.kfd" and
// the media below "Fennick/Fonts/") and keeps the position it reached per user under its
// identity; a local saver reads its settings from the registry value "Properties" under
// ScreenSavers\<title>, plays the document named there and writes its position back there. Package entry
// names are untrusted: an absolute name, "..", a NUL or a backslash-separated escape rejects the
// whole package.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/CountedObjects.h"
#include "core/Exceptions.h"
#include "document/SlideShow.h"
#include "saversettings/ScreenSaverProperties.h"
#include "streams/files/Packager.h"

namespace qb::saver {

// What a local saver whose show is gone shows where it would have played.
QB_RESOURCESTRING(SSaverShowMissing,
                  "Der Bildschirmschoner \"%s\" kann nicht abgespielt werden: seine Fennick \"%s\" ist nicht mehr da "
                  "(verschoben, umbenannt oder gelöscht). Erstellen Sie den Bildschirmschoner mit der Fennick an "
                  "ihrem neuen Ort noch einmal.")

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitMissing = 1;  // settings or document missing, or no player
inline constexpr int kExitDamaged = 2;  // damaged or hostile package

enum TSaverTargetKind : uint8_t {
  stFullScreen,  // own full-screen window, quits on input
  stRoot,        // xscreensaver's window ($XSCREENSAVER_WINDOW) or the root window
  stWindow,      // a foreign window given by id
  stConfigure,   // a short notice only
};

struct TSaverArguments {
  TSaverTargetKind Kind = stFullScreen;
  uint64_t WindowId = 0;  // stWindow; stRoot: $XSCREENSAVER_WINDOW or 0 for the root window
};

// "--root"/"-root"/"/s"-less forms: --root, -root; --window-id/-window-id/"/p" <id> (decimal or
// 0x hex); /s (full screen); /c (notice). False with Error for anything else.
bool ParseSaverArguments(int Argc, const char* const* Argv, TSaverArguments& Out, std::string& Error);

// Whether a package entry name stays inside the folder it is unpacked to: relative, no empty name, no
// "." or ".." part (either separator), no NUL, no drive letter; ":", "|", "?", quotes are a name's.
bool IsSafePackageEntryName(const std::string& Name);

// The text with every control character (NUL included) written as \xNN, so that a message
// naming it is shown whole.
std::string EscapeControlCharacters(const std::string& Text);

// SSaverShowMissing for the saver Title and its show file Show, as the saver's screen shows it:
// the word wrap never breaks the file's name at a hyphen or a blank inside it (they are shown as
// their non-breaking forms), so that the name is read as one.
std::string ShowMissingMessage(const std::string& Title, const std::string& Show);

// The slideshow, its settings and where they came from.
struct TSaverDocument {
  std::string Title;                  // the saver's file name without ".scr"
  bool FromPackage = false;
  // A packaged saver's identity, under which its position is kept: a digest of its package's
  // index, settings and slideshow, so that a copy or a renamed file resumes where it stopped.
  std::string Identity;
  TScreenSaverProperties Settings;
  Owned<TSlideShow> Show;
  std::string DocumentName;           // as the file-access layer opens it
  std::string PrivateTempDir;         // 0700 folder for files a library needs on disk; may be empty
  std::vector<std::string> LoadWarnings;  // what the loaded slideshow misses (unknown classes, ...)
  // A local saver whose settings name a show file that is not there (moved, renamed, deleted):
  // that name (empty when the settings name none).
  std::string MissingShow;
  bool ShowIsMissing = false;
  ~TSaverDocument();                  // deletes PrivateTempDir
};

// Finds the package or the local settings of the saver file ExePath and loads the slideshow
// (a package's document through the file-access layer's package handler, nothing unpacked).
// Answers an exit code: kExitOk, kExitMissing or kExitDamaged; Error tells why.
int LoadSaverDocument(const std::string& ExePath, TSaverDocument& Out, std::string& Error);

// Makes a private temp folder (mode 0700) for the document, once; empty when it cannot be made.
std::string EnsurePrivateTempDir(TSaverDocument& Doc);

// How a player is to play the slideshow.
struct TSaverPlayOptions {
  TSaverArguments Target;
  bool UseGPUPlayer = true;   // "GPU player window", else "Software player window"
  bool Mute = false;          // UseSound off
  bool Loop = true;
  int32_t StartTime = 0;      // milliseconds, LastSlideshowTime when ResumeAtLastPos
};

// The seam to the player windows: plays until Stop is set (the signal handlers set it) or the
// full-screen window sees input; answers the position reached, in milliseconds.
class ISaverPlayer {
 public:
  virtual ~ISaverPlayer() = default;
  virtual int32_t Play(TSlideShow& Show, const TSaverPlayOptions& Options, const std::atomic<bool>& Stop) = 0;
  // Shows Text where the saver would play (its window, or the screen it covers) for Milliseconds,
  // or until Stop or, full screen, the input that ends the saver.
  virtual void ShowMessage(const std::string& Text, const TSaverArguments& Target, int32_t Milliseconds,
                           const std::atomic<bool>& Stop) = 0;
};
// How long the saver shows why it cannot play.
inline constexpr int32_t kSaverMessageMs = 8000;
using TSaverPlayerFactory = std::function<std::unique_ptr<ISaverPlayer>()>;
// The player windows register their factory here; without one the program exits 1.
void SetSaverPlayerFactory(TSaverPlayerFactory Factory);

// Applies the settings to the loaded slideshow (standard duration, shuffle) and answers the
// play options.
TSaverPlayOptions PrepareToPlay(TSaverDocument& Doc, const TSaverArguments& Args);

// The whole program after its units are started: arguments, document, player, position written
// back. Stop is the flag the signal handlers set.
int RunSaver(int Argc, const char* const* Argv, const std::string& ExePath, const std::atomic<bool>& Stop);

// Any thread, while RunSaver's player plays: ends the process at once with exit code 0 after
// keeping what the end of RunSaver keeps (Position written back, the desktop's display mode,
// the temp folder removed). For a player whose main thread is held (a frame waiting for a picture
// being prepared) when the saver must end now. Does nothing outside a play and once RunSaver's
// own end has begun.
void EndSaverNow(int32_t Position);

// The stop flag of the process, set by SIGTERM, SIGINT and SIGHUP once InstallStopSignals ran.
std::atomic<bool>& StopRequested();
void InstallStopSignals();

}  // namespace qb::saver
