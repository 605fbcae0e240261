#pragma once
// Registrations of the document model: the settings classes a document makes by name (its own
// playback, logo and watermark sheets and the info sheet of a lower library), and the metadata
// creator and containers of JPEG pictures; and the program's named pictures (the default
// watermark) in the resource store.
#include "core/Units.h"

namespace qb {

extern Unit DocumentUnit;
// Declared with their classes too; repeated here so that a unit table needs no class headers.
extern Unit SlideShowObjectEventsUnit;  // the object event kinds
extern Unit ActionsUnit;                // the event action kinds
extern Unit ParallelSlideShowObjectUnit;  // the chapter
extern Unit DummySlideShowObjectUnit;     // the placeholder
extern Unit SoundSlideShowObjectUnit;     // the sound object and the fade action
extern Unit SlideShowObjectVariablesUnit;  // queues the text variables into the registry

}  // namespace qb
