// A video played by a GPU player (EGL surfaceless): each frame the player takes goes into the
// texture bound to the object's picture on the player's thread, so the card draws the frame of
// the show time.
#include <gtest/gtest.h>

#include "VideoTestUtil.h"
#include "bitmap/Bitmap32.h"
#include "common/EglDevice.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "direct3d/BitmapBinding.h"
#include "direct3d/W9DirectX.h"
#include "direct3d/WPool.h"
#include "document/DocumentUnit.h"
#include "effects/BitmapFX.h"
#include "media/sound/MusicPlayList.h"
#include "videoobject/VideoSlideShowObject.h"
#include "playerapi/Benchmark.h"
#include "streams/files/FileAccess.h"
#include "streams/services/ErrorCounter.h"

namespace qb {
namespace {

using test::ClipPixel;

// A non-real-time player that offers its GPU pool.
class TGpuVideoPlayer : public Implements<TInterfacedObject, IBaseSlideShowPlayer, IDXSlideShowPlayer> {
 public:
  // Both buffers get 96 by 64, the size the fixture gives its EGL device.
  explicit TGpuVideoPlayer(d3d::TWPool* APool) : Pool(APool) {
    Paint->SetSize(96, 64);
    Persistence->SetSize(96, 64);
  }
  int32_t Time = 0;
  // Borrowed from the fixture's device, which must outlive the player; the player never frees it.
  d3d::TWPool* Pool;
  Owned<TBitmap32> Paint = NewOwned<TBitmap32Imp>();
  Owned<TBitmap32> Persistence = NewOwned<TBitmap32Imp>();
  TBenchmark Benchmark;
  Ref<IErrorCounter> Errors = Ref<IErrorCounter>(New<TErrorCounterImp>());

  // There is no clock behind this: the show time stands still until the test writes Time, so each
  // Play call sees exactly the time chosen for it.
  int32_t GetSlideShowTime() override { return Time; }
  TBitmap32* GetPaintBuffer() override { return Paint.get(); }
  TBitmap32* GetPersistenceBuffer() override { return Persistence.get(); }
  ISoundSystem* GetSoundSystem() override { return nullptr; }
  TSlideShow* GetSlideShow() override { return nullptr; }
  bool GetPaused() override { return false; }
  bool GetIsPlayStep() override { return false; }
  bool GetStartPaused() override { return false; }
  d3d::TWPool* GetWPool() override { return Pool; }
  void SetWPool(d3d::TWPool* APool) override { Pool = APool; }
  TBenchmark* GetBenchmark() override { return &Benchmark; }
  Ref<IErrorCounter> GetErrorCounter() override { return Errors; }
  Ref<IChangeNotifier> GetOnPlayerPauseChanged() override { return nullptr; }
  void SetPaused(bool) override {}
  void FadeSoundTo(int32_t, int32_t) override {}
  void FadeMusicTo(int32_t, int32_t) override {}
  void FadeSoundAndMusicTo(int32_t, int32_t) override {}
  void AddHighPriorityEvent(THighPriorityEvent*) override {}
  void RemoveHighPriorityEvent(THighPriorityEvent*) override {}
};

// Members are built in declaration order before the constructor body runs, so the units are up
// before the device is created and before RunList is called. Teardown goes the other way: the
// device goes first, then the units.
class VideoGpuTest : public ::testing::Test {
 protected:
  VideoGpuTest() { GetAfterInitialization()->RunList(false); }
  UnitScope FUnits{&InterfaceFactoryUnit, &StreamsUnit, &BitmapUnit, &FileAccessUnit, &AfterInitializationUnit,
                   &BitmapFXUnit, &PluginsUnit, &DocumentUnit, &MusicPlayListUnit, &VideoSlideShowObjectUnit};
  test::TEglDevice Device{96, 64};
};

TEST_F(VideoGpuTest, FramesGoIntoTheTextureOfThePicture) {
  ASSERT_TRUE(Device.Up()) << "no EGL surfaceless device";
  Ref<TGpuVideoPlayer> player(New<TGpuVideoPlayer>(Device.Pool()));
  // Declared after the player, so it is destroyed first, even when a failed ASSERT leaves the test
  // before DeInit.
  Owned<TSimpleVideoSlideShowObject> v(New<TSimpleVideoSlideShowObject>());
  v->SetFilename(test::VideoClips::Get().Clip10);
  v->SetFadeOutBackgroundMusic(false);
  v->SetTransition(nullptr);
  v->SetStartTime(0);
  v->BuildInitializationList(player.get(), -3);
  ASSERT_TRUE(v->Initialize(player->GetPaintBuffer(), player.get(), 1));
  // Covers the start, a jump forward, the directly following frame and a longer jump, all by
  // moving the show time without a seek notification.
  for (const int32_t frame : {0, 10, 11, 60}) {
    // The clip has 25 frames per second, so a frame lasts 40 ms: frame 11 is asked for at 440 ms.
    player->Time = frame * 40;
    v->Play(player.get(), false);
    ASSERT_TRUE(v->Bitmap);
    d3d::TBitmapBinding* binding = d3d::TBitmapBinding::Find(*v->Bitmap);
    ASSERT_TRUE(binding && binding->Texture()) << frame;
    TBitmap32Imp card;
    // The clip's own picture size, not the 96 by 64 of the player's buffers.
    card.SetSize(64, 36);
    // Reading the texture back into a separate bitmap checks what the card holds, not the pixels
    // in the object's own bitmap.
    test::ReadBackTexture(Device.DX(), binding->Texture(), card);
    // The OR forces alpha to 255, so only the colour read back from the texture decides.
    EXPECT_EQ(card.GetPixel(5, 5) | 0xFF000000u, ClipPixel(frame)) << frame;
  }
  v->DeInit();
}

}  // namespace
}  // namespace qb
