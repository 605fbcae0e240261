// The sound branch of a video: buffer figures, what reaches the buffer-queue sound, and the
// state changes, with a real sound system (non-real-time output, nothing drains the queue).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/Units.h"
#include "media/sound/SoundSystem.h"
#include "media/video/FMODSinkFilter.h"
#include "media_video/VideoTestSupport.h"

namespace qb {
namespace {

using test::TFunctionRendererCreator;
using test::TRecordingTarget;
using test::DecoderClips;

// A queue that counts what it is given.
class TCountingProvider : public Implements<TInterfacedObject, IFMODSoundBufferStream> {
  QB_CLASS(TCountingProvider, TInterfacedObject)
 public:
  // Takes every block and appends a copy, so Bytes holds what was written since the last Clear, in
  // order.
  bool WriteSample(const void* Data, int64_t Size) override {
    ++Writes;
    const auto* p = static_cast<const uint8_t*>(Data);
    Bytes.insert(Bytes.end(), p, p + Size);
    return true;
  }
  // Gives out nothing, so a reader cannot change Bytes; WriteSample and Clear alone do.
  bool GetSample(void*, int64_t, int64_t& Read, bool) override {
    Read = 0;
    return false;
  }
  void Clear() override {
    ++Clears;
    Bytes.clear();
  }
  // Clear leaves this count alone, so it covers the provider's whole life.
  int Writes = 0;
  int Clears = 0;
  std::vector<uint8_t> Bytes;
};

class SinkFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateAndInitializeSoundSystem(false, snd::OUTPUT_NOSOUND_NRT, 44100, 0, 0, 0, 3, {}, 0, nullptr, Sys),
              FMOD_OK);
    Sound = Owned<TBufferQueueSlideShowSound>(New<TBufferQueueSlideShowSound>());
  }
  // Returns a filter tied to the shared Sound but not yet connected; tests call CompleteConnect
  // themselves. The size of -1 leaves the buffer to the mixer's figures. The check is an EXPECT
  // because gtest's ASSERT macros need a function returning void.
  Ref<TFMODSinkFilter> MakeFilter() {
    Ref<TFMODSinkFilter> f(New<TFMODSinkFilter>());
    f->SetSoundSystem(Sys.get());
    f->SetInitialVolume(200);
    f->SetStreamBufferSize(-1);
    EXPECT_EQ(f->SetSound(Sound.get()), S_OK);
    return f;
  }
  // The cast holds only while the sound uses its own provider, so this must not be called while a
  // TCountingProvider is installed.
  int64_t Queued() {
    return static_cast<TSoundBufferProvider*>(Sound->GetBufferProvider().get())->QueuedBytes();
  }

  // Declared first so that it is destroyed last, after Sound and Sys have let go of the binding.
  UnitScope Units{&FMODBindingUnit};
  Ref<ISoundSystem> Sys;
  Owned<TBufferQueueSlideShowSound> Sound;
};

TEST_F(SinkFilterTest, BufferFiguresFollowTheMixer) {
  uint32_t length = 0;
  int32_t count = 0;
  ASSERT_EQ(snd::System_GetDSPBufferSize(Sys->Handle(), &length, &count), FMOD_OK);
  // The expected times below rest on these two mixer figures, so the test stops here if they
  // differ.
  ASSERT_EQ(length, 1024u);
  ASSERT_EQ(count, 4);
  Ref<TFMODSinkFilter> f = MakeFilter();
  EXPECT_EQ(f->GetEffectiveBufferSize(), 0);
  ASSERT_EQ(f->CompleteConnect({44100, 2, 16}), S_OK);
  EXPECT_EQ(f->GetEffectiveBufferSize(), 464399);  // 2048 samples at 44100 Hz
  // In units of 100 ns this is 6656 samples at 44100 Hz, or six and a half mixer blocks of 1024.
  EXPECT_EQ(f->GetStartTimeCorrection(), 1509297);
  EXPECT_TRUE(Sound->Initialized());
  EXPECT_EQ(Sound->Frequency(), 44100);
  EXPECT_EQ(Sound->Channels(), 2);
  EXPECT_EQ(Sound->GetVolume(), 200);
  // A buffer of its own size.
  Ref<TFMODSinkFilter> g = MakeFilter();
  // Both filters share one sound, which f has already set up; it is reset before g connects to it.
  Sound->ResetSound();
  g->SetStreamBufferSize(4410);
  ASSERT_EQ(g->CompleteConnect({44100, 2, 16}), S_OK);
  // 4410 samples at 44100 Hz last 100 ms, which is 1,000,000 units of 100 ns.
  EXPECT_EQ(g->GetEffectiveBufferSize(), 1'000'000);
  f->BreakConnect();
  EXPECT_EQ(f->GetEffectiveBufferSize(), 0);
}

