#pragma once
// Why opening, reading or writing a file the user chose failed, in words a user reads after the
// program's own message ("The file ... cannot be opened."): the system's reason (no permission,
// the disk is full, ...), or what the reader found (not a show of this program, damaged at a
// byte, cut off: it ends early at its last byte).
//
// The routines that open, load and save a document note the reason on the calling thread; the
// user interface clears it before the operation and takes it afterwards. A reason noted while
// one is kept does not replace it: the first failure is the cause, what follows from it is not.
#include <cstdint>
#include <string>

#include "core/Exceptions.h"

namespace qb {

QB_RESOURCESTRING(SReasonNoPermission, "Sie haben keine Berechtigung dafür.")
QB_RESOURCESTRING(SReasonReadOnly, "Der Datenträger ist schreibgeschützt.")
QB_RESOURCESTRING(SReasonDiskFull, "Auf dem Datenträger ist nicht genügend Platz.")
QB_RESOURCESTRING(SReasonTooLarge, "Die Datei ist zu groß.")
QB_RESOURCESTRING(SReasonNotFound, "Die Datei oder ihr Ordner ist nicht vorhanden.")
QB_RESOURCESTRING(SReasonIsFolder, "Das ist ein Ordner.")
QB_RESOURCESTRING(SReasonSystem, "Das System meldet: %s")
QB_RESOURCESTRING(SReasonNotAShow, "Die Datei ist keine Fennick dieses Programms.")
QB_RESOURCESTRING(SReasonDamagedAt, "Die Datei ist ab Byte %d beschädigt.")
QB_RESOURCESTRING(SReasonEndsEarly, "Die Datei endet vorzeitig bei Byte %d: Sie ist unvollständig.")
QB_RESOURCESTRING(SReasonEmpty, "Die Datei ist leer.")
QB_RESOURCESTRING(SReasonBrokenLink, "Die Verknüpfung zeigt auf nichts, das vorhanden ist.")

// The reason of a system error number (errno), in the user's language.
std::string SystemErrorReason(int Errno);

// Why Name cannot be opened as a file to read, in the words of SystemErrorReason, without opening
// it: a folder, a FIFO, socket or device (also behind a link), a link that leads nowhere, not
// there; empty for a regular file.
std::string WhyNotARegularFile(const std::string& Name);

// Notes Reason unless one is kept already.
void NoteFileFailureReason(const std::string& Reason);
// Notes the reason of a system error number (nothing for 0).
void NoteSystemFailure(int Errno);
// The reason kept (empty when none), which is forgotten.
std::string TakeFileFailureReason();
// Forgets the reason kept.
void ClearFileFailureReason();

// Text followed by the reason of a system error number after a blank (Text alone for 0): an
// entry of a build's error list.
std::string WithSystemReason(const std::string& Text, int Errno);

// Text followed by the reason kept (taken) on a line of its own; Text alone without one.
std::string WithFileFailureReason(const std::string& Text);

}  // namespace qb
