#pragma once
// What the user learns after a show opened: one warning with what the readers passed over, read
// only in part or mended after the load, every picture without a file and every file of the show
// that is not where it says. Both ways of opening a show (the file operations and the program's
// command line) end with it.
#include <cstdint>
#include <string>

#include "core/Exceptions.h"
#include "editor/EditorIntf.h"
#include "streams/services/ErrorCounter.h"

namespace qb {

QB_RESOURCESTRING(SOpenFindings, "Die Fennick \"%s\" wurde geöffnet. Dabei ist Folgendes aufgefallen:")
QB_RESOURCESTRING(SOpenDamaged,
                  "Die Fennick \"%s\" ist ab Byte %d beschädigt. Geöffnet wurde, was sich lesen ließ; dabei ist "
                  "Folgendes aufgefallen:")
QB_RESOURCESTRING(SOpenDamagedSomewhere,
                  "Die Fennick \"%s\" ist beschädigt. Geöffnet wurde, was sich lesen ließ; dabei ist Folgendes "
                  "aufgefallen:")
QB_RESOURCESTRING(SOpenFileMissing, "Die Datei \"%s\" kann nicht gefunden werden.")
QB_RESOURCESTRING(SOpenMoreFindings, "... und %d weitere")
QB_RESOURCESTRING(SOpenPictureWithoutFile, "Das Bild an Position %d ist keiner Datei zugeordnet.")

// After an open of Filename into Document that worked: the entries of Findings (filled by a
// load-report scope around the open), then per object in tree order a picture without a file
// and the object's files that are not there, then the background music's; at most 12 lines and
// a count of the rest, in one warning. Nothing when all is well. Damaged (the load report met
// damage, from the byte DamagedAt; -1: not known where) says first that the file is damaged.
// Names read from the file show without bytes that are no text.
void ReportDocumentOpenFindings(ISlideShowDocument* Document, const std::string& Filename, IErrorCounter* Findings,
                                bool Damaged = false, int64_t DamagedAt = -1);

}  // namespace qb
