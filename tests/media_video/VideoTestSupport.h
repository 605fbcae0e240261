#pragma once
// Shared pieces of the video decoder tests: clips made once per program, a frame receiver that
// records what it gets (and can pace a non-real-time decoder like the video object does), and
// creators for clocks and sound renderers.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/TempFolders.h"
#include "common/VideoClip.h"
#include "media/video/DxVideoDecoder.h"

namespace qb::test {

// The clips: 10 s (64 x 36, 16-bit stereo sound), 1 s, 1 s with 8-bit sound, 720 x 576 at 16:9.
class DecoderClips {
 public:
  static DecoderClips& Get() {
    static DecoderClips clips;
    return clips;
  }
  std::string Clip10, Clip1, Clip1U8, ClipWide;
  const TempDir& Dir() const { return FDir; }

 private:
  DecoderClips() {
    Clip10 = FDir / "clip10.mkv";
    MakeClip(Clip10);
    ClipSpec one;
    one.Frames = 25;
    Clip1 = FDir / "clip1.mkv";
    MakeClip(Clip1, one);
    one.AudioCodec = AV_CODEC_ID_PCM_U8;
    Clip1U8 = FDir / "clip1u8.mkv";
    MakeClip(Clip1U8, one);
    ClipSpec wide;
    wide.Width = 720;
    wide.Height = 576;
    wide.SarNum = 64;
    wide.SarDen = 45;
    wide.Frames = 3;
    wide.Audio = false;
    ClipWide = FDir / "wide.mkv";
    MakeClip(ClipWide, wide);
  }
  TempDir FDir{"video-decoder"};
};

// Records frames. With Pacing, UpdateTarget first waits until Next is set (auto-reset), the
// decoder's evCancel or StateChange is set, as the video object's receiver does in
// non-real-time mode.
class TRecordingTarget : public Implements<TInterfacedObject, IDxVideoDecoderTarget> {
  QB_CLASS(TRecordingTarget, TInterfacedObject)
 public:
  struct TFrame {
    int64_t Start, End;
    int Grey;
    uint32_t Pixel;
    int32_t Width, Height;
  };
  HResult InitializeTarget(IDxVideoDecoder*, const TVideoAllocationInfo& AllocInfo) override {
    std::lock_guard lock(FLock);
    ++Initialized;
    LastAlloc = AllocInfo;
    return InitResult;
  }
  HResult RemoveTarget(IDxVideoDecoder*) override {
    std::lock_guard lock(FLock);
    ++Removed;
    return S_OK;
  }
  HResult UpdateTarget(IDxVideoDecoder* Sender, const TVideoPresentationInfo& P) override {
    if (Pacing) {
      ++Waits;
      Event::WaitAny({&Next, &Sender->GetEvent(evCancel), &StateChange});
    }
    {
      std::lock_guard lock(FLock);
      Frames.push_back({P.rtStart, P.rtEnd, static_cast<int>(P.lpSurf[0] & 0xFF), P.lpSurf[0], P.Width, P.Height});
    }
    Ready.SetEvent();
    return S_OK;
  }
  std::vector<TFrame> Snapshot() {
    std::lock_guard lock(FLock);
    return Frames;
  }
  size_t Count() {
    std::lock_guard lock(FLock);
    return Frames.size();
  }
  int InitializedCount() {
    std::lock_guard lock(FLock);
    return Initialized;
  }
  int RemovedCount() {
    std::lock_guard lock(FLock);
    return Removed;
  }
  TVideoAllocationInfo Alloc() {
    std::lock_guard lock(FLock);
    return LastAlloc;
  }

  std::atomic<bool> Pacing{false};
  // How often the streaming thread came to wait in UpdateTarget (with Pacing).
  std::atomic<int> Waits{0};
  HResult InitResult = S_OK;
  Event Next{false, false};
  Event Ready{false, false};
  Event StateChange{true, false};

 private:
  std::mutex FLock;
  std::vector<TFrame> Frames;
  int Initialized = 0;
  int Removed = 0;
  TVideoAllocationInfo LastAlloc;
};

class TClockCreator : public Implements<TInterfacedObject, IDxVideoDecoderReferenceClockCreator> {
  QB_CLASS(TClockCreator, TInterfacedObject)
 public:
  explicit TClockCreator(IReferenceClock* AClock) : FClock(AClock) {}
  HResult CreateReferenceClock(Ref<IReferenceClock>& Clock) override {
    Clock = FClock;
    return S_OK;
  }

 private:
  Ref<IReferenceClock> FClock;
};

// Hands the decoder a renderer made by a function.
class TFunctionRendererCreator : public Implements<TInterfacedObject, IDxVideoDecoderRendererCreator> {
  QB_CLASS(TFunctionRendererCreator, TInterfacedObject)
 public:
  explicit TFunctionRendererCreator(std::function<Ref<IDxVideoDecoderAudioRenderer>()> Make)
      : FMake(std::move(Make)) {}
  HResult CreateRenderer(IDxVideoDecoder*, Ref<IDxVideoDecoderAudioRenderer>& Renderer) override {
    Renderer = FMake();
    return Renderer ? S_OK : E_FAIL;
  }

 private:
  std::function<Ref<IDxVideoDecoderAudioRenderer>()> FMake;
};

}  // namespace qb::test
