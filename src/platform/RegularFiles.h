#pragma once
// Opening the files a user names (pictures, songs, videos, shows, fonts) so that the program never
// waits on one: a name may stand for a FIFO, a socket or a device (also behind a symbolic link),
// whose open or read blocks until another process writes, or never ends (/dev/zero). Only regular
// files are opened; anything else is refused with ENOTREGULARFILE and its own reason.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Exceptions.h"

namespace qb::platform {

QB_RESOURCESTRING(SReasonNotRegularFile,
                  "Das ist keine gewöhnliche Datei, sondern zum Beispiel eine Pipe, ein Socket oder ein Gerät.")

// The error number for an entry that exists but is neither a regular file nor a folder. It is
// no number of the system's: SystemErrorText and the program's reason texts name it.
inline constexpr int ENOTREGULARFILE = 0x7E57;

// 0 when Name (links followed) is a regular file; EISDIR for a folder, ENOTREGULARFILE for a
// FIFO, socket or device, else the error of stat (ENOENT for a broken link). Nothing is opened.
int RegularFileError(const std::string& Name) noexcept;

// open(2) of an existing regular file that cannot block: an entry that is not a regular file is
// refused before the open where stat tells, and the open itself is non-blocking (a FIFO put in
// place between the two does not hold it) and checked again with fstat. The returned descriptor
// blocks as usual and is closed on exec. -1 with errno on failure (EISDIR, ENOTREGULARFILE, or
// the system's error). Flags may hold O_CREAT: a new file is made as open(2) would.
int OpenRegularFile(const std::string& Name, int Flags, unsigned Mode = 0666) noexcept;

// Reads a regular file (OpenRegularFile) into Data: all of it, or its first Limit bytes. False
// with errno when it does not open or a read fails.
bool ReadRegularFile(const std::string& Name, std::string& Data, std::size_t Limit = SIZE_MAX);

// The system's text of an error number (strerror), with the program's text for ENOTREGULARFILE.
std::string SystemErrorText(int Errno);

}  // namespace qb::platform
