#pragma once
// Units the editor's service tests start beside the program's table: the picture object class
// (the default class of inserted pictures) and the Qt dialog that can be told not to show
// again (its window runs through the prompt service).
#include "controls/DontShowAgainDialogs.h"
#include "core/Units.h"
#include "effects/BitmapFX.h"
#include "objects/PictureSlideShowObject.h"

namespace qb::test {

struct EditorServiceTestUnits {
  UnitScope Units{&BitmapFXUnit, &PictureSlideShowObjectUnit, &controls::DontShowAgainDialogsUnit};
};

}  // namespace qb::test
