#pragma once
// Whether a file named as a picture holds one this program reads, told from its first bytes: the
// signature of a picture format (what the decoders go by, whatever the name says). Reading a whole
// photograph is left to the thumbnails and the players; a format without a signature (Targa) is
// decoded to tell. Adding pictures leaves out a file that holds none, and a build names it.
#include <string>

#include "core/Exceptions.h"

namespace qb {

QB_RESOURCESTRING(SReasonNotAPicture, "Die Datei ist kein Bild, das dieses Programm lesen kann.")

// Why File holds no picture this program reads, in words a user reads after the file's name: not
// there, a folder, not a regular file (a FIFO, socket or device: never opened), not readable,
// empty, or no picture; empty when its first bytes show a picture format.
std::string WhyNotAPicture(const std::string& File);

}  // namespace qb
