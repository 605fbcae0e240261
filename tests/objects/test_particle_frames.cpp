// Frames of a particle object prepared and played as the player drives it, with a fixed seed:
// the software frame must equal the committed PNG exactly; the same frame on a real OpenGL device
// (EGL surfaceless, Mesa llvmpipe; every particle a square of one atlas texture, one batch) must
// stay close to the software frame of the same run.
//
// A mismatch writes actual, expected and difference images into the test's temporary folder. The
// goldens change only through the explicit regeneration command:
//   QB_REGENERATE_PARTICLE_GOLDENS=1 build/dev/tests/objects/qb_objects_tests --gtest_filter='ParticleFrames.*'
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "ParticleTestUtil.h"
#include "common/ChannelDiff.h"
#include "common/EglDevice.h"
#include "direct3d/BitmapBinding.h"
#include "direct3d/W9DirectX.h"
#include "direct3d/WPool.h"

namespace qb::test::test_particle_frames {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kW = 160, kH = 120;
constexpr TColor32 kBackground = 0xFF203048u;

fs::path GoldenFolder() { return fs::path(QB_TEST_DATA_DIR) / "particles"; }

struct TParticleScene {
  const char* Name;
  bool Turned;     // the object's rectangle turned by 25 degrees, two pictures, circling
  int32_t Time;    // show time of the frame
  // The card's tolerance (the transition goldens'): at most 2 per channel on Share of the
  // pixels, mean below Mean.
  double Share = 0.99;
  double Mean = 1.0;
};

using test::ChannelDiff;

class ParticleFrames : public ParticleTest {
 protected:
  // Prepares the scene's object with a fixed seed and plays a first frame at 0 and the scene's
  // frame; with a pool the paint buffer is a texture of the pool, read back afterwards.
  Owned<TBitmap32> RenderFrame(const TParticleScene& S, d3d::TWPool* Pool, int32_t* BatchFlushes = nullptr) {
    Ref<TParticlePlayer> player(New<TParticlePlayer>(kW, kH, kBackground));
    player->Pool = Pool;
    TBitmap32& paint = *player->Paint;
    d3d::TBitmapBinding* binding = nullptr;
    if (Pool) {
      binding = &d3d::TBitmapBinding::Of(paint);
      binding->SetTexture(Pool->WTextures().Add(paint.Bits(), kW, kH, "PaintBox", true, d3d::D3DFMT_A8R8G8B8, 0,
                                                false, false));
    }
    Owned<TParticleSlideShowObject> o(New<TParticleSlideShowObject>());
    o->SetStartTime(0);
    o->SetDuration(5000);
    o->SetDrawPersistent(false);
    o->ParticleCount = 40;
    o->SetFilename(Flake);
    if (S.Turned) {
      o->AddFilename(Drop);
      o->Direction = 2.0f;
      o->ParticleMove = pmCircle;
      o->ParticleSize = 0.16f;
      o->GetMoveable()->Clear();
      TTimeRect* k = o->GetMoveable()->Add();
      k->SetTime(0);
      k->SetBounds(TDoubleRect{0.15, 0.1, 0.85, 0.9});
      k->SetRotationAngle(25);
    } else {
      o->Direction = float(std::numbers::pi / 2);  // falling
      o->SetPlacement(TDoubleRect{0.05, 0, 0.95, 1});
    }
    RandSeed(20261212);
    EXPECT_TRUE(o->InitializeAll(&paint, player.get()));
    EXPECT_EQ(static_cast<bool>(o->Joined), Pool != nullptr);
    for (int32_t t : {0, S.Time}) {
      if (binding) binding->ClearTexture(kBackground);
      paint.Clear(kBackground);
      player->Time = t;
      o->Play(player.get(), false);
    }
    if (BatchFlushes) *BatchFlushes = Pool ? Pool->DX()->SquareBufferUsage() : 0;
    Owned<TBitmap32> frame = NewOwned<TBitmap32Imp>();
    frame->SetSize(kW, kH);
    if (binding) {
      ReadBackTexture(Pool->DX(), binding->Texture(), *frame);
      binding->SetTexture(nullptr);
    } else {
      frame->Assign(&paint);
    }
    o->DeInit();
    return frame;
  }

