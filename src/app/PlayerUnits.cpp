/*
 * Builds, afresh on each call, the list of units that ProgramUnits appends to its own table;
 * nothing is initialised here. The pointers refer to global Unit objects, so the caller owns only
 * the vector.
 */
#include "app/PlayerUnits.h"

#include "effects/BitmapFX.h"
#include "objects/ParticleSlideShowObject.h"
#include "objects/PicTextSoundCompositeSlideShowObject.h"
#include "objects/PictureSlideShowObject.h"
#include "objects/TextSlideShowObject.h"
#include "vectortext/PathTextEffects.h"
#include "pictureobjects/MergeSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "vectortext/VectorTextEffects.h"
#include "document/PlatformExifReader.h"
#include "player/DXPlayerWindowForm.h"
#include "player/StandardSlideShowPlayer.h"
#include "player/StandardSlideShowPlayerProperties.h"
#include "player/ui/DXPlayerWindow.h"
#include "player/ui/StandardPlayerWindow.h"

namespace qb {

// In the order the saver has always started them.
std::vector<Unit*> PlayerEngineUnits() {
  // List order is start order, and finalising runs it backwards, so a unit must stand after those
  // it depends on. PicSlideShowObjectUnit, MergeSlideShowObjectUnit and PlatformExifReaderUnit are
  // also in ProgramUnits' own table, so the joined list names them twice, first at their earlier
  // places there.
  return {&BitmapFXUnit,
          &PathTextEffectsUnit,
          &VectorTextEffectsUnit,
          &PicSlideShowObjectUnit,
          &MergeSlideShowObjectUnit,
          &TextSlideShowObjectUnit,
          &PictureSlideShowObjectUnit,
          &ParticleSlideShowObjectUnit,
          &PlayerSettingsUnit,
          &StandardSlideShowPlayerUnit,
          &DXSlideShowPlayerUnit,
          &PlayerWindowsUnit,
          &DXPlayerWindowUnit,
          // Older documents' picture/text/sound composites, named by class.
          &PicTextSoundCompositeSlideShowObjectUnit,
          &PlatformExifReaderUnit};
}

}  // namespace qb