TEST_F(SinkFilterTest, ConnectionNeedsASoundAndTakesOnlyPcm) {
  Ref<TFMODSinkFilter> bare(New<TFMODSinkFilter>());
  EXPECT_EQ(bare->CompleteConnect({44100, 2, 16}), E_POINTER);
  Ref<TFMODSinkFilter> f = MakeFilter();
  for (int bits : {8, 16, 24, 32}) EXPECT_EQ(f->CheckMediaType({44100, 2, bits}), S_OK) << bits;
  for (int bits : {0, 12, 20, 64}) EXPECT_EQ(f->CheckMediaType({44100, 2, bits}), E_FAIL) << bits;
  // Connecting refuses the format by itself, without a CheckMediaType call for it first.
  EXPECT_EQ(f->CompleteConnect({44100, 2, 20}), E_FAIL);
  // Null is a valid argument here and detaches the sound.
  EXPECT_EQ(f->SetSound(nullptr), S_OK);
  EXPECT_FALSE(f->GetSound());
}

TEST_F(SinkFilterTest, SamplesGoIntoTheQueueAndStateChangesClearIt) {
  Ref<TFMODSinkFilter> f = MakeFilter();
  ASSERT_EQ(f->CompleteConnect({44100, 2, 16}), S_OK);
  Ref<TCountingProvider> q(New<TCountingProvider>());
  // Must follow CompleteConnect, which sets the sound up itself; this second set-up puts the
  // counting queue in place.
  ASSERT_TRUE(Sound->InitSound(Sys.get(), 44100, 2, snd::FORMAT_PCM16, q.get(), 2048, true));
  std::vector<uint8_t> data(400, 7);
  TAudioSample s;
  s.Data = data.data();
  s.Size = 400;
  EXPECT_EQ(f->DoRenderSample(s), S_OK);
  // Size keeps its default, so the block has a data pointer but no bytes.
  TAudioSample empty;
  empty.Data = data.data();
  EXPECT_EQ(f->DoRenderSample(empty), S_OK);
  EXPECT_EQ(q->Writes, 1);  // the empty block is not queued
  EXPECT_EQ(q->Bytes, data);
  // The unary plus turns each lambda into a plain function pointer; without it the three would
  // have different types and the list could not be deduced.
  for (auto change : {+[](TFMODSinkFilter* F) { F->Run(0); }, +[](TFMODSinkFilter* F) { F->Pause(); },
                      +[](TFMODSinkFilter* F) { F->Stop(); }}) {
    // Each round queues a block first, otherwise the empty queue checked afterwards would prove
    // nothing.
    f->DoRenderSample(s);
    const int clears = q->Clears;
    change(f.get());
    EXPECT_EQ(q->Clears, clears + 1);
    EXPECT_TRUE(q->Bytes.empty());
  }
  // A format change sets the sound up again: 8-bit mono, turned signed on the way.
  const vid::AudioFormat mono8{22050, 1, 8};
  std::vector<uint8_t> u8 = {0x00, 0x80, 0xFF, 0x7F};
  TAudioSample change;
  change.Data = u8.data();
  change.Size = 4;
  change.MediaType = &mono8;
  EXPECT_EQ(f->DoRenderSample(change), S_OK);
  EXPECT_EQ(Sound->Channels(), 1);
  EXPECT_EQ(Sound->Frequency(), 22050);
  EXPECT_EQ(f->SoundFormat(), snd::FORMAT_PCM8);
  // The format change has replaced the counting queue with the sound's own provider, so this cast
  // holds again.
  const auto queued = static_cast<TSoundBufferProvider*>(Sound->GetBufferProvider().get());
  EXPECT_EQ(queued->QueuedBytes(), 4);
  std::vector<uint8_t> out(4);
  int64_t read = 0;
  queued->GetSample(out.data(), 4, read, false);
  // Each byte moves by 0x80 modulo 256: 0x00 becomes 0x80, the unsigned middle 0x80 becomes 0, and
  // 0xFF becomes 0x7F.
  EXPECT_EQ(out, (std::vector<uint8_t>{0x80, 0x00, 0x7F, 0xFF}));
  // A format it cannot take: the block still goes on, the answer says it was not applied.
  const vid::AudioFormat odd{22050, 1, 20};
  change.MediaType = &odd;
  // S_FALSE also passes a SUCCEEDED test, so the exact value is compared.
  EXPECT_EQ(f->DoRenderSample(change), S_FALSE);
}

