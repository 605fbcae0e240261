#pragma once
// Where the settings of an installed screen saver are kept: the value "Properties" below the
// program's registry path under "ScreenSavers\<title>", or the file "settings.dat" a
// distributable saver carries. The build engines write them and the saver program reads them;
// both link this small library (the saver program carries none of the build engines).
#include <cstdint>
#include <string>

#include "saversettings/ScreenSaverProperties.h"

namespace qb {

// Whether a title can name a saver file and a registry key: not empty or only blanks, not "."
// or "..", none of \ / : * ? " < > | and no control characters.
bool IsValidScreenSaverTitle(const std::string& Title);

// The registry key of a saver's settings: RegPath + "ScreenSavers\" + Title.
std::string ScreenSaverSettingsKey(const std::string& Title);
// Saves the settings as the value "Properties" of the title's key (created when missing).
bool WriteScreenSaverSettings(const std::string& KeyName, TScreenSaverProperties& Settings);
// Reads them back; false (Settings unchanged) when the key or value is missing or damaged.
bool ReadScreenSaverSettings(const std::string& KeyName, TScreenSaverProperties& Settings);
// Writes the headerless settings into a file (replacing it only when complete; synced to disk
// only when it replaces an existing file, as a new one loses nothing in a crash).
bool SaveScreenSaverSettingsFile(const std::string& FileName, TScreenSaverProperties& Settings);
// Removes the title's key; true also when there was none.
bool DeleteScreenSaverSettings(const std::string& KeyName);

// The position a distributable saver reached when it last stopped, kept for the current user in
// the key RegPath + "ScreenSaverPositions", one integer value per saver named by its identity (a
// text that travels with the saver file, whatever it is called and wherever it lies). Read: false
// (Position unchanged) when there is none.
bool ReadScreenSaverPosition(const std::string& Identity, int32_t& Position);
bool WriteScreenSaverPosition(const std::string& Identity, int32_t Position);

// The title a show file was last built with, kept for the current user in the key RegPath +
// "ShowScreenSaverTitles", one text value per show named by the show file's full path (the show
// file itself stays as it is). Read: false (Title unchanged) when there is none.
bool ReadShowScreenSaverTitle(const std::string& ShowFile, std::string& Title);
bool WriteShowScreenSaverTitle(const std::string& ShowFile, const std::string& Title);

// Which show a built saver (or its ZIP archive) was made from, kept in the key RegPath +
// "ScreenSaverShows", one text value per saver file named by its full path; the text is the
// show's identity (its file's full path, or a mark of a show that was never saved). Read: false
// (Show unchanged) when there is none.
bool ReadScreenSaverShow(const std::string& SaverFile, std::string& Show);
bool WriteScreenSaverShow(const std::string& SaverFile, const std::string& Show);

}  // namespace qb
