#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../platform_sound/SoundFixtures.h"
#include "core/Units.h"
#include "media/sound/FMODBinding.h"
#include "media/sound/MusicPlayList.h"
#include "media/sound/SoundWaveData.h"
#include "streams/chunked/KVFStreamWinTypes.h"

namespace test_sound_wave_data {

using namespace qb;
using namespace qb::test;

namespace {

// A mono 8 kHz WAV of Seconds: a 400 Hz sine of amplitude 0.5.
std::string SineWav(const std::string& Dir, const std::string& Name, double Seconds) {
  const int frames = static_cast<int>(Seconds * 8000);
  const std::vector<int16_t> s = SineSamples(frames, 1, 8000, 400.0, 0.5);
  const std::string path = Dir + "/" + Name;
  WriteFileBytes(path, WavBytes(s, 1, 8000));
  return path;
}

TSampleDataNotification Block(const std::vector<float>& Samples) {
  TSampleDataNotification n;
  n.FrameCount = static_cast<int32_t>(Samples.size());
  n.Data = Samples.data();
  n.Format = snd::FORMAT_PCMFLOAT;
  n.Channels = 1;
  n.SampleRate = 11025;
  return n;
}

class WaveTest : public ::testing::Test {
 protected:
  void SetUp() override { Dir = SoundTempDir(); }
  UnitScope Units{&FMODBindingUnit};
  std::string Dir;
};

}  // namespace

TEST(SoundWaveData, PeakCountsFromLengthAndFrames) {
  struct Case { int32_t Ms; int64_t Frames; int32_t Peaks, Step; };
  for (const Case c : {Case{5000, 55125, 1000, 55}, Case{60000, 661500, 6000, 110}, Case{100, 500, 500, 1},
                       Case{0, 0, 0, 0}}) {
    TSoundWaveData w;
    TWaveSoundDecoderState st;
    st.SoundLength = c.Ms;
    st.TotalSamples = c.Frames;
    w.Initialized(st);
    EXPECT_EQ(w.SampleCount(), c.Peaks) << c.Ms;
    EXPECT_EQ(w.SoundDuration(), c.Ms);
    // A 0-ms sound gets no peaks, and feeding it samples writes nothing (no division by zero).
    const std::vector<float> s(300, 0.25f);
    w.SampleData(Block(s));
    if (c.Peaks == 0) {
      EXPECT_EQ(w.SampleCount(), 0);
    }
    if (c.Step == 1) {
      EXPECT_EQ(w.PeakMax(0), 31);  // one sample per peak
      EXPECT_EQ(w.PeakMin(0), 0);
    }
  }
}

TEST(SoundWaveData, PeakBytesClampAndPeaksSpanTheirStep) {
  struct Case { float V; int8_t B; };
  for (const Case c : {Case{1.0f, 127}, Case{-1.0f, -128}, Case{1.5f, 127}, Case{-1.5f, -128}, Case{0.5f, 63},
                       Case{-0.5f, -64}, Case{0.0f, 0}, Case{std::nanf(""), -128}}) {
    EXPECT_EQ(TSoundWaveData::PeakByte(c.V), c.B) << c.V;
  }
  TSoundWaveData w;
  TWaveSoundDecoderState st;
  st.SoundLength = 10;
  st.TotalSamples = 12;
  w.FMaxPeakCount = 3;
  w.Initialized(st);  // 3 peaks of 4 samples
  ASSERT_EQ(w.SampleCount(), 3);
  // Blocks split anywhere give the same peaks; the last peak is written with the next sample.
  w.SampleData(Block({1.5f, -0.2f, 0.1f}));
  w.SampleData(Block({0.3f, 0.2f, 0.4f, -1.0f, 0.0f, 0.7f, 0.6f}));
  w.SampleData(Block({0.1f, 0.9f, 0.0f}));
  EXPECT_EQ(std::vector<int>({w.PeakMin(0), w.PeakMax(0), w.PeakMin(1), w.PeakMax(1), w.PeakMin(2), w.PeakMax(2)}),
            std::vector<int>({-26, 127, -128, 51, 0, 114}));
}

TEST_F(WaveTest, DecodesFilesIntoPeaks) {
  for (const auto& [seconds, peaks] : std::vector<std::pair<double, int32_t>>{{5.0, 1000}, {60.0, 6000}}) {
    const std::string file = SineWav(Dir, "sq" + std::to_string(int(seconds)) + ".wav", seconds);
    TSoundWaveData w;
    Owned<TProgress> progress(New<TProgress>());
    std::string title;
    int32_t max = 0;
    progress->SetOnIntfProgress([&](IProgress2*, ISingleProgress* P) {
      title = P->GetTitle();
      max = P->GetMax();
    });
    int64_t frames = 0;
    struct Counter {
      int64_t* Frames;
      void On(IInterface*, void* Data, void*) { *Frames += static_cast<TSampleDataNotification*>(Data)->FrameCount; }
    } counter{&frames};
    w.OnSampleData()->AddChangeNotifier(TMethodNotifyCallBack(&counter, &Counter::On), nullptr);
    ASSERT_TRUE(w.LoadSamplesFromFile(file, -1, true, 11025, 1000, nullptr, static_cast<IProgress*>(progress.get())));
    EXPECT_EQ(w.SampleCount(), peaks);
    EXPECT_EQ(w.SoundDuration(), static_cast<int32_t>(seconds * 1000));
    EXPECT_EQ(title, "Verarbeite \"" + std::string("sq") + std::to_string(int(seconds)) + ".wav\"");
    EXPECT_EQ(max, static_cast<int32_t>(seconds * 11025));
    EXPECT_GE(frames, static_cast<int64_t>(seconds * 11025) - 2048);
    // Every peak spans two periods of the sine and so reaches about ±0.5.
    int full = 0;
    for (int32_t i = 0; i < w.SampleCount() - 1; ++i) {
      full += std::abs(w.PeakMax(i) - 63) <= 3 && std::abs(w.PeakMin(i) + 64) <= 3;
    }
    EXPECT_GE(full, w.SampleCount() - 3) << int(w.PeakMin(5)) << " " << int(w.PeakMax(5)) << " "
                                          << int(w.PeakMin(500)) << " " << int(w.PeakMax(500));
  }
}

TEST_F(WaveTest, UnreadableFileAnswersFalseWithAnErrorEntry) {
  const std::string file = Dir + "/x.wav";
  WriteFileBytes(file, {'n', 'o', 'p', 'e'});
  Owned<TErrorCounter> errors(New<TErrorCounter>());
  TSoundWaveData w;
  EXPECT_FALSE(w.LoadSamplesFromFile(file, -1, true, 11025, 1000, static_cast<IErrorCounter*>(errors.get())));
  EXPECT_EQ(w.SampleCount(), 0);
  std::string text;
  int32_t code = 0;
  TObject* data = nullptr;
  ASSERT_TRUE(errors->GetError(0, etCriticalError, text, code, data));
  EXPECT_EQ(text, "Die Datei \"" + file + "\" kann nicht geladen werden.");
  EXPECT_EQ(code, 1002);

  // A song whose file is unreadable gets no thumbnail and no check sum.
  TMusicPlayListItem song;
  song.FFilename = file;
  EXPECT_FALSE(song.CreateThumbnail({}, nullptr));
  ASSERT_NE(song.ThumbnailHelper, nullptr);
  EXPECT_FALSE(song.ThumbnailHelper->ThumbnailAvailable());
  EXPECT_EQ(song.ThumbnailHelper->FCheckSum, 0);
  EXPECT_FALSE(song.ThumbnailHelper->IsUpToDate(file, 0, 0));
}

// A waveform is made by playing the sound through: a sound announcing more than two hours (a
// few bytes of MIDI can announce years) gets none, at once and with a warning, instead of keeping
// the caller busy for days; a shorter one with a long silence gets its waveform.
TEST_F(WaveTest, SoundsOverTwoHoursGetNoWaveform) {
  const std::vector<uint8_t> slowTrack = {0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF,   // 16.8 s a quarter
                                          0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x2F, 0x00};  // for 2^28 - 1 quarters
  std::vector<uint8_t> years = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x00, 0x01, 'M', 'T', 'r', 'k', 0, 0, 0,
                                static_cast<uint8_t>(slowTrack.size())};
  years.insert(years.end(), slowTrack.begin(), slowTrack.end());
  WriteFileBytes(Dir + "/years.mid", years);
  WriteFileBytes(Dir + "/three-hours.mid", MidiWithGap(3u * 7200u * 480u));
  WriteFileBytes(Dir + "/twenty-minutes.mid", MidiWithGap(20u * 120u * 480u));
  struct Case {
    const char* Name;
    bool Made;
  };
  for (const Case& c : {Case{"years.mid", false}, Case{"three-hours.mid", false}, Case{"twenty-minutes.mid", true}}) {
    const std::string file = Dir + "/" + c.Name;
    Owned<TErrorCounter> errors(New<TErrorCounter>());
    TSoundWaveData w;
    EXPECT_EQ(w.LoadSamplesFromFile(file, -1, true, 11025, 1000, static_cast<IErrorCounter*>(errors.get())), c.Made)
        << c.Name;
    std::string text;
    int32_t code = 0;
    TObject* data = nullptr;
    if (c.Made) {
      EXPECT_FALSE(errors->HasErrors()) << c.Name;
      // Both notes show in the waveform: the first peak and one twenty minutes later.
      ASSERT_GT(w.SampleCount(), 0);
      EXPECT_GT(w.PeakMax(0), 0) << c.Name;
      int loud = 0;
      for (int32_t i = 1; i < w.SampleCount(); ++i) loud += w.PeakMax(i) > 0;
      EXPECT_GE(loud, 1) << c.Name;
      continue;
    }
    EXPECT_EQ(w.SampleCount(), 0) << c.Name;
    ASSERT_TRUE(errors->GetError(0, etWarning, text, code, data)) << c.Name;
    EXPECT_EQ(text, "Die Datei \"" + file + "\" ist länger als 2 Stunden: für sie wird keine Wellenform erstellt.");
    EXPECT_EQ(code, 1002);
  }
}

