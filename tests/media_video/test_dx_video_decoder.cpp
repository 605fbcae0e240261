// The video decoder over a session of the video layer: build results, the frame contract,
// non-real-time stepping, real time under a clock moved by hand, seeks, state-change results,
// device loss and tear-down.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "core/Units.h"
#include "streams/files/FileAccess.h"
#include "streams/files/Packager.h"
#include "media/video/DxVideoDecoder.h"
#include "media_video/VideoTestSupport.h"

namespace qb {
namespace {

using test::TClockCreator;
using test::TFunctionRendererCreator;
using test::TRecordingTarget;
using test::DecoderClips;

constexpr int64_t kFrame = 400'000;  // 25 frames per second

// Polls Done until it answers true or 10 s passed.
bool WaitUntil(const std::function<bool()>& Done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct Built {
  Ref<TRecordingTarget> Target{New<TRecordingTarget>()};
  Ref<TManualReferenceClock> Clock;
  Ref<IDxVideoDecoder> Decoder;
  HResult Result = E_FAIL;
};

// A decoder with a recording target; with a clock moved by hand (RealTime) or none.
Built Build(const std::string& File, bool RealTime, IDxVideoDecoderRendererCreator* Sound = nullptr,
            TDxVideoDecoderFlags Flags = 0) {
  Built b;
  Ref<TDxVideoDecoderOptions> options(New<TDxVideoDecoderOptions>());
  options->SetTarget(b.Target.get());
  options->SetFlags(Flags);
  if (RealTime) {
    b.Clock = Ref<TManualReferenceClock>(New<TManualReferenceClock>());
    options->SetReferenceClockCreator(Ref<IDxVideoDecoderReferenceClockCreator>(New<TClockCreator>(b.Clock.get())).get());
  }
  if (Sound) options->SetAudioRendererCreator(Sound);
  b.Decoder = Ref<IDxVideoDecoder>(New<TDxVideoDecoder>(File, options.get(), b.Result));
  return b;
}

TEST(DxVideoDecoder, BuildTellsLengthFormatAndLogsTheStreams) {
  std::vector<std::string> lines;
  std::mutex m;
  SetLogSink([&](const TLogRecord& r) {
    std::lock_guard lock(m);
    if (r.Category == "VideoDecoder" && r.Kind == TLogKind::Message) lines.emplace_back(r.Text);
  });
  Built b = Build(DecoderClips::Get().Clip10, true);
  SetLogSink(nullptr);
  ASSERT_EQ(b.Result, S_OK);
  EXPECT_EQ(b.Decoder->LastResult(), S_OK);
  EXPECT_EQ(b.Decoder->GetStreamLength(), 100'000'000);
  EXPECT_EQ(b.Decoder->GetStreamLength() / 10000, 10000);  // Length in ms
  EXPECT_EQ(b.Decoder->GetVideoInfoHeader().AvgTimePerFrame, kFrame);
  EXPECT_EQ(b.Decoder->GetPosition(), 0);
  EXPECT_FALSE(b.Decoder->HasAudio());  // no renderer was given
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ffv1 64x36"), std::string::npos) << lines[0];
  // The receiver heard the format before any frame.
  EXPECT_EQ(b.Target->InitializedCount(), 1);
  EXPECT_EQ(b.Target->Count(), 0u);
  const TVideoAllocationInfo a = b.Target->Alloc();
  EXPECT_EQ(a.FrameWidth, 64);
  EXPECT_EQ(a.Format, D3DFMT_X8R8G8B8);
  b.Decoder->DeInit(false);
  EXPECT_EQ(b.Target->RemovedCount(), 1);
  EXPECT_EQ(b.Decoder->GetStreamLength(), 0);
}

TEST(DxVideoDecoder, WideFramesArriveAtTheDisplayAspect) {
  Built b = Build(DecoderClips::Get().ClipWide, false);
  ASSERT_EQ(b.Result, S_OK);
  const TVideoAllocationInfo a = b.Target->Alloc();
  EXPECT_EQ(a.dwWidth, 720u);
  EXPECT_EQ(a.dwHeight, 576u);
  EXPECT_EQ(a.szAspectRatio, (TSize{16, 9}));
  EXPECT_EQ(a.FrameWidth, 1024);
  EXPECT_EQ(a.FrameHeight, 576);
  ASSERT_EQ(b.Decoder->StartDecoding(true, 5000), S_OK);
  ASSERT_EQ(b.Decoder->WaitFor(evFrameComplete, 10000), wrSignaled);
  const auto f = b.Target->Snapshot();
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(f[0].Width, 1024);
  EXPECT_EQ(f[0].Height, 576);
  EXPECT_EQ(f[0].Pixel, 0xFF000000u);  // grey 0, opaque
  b.Decoder->DeInit(false);
}

TEST(DxVideoDecoder, FailedBuildsAnswerTheProgramsResultNumbers) {
  const auto& dir = DecoderClips::Get().Dir();
  const std::string junk = dir / "junk.mpg";
  std::ofstream(junk) << std::string(3000, 'q');
  struct Case {
    std::string File;
    HResult Result;
  } cases[] = {{dir / "missing.avi", VFW_E_NOT_FOUND}, {junk, VFW_E_CANNOT_CONNECT}};
  for (const Case& c : cases) {
    Built b = Build(c.File, true);
    EXPECT_EQ(b.Result, c.Result) << c.File;
    EXPECT_EQ(b.Decoder->LastResult(), c.Result);
    EXPECT_EQ(b.Decoder->GetStreamLength(), 0);
    EXPECT_EQ(b.Decoder->GetPosition(), -1);
    EXPECT_EQ(b.Decoder->StartDecoding(true, 100), E_POINTER);
    EXPECT_EQ(b.Decoder->PauseDecoding(false, 0), E_POINTER);
    EXPECT_EQ(b.Decoder->StopDecoding(false, 0), E_POINTER);
    EXPECT_EQ(b.Target->InitializedCount(), 0);
  }
  // A receiver that refuses the format fails the build with its result.
  Ref<TRecordingTarget> refusing(New<TRecordingTarget>());
  refusing->InitResult = E_OUTOFMEMORY;
  Ref<TDxVideoDecoderOptions> options(New<TDxVideoDecoderOptions>());
  options->SetTarget(refusing.get());
  HResult r = S_OK;
  Ref<IDxVideoDecoder> d(New<TDxVideoDecoder>(DecoderClips::Get().Clip1, options.get(), r));
  EXPECT_EQ(r, E_OUTOFMEMORY);
}

// Videos open the way every medium does: packed ones through the file-access layer, local ones
// also by a Windows-form name of another case.
TEST(DxVideoDecoder, PackedAndWindowsFormNamesPlay) {
  UnitScope files{&InterfaceFactoryUnit, &PackagerUnit, &FileAccessUnit};
  const auto& dir = DecoderClips::Get().Dir();
  TPackager p;
  ASSERT_TRUE(p.CreatePackage(dir / "show.pkg"));
  ASSERT_TRUE(p.AddFile(DecoderClips::Get().Clip1, NewOwned<TPackageFileListItem>("Video\\Clip.mkv")));
  ASSERT_TRUE(p.ClosePackage());
  ASSERT_TRUE(Query<IPackageFileAccess>(GetFileAccess())->AddPackage(dir / "show.pkg"));
  std::string windowsForm = DecoderClips::Get().Clip1;
  for (char& c : windowsForm) c = c == '/' ? '\\' : c;
  windowsForm.replace(windowsForm.size() - 9, 9, "CLIP1.MKV");
  for (const std::string& name : {std::string("|Video\\Clip.mkv"), windowsForm}) {
    Built b = Build(name, false);
    ASSERT_EQ(b.Result, S_OK) << name;
    EXPECT_EQ(b.Decoder->GetStreamLength(), 10'000'000);
    ASSERT_EQ(b.Decoder->StartDecoding(true, 5000), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return b.Decoder->GetEOS(); }));
    EXPECT_EQ(b.Target->Count(), 25u);
    b.Decoder->DeInit(false);
  }
  EXPECT_EQ(Build("|Video\\Other.mkv", false).Result, VFW_E_NOT_FOUND);
}

// Non-real-time: the receiver paces the decoder; one requested step gives exactly one frame.
TEST(DxVideoDecoder, NonRealTimeStepDeliversExactlyOneFrame) {
  Built b = Build(DecoderClips::Get().Clip10, false);
  ASSERT_EQ(b.Result, S_OK);
  EXPECT_FALSE(b.Decoder->GetClock());
  b.Target->Pacing = true;
  ASSERT_EQ(b.Decoder->StartDecoding(true, 5000), S_OK);
  // Step to slideshow times 0, 40, 80, ... ms: each step one frame, the frame of that time.
  for (int k = 0; k < 12; ++k) {
    b.Target->Next.SetEvent();
    ASSERT_TRUE(b.Target->Ready.WaitFor(10000)) << k;
    const auto f = b.Target->Snapshot();
    ASSERT_EQ(f.size(), static_cast<size_t>(k + 1));
    EXPECT_EQ(f.back().Grey, k);
    EXPECT_EQ(f.back().Start, k * kFrame);
  }
  // The decoder waits in the receiver for the next request: nothing more arrives meanwhile.
  EXPECT_FALSE(b.Target->Ready.WaitFor(0));
  EXPECT_EQ(b.Target->Count(), 12u);
  // The frame waiting in the receiver.
  EXPECT_TRUE(WaitUntil([&] { return b.Decoder->GetPosition() == 12 * kFrame; }));
  // A seek queued while the receiver holds frame 12: one more step lets frame 12 go, then the
  // seek runs, and the next frame starts at or after the target.
  auto* decoder = static_cast<TDxVideoDecoder*>(b.Decoder.get());
  std::thread seeker([&] { b.Decoder->SetPosition(33'000'000); });
  ASSERT_TRUE(WaitUntil([&] { return decoder->QueuedCommands() == 1; }));
  b.Target->Next.SetEvent();
  seeker.join();
  EXPECT_EQ(b.Decoder->LastResult(), S_OK);
  ASSERT_TRUE(b.Target->Ready.WaitFor(10000));
  b.Target->Next.SetEvent();
  ASSERT_TRUE(b.Target->Ready.WaitFor(10000));
  const auto f = b.Target->Snapshot();
  ASSERT_EQ(f.size(), 14u);
  EXPECT_EQ(f[12].Grey, 12);
  EXPECT_EQ(f[13].Grey, 83);
  EXPECT_GE(f[13].Start, 33'000'000);
  const auto start = std::chrono::steady_clock::now();
  b.Decoder->DeInit(false);  // the receiver is blocked: evCancel lets it go
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(b.Target->RemovedCount(), 1);
}

// Real time under a clock moved by hand: frames at their times, none while paused.
TEST(DxVideoDecoder, RealTimeFramesFollowTheClockAndStandStillWhilePaused) {
  Built b = Build(DecoderClips::Get().Clip10, true);
  ASSERT_EQ(b.Result, S_OK);
  b.Clock->SetTime(5'000'000'000);  // any start
  ASSERT_EQ(b.Decoder->StartDecoding(true, 5000), S_OK);
  ASSERT_TRUE(b.Clock->WaitForSleeper(10000));
  ASSERT_EQ(b.Target->Count(), 1u);  // frame 0 was due at once
  b.Clock->Advance(1'000'000);       // 100 ms: frames at 40 and 80 ms fall due
  ASSERT_TRUE(b.Clock->WaitForSleeper(10000));
  auto f = b.Target->Snapshot();
  ASSERT_EQ(f.size(), 3u);
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(f[n].Start, n * kFrame);
    EXPECT_EQ(f[n].Grey, n);
  }
  EXPECT_EQ(b.Decoder->GetPosition(), 1'000'000);

  ASSERT_EQ(b.Decoder->PauseDecoding(true, 5000), S_OK);
  EXPECT_EQ(b.Decoder->WaitFor(evPauseComplete, 0), wrSignaled);
  EXPECT_EQ(b.Decoder->WaitFor(evCancel, 0), wrSignaled);
  b.Clock->Advance(10'000'000);  // a second passes while paused
  EXPECT_EQ(b.Decoder->GetPosition(), 1'000'000);
  TFilterState st;
  EXPECT_EQ(b.Decoder->GetState(0, st), S_OK);
  EXPECT_EQ(st, State_Paused);
  EXPECT_EQ(b.Target->Count(), 3u);

  // Running again, the stream time goes on from where it stood.
  ASSERT_EQ(b.Decoder->StartDecoding(true, 5000), S_OK);
  EXPECT_EQ(b.Decoder->WaitFor(evCancel, 0), wrTimeout);
  ASSERT_TRUE(b.Clock->WaitForSleeper(10000));
  EXPECT_EQ(b.Target->Count(), 3u);  // frame 3 (120 ms) is 20 ms away
  b.Clock->Advance(200'000);
  ASSERT_TRUE(b.Clock->WaitForSleeper(10000));
  f = b.Target->Snapshot();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[3].Grey, 3);

  // A seek: the first frame starts at or after the target, when the clock gets there.
  b.Decoder->SetPosition(33'000'000);
  EXPECT_EQ(b.Decoder->LastResult(), S_OK);
  ASSERT_TRUE(b.Clock->WaitForSleeper(10000));
  EXPECT_EQ(b.Target->Count(), 4u);
  b.Clock->Advance(200'000);
  ASSERT_TRUE(b.Clock->WaitForSleeper(10000));
  f = b.Target->Snapshot();
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(f[4].Grey, 83);
  EXPECT_EQ(f[4].Start, 83 * kFrame);

  // The end of the video.
  b.Decoder->SetPosition(99'000'000);
  b.Clock->Advance(20'000'000);
  ASSERT_TRUE(WaitUntil([&] { return b.Decoder->GetEOS(); }));
  EXPECT_EQ(b.Target->Snapshot().back().Grey, 249);
  b.Decoder->DeInit(false);
}

// Two seeks queued while the streaming thread is busy: only the newer runs, both callers
// return after it.
TEST(DxVideoDecoder, QueuedSeeksRunOnlyTheNewest) {
  Built b = Build(DecoderClips::Get().Clip10, false);
  ASSERT_EQ(b.Result, S_OK);
  b.Target->Pacing = true;
  ASSERT_EQ(b.Decoder->StartDecoding(true, 5000), S_OK);
  b.Target->Next.SetEvent();
  ASSERT_TRUE(b.Target->Ready.WaitFor(10000));
  // Once the streaming thread waits in the receiver for frame 1, both seeks queue up behind it.
  ASSERT_TRUE(WaitUntil([&] { return b.Target->Waits.load() >= 2; }));
  auto* decoder = static_cast<TDxVideoDecoder*>(b.Decoder.get());
  std::atomic<int> returned{0};
  std::thread first([&] {
    b.Decoder->SetPosition(20'000'000);
    ++returned;
  });
  ASSERT_TRUE(WaitUntil([&] { return decoder->QueuedCommands() == 1; }));
  std::thread second([&] {
    b.Decoder->SetPosition(60'000'000);
    ++returned;
  });
  ASSERT_TRUE(WaitUntil([&] { return decoder->QueuedCommands() == 2; }));
  EXPECT_EQ(returned.load(), 0);
  b.Target->Next.SetEvent();  // frame 1 goes through, then the seeks
  first.join();
  second.join();
  EXPECT_EQ(returned.load(), 2);
  b.Target->Ready.ResetEvent();
  b.Target->Next.SetEvent();
  ASSERT_TRUE(b.Target->Ready.WaitFor(10000));
  const auto f = b.Target->Snapshot();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1].Grey, 1);
  EXPECT_EQ(f[2].Grey, 150);  // 6 s: the newer seek; the one to 2 s never ran
  b.Decoder->DeInit(false);
}

