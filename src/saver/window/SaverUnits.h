#pragma once
// The saver program's own unit table: only what playing a slideshow needs. The editor's table
// (app/ProgramUnits.h) also starts the editor, the catalog, the downloads and the updates; the
// saver starts the services, the sound system, the picture and video decoders, the document with
// its objects, the effects, the transitions and the players with their windows, and links
// nothing else (no editor library, no Qt Network, no libcurl, no SQLite).
//
// Its basic services are the program's (app/RegisterQuillborneBaseInterfaces.h) less those only
// the editor asks for (balloon hints, downloads, the streaming single-frame player); the folder
// variables are the program's own folders ("HomeDir", "DataDir", "PresetsDir").
#include <vector>

#include "core/Units.h"

namespace qb::saver {

// The units in start order, with MainThreadDispatcherUnit in the dispatcher's place (the saver
// program passes the Qt dispatcher's unit).
std::vector<Unit*> SaverUnits(Unit& MainThreadDispatcherUnit);

// The saver's basic services (see above).
extern Unit SaverBaseServicesUnit;

// The saver's units for the lifetime of a scope: started in order (a failing start finalises
// those started and passes the exception on), finalised in reverse.
class TSaverUnitScope {
 public:
  explicit TSaverUnitScope(Unit& MainThreadDispatcherUnit);
  ~TSaverUnitScope();
  TSaverUnitScope(const TSaverUnitScope&) = delete;
  TSaverUnitScope& operator=(const TSaverUnitScope&) = delete;

 private:
  std::vector<Unit*> FUnits;
};

}  // namespace qb::saver
