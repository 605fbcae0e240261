// The screen-saver player program: finds itself, starts its own units (those of the engine, the
// objects and the players), stops on SIGTERM, SIGINT and SIGHUP, and plays its slideshow in a player
// window.
#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "core/AfterInitialization.h"
#include "platform/FilePaths.h"
#include "platform/display/XRandRDisplayModes.h"
#include "platform/ui/QtDispatcher.h"
#include "saver/SaverLanguage.h"
#include "saver/SaverProgram.h"
#include "saver/window/SaverUnits.h"
#include "saver/window/WindowSaverPlayer.h"

// The language files embedded by qb_add_resources (TYPE LANGUAGE).
void qb_resources_qb_saver_program_LANGUAGE();

int main(int argc, char** argv) {
  using namespace qb;
  // The display mode a killed run left (the daemon's SIGKILL) is put back first; started only
  // for that, the program ends here.
  if (platform::StartDisplayModes(argc, argv)) return 0;
  saver::InstallStopSignals();
  // Every text the saver says or draws is in the user's language from here on: before any unit
  // makes a text it keeps (file-type names, settings captions).
  qb_resources_qb_saver_program_LANGUAGE();
  saver::ApplySaverLanguage();
  const std::string self = platform::ProgramFileName();  // /proc/self/exe
  // "/c" only prints a notice: no window system is needed for it.
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "/c") return saver::RunSaver(argc, argv, self, saver::StopRequested());
  QApplication app(argc, argv);
  // The saver's own table: the engine, the objects, effects, players and player windows.
  saver::TSaverUnitScope units(platform::QtDispatcherUnit);
  GetAfterInitialization()->RunList(true);
  saver::SetSaverPlayerFactory([] { return std::make_unique<saver::TWindowSaverPlayer>(); });
  const int result = saver::RunSaver(argc, argv, self, saver::StopRequested());
  // All the saver keeps is kept by now: the position it reached is written, the desktop's display
  // mode is back, its window is gone and its temp folder removed. Taking the units and Qt apart
  // as well would only keep a process without a window running: it ends here, and the system
  // takes back its memory, threads, sound device and connection to the window system.
  std::fflush(nullptr);
  std::_Exit(result);
}