TEST_F(WaveTest, SongThumbnailWithProgressAndCheckSum) {
  const std::string file = SineWav(Dir, "song.wav", 2.0);
  TMusicPlayListItem song;
  song.FFilename = file;
  std::vector<double> seen;
  ASSERT_TRUE(song.CreateThumbnail({}, [&](TMusicPlayListItem* Item, double P) {
    EXPECT_EQ(Item, &song);
    seen.push_back(P);
  }));
  ASSERT_TRUE(song.ThumbnailHelper->ThumbnailAvailable());
  EXPECT_EQ(song.ThumbnailHelper->GetWave()->SampleCount(), 1000);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0.0);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
  EXPECT_LE(seen.back(), 1.05);
  EXPECT_TRUE(song.ThumbnailHelper->IsUpToDate(file, 0, 0));
  // A changed file is out of date; a name in a protected package counts as up to date.
  WriteFileBytes(file, WavBytes(std::vector<int16_t>(100, 0), 1, 8000));
  EXPECT_FALSE(song.ThumbnailHelper->IsUpToDate(file, 0, 0));
  EXPECT_TRUE(song.ThumbnailHelper->IsUpToDate("?pkg/song.wav", 0, 0));
  EXPECT_FALSE(song.ThumbnailHelper->IsUpToDate("", 0, 0));
}

