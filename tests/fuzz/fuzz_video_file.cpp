// The video layer and the video picture over the bytes as a video file.
#include "VideoFileHarness.h"
#include "bitmap/Bitmap32.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/pictures/Graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qb::fuzz::UsePrivateEnvironment();
    qb::InitializeUnits({&qb::InterfaceFactoryUnit, &qb::StreamsUnit, &qb::BitmapUnit, &qb::FileAccessUnit,
                         &qb::FileFormatListUnit, &qb::VideoImageUnit});
    return true;
  }();
  (void)ready;
  qb::fuzz::RunVideoFile(data, size);
  return 0;
}
