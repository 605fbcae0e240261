/*
 * Runs the bytes through the readers of retired record kinds. The first input starts the units for
 * streams, effects, plug-ins, the document, text, pictures, music, sound and video; later inputs
 * share that state, so a result can depend on what earlier inputs left behind.
 */
#include "RetiredRecordsHarness.h"

#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "effects/BitmapFX.h"
#include "media/sound/MusicPlayList.h"
#include "videoobject/VideoSlideShowObject.h"
#include "objects/PictureSlideShowObject.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/MergeSlideShowObject.h"
#include "vectortext/PathTextEffects.h"
#include "vectortext/VectorTextEffects.h"
#include "transitions/RandomTransition.h"
#include "streams/chunked/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qb::InitializeUnits({&qb::InterfaceFactoryUnit, &qb::StreamsUnit, &qb::AfterInitializationUnit, &qb::BitmapFXUnit,
                         &qb::PluginsUnit, &qb::ObjectPluginsUnit, &qb::DocumentUnit, &qb::PathTextEffectsUnit,
                         &qb::VectorTextEffectsUnit, &qb::TextSlideShowObjectUnit, &qb::PicSlideShowObjectUnit,
                         &qb::MergeSlideShowObjectUnit, &qb::MusicPlayListUnit, &qb::SoundSlideShowObjectUnit,
                         &qb::PictureSlideShowObjectUnit, &qb::VideoSlideShowObjectUnit});
    // Run after all the units have started, so that whatever they put on the queue is included.
    qb::GetAfterInitialization()->RunList(false);
    // Registered by hand, as no unit in the list above is named for this transition.
    qb::ClassRegistry::RegisterClass(qb::TRandomTransitionPlugin::StaticClass());
    return true;
  }();
  (void)ready;
  qb::fuzz::RunRetiredRecordReaders(data, size);
  return 0;
}
