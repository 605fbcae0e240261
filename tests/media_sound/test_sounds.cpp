/*
 * Exercises file-based sounds, their volume tree, their lists and the formats they load by
 * stepping a non-realtime mixer by hand and reading back what it mixed. The fixture opens a sound
 * system without output and hooks a recorder into the mix, so audio advances only when a test
 * calls Step. Tests write their sound data to a temporary folder, load it through InitSound, start
 * it, step, and then compare either the recorded floats or the state the sound reports. Tests that
 * look at samples clear the recorder first, so that index 0 is the first sample mixed afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../platform_sound/SoundFixtures.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "media/sound/SoundSystem.h"
#include "media/sound/Sounds.h"
#include "streams/files/FileAccess.h"
#include "streams/files/Packager.h"

namespace test_sounds {

using namespace qb;
using namespace qb::test;

namespace {

struct Tap {
  std::vector<float> Frames;
  // Appends the interleaved input to the Tap found through the DSP's user data and copies it on
  // unchanged, so recording does not alter the mix. Frames holds Length * InCh floats per call and
  // keeps growing until a test clears it.
  static FMOD_RESULT Read(snd::DSPState* State, float* In, float* Out, uint32_t Length, int32_t InCh, int32_t) {
    void* user = nullptr;
    snd::DSP_GetUserData(State->instance, &user);
    auto* self = static_cast<Tap*>(user);
    self->Frames.insert(self->Frames.end(), In, In + Length * InCh);
    std::copy(In, In + Length * InCh, Out);
    return FMOD_OK;
  }
};

// A stepped sound system (no output) with a tap on its mix.
class SoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateAndInitializeSoundSystem(false, snd::OUTPUT_NOSOUND_NRT, 44100, 0, 0, 0, 3, {}, 0, nullptr, Sys),
              FMOD_OK);
    // The address of Mix becomes the DSP's user data, which Read casts back to a Tap; Mix must
    // therefore stay where it is while the DSP can run.
    FMOD_DSP* dsp = CreateReadCallbackDSP(Sys.get(), &Tap::Read, false, &Mix, 2);
    ASSERT_NE(dsp, nullptr);
    ASSERT_EQ(snd::System_AddDSP(Sys->Handle(), dsp), FMOD_OK);
    Dir = SoundTempDir();
  }
  TSoundSystem* System() { return static_cast<TSoundSystem*>(Sys.get()); }
  // Samples are interleaved left/right pairs, as the header is fixed to 2 channels at 44100 Hz:
  // one second takes 88200 values.
  std::string Wav(const std::string& Name, const std::vector<int16_t>& Samples) {
    const std::string path = Dir + "/" + Name;
    WriteFileBytes(path, WavBytes(Samples, 2, 44100));
    return path;
  }
  // Each block is 1024 frames, about 23 ms. A failed assertion here leaves only this helper; the
  // calling test carries on.
  void Step(int Blocks) {
    for (int i = 0; i < Blocks; ++i) ASSERT_EQ(Sys->UpdateNonRealtime(), FMOD_OK);
  }

  // Declared before Sys because members are destroyed in reverse order: the binding unit has to
  // outlive the sound system.
  UnitScope Units{&FMODBindingUnit};
  Ref<ISoundSystem> Sys;
  Tap Mix;
  std::string Dir;
};

}  // namespace

// A PCM16 WAV comes out sample-exact at volume 255; volume v scales the samples by v/255.
TEST_F(SoundsTest, PlaysSampleExactAndScalesByVolume) {
  const std::vector<int16_t> src = PatternSamples(3000, 2);
  const std::string file = Wav("exact.wav", src);
  for (int32_t volume : {255, 100}) {
    Mix.Frames.clear();
    Owned<TSlideShowSound> s(New<TSlideShowSound>());
    ASSERT_TRUE(s->InitSound(Sys.get(), file, false, false, true, true));
    EXPECT_TRUE(s->Initialized());
    EXPECT_EQ(s->Capabilities(), AllSoundCapabilities);
    EXPECT_EQ(s->GetLength(), 68);  // 3000 frames at 44100 Hz
    s->SetVolume(volume);
    EXPECT_EQ(s->GetVolume(), volume);
    s->StartSound();
    EXPECT_TRUE(s->Playing());
    // Three blocks give 3072 frames, just enough to cover the 3000 of the file.
    Step(3);
    const float gain = volume / 255.0f;
    for (size_t i = 0; i < src.size(); ++i) {
      // Scales by v/255 and rounds to the nearest integer: at volume 100 a sample of 1000 becomes
      // 392.16, so 392.
      const auto want = static_cast<int32_t>(std::lrint(src[i] / 32768.0f * gain * 32768.0f));
      ASSERT_EQ(std::lrint(std::clamp(Mix.Frames[i] * 32768.0f, -32768.0f, 32767.0f)), want) << i << " v" << volume;
    }
  }
}

TEST_F(SoundsTest, VolumeTree) {
  const std::string file = Wav("tree.wav", std::vector<int16_t>(44100 * 2, 1000));
  TSoundListTree* tree = System()->SoundListTree();
  TSoundList* sounds = System()->SoundsList();
  // Not held by an Owned, since RemoveParent below disposes of it; the pointer must not be used
  // after that call.
  auto* parent = New<TSoundList>();
  tree->InsertAsParent(parent, sounds);
  ASSERT_EQ(sounds->GetTreeItem()->ParentItem(), parent->GetTreeItem());
  parent->SetChildVolume(128);
  sounds->SetMasterVolume(128);

  Owned<TSlideShowSound> below(New<TSlideShowSound>()), inParent(New<TSlideShowSound>()),
      music(New<TSlideShowSound>());
  for (TSlideShowSound* s : {below.get(), inParent.get(), music.get()})
    ASSERT_TRUE(s->InitSound(Sys.get(), file, true, false, true, true));
  sounds->Add(below.get());
  parent->Add(inParent.get());
  System()->MusicList()->Add(music.get());
  for (TSlideShowSound* s : {below.get(), inParent.get(), music.get()}) s->SetVolume(255);
  EXPECT_EQ(below->EffectiveVolume(), 64);  // 255 * 128/255 = 128, then * 128/255 = 64.25
  EXPECT_EQ(below->GetVolume(), 64);
  EXPECT_EQ(inParent->EffectiveVolume(), 255);  // a node's child volume spares its own list
  EXPECT_EQ(music->EffectiveVolume(), 255);
  tree->SetMasterVolume(128);
  // Music sits outside the inserted parent, so only the tree's master counts: 255 * 128/255 = 128.
  EXPECT_EQ(music->GetVolume(), 128);
  EXPECT_EQ(sounds->GetMasterVolume(true), 64);
  EXPECT_EQ(sounds->GetMasterVolume(false), 128);
  tree->SetMasterVolume(255);
  sounds->SetMute(true);
  EXPECT_EQ(below->EffectiveVolume(), 0);
  EXPECT_EQ(below->GetVolume(), 0);
  sounds->SetMute(false);
  EXPECT_EQ(below->GetVolume(), 64);
  // An effective volume above 255 plays at full volume, not as its low byte.
  inParent->SetVolume(256);
  // The low byte of 256 is 0, so a wrapped value would show up as silence.
  EXPECT_EQ(inParent->EffectiveVolume(), 255);
  EXPECT_EQ(inParent->GetVolume(), 255);
  // Taking the parent out (its node and list go): the child volume no longer counts, and the
  // sounds of the freed list lose their owner.
  tree->RemoveParent(parent);
  // Only the list's own master of 128 is left: 255 * 128/255 = 128.
  EXPECT_EQ(below->GetVolume(), 128);
  EXPECT_EQ(sounds->GetChildVolume(), 255);
  EXPECT_EQ(inParent->GetOwner(), nullptr);
  EXPECT_EQ(inParent->EffectiveVolume(), 255);
  // With false the sounds are only detached; the Owned variables still hold them.
  sounds->Clear(false);
  System()->MusicList()->Clear(false);
  EXPECT_EQ(below->GetOwner(), nullptr);
}

TEST_F(SoundsTest, StopKeepsThePositionAndStartResumes) {
  std::vector<int16_t> ramp(44100 * 2);
  // Each frame carries its own number in both channels, so a recorded sample tells the playing
  // position. The modulo keeps it within 16 bits.
  for (size_t f = 0; f < ramp.size() / 2; ++f) ramp[2 * f] = ramp[2 * f + 1] = static_cast<int16_t>(f % 20000);
  const std::string file = Wav("ramp.wav", ramp);
  for (bool streaming : {false, true}) {
    Owned<TSlideShowSound> s(New<TSlideShowSound>());
    ASSERT_TRUE(s->InitSound(Sys.get(), file, streaming, false, true, true));
    s->StartSound();
    Step(4);
    const int32_t at = s->GetTime();
    // Integer division truncates 92.88 ms to 92.
    EXPECT_EQ(at, 4 * 1024 * 1000 / 44100);
    s->StopSound();
    EXPECT_FALSE(s->Playing());
    EXPECT_TRUE(s->Initialized());
    Step(3);
    EXPECT_EQ(s->GetTime(), at);
    Mix.Frames.clear();
    s->StartSound();
    Step(1);
    // Resuming is exact to the frame: going back to the reported 92 ms would land near frame 4057
    // instead.
    EXPECT_EQ(std::lrint(Mix.Frames[0] * 32768.0f), 4096) << "resumes at frame 4096";
    s->SetTime(500);
    EXPECT_EQ(s->GetTime(), 500);
    uint32_t pcm = 0;
    EXPECT_EQ(s->GetPosition(pcm, snd::TIMEUNIT_PCM), FMOD_OK);
    // 500 ms * 44100 / 1000 = 22050 frames.
    EXPECT_EQ(pcm, 22050u);
    s->FreeSound();
    EXPECT_FALSE(s->Initialized());
    EXPECT_EQ(s->GetTime(), 0);
    EXPECT_EQ(s->GetLength(), -1);
  }
}

TEST_F(SoundsTest, RubberbandSoundFollowsItsEnvelope) {
  const std::string file = Wav("env.wav", std::vector<int16_t>(44100 * 2, 8000));
  Owned<TFMODSound> plain(New<TFMODSound>());
  Owned<TSlideShowSound> empty(New<TSlideShowSound>()), shaped(New<TSlideShowSound>());
  // The empty track must behave like no envelope at all, which the comparison with the plain sound
  // checks.
  TRubberbandSound::TVolumeTrack keys, none;  // Interpolate prepares the track itself
  keys.Add()->SetTime(0);
  keys.GetItem(0)->SetValue(255);
  keys.Add()->SetTime(1000);
  keys.GetItem(1)->SetValue(0);
  empty->SetVolumes(&none);
  shaped->SetVolumes(&keys);
  for (TFMODSound* s : {static_cast<TFMODSound*>(plain.get()), static_cast<TFMODSound*>(empty.get()),
                        static_cast<TFMODSound*>(shaped.get())}) {
    ASSERT_TRUE(s->InitSound(Sys.get(), file, false, false, true, true));
    s->SetVolume(200);
    s->StartSound();
  }
  EXPECT_EQ(empty->GetVolume(), plain->GetVolume());
  EXPECT_EQ(empty->GetVolume(), 200);
  EXPECT_EQ(shaped->GetVolume(), 200);  // envelope 255 at 0 ms
  shaped->SetTime(500);
  System()->SoundsList()->Add(shaped.get());
  // The list's volume pass makes the sound take up the envelope value at its new position.
  System()->SoundsList()->UpdateVolume(0);
  // The track itself supplies the value at 500 ms, so the test pins how envelope and volume
  // combine and round, not the shape of the curve.
  const int32_t expected = static_cast<int32_t>(std::nearbyint(keys.GetValueInteger(500) / 255.0 * 200));
  EXPECT_EQ(shaped->GetVolume(), expected);
  EXPECT_LT(expected, 200);
  EXPECT_GT(expected, 0);
  System()->SoundsList()->Clear(false);
}

TEST_F(SoundsTest, ListsLockAndDisable) {
  Ref<ISoundListLock> lock = Sys->LockSoundList();
  EXPECT_EQ(lock->Music(), System()->MusicList());
  EXPECT_EQ(lock->Sound(), System()->SoundsList());
  EXPECT_EQ(lock->SoundList(), System()->SoundListTree());
  lock->UnLock();
  try {
    lock->Music();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // German for "no longer locked": the lock object still exists after UnLock but refuses access
    // to the lists.
    EXPECT_EQ(e.Message(), "nicht mehr gelockt");
  }
  const std::string file = Wav("list.wav", std::vector<int16_t>(4410 * 2, 500));
  Owned<TSlideShowSound> a(New<TSlideShowSound>()), b(New<TSlideShowSound>());
  TSoundList* list = System()->SoundsList();
  // Null is refused and leaves no entry, as First returns a further down.
  EXPECT_EQ(list->Add(nullptr), -1);
  for (TSlideShowSound* s : {a.get(), b.get()}) {
    ASSERT_TRUE(s->InitSound(Sys.get(), file, false, false, true, true));
    list->Add(s);
  }
  EXPECT_EQ(list->First(), a.get());
  EXPECT_EQ(list->Last(), b.get());
  // Neither sound was started before, so UnPauseAll also sets loaded but idle sounds playing.
  Sys->UnPauseAll();
  EXPECT_TRUE(a->Playing() && b->Playing());
  Sys->PauseAll();
  EXPECT_TRUE(a->Paused() && b->Paused());
  Sys->UnPauseAll();
  a->SetEnabled(false);
  EXPECT_TRUE(a->Paused());
  // A disabled sound stays paused even when asked to resume.
  a->UnPause();
  EXPECT_TRUE(a->Paused());
  Sys->StopAll();
  EXPECT_FALSE(b->Playing());
  EXPECT_TRUE(list->Remove(a.get()));
  EXPECT_FALSE(list->Remove(a.get()));
  // True also unloads the sounds still listed, here just b; the object itself survives and can be
  // queried.
  list->Clear(true);
  EXPECT_FALSE(b->Initialized());
}

TEST_F(SoundsTest, FailuresAndNoSound) {
  Owned<TSlideShowSound> s(New<TSlideShowSound>());
  EXPECT_FALSE(s->InitSound(Sys.get(), "", false, false, true, true));
  EXPECT_FALSE(s->InitSound(Sys.get(), Dir + "/missing.wav", false, false, true, true));
  EXPECT_FALSE(s->Initialized());
  EXPECT_EQ(s->GetLength(), -1);
  Ref<ISoundSystem> silent = CreateSoundSystem(true);
  Owned<TSlideShowSound> q(New<TSlideShowSound>());
  // The same missing file fails on the real system above, but a silent system accepts it. Such a
  // sound never reports playing or paused, and has no length.
  EXPECT_TRUE(q->InitSound(silent.get(), Dir + "/missing.wav", false, false, true, true));
  q->StartSound();
  EXPECT_FALSE(q->Playing());
  EXPECT_FALSE(q->Paused());
  EXPECT_EQ(q->GetTime(), 0);
  EXPECT_EQ(q->GetLength(), -1);
}

// Sound files of every offered kind play through a sound, a WAV also from inside a package.
TEST_F(SoundsTest, FormatsAndPackedFilesPlay) {
  UnitScope files{&InterfaceFactoryUnit, &PackagerUnit, &FileAccessUnit};
  ASSERT_TRUE(EncodeTone(Dir + "/s.mp3", "libmp3lame", 0.5));
  ASSERT_TRUE(EncodeTone(Dir + "/s.ogg", "libvorbis", 0.5));
  WriteFileBytes(Dir + "/s.mod", ModBytes());
  WriteFileBytes(Dir + "/s.mid", MidiBytes());
  const std::string inner = Wav("inner.wav", SineSamples(8192, 2, 44100, 440));
  TPackager p;
  // The order matters: create, add, close, and only then register the finished package with the
  // file access.
  ASSERT_TRUE(p.CreatePackage(Dir + "/show.pkg"));
  ASSERT_TRUE(p.AddFile(inner, NewOwned<TPackageFileListItem>("Music\\Inner.wav")));
  ASSERT_TRUE(p.ClosePackage());
  ASSERT_TRUE(Query<IPackageFileAccess>(GetFileAccess())->AddPackage(Dir + "/show.pkg"));
  // A UTF-8 name, and the name of another case a show made on Windows holds, reach their files.
  const std::string umlaut = Wav("Lied für Ärger.wav", SineSamples(4096, 2, 44100, 440));
  // Differs from the written name in the case of ASCII letters and of Ä, so matching has to fold
  // accented letters too.
  const std::string windowsForm = Dir + "/LIED f\u00fcr \u00c4rger.WAV";
  // The leading bar addresses an entry inside a registered package, by the name given to AddFile.
  for (const std::string& name : {umlaut, windowsForm, Dir + "/s.mp3", Dir + "/s.ogg", Dir + "/s.mod",
                                  Dir + "/s.mid", std::string("|Music\\Inner.wav")}) {
    Mix.Frames.clear();
    Owned<TSlideShowSound> s(New<TSlideShowSound>());
    ASSERT_TRUE(s->InitSound(Sys.get(), name, true, true, true, true)) << name;
    EXPECT_GT(s->GetLength(), 0) << name;
    s->StartSound();
    Step(10);
    // Only audibility is checked, since lossy and synthesised formats have no exact samples to
    // compare with.
    EXPECT_GT(Peak(Mix.Frames), 0.01f) << name;
  }
}

}  // namespace test_sounds
