/*
 * Checks how a sound system is set up, mixes and is taken down. Most tests get an initialised
 * system from MakeSystem and look at inner values through Impl; those that need the state before
 * Initialize construct TSoundSystem themselves. Mixing is observed by a DSP that records the
 * blocks passing through it. The last test follows the shared system through the start-up and
 * shutdown queues, which create and remove it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "../streams/AppServicesTestUtil.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "media/sound/SoundSystem.h"
#include "platform/Registry.h"
#include "streams/services/ApplicationInfo.h"

namespace test_sound_system {

using namespace qb;
using namespace qbtest;

namespace {

// Creates and initialises a system in one step. The system is returned even when the result is an
// error, since a failed start still gives a usable object without sound.
Ref<ISoundSystem> MakeSystem(int32_t Output, int32_t MixRate = 44100, FMOD_RESULT* Result = nullptr) {
  Ref<ISoundSystem> sys;
  const FMOD_RESULT r = CreateAndInitializeSoundSystem(false, Output, MixRate, 0, 0, 0, 3, {}, 0, nullptr, sys);
  if (Result) *Result = r;
  return sys;
}

// Gives access to values that are read through the class here, such as the buffer size and the
// output in use. The pointer doesn't keep the system alive, so S must outlive its use.
TSoundSystem* Impl(const Ref<ISoundSystem>& S) { return static_cast<TSoundSystem*>(S.get()); }

// Records each mixed block that passes the DSP. The DSP finds this object through its user data,
// so it must stay in place while the DSP can still be called.
struct TapCapture {
  std::vector<uint32_t> Lengths;
  int32_t Channels = 0;
  static FMOD_RESULT Read(snd::DSPState* State, float* In, float* Out, uint32_t Length, int32_t InCh, int32_t) {
    void* user = nullptr;
    snd::DSP_GetUserData(State->instance, &user);
    auto* self = static_cast<TapCapture*>(user);
    self->Lengths.push_back(Length);
    self->Channels = InCh;
    // Passes the sound on unchanged. Length counts frames, so 1024 frames of two channels are 2048
    // floats.
    std::copy(In, In + Length * InCh, Out);
    return FMOD_OK;
  }
};

}  // namespace

TEST(SoundSystem, OutputSelection) {
  AppEnvironment env;
  UnitScope units{&FMODBindingUnit};
  struct Case {
    int32_t Requested;
    int32_t InUse;
    bool PropertiesNoSound;
  };
  // Requests 0 and 1 both end in output 0, and the unknown 42 falls back to 2. Outputs 2 and 4 set
  // NoSound in the properties, although the system is initialised all the same.
  for (Case c : {Case{0, 0, false}, Case{1, 0, false}, Case{2, 2, true}, Case{3, 3, false}, Case{4, 4, true},
                 Case{5, 5, false}, Case{7, 7, false}, Case{42, 2, true}}) {
    // Starts with a value other than FMOD_OK, so the check can't pass on a result that was not
    // written.
    FMOD_RESULT r = -1;
    Ref<ISoundSystem> sys = MakeSystem(c.Requested, 44100, &r);
    EXPECT_EQ(r, FMOD_OK) << c.Requested;
    EXPECT_TRUE(sys->Initialized()) << c.Requested;
    EXPECT_NE(sys->Handle(), nullptr);
    EXPECT_EQ(Impl(sys)->OutputInUse(), c.InUse) << c.Requested;
    EXPECT_EQ(Impl(sys)->Driver(), 0);
    EXPECT_EQ(sys->GetProperties()->NoSound, c.PropertiesNoSound) << c.Requested;
  }
}

// The registry's buffer size counts for real-time outputs only; the handler overrides both
// values for every output.
TEST(SoundSystem, MixBufferFromRegistryAndHandler) {
  AppEnvironment env;
  UnitScope units{&InterfaceFactoryUnit, &ApplicationInfoUnit, &FMODBindingUnit};
  const std::string key = GetApplicationInfo()->RegPath();
  {
    // The block closes the registry key before a system is made that reads it.
    platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteInteger("SoundMixBufferSize", 2048);
  }
  Ref<ISoundSystem> rt = MakeSystem(snd::OUTPUT_NOSOUND);
  EXPECT_EQ(Impl(rt)->MixBufferSize(), 2048u);
  EXPECT_EQ(rt->GetProperties()->SoundMixBuffer, 2048);
  Ref<ISoundSystem> nrt = MakeSystem(snd::OUTPUT_NOSOUND_NRT);
  // The non-realtime output keeps 1024 although the registry still says 2048.
  EXPECT_EQ(Impl(nrt)->MixBufferSize(), 1024u);
  {
    platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString("SoundMixBufferSize", "2048");
  }
  Ref<ISoundSystem> text = MakeSystem(snd::OUTPUT_NOSOUND);
  // A value stored as text is not taken as a number, so the default of 1024 applies.
  EXPECT_EQ(Impl(text)->MixBufferSize(), 1024u);
  for (int32_t output : {snd::OUTPUT_NOSOUND, snd::OUTPUT_NOSOUND_NRT}) {
    // Built by hand because the handler has to be set before Initialize runs.
    Ref<ISoundSystem> sys(New<TSoundSystem>(std::string(), false));
    std::vector<int32_t> seen;
    sys->SetOnSoundSystemInitializing([&](TSoundSystemInitStage stage, void* data) {
      EXPECT_EQ(stage, sisSetMixBufferSize);
      // The data points to two integers, the buffer size and the buffer count. They come in with
      // the defaults 1024 and 4, and what the handler writes there is used.
      auto* v = static_cast<int32_t*>(data);
      seen = {v[0], v[1]};
      v[0] = 512;
      v[1] = 3;
      return true;
    });
    ASSERT_EQ(sys->Initialize(false, output, 44100, 0, 0, 0, 3, 0, nullptr), FMOD_OK);
    EXPECT_EQ(seen, (std::vector<int32_t>{1024, 4}));
    EXPECT_EQ(Impl(sys)->MixBufferSize(), 512u) << output;
    EXPECT_EQ(Impl(sys)->MixBufferCount(), 3) << output;
  }
}

TEST(SoundSystem, RatesSliceAndLatency) {
  UnitScope units{&FMODBindingUnit};
  // A rate of 0 selects 44100.
  Ref<ISoundSystem> def = MakeSystem(snd::OUTPUT_NOSOUND_NRT, 0);
  EXPECT_EQ(def->MixRate(), 44100);
  EXPECT_EQ(def->GetProperties()->MixRate, 44100);
  EXPECT_EQ(def->OutChannels(), 2);
  EXPECT_EQ(def->SampleFormat(), snd::FORMAT_PCM16);
  EXPECT_NEAR(def->GetSoundSliceLength(), 23.22f, 0.005f);
  // One block is 1024 / 44100 s = 23.22 ms, and four buffers of that length give 92.88 ms.
  EXPECT_NEAR(def->GetLatency(), 92.88f, 0.01f);
  Ref<ISoundSystem> r48 = MakeSystem(snd::OUTPUT_NOSOUND_NRT, 48000);
  EXPECT_EQ(r48->MixRate(), 48000);
  EXPECT_EQ(r48->GetProperties()->MixRate, 48000);
  // Any rate holds on a real-time output too: nothing is raised, the mixer's rate is taken.
  Ref<ISoundSystem> odd = MakeSystem(snd::OUTPUT_NOSOUND, 22050);
  EXPECT_TRUE(odd->Initialized());
  EXPECT_EQ(odd->MixRate(), 22050);
}

TEST(SoundSystem, NonRealtimeUpdateMixesOneBlock) {
  UnitScope units{&FMODBindingUnit};
  Ref<ISoundSystem> sys = MakeSystem(snd::OUTPUT_NOSOUND_NRT);
  TapCapture cap;
  FMOD_DSP* dsp = CreateReadCallbackDSP(sys.get(), &TapCapture::Read, false, &cap, 2);
  ASSERT_NE(dsp, nullptr);
  ASSERT_EQ(snd::System_AddDSP(sys->Handle(), dsp), FMOD_OK);
  // Each call mixes one block of 1024 frames and moves the current time on by one slice.
  ASSERT_EQ(sys->UpdateNonRealtime(), FMOD_OK);
  EXPECT_EQ(cap.Lengths, std::vector<uint32_t>{1024});
  EXPECT_EQ(cap.Channels, 2);
  EXPECT_FLOAT_EQ(sys->GetCurrentTime(), sys->GetSoundSliceLength());
  sys->SetAutoUpdateTime(false);
  // With automatic time off the block is still mixed, as the second recorded length shows, but the
  // time stays at one slice.
  ASSERT_EQ(sys->UpdateNonRealtime(), FMOD_OK);
  EXPECT_EQ(cap.Lengths.size(), 2u);
  EXPECT_FLOAT_EQ(sys->GetCurrentTime(), sys->GetSoundSliceLength());
  // A bypassed tap is created but not called.
  TapCapture bypassed;
  FMOD_DSP* off = CreateReadCallbackDSP(sys.get(), &TapCapture::Read, true, &bypassed, 2);
  ASSERT_EQ(snd::System_AddDSP(sys->Handle(), off), FMOD_OK);
  sys->Update();
  EXPECT_TRUE(bypassed.Lengths.empty());
  // Both DSPs are released here, while the system and the captures they point to still exist.
  snd::DSP_Release(off);
  snd::DSP_Release(dsp);
}

TEST(SoundSystem, MasterVolumeAndStates) {
  UnitScope units{&FMODBindingUnit};
  Ref<ISoundSystem> sys(New<TSoundSystem>(std::string(), false));
  Ref<IMasterVolume> mv = Query<IMasterVolume>(sys);
  ASSERT_TRUE(mv);
  // Before Initialize the volume is not kept, and reading it gives 0. The same call works once the
  // system is up.
  mv->SetMasterVolume(0.5f);
  EXPECT_EQ(mv->GetMasterVolume(), 0.0f);
  EXPECT_FALSE(sys->Initialized());
  EXPECT_FLOAT_EQ(sys->GetSoundSliceLength(), -1.0f);
  ASSERT_EQ(sys->Initialize(false, snd::OUTPUT_NOSOUND_NRT, 0, 0, 0, 0, 3, 0, nullptr), FMOD_OK);
  mv->SetMasterVolume(0.5f);
  EXPECT_EQ(mv->GetMasterVolume(), 0.5f);
  FMOD_SYSTEM* handle = sys->Handle();
  // A second Initialize is refused and leaves the running system with its handle as it was.
  EXPECT_EQ(sys->Initialize(false, snd::OUTPUT_NOSOUND_NRT, 0, 0, 0, 0, 3, 0, nullptr), FMOD_ERR_INITIALIZATION);
  EXPECT_EQ(sys->Handle(), handle);
  EXPECT_TRUE(sys->Initialized());
  EXPECT_TRUE(Query<IOnDemandSoundSystem>(sys));
  // A system made without sound stays in the no-sound state.
  Ref<ISoundSystem> silent = CreateSoundSystem(true);
  EXPECT_TRUE(silent->NoSound());
  // A silent system counts as initialised and answers Update with FMOD_OK, so callers need no
  // special path for it.
  EXPECT_TRUE(silent->Initialized());
  EXPECT_EQ(silent->Update(), FMOD_OK);
  EXPECT_EQ(silent->Initialize(false, 0, 0, 0, 0, 0, 3, 0, nullptr), FMOD_ERR_INITIALIZATION);
}

TEST(SoundSystem, LayerThatCannotStartGivesNoSound) {
  UnitScope units{&FMODBindingUnit};
  snd::SetLayerLoadFailsForTest(true);
  FMOD_RESULT r = 0;
  Ref<ISoundSystem> sys = MakeSystem(0, 0, &r);
  // The switch affects the whole process, so it goes back before the checks.
  snd::SetLayerLoadFailsForTest(false);
  EXPECT_EQ(r, FMOD_ERR_INITIALIZATION);
  EXPECT_TRUE(sys->NoSound());
  EXPECT_TRUE(sys->Initialized());
  // Without sound there is no FMOD handle, although the object itself exists and reports itself
  // initialised.
  EXPECT_EQ(sys->Handle(), nullptr);
}

// The shared system exists once the after-initialization queue ran and is gone after the
// after-run queue; every on-demand request makes a new one.
TEST(SoundSystem, SharedSystemFollowsTheStartUpQueues) {
  AppEnvironment env;
  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &FMODBindingUnit, &SoundSystemUnit};
  // The unit alone doesn't provide the shared system; it appears only when the queue has run.
  EXPECT_FALSE(TryCreateInterfaceOf<ISoundSystem>());
  GetAfterInitialization()->RunList(true);
  Ref<ISoundSystem> shared = TryCreateInterfaceOf<ISoundSystem>();
  ASSERT_TRUE(shared);
  EXPECT_TRUE(shared->Initialized());
  EXPECT_EQ(GetSoundSystem().get(), shared.get());
  Ref<IOnDemandSoundSystem> a = TryCreateInterfaceOf<IOnDemandSoundSystem>();
  Ref<IOnDemandSoundSystem> b = TryCreateInterfaceOf<IOnDemandSoundSystem>();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_TRUE(a->Initialized());
  // Drops the test's own reference before the shutdown queue runs.
  shared = nullptr;
  GetAfterRun()->RunList(true);
  EXPECT_FALSE(TryCreateInterfaceOf<ISoundSystem>());
  // The on-demand factory is withdrawn together with the shared system.
  EXPECT_FALSE(TryCreateInterfaceOf<IOnDemandSoundSystem>());
}

}  // namespace test_sound_system
