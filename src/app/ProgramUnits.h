#pragma once
// The program's composition root: the one ordered table of the units the program runs, started
// in order and finalised in reverse. Later parts of the program add their units here, at the
// place their dependencies give them.
//
// Order: the interface factories; the registry's interface names; the main-thread dispatcher;
// the start-up queues; the application information; the program folders (which start the
// plug-in class registry); the object plug-ins and the program properties; the settings and
// class units; then the basic services (RegisterQuillborneBaseInterfacesUnit, which also sets the
// folder variables) and the units that build on them (the temp-folder settings, the
// main-application access); last the units the players need (app/PlayerUnits.h). Units that do
// nothing but register one basic service (DirManagerUnit, StreamsUnit, ErrorCounterUnit, ...) are
// not in the table: the basic-services table registers those services (see
// app/RegisterQuillborneBaseInterfaces.h). scripts/check-units keeps that list.
//
// Running the start-up queue and the after-run queue is the program's start-up object's task,
// not the table's.
#include <vector>

#include "core/Units.h"

namespace qb {

// The units in start order, with MainThreadDispatcherUnit in the dispatcher's place (the windowed
// program passes the Qt dispatcher's unit there).
std::vector<Unit*> ProgramUnits(Unit& MainThreadDispatcherUnit);
std::vector<Unit*> ProgramUnits();

// Initialises the program's units in order. When a unit's initialisation raises, the units
// started so far are finalised again and the exception passes on.
void StartProgramUnits(Unit& MainThreadDispatcherUnit);
void StartProgramUnits();
// Finalises, in reverse order, the units of every StartProgramUnits since the last stop;
// nothing when none ran.
void StopProgramUnits();

// The program's units for the lifetime of a scope.
class TProgramUnitScope {
 public:
  TProgramUnitScope();
  explicit TProgramUnitScope(Unit& MainThreadDispatcherUnit);
  ~TProgramUnitScope();
  TProgramUnitScope(const TProgramUnitScope&) = delete;
  TProgramUnitScope& operator=(const TProgramUnitScope&) = delete;

 private:
  std::vector<Unit*> FUnits;
};

}  // namespace qb
