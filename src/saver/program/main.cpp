// The screen-saver player program: finds itself, starts the program's units and those of the
// objects and players, stops on SIGTERM, SIGINT and SIGHUP, and plays its slideshow in a player
// window.
#include <QApplication>

#include "app/ProgramUnits.h"
#include "app/SaverLanguage.h"
#include "core/AfterInitialization.h"
#include "platform/FilePaths.h"
#include "platform/ui/QtDispatcher.h"
#include "saver/SaverProgram.h"
#include "saver/window/WindowSaverPlayer.h"

// The language files embedded by qb_add_resources (TYPE LANGUAGE).
void qb_resources_qb_saver_program_LANGUAGE();

int main(int argc, char** argv) {
  using namespace qb;
  saver::InstallStopSignals();
  qb_resources_qb_saver_program_LANGUAGE();
  const std::string self = platform::ProgramFileName();  // /proc/self/exe
  // "/c" only prints a notice: no window system is needed for it.
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "/c") {
      ApplySaverLanguage();
      return saver::RunSaver(argc, argv, self, saver::StopRequested());
    }
  QApplication app(argc, argv);
  // The program's table, with the objects, effects, players and player windows it plays with.
  TProgramUnitScope units(platform::QtDispatcherUnit);
  // In the user's language before anything is read or said (the after-initialisation steps
  // make texts that are kept).
  ApplySaverLanguage();
  GetAfterInitialization()->RunList(true);
  saver::SetSaverPlayerFactory([] { return std::make_unique<saver::TWindowSaverPlayer>(); });
  const int result = saver::RunSaver(argc, argv, self, saver::StopRequested());
  saver::SetSaverPlayerFactory({});
  return result;
}