// A renderer whose state changes fail.
class TFailingRenderer : public Implements<TInterfacedObject, IDxVideoDecoderAudioRenderer> {
  QB_CLASS(TFailingRenderer, TInterfacedObject)
 public:
  HResult CheckMediaType(const vid::AudioFormat&) override { return S_OK; }
  HResult CompleteConnect(const vid::AudioFormat&) override { return S_OK; }
  HResult BreakConnect() override { return S_OK; }
  HResult DoRenderSample(TAudioSample&) override { return S_OK; }
  HResult Run(int64_t) override { return RunResult; }
  HResult Pause() override { return PauseResult; }
  HResult Stop() override { return S_OK; }
  HResult BeginFlush() override { return S_OK; }
  int64_t GetStartTimeCorrection() override { return 0; }
  HResult RunResult = S_OK;
  HResult PauseResult = S_OK;
};

// The state change's failure is answered, not success.
TEST(DxVideoDecoder, StateChangeFailuresAreAnswered) {
  Ref<TFailingRenderer> renderer(New<TFailingRenderer>());
  renderer->RunResult = E_FAIL;
  renderer->PauseResult = E_OUTOFMEMORY;
  Ref<IDxVideoDecoderRendererCreator> creator(
      New<TFunctionRendererCreator>([&] { return Ref<IDxVideoDecoderAudioRenderer>(renderer.get()); }));
  Built b = Build(DecoderClips::Get().Clip1, true, creator.get());
  ASSERT_EQ(b.Result, S_OK);
  EXPECT_TRUE(b.Decoder->HasAudio());
  EXPECT_EQ(b.Decoder->StartDecoding(true, 5000), E_FAIL);
  TFilterState st;
  EXPECT_EQ(b.Decoder->GetState(5000, st), E_FAIL);
  EXPECT_EQ(b.Decoder->PauseDecoding(true, 5000), E_OUTOFMEMORY);
  EXPECT_EQ(b.Decoder->StopDecoding(true, 5000), S_OK);
  // Without waiting, the change is queued and GetState tells the outcome.
  EXPECT_EQ(b.Decoder->StartDecoding(false, 0), S_OK);
  EXPECT_EQ(b.Decoder->GetState(5000, st), E_FAIL);
  renderer->RunResult = S_OK;
  EXPECT_EQ(b.Decoder->StopDecoding(true, 5000), S_OK);
  EXPECT_EQ(b.Decoder->StartDecoding(true, 5000), S_OK);
  EXPECT_EQ(b.Decoder->StartDecoding(true, 5000), S_OK);  // already running
  b.Decoder->DeInit(false);
  EXPECT_EQ(b.Decoder->StartDecoding(true, 100), E_POINTER);
}

