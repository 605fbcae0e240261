// The screen-saver player program: finds itself, starts the program's units, stops on SIGTERM,
// SIGINT and SIGHUP, and plays its slideshow through the registered player.
#include "app/ProgramUnits.h"
#include "platform/FilePaths.h"
#include "saver/SaverProgram.h"

int main(int argc, char** argv) {
  using namespace qb;
  saver::InstallStopSignals();
  const std::string self = platform::ProgramFileName();  // /proc/self/exe
  TProgramUnitScope units;
  return saver::RunSaver(argc, argv, self, saver::StopRequested());
}
