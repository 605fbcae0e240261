#pragma once
// What the particle tests share: a player with paint and persistence buffers (and, for the GPU
// frames, a pool), two particle pictures written as PNG files into the test's folder, and the
// units that load them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "FakePlayer.h"
#include "PngFiles.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Random.h"
#include "core/Units.h"
#include "effects/BitmapFX.h"
#include "media/formats/PictureDecoders.h"
#include "objects/ParticleSlideShowObject.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/pictures/Graphics.h"

namespace qb::test {

class TParticlePlayer : public TFakePlayer {
 public:
  TParticlePlayer(int32_t Width, int32_t Height, TColor32 Background) {
    Paint->SetSize(Width, Height);
    Paint->Clear(Background);
    Persist->SetSize(Width, Height);
    Persist->Clear(Background);
  }
  TBitmap32* GetPaintBuffer() override { return Paint.get(); }
  TBitmap32* GetPersistenceBuffer() override { return Persist.get(); }
  d3d::TWPool* GetWPool() override { return Pool; }
  Owned<TBitmap32> Paint = NewOwned<TBitmap32Imp>();
  Owned<TBitmap32> Persist = NewOwned<TBitmap32Imp>();
  d3d::TWPool* Pool = nullptr;
};

// A soft white flake (a disc whose alpha falls towards its rim) and a light blue drop, taller
// than wide.
inline Owned<TBitmap32> FlakePicture() {
  constexpr int32_t n = 24;
  Owned<TBitmap32> b = NewOwned<TBitmap32Imp>();
  b->SetSize(n, n);
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x) {
      const double d = std::hypot(x + 0.5 - n / 2.0, y + 0.5 - n / 2.0) / (n / 2.0);
      const int32_t a = d >= 1 ? 0 : static_cast<int32_t>(255 * (1 - d * d));
      b->SetPixel(x, y, (uint32_t(a) << 24) | 0x00F0F8FFu);
    }
  return b;
}

inline Owned<TBitmap32> DropPicture() {
  Owned<TBitmap32> b = NewOwned<TBitmap32Imp>();
  b->SetSize(10, 30);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 10; ++x)
      b->SetPixel(x, y, (uint32_t(60 + y * 6) << 24) | (uint32_t(40 + x * 8) << 16) | (uint32_t(120 + y * 3) << 8) | 0xFFu);
  return b;
}

class ParticleTest : public ::testing::Test {
 protected:
  ParticleTest() {
    GetAfterInitialization()->RunList(false);
    EXPECT_TRUE(WritePng(Flake, *FlakePicture()));
    EXPECT_TRUE(WritePng(Drop, *DropPicture()));
  }

  UnitScope FUnits{&InterfaceFactoryUnit, &BitmapUnit,         &StreamsUnit,        &FileAccessUnit,
                   &AfterInitializationUnit, &BitmapFXUnit,     &PluginsUnit,        &ObjectPluginsUnit,
                   &FileFormatListUnit,   &PictureDecodersUnit};
  TempDir FDir{"particles"};
  const std::string Flake = (FDir.Path() / "flake.png").string();
  const std::string Drop = (FDir.Path() / "drop.png").string();
};

}  // namespace qb::test