// Device loss: frames stop and the receiver lets go; after Resume it is set up again.
TEST(DxVideoDecoder, SuspendAndResumeRemoveAndRenewTheTarget) {
  Built b = Build(DecoderClips::Get().Clip10, true);
  ASSERT_EQ(b.Result, S_OK);
  EXPECT_EQ(b.Decoder->Resume(), S_OK);  // not suspended: nothing happens
  EXPECT_EQ(b.Target->InitializedCount(), 1);
  ASSERT_EQ(b.Decoder->StartDecoding(true, 5000), S_OK);
  ASSERT_TRUE(b.Clock->WaitForSleeper(10000));
  ASSERT_EQ(b.Decoder->Suspend(), S_OK);
  EXPECT_EQ(b.Target->RemovedCount(), 1);
  EXPECT_EQ(b.Decoder->Suspend(), S_OK);  // already suspended
  EXPECT_EQ(b.Target->RemovedCount(), 1);
  const size_t before = b.Target->Count();
  b.Clock->Advance(2'000'000);
  ASSERT_TRUE(b.Clock->WaitForSleeper(10000));
  EXPECT_EQ(b.Target->Count(), before);
  ASSERT_EQ(b.Decoder->Resume(), S_OK);
  EXPECT_EQ(b.Target->InitializedCount(), 2);
  b.Clock->Advance(400'000);
  ASSERT_TRUE(b.Clock->WaitForSleeper(10000));
  EXPECT_EQ(b.Target->Count(), before + 1);
  b.Decoder->DeInit(false);
  EXPECT_EQ(b.Target->RemovedCount(), 2);
}

TEST(DxVideoDecoder, TearDownWhileDecodingJoinsQuickly) {
  // Real time on the machine's clock, released while frames flow (no DeInit: the destructor).
  Ref<TRecordingTarget> target(New<TRecordingTarget>());
  {
    HResult r = E_FAIL;
    Ref<TDxVideoDecoderOptions> options(New<TDxVideoDecoderOptions>());
    options->SetTarget(target.get());
    options->SetReferenceClockCreator(
        Ref<IDxVideoDecoderReferenceClockCreator>(New<TClockCreator>(Ref<IReferenceClock>(New<TSteadyReferenceClock>()).get()))
            .get());
    Ref<IDxVideoDecoder> d(New<TDxVideoDecoder>(DecoderClips::Get().Clip10, options.get(), r));
    ASSERT_EQ(r, S_OK);
    ASSERT_EQ(d->StartDecoding(true, 5000), S_OK);
    ASSERT_EQ(d->WaitFor(evFrameComplete, 10000), wrSignaled);
    const auto start = std::chrono::steady_clock::now();
    d = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  }
  EXPECT_EQ(target->RemovedCount(), 1);
}

TEST(DxVideoDecoder, WaitsAndEvents) {
  Built b = Build(DecoderClips::Get().Clip1, true);
  ASSERT_EQ(b.Result, S_OK);
  uint8_t set = 0;
  EXPECT_EQ(b.Decoder->WaitFor({evCancel, evPauseComplete}, set, false, 0), wrTimeout);
  b.Decoder->Signal(evPauseComplete);
  EXPECT_EQ(b.Decoder->WaitFor({evCancel, evPauseComplete}, set, false, 0), wrSignaled);
  EXPECT_EQ(set, 1u << evPauseComplete);
  EXPECT_EQ(b.Decoder->WaitFor({evCancel, evPauseComplete}, set, true, 0), wrTimeout);
  b.Decoder->Signal(evCancel);
  EXPECT_EQ(b.Decoder->WaitFor({evCancel, evPauseComplete}, set, true, 0), wrSignaled);
  EXPECT_EQ(set, (1u << evCancel) | (1u << evPauseComplete));
  b.Decoder->Reset(evCancel);
  EXPECT_EQ(b.Decoder->WaitFor(evCancel, 0), wrTimeout);
  EXPECT_EQ(b.Decoder->WaitForStateChange(FilterStates({State_Stopped}), 0), S_OK);
  EXPECT_EQ(b.Decoder->WaitForStateChange(FilterStates({State_Running, State_Paused}), 10), S_FALSE);
  b.Decoder->DeInit(false);
}

TEST(DxVideoDecoder, OptionsAndFlags) {
  // Without options: the machine's clock, no receiver.
  HResult r = E_FAIL;
  Ref<IDxVideoDecoder> plain(New<TDxVideoDecoder>(DecoderClips::Get().Clip1, nullptr, r));
  ASSERT_EQ(r, S_OK);
  EXPECT_TRUE(plain->GetClock());
  EXPECT_EQ(plain->GetFlags(), 0);
  plain->DeInit(false);
  // No video clock: non-real-time; the end-of-stream fix stays only without a clock.
  Built nrt = Build(DecoderClips::Get().Clip1, true, nullptr, dfNoVideoClock | dfNRT_EOSFix | dfNoEventThread);
  EXPECT_FALSE(nrt.Decoder->GetClock());
  EXPECT_EQ(nrt.Decoder->GetFlags(), dfNoVideoClock | dfNRT_EOSFix | dfNoEventThread);
  Built rt = Build(DecoderClips::Get().Clip1, true, nullptr, dfNRT_EOSFix | dfARGBWorkAround);
  EXPECT_EQ(rt.Decoder->GetFlags(), dfARGBWorkAround);
  nrt.Decoder->DeInit(false);
  rt.Decoder->DeInit(false);
}

}  // namespace
}  // namespace qb
