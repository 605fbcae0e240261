// Replays the inputs kept for the video fuzz target (tiny videos of several containers and
// codecs behind the byte that picks their extension) with fixed damaged variants, through the
// video layer and the video picture, under the sanitizers of the dev build.
#include <gtest/gtest.h>

#include "../fuzz/VideoFileHarness.h"
#include "bitmap/Bitmap32.h"
#include "common/DamagedInputs.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/pictures/Graphics.h"

namespace qb {
namespace {

TEST(VideoFileFuzzInputs, SeedsAndTheirDamagedVariantsDecodeCleanly) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &BitmapUnit, &FileAccessUnit, &FileFormatListUnit, &VideoImageUnit};
  const std::vector<test::Input> inputs = test::FuzzInputs("video_file");
  ASSERT_GE(inputs.size(), 6u);
  test::ReplayDamaged(inputs, {.Seed = 61, .Rounds = 8, .Keep = 1}, fuzz::RunVideoFile);
}

}  // namespace
}  // namespace qb
