// The cost of the player's frame step with many objects in a show: NextFrame of a player whose
// show holds n objects (20 of them playing at any time, drawing nothing) against a plain loop
// that calls Play on the same 20 objects. Reports microseconds per frame for 1,000 and 10,000
// objects and "overhead" = frame step / plain loop.
#include <benchmark/benchmark.h>

#include <vector>

#include "bitmap/Bitmap32.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/ParallelSlideShowObject.h"
#include "document/PlayableSlideShowObject.h"
#include "player/BaseSlideShowPlayer.h"
#include "streams/chunked/Streams.h"

using namespace qb;

namespace {

constexpr int32_t kPlaying = 20;
constexpr int32_t kObjectMs = 1000;
constexpr int32_t kFrameMs = 40;

class TBenchPlayer : public TBaseSlideShowPlayer {
  QB_CLASS(TBenchPlayer, TBaseSlideShowPlayer)
 public:
  TBenchPlayer() {
    Paint->SetSize(1920, 1080);
    Persistence->SetSize(1920, 1080);
  }
  int32_t GetSlideShowTime() override { return Now; }
  void SetSlideShowTime(int32_t Time) override { Now = Time; }
  void SetMusicTime(int32_t) override {}
  int32_t GetMusicClockTime() override { return Now; }
  TBitmap32* GetPaintBuffer() override { return Paint.get(); }
  TBitmap32* GetPersistenceBuffer() override { return Persistence.get(); }
  int32_t GetInitializationThreadCount() override { return 1; }
  void StillFrameSleep(int32_t) override {}
  Owned<TBitmap32> Paint{New<TBitmap32>()};
  Owned<TBitmap32> Persistence{New<TBitmap32>()};
  int32_t Now = 0;
};

// Draws nothing and asks for nothing; nothing to prepare.
class TQuietObject : public TPlayableSlideShowObject {
  QB_CLASS(TQuietObject, TPlayableSlideShowObject)
 public:
  int32_t Play(IBaseSlideShowPlayer* Player, bool Last) override {
    TPlayableSlideShowObject::Play(Player, Last);
    return -2;
  }
};

// n objects: chapters of 20 side by side, one chapter after the other.
TSlideShow* MakeShow(int32_t n, std::vector<TQuietObject*>& FirstChapter) {
  TSlideShow* show = New<TSlideShow>();
  for (int32_t c = 0; c < n / kPlaying; ++c) {
    auto* chapter = New<TParallelSlideShowObject>();
    show->Objects()->Add(chapter);
    TSlideShowObjectList* list = chapter->CreateCollection();
    for (int32_t k = 0; k < kPlaying; ++k) {
      auto* o = New<TQuietObject>();
      o->SetDuration(kObjectMs);
      list->Add(o);
      o->SetTrack(k);
      if (c == 0) FirstChapter.push_back(o);
    }
  }
  return show;
}

void BM_NextFrame(benchmark::State& state) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit};
  std::vector<TQuietObject*> first;
  Owned<TSlideShow> show(MakeShow(static_cast<int32_t>(state.range(0)), first));
  Owned<TBenchPlayer> player(New<TBenchPlayer>());
  player->SetAllowApplyWatermarks(false);
  player->SetSlideShow(show.get(), false);
  player->InitSlideShow(0, nullptr);
  player->StartSlideShow();
  player->NextFrame();
  int32_t t = 0;
  for (auto _ : state) {
    // Within the first chapter: the same 20 objects play every frame.
    t = (t + kFrameMs) % (kObjectMs - kFrameMs);
    player->Now = t;
    player->NextFrame();
  }
  state.counters["playing"] = static_cast<double>(player->ActiveSlideShowObjects()->Count());
  player->DeInitSlideShow();
  player->SetSlideShow(nullptr, false);
}

void BM_PlainPlayLoop(benchmark::State& state) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit};
  std::vector<TQuietObject*> first;
  Owned<TSlideShow> show(MakeShow(static_cast<int32_t>(state.range(0)), first));
  Owned<TBenchPlayer> player(New<TBenchPlayer>());
  for (auto _ : state)
    for (TQuietObject* o : first) benchmark::DoNotOptimize(o->Play(player.get(), false));
}

}  // namespace

BENCHMARK(BM_NextFrame)->Arg(20)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainPlayLoop)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
