#include "CaptionTextHarness.h"

#include "core/Plugins.h"
#include "core/Units.h"
#include "platform/Fonts.h"
#include "vectortext/VectorTextEffects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qb::InitializeUnits({&qb::PluginsUnit, &qb::PathTextEffectsUnit, &qb::VectorTextEffectsUnit});
    // Two faces: the serif one lacks scripts the sans one has, so characters fall back to it; a
    // character neither has draws the face's box.
    qb::platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                                    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"});
    return true;
  }();
  (void)ready;
  qb::fuzz::RunCaptionText(data, size);
  return 0;
}