TEST(SoundThumbnailHelper, RecordAndEmptyWaveformSubChunk) {
  TSoundThumbnailHelper h;
  auto* w = New<TSoundWaveData>();
  w->CreateSamples(2);
  const_cast<std::vector<uint8_t>*>(w->SamplesData())->assign({0xFF, 0x01, 0x80, 0x7F});
  h.SetSoundThumbnail(w);
  h.FCheckSum = 0x11223344;
  TMemoryStream ms;
  {
    Owned<TKVFStream> k(New<TKVFStream>(&ms, ssSimpleStream));
    ASSERT_TRUE(h.SaveToStream(k.get()));
  }
  // Check sum, then a sub-chunk holding two sub-chunks (duration and count; the peak bytes).
  std::vector<uint8_t> b(static_cast<size_t>(ms.GetSize()));
  std::memcpy(b.data(), ms.Memory(), b.size());
  ASSERT_GE(b.size(), 8u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 4), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(std::vector<uint8_t>(b.end() - 4, b.end()), (std::vector<uint8_t>{0xFF, 0x01, 0x80, 0x7F}));

  ms.SetPosition(0);
  Owned<TKVFStream> r(New<TKVFStream>(&ms, ssSimpleStream));
  TSoundThumbnailHelper back;
  ASSERT_TRUE(back.LoadFromStream(r.get()));
  EXPECT_EQ(back.FCheckSum, 0x11223344);
  ASSERT_NE(back.GetWave(), nullptr);
  EXPECT_EQ(back.GetWave()->SampleCount(), 2);
  EXPECT_EQ(back.GetWave()->PeakMin(1), -128);

  // A record whose waveform sub-chunk is empty keeps the waveform already there.
  TSoundThumbnailHelper empty;
  empty.FCheckSum = 5;
  TMemoryStream es;
  {
    Owned<TKVFStream> k(New<TKVFStream>(&es, ssSimpleStream));
    ASSERT_TRUE(empty.SaveToStream(k.get()));
  }
  es.SetPosition(0);
  Owned<TKVFStream> er(New<TKVFStream>(&es, ssSimpleStream));
  ASSERT_TRUE(back.LoadFromStream(er.get()));
  EXPECT_EQ(back.FCheckSum, 5);
  ASSERT_NE(back.GetWave(), nullptr);
  EXPECT_EQ(back.GetWave()->SampleCount(), 2);

  // A short record fails cleanly.
  TMemoryStream cut;
  cut.WriteBuffer(ms.Memory(), static_cast<int32_t>(ms.GetSize() - 3));
  cut.SetPosition(0);
  Owned<TKVFStream> cr(New<TKVFStream>(&cut, ssSimpleStream));
  TSoundThumbnailHelper broken;
  EXPECT_FALSE(broken.LoadFromStream(cr.get()));
}

}  // namespace test_sound_wave_data
