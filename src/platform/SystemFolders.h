#pragma once
// The places of the running program and of its user on this system. Every folder answer ends
// with "/"; an answer that cannot be given is empty.
//
//   program file      the running executable (/proc/self/exe); with $QB_PROGRAM_DIR set, the
//                     file of the executable's name in that folder (tests move the program
//                     folder this way)
//   application data  $XDG_DATA_HOME, else ~/.local/share
//   documents         XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else the home folder
//   fonts             the application-data folder + "fonts/"
//   common files      /usr/local/lib/ (where programs of several makers share plug-ins)
//   temp base         a folder of the user's own, mode 0700, under $TMPDIR or /tmp: /tmp is
//                     shared between users, so nothing of ours is put there directly
#include <cstdint>
#include <string>
#include <string_view>

namespace qb::platform {

// Full name of the program file.
std::string ProgramFile();
// Folder of the program file.
std::string ProgramFolder();
// $HOME, else the password database's home folder (with "/").
std::string HomeFolder();
std::string UserDataFolder();
std::string UserConfigFolder();
std::string UserDocumentsFolder();
std::string UserFontsFolder();
std::string CommonFilesFolder();

// The per-user temp base "<$TMPDIR or /tmp>/quillborne-<uid>/", created with mode 0700 when
// missing; below /tmp when $TMPDIR cannot hold it (a folder that does not exist, a file, one
// without write permission). Empty when it cannot be made there either, is not a real folder
// (a link, say), belongs to someone else or is open to others and cannot be closed to them.
std::string UserTempFolder();
// The name of the per-user temp base as UserTempFolder chooses it, also when it cannot be made
// (for messages that name it).
std::string UserTempFolderName();

// Creates the folder and its missing parents (mode 0777 before umask); true when it exists
// afterwards.
bool ForceDirectories(const std::string& Dir);

// File attributes as this system has them: hidden is a leading dot of the name, read-only is a
// missing owner write bit. Neither system nor archive exists here.
bool IsHiddenName(std::string_view Name);
bool IsReadOnlyFile(const std::string& Name);
// Sets or clears the owner write bit; false when the mode cannot be changed.
bool SetReadOnlyFile(const std::string& Name, bool ReadOnly);

}  // namespace qb::platform
