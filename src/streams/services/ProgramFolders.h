#pragma once
// Folders that many parts of the program need as plain values, the process-wide plug-in class
// registry, the user's data folder of the program, a process-wide counter of unique numbers and
// the resolution of media file names relative to the document that names them. The help-file
// interface that the main window implements is declared here too.
//
// ProgramFoldersUnit sets the folders once (all end with "/") and starts the plug-in class
// registry before every unit that registers plug-ins; it is finalised after them.
#include <cstdint>
#include <string>

#include "core/Exceptions.h"
#include "core/Interfaces.h"
#include "core/Units.h"

namespace qb {

QB_RESOURCESTRING(SApplicationDataFolder, "Anwendungsdaten")

// Opens the help file for a window at a help context or at a topic.
struct IHelpFile : IInterface {
  QB_INTERFACE(IHelpFile, IInterface, "{753C9624-C2F3-403E-99C3-88B9F9784069}")
  virtual void ShowHelp(uintptr_t Handle, const std::string& HelpContext, const std::string& HelpFile) = 0;
  virtual void ShowHelpTopic(uintptr_t Handle, const std::string& TopicID, const std::string& HelpFile) = 0;
};

// The folder of the program file.
std::string ProgramDir();
// The user's data folder of the program (GetUserAppDataDir, not created).
std::string UserDataDir();
std::string ProgramPresetsDir();  // ProgramDir + "Presets/"
std::string UserPresetsDir();     // UserDataDir + "Presets/"
std::string ProgramStylesDir();   // ProgramDir + "Presets/Styles/"
std::string UserStylesDir();      // UserDataDir + "Presets/Styles/"

// The user's application-data folder + the application's AppDataPath; without such a folder,
// ProgramDir + "Anwendungsdaten/". Created with its parents when CreateDir (a failure is
// ignored).
std::string GetUserAppDataDir(bool CreateDir);

// 1, 2, 3, ... (the count starts again with the unit).
int32_t NewUniqueID();

// A media file name as a document names it, resolved: empty for an empty name; a name in a
// protected container ("?...") unchanged; otherwise the file found through the document's
// folder (that of BaseFileName) and then ProgramDir, relative names taken from the document's
// folder (ProgramDir without a document); empty when no such file exists. A base folder that is
// no folder raises EInOutError.
std::string ResolveMediaFilename(const std::string& FileName, const std::string& BaseFileName);

// Registers every folder value; see the header comment.
extern Unit ProgramFoldersUnit;

}  // namespace qb
