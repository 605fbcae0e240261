#pragma once
// Stored thumbnails that a document holds damaged. A document keeps every object's thumbnail as
// the encoded picture that was made from the object's file; damage in those bytes (a few changed
// bytes in the stored file) does not stop the document from loading, but the thumbnail then
// shows garbled blocks or nothing. Whoever opens a document for the user drops such thumbnails
// before the views see them, so that the thumbnail worker makes them again from the files, and
// reports each one with the load report (ReportLoadRepair).
#include <cstdint>

#include "core/Exceptions.h"

namespace qb {

class TSlideShow;

QB_RESOURCESTRING(SDamagedThumbnailRemade,
                  "Das gespeicherte Vorschaubild von \"%s\" war beschädigt; es wird aus der Datei neu erstellt.")
QB_RESOURCESTRING(SDamagedThumbnailDropped,
                  "Das gespeicherte Vorschaubild von \"%s\" war beschädigt und wurde verworfen; die Datei fehlt.")

// Every object of the tree that answers IStoredThumbnailCheck drops a damaged thumbnail; each
// dropped one is reported, named by its stored file name (with the position in the tree when it
// has none). Answers how many were dropped.
int32_t DropDamagedThumbnails(TSlideShow& SlideShow);

}  // namespace qb
