#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "core/Units.h"
#include "media/sound/SoundSystem.h"
#include "media/sound/UserStreamSounds.h"

namespace test_user_stream_sounds {

using namespace qb;

namespace {

struct Tap {
  std::vector<float> Frames;
  static FMOD_RESULT Read(snd::DSPState* State, float* In, float* Out, uint32_t Length, int32_t InCh, int32_t) {
    void* user = nullptr;
    snd::DSP_GetUserData(State->instance, &user);
    auto* self = static_cast<Tap*>(user);
    self->Frames.insert(self->Frames.end(), In, In + Length * InCh);
    std::copy(In, In + Length * InCh, Out);
    return FMOD_OK;
  }
};

std::vector<uint8_t> Block(size_t Size, uint8_t Value) { return std::vector<uint8_t>(Size, Value); }

}  // namespace

TEST(SoundBufferProvider, DeliversAcrossBlocksAndKeepsTheRest) {
  Ref<TSoundBufferProvider> q(New<TSoundBufferProvider>());
  std::vector<uint8_t> out(4096, 0xEE);
  int64_t read = -1;
  EXPECT_FALSE(q->GetSample(out.data(), 10, read, true));  // empty: nothing delivered
  EXPECT_EQ(read, 0);
  const auto a = Block(3000, 1), b = Block(3000, 2);
  EXPECT_TRUE(q->WriteSample(a.data(), static_cast<int64_t>(a.size())));
  EXPECT_TRUE(q->WriteSample(b.data(), static_cast<int64_t>(b.size()) | (int64_t{1} << 32)));  // low 32 bits count
  EXPECT_TRUE(q->GetSample(out.data(), 4096, read, false));
  EXPECT_EQ(read, 4096);
  EXPECT_EQ(out[2999], 1);
  EXPECT_EQ(out[3000], 2);
  EXPECT_EQ(q->QueuedBytes(), 1904);
  EXPECT_FALSE(q->GetSample(out.data(), 4096, read, false));
  EXPECT_EQ(read, 1904);
  EXPECT_EQ(q->QueuedBytes(), 0);
  q->WriteSample(a.data(), 100);
  q->Clear();
  EXPECT_EQ(q->QueuedBytes(), 0);
}

// A Clear on another thread while GetSample copies never frees the block being read, and the
// reader never takes a newer block for the one it was reading.
TEST(SoundBufferProvider, ClearDuringReadsIsSafe) {
  Ref<TSoundBufferProvider> q(New<TSoundBufferProvider>());
  std::atomic<bool> stop{false};
  std::thread clearer([&] {
    while (!stop) {
      q->Clear();
      std::this_thread::yield();
    }
  });
  std::vector<uint8_t> out(5000);
  for (int i = 0; i < 2000; ++i) {
    const auto b = Block(3000, static_cast<uint8_t>(1 + i % 200));
    q->WriteSample(b.data(), static_cast<int64_t>(b.size()));
    int64_t read = 0;
    q->GetSample(out.data(), static_cast<int64_t>(out.size()), read, false);
    for (int64_t k = 1; k < std::min<int64_t>(read, 3000); ++k) ASSERT_EQ(out[k], out[0]);
  }
  stop = true;
  clearer.join();
}

class QueueSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateAndInitializeSoundSystem(false, snd::OUTPUT_NOSOUND_NRT, 44100, 0, 0, 0, 3, {}, 0, nullptr, Sys),
              FMOD_OK);
    FMOD_DSP* dsp = CreateReadCallbackDSP(Sys.get(), &Tap::Read, false, &Mix, 2);
    ASSERT_EQ(snd::System_AddDSP(Sys->Handle(), dsp), FMOD_OK);
  }
  UnitScope Units{&FMODBindingUnit};
  Ref<ISoundSystem> Sys;
  Tap Mix;
};

TEST_F(QueueSoundTest, PlaysQueuedBlocksThenSilence) {
  Owned<TBufferQueueSlideShowSound> s(New<TBufferQueueSlideShowSound>());
  ASSERT_TRUE(s->InitSound(Sys.get(), 44100, 2, snd::FORMAT_PCM16, nullptr, 1024, true));
  Ref<IFMODSoundBufferStream> q = s->GetBufferProvider();
  ASSERT_TRUE(q);
  EXPECT_EQ(s->GetLength(), -1);  // an endless stream has no known length
  std::vector<int16_t> pcm(1500 * 2, 3000);
  q->WriteSample(pcm.data(), static_cast<int64_t>(pcm.size() * 2));
  s->StartSound();
  ASSERT_EQ(Sys->UpdateNonRealtime(), FMOD_OK);
  ASSERT_EQ(Sys->UpdateNonRealtime(), FMOD_OK);
  for (size_t i = 0; i < 1500 * 2; ++i) ASSERT_EQ(std::lrint(Mix.Frames[i] * 32768.0f), 3000) << i;
  for (size_t i = 1500 * 2; i < 2048 * 2; ++i) ASSERT_EQ(Mix.Frames[i], 0.0f) << i;
  // A seek empties the queue.
  q->WriteSample(pcm.data(), static_cast<int64_t>(pcm.size() * 2));
  s->SetTime(100);
  EXPECT_EQ(static_cast<TSoundBufferProvider*>(q.get())->QueuedBytes(), 0);
  // Queue sounds share a given provider.
  Owned<TBufferQueueSlideShowSound> other(New<TBufferQueueSlideShowSound>());
  ASSERT_TRUE(other->InitSound(Sys.get(), 22050, 1, snd::FORMAT_PCM8, q.get(), 0, true));
  EXPECT_EQ(other->GetBufferProvider().get(), q.get());
  EXPECT_EQ(other->Frequency(), 22050);
  s->ResetSound();
  EXPECT_FALSE(s->Initialized());
}

