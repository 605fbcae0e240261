#include "app/PlayerUnits.h"

#include "effects/BitmapFX.h"
#include "objects/ParticleSlideShowObject.h"
#include "objects/PicTextSoundCompositeSlideShowObject.h"
#include "objects/PictureSlideShowObject.h"
#include "objects/TextSlideShowObject.h"
#include "objects/text/PathTextEffects.h"
#include "objects/text/VectorTextEffects.h"
#include "player/DXPlayerWindowForm.h"
#include "player/StandardSlideShowPlayer.h"
#include "player/StandardSlideShowPlayerProperties.h"

namespace qb {

// In the order the saver has always started them.
std::vector<Unit*> PlayerEngineUnits() {
  return {&BitmapFXUnit,
          &PathTextEffectsUnit,
          &VectorTextEffectsUnit,
          &TextSlideShowObjectUnit,
          &PictureSlideShowObjectUnit,
          &ParticleSlideShowObjectUnit,
          &PlayerSettingsUnit,
          &StandardSlideShowPlayerUnit,
          &DXSlideShowPlayerUnit,
          // Older documents' picture/text/sound composites, named by class.
          &PicTextSoundCompositeSlideShowObjectUnit};
}

}  // namespace qb