// Through the decoder: the queued sound equals the clip's ramp.
TEST_F(SinkFilterTest, DecodedSoundReachesTheQueueAsTheClipHoldsIt) {
  struct Case {
    const std::string* Clip;
    int Bits;
  } cases[] = {{&DecoderClips::Get().Clip1, 16}, {&DecoderClips::Get().Clip1U8, 8}};
  for (const Case& c : cases) {
    // The sound outlives each round, so the 16-bit set-up is cleared before the 8-bit clip
    // connects.
    Sound->ResetSound();
    Ref<TFMODSinkFilter> f = MakeFilter();
    Ref<IDxVideoDecoderRendererCreator> creator(
        New<TFunctionRendererCreator>([&] { return Ref<IDxVideoDecoderAudioRenderer>(f.get()); }));
    Ref<TRecordingTarget> target(New<TRecordingTarget>());
    Ref<TDxVideoDecoderOptions> options(New<TDxVideoDecoderOptions>());
    options->SetTarget(target.get());
    options->SetAudioRendererCreator(creator.get());
    HResult r = E_FAIL;
    Ref<IDxVideoDecoder> d(New<TDxVideoDecoder>(*c.Clip, options.get(), r));  // non-real-time
    ASSERT_EQ(r, S_OK);
    ASSERT_TRUE(d->HasAudio());
    EXPECT_EQ(d->GetAudioSink().get(), static_cast<IDxVideoDecoderAudioRenderer*>(f.get()));
    EXPECT_EQ(f->SoundFormat(), c.Bits == 8 ? snd::FORMAT_PCM8 : snd::FORMAT_PCM16);
    ASSERT_EQ(d->StartDecoding(true, 5000), S_OK);
    // One second of stereo: 176400 bytes at 16 bits, 88200 at 8 bits.
    const int64_t expected = 44100 * 2 * c.Bits / 8;
    // The deadline turns a decoder that never reaches the end into a failed check instead of a
    // hang.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!d->GetEOS() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(d->GetEOS());
    ASSERT_EQ(Queued(), expected) << c.Bits;
    std::vector<uint8_t> bytes(static_cast<size_t>(expected));
    int64_t read = 0;
    Sound->GetBufferProvider()->GetSample(bytes.data(), expected, read, false);
    bool same = true;
    for (int64_t i = 0; i < 44100 && same; ++i)
      for (int ch = 0; ch < 2; ++ch) {
        if (c.Bits == 16) {
          // Samples are interleaved with the low byte first: for i = 1 and ch = 1 the sample index
          // is 3, so bytes 6 and 7 are joined.
          const int16_t v = static_cast<int16_t>(bytes[(i * 2 + ch) * 2] | bytes[(i * 2 + ch) * 2 + 1] << 8);
          same = same && v == test::RampSample16(i, ch);
        } else {
          // Unsigned in the file, signed in the queue.
          same = same && bytes[i * 2 + ch] == static_cast<uint8_t>(test::RampSampleU8(i, ch) + 0x80);
        }
      }
    EXPECT_TRUE(same) << c.Bits;
    EXPECT_EQ(target->Count(), 25u);
    d->DeInit(false);
    EXPECT_EQ(f->GetEffectiveBufferSize(), 0);  // disconnected
  }
}

// With a clock, sound is queued the start-time correction ahead of its time.
TEST_F(SinkFilterTest, SoundIsQueuedTheCorrectionAhead) {
  Ref<TFMODSinkFilter> f = MakeFilter();
  Ref<IDxVideoDecoderRendererCreator> creator(
      New<TFunctionRendererCreator>([&] { return Ref<IDxVideoDecoderAudioRenderer>(f.get()); }));
  Ref<TManualReferenceClock> clock(New<TManualReferenceClock>());
  Ref<TDxVideoDecoderOptions> options(New<TDxVideoDecoderOptions>());
  options->SetAudioRendererCreator(creator.get());
  options->SetReferenceClockCreator(
      Ref<IDxVideoDecoderReferenceClockCreator>(New<test::TClockCreator>(clock.get())).get());
  HResult r = E_FAIL;
  Ref<IDxVideoDecoder> d(New<TDxVideoDecoder>(DecoderClips::Get().Clip10, options.get(), r));
  ASSERT_EQ(r, S_OK);
  ASSERT_EQ(d->StartDecoding(true, 5000), S_OK);
  // Once the decoder sleeps on the clock it has queued all that is due, so the byte count is
  // stable.
  ASSERT_TRUE(clock->WaitForSleeper(10000));
  // At stream time 0 every block starting before 150.9297 ms is due: the clip's blocks are
  // 40 ms long (1764 samples), so those at 0, 40, 80 and 120 ms.
  EXPECT_EQ(Queued(), 4 * 1764 * 4);
  // The limit moves to 190.9297 ms, which lets in the block at 160 ms but not the one at 200 ms.
  clock->Advance(400'000);  // 40 ms later one more
  ASSERT_TRUE(clock->WaitForSleeper(10000));
  EXPECT_EQ(Queued(), 5 * 1764 * 4);
  // Pausing empties the queue (and a seek's blocks come fresh).
  ASSERT_EQ(d->PauseDecoding(true, 5000), S_OK);
  // The five blocks queued so far, 35280 bytes, are dropped, not kept for the next start.
  EXPECT_EQ(Queued(), 0);
  d->DeInit(false);
}

}  // namespace
}  // namespace qb