TEST_F(QueueSoundTest, FileFormOpensALoopingStereoStream) {
  Owned<TUserStreamSlideShowSound> s(New<TUserStreamSlideShowSound>());
  int reads = 0;
  uint32_t seekedTo = 0;
  s->OnProvideSoundData = [&](TFMODEx*, FMOD_SOUND*, void* data, uint32_t len) {
    ++reads;
    auto* p = static_cast<int16_t*>(data);
    for (uint32_t i = 0; i < len / 2; ++i) p[i] = -2000;
    return FMOD_OK;
  };
  s->OnSeekSound = [&](TFMODEx*, FMOD_SOUND*, int32_t, uint32_t pos, uint32_t) {
    seekedTo = pos;
    return FMOD_OK;
  };
  ASSERT_TRUE(static_cast<TFMODSound*>(s.get())->InitSound(Sys.get(), "ignored.wav", false, false, false, false));
  EXPECT_EQ(s->Frequency(), 44100);
  EXPECT_EQ(s->Channels(), 2);
  int32_t ch = 0, rate = 0;
  ASSERT_EQ(snd::Sound_GetFormat(s->Handle(), &ch, &rate), FMOD_OK);
  EXPECT_EQ(ch, 2);
  EXPECT_EQ(rate, 44100);
  s->StartSound();
  for (int i = 0; i < 50; ++i) ASSERT_EQ(Sys->UpdateNonRealtime(), FMOD_OK);  // far past one buffer: endless
  EXPECT_GT(reads, 1);
  EXPECT_EQ(std::lrint(Mix.Frames.back() * 32768.0f), -2000);
  s->SetTime(1234);
  EXPECT_EQ(seekedTo, 1234u);
  // Without handlers: silence, success.
  Owned<TUserStreamSlideShowSound> bare(New<TUserStreamSlideShowSound>());
  ASSERT_TRUE(bare->InitSound(Sys.get(), 8000, 1, snd::FORMAT_PCM16, true, 0, true, 16000, false));
  EXPECT_EQ(bare->GetLength(), 1000);
}

// A producer writes, a seeker clears under the layer's lock and a caller changes volumes under
// it, while the real-time mixer reads the queue on its own threads: nothing waits on a lock the
// others hold in the opposite order, and releasing the sound waits for a read in progress.
TEST(QueueSoundStress, ProducerSeekerAndMixerNeverDeadlock) {
  UnitScope units{&FMODBindingUnit};
  Ref<ISoundSystem> sys;
  ASSERT_EQ(CreateAndInitializeSoundSystem(false, snd::OUTPUT_NOSOUND, 44100, 0, 0, 0, 3, {}, 0, nullptr, sys), FMOD_OK);
  for (int round = 0; round < 3; ++round) {
    Owned<TBufferQueueSlideShowSound> s(New<TBufferQueueSlideShowSound>());
    ASSERT_TRUE(s->InitSound(sys.get(), 48000, 2, snd::FORMAT_PCM16, nullptr, 512, true));
    Ref<IFMODSoundBufferStream> q = s->GetBufferProvider();
    s->StartSound();
    std::atomic<bool> stop{false};
    std::thread producer([&] {
      std::vector<int16_t> pcm(256 * 2, 1200);
      while (!stop) {
        q->WriteSample(pcm.data(), static_cast<int64_t>(pcm.size() * 2));
        std::this_thread::yield();
      }
    });
    std::thread seeker([&] {
      Ref<IFMODRef> ref = sys->FMOD();
      for (int i = 0; i < 200; ++i) {
        ref->Lock();
        s->SetTime(i);
        ref->Unlock();
        std::this_thread::yield();
      }
    });
    Ref<IFMODRef> ref = sys->FMOD();
    const uint64_t start = snd::System_WaitOutputFrames(sys->Handle(), 0, 0);
    for (int i = 0; i < 200; ++i) {
      ref->Lock();  // the caller holds the lock while the mixer runs
      s->SetVolume(i % 256);
      sys->Update();
      ref->Unlock();
    }
    seeker.join();
    // The mixer went on meanwhile.
    EXPECT_GE(snd::System_WaitOutputFrames(sys->Handle(), start + 4096, 60000), start + 4096);
    ref->Lock();
    s.Free();  // releases the layer sound while reads may run
    ref->Unlock();
    stop = true;
    producer.join();
  }
}

}  // namespace test_user_stream_sounds
