// The stored options of the picture save plug-ins and the file information of media files.
#include "PictureOptionsHarness.h"
#include "bitmap/Bitmap32.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "streams/chunked/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qb::InitializeUnits({&qb::InterfaceFactoryUnit, &qb::StreamsUnit, &qb::BitmapUnit});
    return true;
  }();
  (void)ready;
  qb::fuzz::RunPictureOptions(data, size);
  return 0;
}
