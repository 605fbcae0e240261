// The single-frame player's frame step at 1920 x 1080 with 1,000 and 10,000 objects of which 20
// play at once and draw nothing: microseconds per NextFrame, against a plain loop that only calls
// Play on those 20 objects (the least any frame step must do). The rest of the objects sit
// later in the show, so the step's own bookkeeping (time list, lists, events) is what costs.
// Goal: under 1 ms per frame with 10,000 objects.
#include <benchmark/benchmark.h>

#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/DummySlideShowObject.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "media/sound/FMODBinding.h"
#include "media/sound/MusicPlayList.h"
#include "player/SingleFrameSlideShowPlayer.h"
#include "streams/chunked/Streams.h"

using namespace qb;

namespace {

constexpr int32_t kPlaying = 20;
constexpr int32_t kLong = 1000 * 1000 * 1000;  // the playing objects outlast any run

// A chapter of 20 long placeholders on their own tracks, then Count - 20 short ones in sequence.
TSlideShow* NewShow(int32_t Count) {
  TSlideShow* show = New<TSlideShow>();
  dynamic_cast<TSlideShowProperties*>(show->Properties())->SetSlideShowEnd(sseQuit);
  auto* chapter = New<TParallelSlideShowObject>();
  chapter->SetDuration(kLong);
  show->Objects()->Add(chapter);
  TSlideShowObjectList* parts = chapter->CreateCollection();
  for (int32_t i = 0; i < kPlaying; ++i) {
    auto* o = New<TDummySlideShowObject>();
    o->SetDuration(kLong);
    parts->Add(o);
    o->SetTrack(i);
  }
  for (int32_t i = kPlaying; i < Count; ++i) {
    auto* o = New<TDummySlideShowObject>();
    o->SetDuration(1000);
    show->Objects()->Add(o);
  }
  return show;
}

struct Setup {
  UnitScope Units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit, &MusicPlayListUnit, &FMODBindingUnit};
};

void BM_SingleFrameNextFrame(benchmark::State& state) {
  Setup setup;
  Owned<TSlideShow> show(NewShow(static_cast<int32_t>(state.range(0))));
  Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
  player->StartStreaming(show.get(), false, 1920, 1080, nullptr, 0);
  for (int32_t i = 0; i < 5; ++i) player->RenderNextFrame();
  for (auto _ : state) player->RenderNextFrame();
  state.counters["active"] = player->ActiveSlideShowObjects()->Count();
  player->StopStreaming();
}
BENCHMARK(BM_SingleFrameNextFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The reference: Play on the 20 playing objects, nothing else.
void BM_PlainPlayLoop(benchmark::State& state) {
  Setup setup;
  Owned<TSlideShow> show(NewShow(static_cast<int32_t>(state.range(0))));
  Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
  player->StartStreaming(show.get(), false, 1920, 1080, nullptr, 0);
  for (int32_t i = 0; i < 5; ++i) player->RenderNextFrame();
  std::vector<Ref<IPlayable>> playing;
  for (int32_t i = 0; i < player->ActiveSlideShowObjects()->Count(); ++i)
    if (Ref<IPlayable> p = Query<IPlayable>(player->ActiveSlideShowObjects()->GetSlideShowObject(i)->AsIInterface()))
      playing.push_back(p);
  for (auto _ : state)
    for (Ref<IPlayable>& p : playing) benchmark::DoNotOptimize(p->Play(player.get(), false));
  state.counters["active"] = static_cast<double>(playing.size());
  playing.clear();
  player->StopStreaming();
}
BENCHMARK(BM_PlainPlayLoop)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