  void WriteMismatch(const std::string& Name, TBitmap32& Actual, TBitmap32& Expected) {
    const fs::path dir = TestTempRoot() / "particle-mismatches";
    fs::create_directories(dir);
    Owned<TBitmap32> diff = NewOwned<TBitmap32Imp>();
    diff->SetSize(Actual.GetWidth(), Actual.GetHeight());
    diff->Clear(0xFF000000u);
    if (Expected.GetWidth() == Actual.GetWidth() && Expected.GetHeight() == Actual.GetHeight())
      for (int32_t y = 0; y < Actual.GetHeight(); ++y)
        for (int32_t x = 0; x < Actual.GetWidth(); ++x) {
          const uint32_t g = uint32_t(std::min(255, 8 * ChannelDiff(Actual.GetPixel(x, y), Expected.GetPixel(x, y))));
          diff->SetPixel(x, y, 0xFF000000u | (g << 16) | (g << 8) | g);
        }
    WritePng((dir / (Name + ".actual.png")).string(), Actual);
    WritePng((dir / (Name + ".expected.png")).string(), Expected);
    WritePng((dir / (Name + ".diff.png")).string(), *diff);
    ADD_FAILURE() << Name << ": images written to " << dir.string();
  }

  test::TEglDevice Device{kW, kH};
};

const TParticleScene kScenes[] = {
    {"snow", false, 900},
    // With the half-pixel shift of the turned squares the card picks the same atlas pixels as the
    // bitmap core's nearest-pixel sampling: the turned frame holds the same tolerance.
    {"turned", true, 1300},
};

TEST_F(ParticleFrames, SoftwareFramesEqualTheirGoldens) {
  const bool regenerate = std::getenv("QB_REGENERATE_PARTICLE_GOLDENS") != nullptr;
  for (const TParticleScene& s : kScenes) {
    SCOPED_TRACE(s.Name);
    Owned<TBitmap32> frame = RenderFrame(s, nullptr);
    // Two runs with the same seed give the same frame.
    Owned<TBitmap32> again = RenderFrame(s, nullptr);
    EXPECT_EQ(std::memcmp(frame->Bits(), again->Bits(), size_t(kW) * kH * 4), 0);
    const fs::path golden = GoldenFolder() / (std::string(s.Name) + ".png");
    if (regenerate) {
      fs::create_directories(GoldenFolder());
      ASSERT_TRUE(WritePng(golden.string(), *frame));
      continue;
    }
    Owned<TBitmap32> expected = NewOwned<TBitmap32Imp>();
    ASSERT_TRUE(ReadPng(golden.string(), *expected)) << golden;
    bool same = expected->GetWidth() == kW && expected->GetHeight() == kH;
    for (int32_t y = 0; same && y < kH; ++y)
      for (int32_t x = 0; same && x < kW; ++x) same = frame->GetPixel(x, y) == expected->GetPixel(x, y);
    if (!same) WriteMismatch(s.Name, *frame, *expected);
  }
}

TEST_F(ParticleFrames, TheCardsBatchFollowsTheSoftwareFrame) {
  ASSERT_TRUE(Device.Up()) << "no EGL surfaceless device";
  for (const TParticleScene& s : kScenes) {
    SCOPED_TRACE(s.Name);
    Owned<TBitmap32> soft = RenderFrame(s, nullptr);
    int32_t queued = -1;
    Owned<TBitmap32> card = RenderFrame(s, Device.Pool(), &queued);
    EXPECT_EQ(queued, 0);  // the batch was flushed
    int64_t within = 0, sum = 0, lit = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const int32_t d = ChannelDiff(card->GetPixel(x, y), soft->GetPixel(x, y));
        within += d <= 2;
        sum += d;
        lit += soft->GetPixel(x, y) != kBackground;
      }
    EXPECT_GT(lit, 500);  // the frame shows particles
    const double share = double(within) / (kW * kH), mean = double(sum) / (kW * kH);
    if (share < s.Share || mean >= s.Mean) WriteMismatch(std::string(s.Name) + ".card", *card, *soft);
    EXPECT_GE(share, s.Share);
    EXPECT_LT(mean, s.Mean);
  }
}

TEST_F(ParticleFrames, OnTheCardWithoutAnAtlasNothingIsMadeOrDrawn) {
  ASSERT_TRUE(Device.Up()) << "no EGL surfaceless device";
  Ref<TParticlePlayer> player(New<TParticlePlayer>(kW, kH, kBackground));
  player->Pool = Device.Pool();
  Owned<TParticleSlideShowObject> o(New<TParticleSlideShowObject>());
  o->SetStartTime(0);
  o->SetFilename(FDir / "missing.png");
  EXPECT_FALSE(o->InitializeAll(player->Paint.get(), player.get()));
  o->SetFilename("");
  o->DeInit();
  ASSERT_TRUE(o->InitializeAll(player->Paint.get(), player.get()));
  EXPECT_FALSE(o->Joined);
  EXPECT_FALSE(o->Particles);  // with a pool but no atlas no particles are made
  player->Time = 500;
  EXPECT_EQ(o->Play(player.get(), false), -1);
  EXPECT_EQ(o->LastTime, -1);
  o->DeInit();
}

}  // namespace
}  // namespace qb::test::test_particle_frames
